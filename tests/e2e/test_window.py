"""The real program in a real X server: window title and size, minimum size, close, and
the one-line error when no window can be made. What needs a node runs the probe, which
asks a node of the test's own for the balance."""
import contextlib
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, click, main, set_api_url, start_probe, tabs, wait_shown  # noqa: E402

WALLET = os.environ["ZELK_WALLET"]
ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")


# Seconds for the wallet to end once its window is closed. Its requests to a silent node
# wait for the product's 30 s time-out: an end that waited for them takes longer.
CLOSE_PATIENCE = 20


@contextlib.contextmanager
def silent_node():
    """A node that takes connections and never answers: its socket and API URL."""
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)
    try:
        yield silent, f"http://127.0.0.1:{silent.getsockname()[1]}/api"
    finally:
        silent.close()


def requests_arrive(silent, count, timeout=60):
    """The next `count` connections to the silent node, each within `timeout` seconds."""
    silent.settimeout(timeout)
    waiting = []
    try:
        for _ in range(count):
            waiting.append(silent.accept()[0])
    except socket.timeout:
        raise TimeoutError(f"timed out waiting for request {len(waiting) + 1} of {count}") from None
    return waiting


def close_while_requests_are_pending(test, session, patience=CLOSE_PATIENCE):
    """Closes the window while four requests wait on a node that never answers (three
    balance refreshes and a mining start): the wallet ends with status 0 within
    `patience` seconds, and nothing on stderr. `session` makes the X session."""
    with silent_node() as (silent, api):
        with session() as x:
            proc, shown, window = start_probe(x, ["--balance-base", api])
            for _ in range(3):
                click(x, window, shown, "🔄 Refresh Balance")
            set_api_url(x, window, shown, api)
            click(x, window, shown, "⛏️ Mining")
            click(x, window, shown, "▶️ Start Mining")
            waiting = requests_arrive(silent, 4)  # every request is in flight, unanswered
            started = time.monotonic()
            x.run("wmctrl", "-i", "-c", window, check=True)
            test.assertEqual(proc.wait(timeout=patience), 0)
            test.assertLess(time.monotonic() - started, patience, "no hang on the way out")
            test.assertEqual(proc.stderr.read(), "")
            for conn in waiting:
                conn.close()


class WindowTest(unittest.TestCase):
    def test_window_size_minimum_and_close(self):
        with XSession() as x:
            proc = x.start(WALLET)
            window = x.find_window("ZELK Wallet")
            self.assertEqual(x.geometry(window), (900, 700))

            time.sleep(1.5)  # past the first frames, so the picture is the settled one
            x.screenshot(window, os.path.join(ARTIFACTS, "screenshot.png"))

            x.run("xdotool", "windowsize", window, "500", "400", check=True)
            x.wait_for(lambda: x.geometry(window) != (900, 700), "resize")
            self.assertEqual(x.geometry(window), (800, 600))

            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertEqual(proc.stderr.read(), "")

    def test_the_layout_follows_every_resize(self):
        # The frame learns the window's size from the window system's notices, never by
        # asking: each resize must reach the very next layout, the status bar at the bottom.
        with XSession() as x:
            proc, shown, window = start_probe(x)
            for width, height in ((1000, 800), (850, 640), (900, 700)):
                x.run("xdotool", "windowsize", window, str(width), str(height), check=True)
                latest = wait_shown(x, shown, f"a frame of {width} × {height}",
                                    lambda s: s.get("window") == [width, height])
                status_bottom = max(item["rect"][3] for item in latest["items"] if item["panel"] == "status")
                self.assertTrue(height - 40 < status_bottom <= height, (width, height, status_bottom))
                self.assertEqual(x.geometry(window), (width, height))
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)

    def test_real_clicks_switch_screens_and_copy_the_address(self):
        with XSession() as x:
            proc, shown, window = start_probe(x)
            screens = tabs(shown)
            self.assertEqual(len(screens), 6, screens)
            pictures = {}
            for tab in screens:
                click(x, window, shown, tab)
                name = tab.split()[-1].lower()
                path = os.path.join(ARTIFACTS, f"screen-{name}.png")
                x.screenshot(window, path)
                with open(path, "rb") as f:
                    pictures[name] = f.read()
            self.assertEqual(len(set(pictures.values())), len(screens), "every tab shows a screen of its own")

            copies = []
            for tab, button in [("📥 Receive", "📋 Copy"), ("📊 Overview", "📋")]:
                click(x, window, shown, tab)
                # Someone else owns the clipboard first, so only the click can put the address there.
                x.own_clipboard("marker")
                click(x, window, shown, button)
                copies.append(x.run("xclip", "-selection", "clipboard", "-o", check=True).stdout)
            self.assertRegex(copies[0], r"\AZELK_[0-9a-f]{32}\Z")
            self.assertEqual(copies[1], copies[0])

            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)

    def test_close_while_requests_are_pending(self):
        close_while_requests_are_pending(self, XSession)

    def test_every_quick_click_counts(self):
        # Thirty clicks a millisecond apart, far faster than frames: each starts a request.
        # No window manager: openbox's click-to-focus grab drops some clicks that close
        # together before they reach any window.
        with silent_node() as (silent, api):
            with XSession(window_manager=None) as x:
                proc, shown, window = start_probe(x, ["--balance-base", api])
                click(x, window, shown, "🔄 Refresh Balance", times=30, delay_ms=1)
                waiting = requests_arrive(silent, 30)
                silent.settimeout(2)
                with self.assertRaises(socket.timeout, msg="one request a click, no more"):
                    waiting.append(silent.accept()[0])
                self.assertIsNone(proc.poll())
                for conn in waiting:
                    conn.close()

    def test_sizes_are_logical_points_on_a_scaled_display(self):
        with XSession(width=1920, height=1200) as x:
            x.run("xrdb", "-merge", input="Xft.dpi: 144\n", check=True)  # content scale 1.5
            proc = x.start(WALLET)
            window = x.find_window("ZELK Wallet")
            self.assertEqual(x.geometry(window), (1350, 1050))
            x.run("xdotool", "windowsize", window, "500", "400", check=True)
            x.wait_for(lambda: x.geometry(window) != (1350, 1050), "resize")
            self.assertEqual(x.geometry(window), (1200, 900))
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)

    def test_without_a_display_one_error_line_and_status_1(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([WALLET], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "Error: X11: The DISPLAY environment variable is missing\n")
        self.assertEqual(result.stdout, "")

    def test_without_opengl_one_error_line_and_status_1(self):
        with XSession(extra_args=["-extension", "GLX"]) as x:
            result = subprocess.run([WALLET], env=x.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("Error: "), lines[0])
        self.assertTrue(result.stderr.endswith("\n"))


if __name__ == "__main__":
    main()
