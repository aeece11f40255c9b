"""The local node as the Windows zip ships it, zelk-devnode.exe, under Wine in a prefix of
the test's own: it listens at the port it is given on 127.0.0.1 alone, answers the
explorer API (status, balance, a start at a low difficulty that finds blocks, a stop),
and refuses a port another node holds. It stops in order on Ctrl-C (which Wine delivers
as the console's Ctrl-C event), and is gone when its console window is closed or when it
is ended."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from xsession import XSession, end, first_line, main, spawn  # noqa: E402
from windows_zip import unpacked_zip  # noqa: E402

NEEDED = ("wine", "wineserver", "Xvfb", "openbox", "xdotool", "wmctrl")
EASY = 0x1EFFFFFF  # a block every few thousand hashes
HARD = 0x1B00FFFF  # no block in a test's lifetime
BLOCK_REWARD = 50.0
LISTEN = "0A"  # the state of a listening socket in /proc/net/tcp


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listeners(port):
    """The addresses that sockets listen on at `port`, IPv4 as dotted quads and IPv6 as
    the kernel writes them: Wine's sockets are this machine's own."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                local, _, state = line.split()[1:4]
                address, hex_port = local.split(":")
                if state == LISTEN and int(hex_port, 16) == port:
                    if len(address) == 8:
                        address = socket.inet_ntoa(bytes.fromhex(address)[::-1])
                    found.append(address)
    return found


def wait_until(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {timeout} s")
        time.sleep(0.2)


class WindowsDevnodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in NEEDED if not shutil.which(tool)]
        if missing:
            raise unittest.SkipTest("missing " + ", ".join(missing) + " (scripts/bootstrap.sh windows)")
        cls.work = tempfile.mkdtemp(prefix="zelk-windows-devnode-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.node = os.path.join(unpacked_zip(cls.work, ["zelk-devnode.exe"]), "zelk-devnode.exe")

        prefix = os.path.join(cls.work, "wine")
        subprocess.run(["cp", "-a", os.environ["ZELK_WINEPREFIX"], prefix], check=True, timeout=120)
        cls.env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        cls.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)
        # The session's own programs would hold the output of the first program open: it is
        # started by one whose output is nobody's (as scripts/wine.sh does).
        subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=cls.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)

    def start_node(self, port):
        """The node under Wine itself (its pid is the node's), once it says it listens."""
        errors = open(os.path.join(self.work, f"node-{port}.err"), "w+")
        self.addCleanup(errors.close)
        proc = spawn(["wine", self.node, "--port", str(port)], env=self.env, stdin=subprocess.DEVNULL,
                     stdout=subprocess.PIPE, stderr=errors, text=True)
        self.addCleanup(end, proc)
        line = first_line(proc.stdout, "the node's first line", 60)  # "" once it ends, should it fail
        self.assertEqual(line, f"zelk-devnode listening on http://127.0.0.1:{port}/api\n", self.read(errors))
        return proc, errors

    @staticmethod
    def read(errors):
        errors.seek(0)
        return errors.read()

    def api(self, port, path, body=None):
        request = urllib.request.Request(f"http://127.0.0.1:{port}/api{path}", method="GET" if body is None else "POST",
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            self.assertEqual(reply.status, 200, path)
            return json.loads(reply.read())

    def start_mining(self, port, bits, threads):
        return self.api(port, "/mining/start", {"difficulty_bits": bits, "miner_address": "ZELK_windows",
                                                "thread_count": threads})

    def test_serves_the_explorer_api_at_its_port_on_127_0_0_1_alone(self):
        port = free_port()
        proc, errors = self.start_node(port)
        self.assertEqual(listeners(port), ["127.0.0.1"])

        status = self.api(port, "/mining/status")
        self.assertEqual((status["is_mining"], status["height"]), (False, 0))
        self.assertEqual(self.api(port, "/address/ZELK_windows/balance"), {"balance": 0.0})
        started = self.start_mining(port, EASY, 1)
        self.assertEqual((started["is_mining"], started["threads"], started["difficulty_bits"]), (True, 1, EASY))
        wait_until(lambda: self.api(port, "/mining/status")["blocks_found"] >= 2, "no two blocks found", timeout=60)
        status = self.api(port, "/mining/status")
        self.assertGreater(status["hash_rate"], 0.0)
        print(f"hash rate under Wine, one thread: {status['hash_rate'] / 1e6:.2f} MH/s", file=sys.stderr)

        stopped = self.api(port, "/mining/stop", {})
        self.assertEqual((stopped["is_mining"], stopped["hash_rate"]), (False, 0.0))
        height = stopped["height"]
        self.assertGreaterEqual(height, 2)
        self.assertEqual(self.api(port, "/address/ZELK_windows/balance"), {"balance": BLOCK_REWARD * height})
        time.sleep(1)
        self.assertEqual(self.api(port, "/mining/status")["height"], height, "blocks after the stop")

        # A second node finds the port taken by a ZELK node, and says so.
        second = subprocess.run(["wine", self.node, "--port", str(port)], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 3, second.stdout + second.stderr)
        self.assertIn(f"a ZELK node already answers on 127.0.0.1:{port}", second.stderr)
        self.assertEqual(self.api(port, "/mining/status")["height"], height)
        self.assertIsNone(proc.poll(), self.read(errors))

    def test_stops_on_ctrl_c_on_its_console_s_close_and_when_ended(self):
        for way in ("Ctrl-C", "ended", "console closed"):
            with self.subTest(way):
                port = free_port()
                if way == "console closed":
                    self.stop_by_closing_the_console(port)
                else:
                    proc, errors = self.start_node(port)
                    # Miners at work: the stop ends their threads too.
                    self.assertTrue(self.start_mining(port, HARD, 2)["is_mining"])
                    os.kill(proc.pid, signal.SIGINT if way == "Ctrl-C" else signal.SIGTERM)
                    status = proc.wait(timeout=30)
                    if way == "Ctrl-C":
                        # In order: the node's own stop, then its exit status.
                        self.assertEqual(status, 0, self.read(errors))
                        self.assertTrue(self.read(errors).endswith("zelk-devnode: stopping\n"), self.read(errors))
                # Wine's server lets the socket go once it has seen the process end, a moment
                # after the end: on a busy machine, up to a second or more.
                wait_until(lambda: not listeners(port), "the port still held after the node's end")
                with self.assertRaises(urllib.error.URLError):
                    self.api(port, "/mining/status")

    def stop_by_closing_the_console(self, port):
        """The node in a console window of its own, which is then closed as a user would."""
        wine_env = {name: self.env[name] for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")}
        with XSession() as x:
            x.start("wine", ["wineconsole", self.node, "--port", str(port)], env=wine_env)
            wait_until(lambda: listeners(port) == ["127.0.0.1"], "the node in its console did not listen", timeout=60)
            self.assertTrue(self.start_mining(port, HARD, 2)["is_mining"])
            # The node may listen before its console's window is mapped, on a busy machine.
            windows = []

            def one_console():
                windows[:] = x.run("xdotool", "search", "--onlyvisible", "--name", "zelk-devnode").stdout.split()
                return len(windows) == 1
            wait_until(one_console, "not one console window", timeout=60)
            self.assertEqual(x.run("wmctrl", "-i", "-c", windows[0]).returncode, 0)
            wait_until(lambda: not listeners(port), "the node outlived its console")


if __name__ == "__main__":
    main()
