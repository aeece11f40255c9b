"""Frames that would draw what is already on screen are not rendered again; these tests
show that everything visible still reaches the screen: a worker's result that arrives
with no input at all, and a window that was covered and shown again."""
import http.server
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import LoopbackServer, XSession, click, main, start_probe, wait_shown  # noqa: E402

ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")


class SlowBalance(http.server.BaseHTTPRequestHandler):
    """Answers every balance request with 42 after a pause, long after the click's frames."""

    def do_GET(self):
        time.sleep(1.5)
        body = json.dumps({"balance": 42}).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def pixels_differ(a, b):
    """How many pixels differ between two screenshots."""
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


class RenderingTest(unittest.TestCase):
    def test_changes_without_input_and_exposed_windows_reach_the_screen(self):
        shots = {name: os.path.join(ARTIFACTS, f"render-{name}.png") for name in ("before", "after", "shown")}
        with LoopbackServer(SlowBalance) as node, XSession() as x:
            wallet, shown, window = start_probe(x, ["--balance-base", node.api])
            click(x, window, shown, "🔄 Refresh Balance")
            x.run("xdotool", "mousemove", "0", "0", check=True)  # off the window: no hover changes
            # The frame that saw the pointer leave is on screen once the next one begins.
            # The toolkit follows the pointer of a focused window beyond its edges too.
            left = wait_shown(x, shown, "the pointer off the window",
                              lambda s: s["mouse"] is None or min(s["mouse"]) < 0)
            wait_shown(x, shown, "a frame after it", lambda s: s["t"] > left["t"])
            x.screenshot(window, shots["before"])
            wait_shown(x, shown, "the balance", lambda s: "Balance: 42.00000000 ZELK" in s["status"])
            time.sleep(0.3)
            x.screenshot(window, shots["after"])
            self.assertGreater(pixels_differ(shots["before"], shots["after"]), 100,
                               "the balance that arrived without input is on screen")

            x.run("xdotool", "windowminimize", "--sync", window, check=True)
            x.run("xdotool", "windowactivate", "--sync", window, check=True)
            time.sleep(0.5)
            x.screenshot(window, shots["shown"])
            self.assertEqual(pixels_differ(shots["after"], shots["shown"]), 0,
                             "shown again, the window is drawn again")
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(wallet.wait(timeout=5), 0)


if __name__ == "__main__":
    main()
