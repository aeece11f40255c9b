"""A newcomer's first run, end to end: the real wallet (with its probe) and the real local
node in Xvfb, driven by real mouse clicks and typing. Refresh shows 0, mining finds
blocks, stopping and refreshing shows the reward, and a send below it succeeds."""
import json
import os
import re
import socket
import signal
import subprocess
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, click, end, first_line, main, set_api_url, spawn, start_probe, wait_shown  # noqa: E402

DEVNODE = os.environ["ZELK_DEVNODE"]
ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")
LISTENING = re.compile(r"zelk-devnode listening on (http://127\.0\.0\.1:\d+/api)\n")


class WalkthroughTest(unittest.TestCase):
    def start_node(self, log=subprocess.DEVNULL):
        """A local node on a free port: its API URL and the process. Its log, a line per
        request and block, goes to `log`."""
        node = spawn([DEVNODE, "--port", "0"], stdout=subprocess.PIPE, stderr=log, text=True)
        self.addCleanup(end, node)
        line = first_line(node.stdout, "the node's first line")
        listening = LISTENING.fullmatch(line)
        self.assertIsNotNone(listening, line)
        return listening.group(1), node

    def test_first_run(self):
        api, node = self.start_node()
        with XSession() as x:
            self.walk(x, api)
        node.terminate()
        self.assertEqual(node.wait(timeout=10), 0, "the node stops cleanly on SIGTERM")

    def second_node(self, port):
        """A node started on the taken `port`: its exit status and what it said."""
        second = spawn([DEVNODE, "--port", str(port)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(end, second)
        try:
            out, err = second.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            out = err = None
        self.assertIsNotNone(out, "a second node still runs on a taken port after 30 s")
        return second.returncode, out, err

    def test_a_second_node_on_a_taken_port_does_not_start(self):
        with socket.create_server(("127.0.0.1", 0)) as listener:  # accepts, and never answers
            port = listener.getsockname()[1]
            said = (f"zelk-devnode: cannot listen on 127.0.0.1:{port}: the port is taken by a program that is "
                    "not a ZELK node\n")
            self.assertEqual(self.second_node(port), (1, "", said))
        api, first = self.start_node()
        port = re.search(r":(\d+)/api$", api).group(1)
        said = f"zelk-devnode: a ZELK node already answers on 127.0.0.1:{port}\n"
        self.assertEqual(self.second_node(port), (3, "", said))
        with urllib.request.urlopen(f"{api}/mining/status", timeout=10) as reply:
            self.assertFalse(json.load(reply)["is_mining"], "the first node still answers")
        self.assertIsNone(first.poll())

    def test_node_prints_its_url_logs_requests_and_stops_on_ctrl_c(self):
        api, node = self.start_node(log=subprocess.PIPE)
        start = urllib.request.Request(f"{api}/mining/start", method="POST", headers={"Content-Type": "application/json"},
                                       data=b'{"difficulty_bits":520093695,"miner_address":"ZELK_log","thread_count":1}')
        urllib.request.urlopen(start, timeout=10).close()

        def a_block():
            with urllib.request.urlopen(f"{api}/mining/status", timeout=10) as reply:
                return json.load(reply)["blocks_found"] > 0

        XSession.wait_for(a_block, "a block", 60)
        node.send_signal(signal.SIGINT)
        self.assertEqual(node.wait(timeout=10), 0)
        log = node.stderr.read().splitlines()
        self.assertIn("POST /api/mining/start 200", log)
        self.assertIn("GET /api/mining/status 200", log)
        self.assertTrue(any(re.fullmatch(r"block 1 0000[0-9a-f]{60} for ZELK_log", line) for line in log), log[:5])

    def walk(self, x, api):
        wallet, shown, window = start_probe(x, ["--balance-base", api])
        address = next(t for t in shown.now()["central"] if re.fullmatch(r"ZELK_[0-9a-f]{32}", t))

        def shot(name):
            x.screenshot(window, os.path.join(ARTIFACTS, f"walk-{name}.png"))

        click(x, window, shown, "🔄 Refresh Balance")
        wait_shown(x, shown, "refreshing", lambda s: s["status"][-1:] == ["🔄 Refreshing..."])
        self.assertIn("0.00000000 ZELK", shown.now()["central"])

        set_api_url(x, window, shown, api)
        click(x, window, shown, "⛏️ Mining")
        click(x, window, shown, "▶️ Start Mining")
        state = wait_shown(x, shown, "mining", lambda s: "✅ Mining Active" in s["central"])
        self.assertIn("✅ Mining started", state["status"])
        self.assertIn("⏹️ Stop Mining", state["central"])

        def blocks(s):
            found = [int(t.split(": ")[1]) for t in s["central"] if t.startswith("Blocks Found: ")]
            return found[0] if found else -1

        first = blocks(wait_shown(x, shown, "a block", lambda s: blocks(s) >= 1))
        wait_shown(x, shown, "more blocks", lambda s: blocks(s) > first)
        rate = [t for t in shown.now()["central"] if t.startswith("Hash Rate: ")][0]
        self.assertGreater(float(rate.split(" ")[2]), 0)
        self.assertTrue(any(t.startswith("⛏️ Mining: ") for t in shown.now()["status"]))
        shot("mining")

        click(x, window, shown, "⏹️ Stop Mining")
        wait_shown(x, shown, "stopped", lambda s: "⭕ Mining Stopped" in s["central"])
        self.assertIn("⏹️ Mining stopped", shown.now()["status"])

        with urllib.request.urlopen(f"{api}/address/{address}/balance", timeout=10) as reply:
            reward = json.load(reply)["balance"]
        self.assertGreater(reward, 0)
        click(x, window, shown, "📊 Overview")
        click(x, window, shown, "🔄 Refresh Balance")
        wait_shown(x, shown, "the reward", lambda s: f"{reward:.8f} ZELK" in s["central"])
        self.assertIn(f"Balance: {reward:.8f} ZELK", shown.now()["status"])
        shot("balance")

        click(x, window, shown, "📤 Send")
        click(x, window, shown, "send_recipient")
        x.run("xdotool", "type", "--delay", "20", "ZELK_friend", check=True)
        wait_shown(x, shown, "the recipient typed", lambda s: "ZELK_friend" in s["central"])
        click(x, window, shown, "send_amount")
        x.run("xdotool", "type", "--delay", "20", "1.5", check=True)
        wait_shown(x, shown, "the amount typed", lambda s: "1.5" in s["central"])
        click(x, window, shown, "💸 Send")
        wait_shown(x, shown, "sent", lambda s: s["status"][-1:] == ["✅ Sent 1.50000000 ZELK"])
        shot("sent")

        x.run("wmctrl", "-i", "-c", window, check=True)
        self.assertEqual(wallet.wait(timeout=30), 0)


if __name__ == "__main__":
    main()
