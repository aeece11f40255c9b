"""Frames that would draw what is already on screen are not rendered again; these tests
show that everything visible still reaches the screen: a worker's result that arrives
with no input at all, and a window that was covered and shown again."""
import http.server
import json
import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import LoopbackServer, XSession, click, main, start_probe, wait_shown  # noqa: E402

ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")
LONG_WAIT = 60  # seconds: what takes a moment on a busy machine, many times over


class HeldBalance(http.server.BaseHTTPRequestHandler):
    """Answers every balance request with 42 once the test lets it (the server's `release`
    is set), so the answer comes after the click's frames however slow they are."""

    def do_GET(self):
        if not self.server.release.wait(LONG_WAIT):
            return  # the test has failed already; the wallet sees no reply
        body = json.dumps({"balance": 42}).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def pixels_differ(a, b):
    """How many pixels differ between two screenshots."""
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True, timeout=60)
    return int(float(result.stderr.split()[0]))


def settled_screenshot(x, window, shown, path, timeout=30):
    """A screenshot of the probe's `window` once its first frames are drawn (they lay out
    before they show) and two shots half a second apart are alike."""
    wait_shown(x, shown, "the first frames", lambda s: shown.count() >= 3)
    previous = path + ".prev.png"
    x.screenshot(window, previous)

    def alike():
        time.sleep(0.5)
        x.screenshot(window, path)
        if pixels_differ(previous, path) == 0:
            return True
        os.replace(path, previous)
        return False

    x.wait_for(alike, f"the window to settle for {path}", timeout)
    os.remove(previous)
    return path


def shot_until(x, window, path, condition, what, timeout=30):
    """Screenshots of `window` into `path` until `condition(path)` holds: what a frame has
    drawn reaches the screen a moment after the probe reports it."""
    def shows():
        x.screenshot(window, path)
        return condition(path)

    x.wait_for(shows, what, timeout)


class RenderingTest(unittest.TestCase):
    def test_changes_without_input_and_exposed_windows_reach_the_screen(self):
        shots = {name: os.path.join(ARTIFACTS, f"render-{name}.png") for name in ("before", "after", "shown")}
        with LoopbackServer(HeldBalance) as node, XSession() as x:
            node.release = threading.Event()
            wallet, shown, window = start_probe(x, ["--balance-base", node.api])
            click(x, window, shown, "🔄 Refresh Balance")
            x.run("xdotool", "mousemove", "0", "0", check=True)  # off the window: no hover changes
            # The frame that saw the pointer leave is on screen once the next one begins.
            # The toolkit follows the pointer of a focused window beyond its edges too.
            left = wait_shown(x, shown, "the pointer off the window",
                              lambda s: s["mouse"] is None or min(s["mouse"]) < 0)
            wait_shown(x, shown, "a frame after it", lambda s: s["t"] > left["t"])
            x.screenshot(window, shots["before"])
            node.release.set()
            wait_shown(x, shown, "the balance", lambda s: "Balance: 42.00000000 ZELK" in s["status"])
            shot_until(x, window, shots["after"], lambda path: pixels_differ(shots["before"], path) > 100,
                       "the balance that arrived without input on screen")

            x.run("xdotool", "windowminimize", "--sync", window, check=True)
            x.run("xdotool", "windowactivate", "--sync", window, check=True)
            shot_until(x, window, shots["shown"], lambda path: pixels_differ(shots["after"], path) == 0,
                       "the window drawn again once shown again")
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(wallet.wait(timeout=30), 0)


if __name__ == "__main__":
    main()
