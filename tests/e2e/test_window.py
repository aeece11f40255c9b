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
from xsession import Shown, XSession, centre, click, layout, main, set_api_url, wait_shown  # noqa: E402

WALLET = os.environ["ZELK_WALLET"]
PROBE = os.environ["ZELK_PROBE"]
ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")
SCREENS = [("overview", "📊 Overview"), ("send", "📤 Send"), ("receive", "📥 Receive"),
           ("history", "📜 History"), ("mining", "⛏️ Mining"), ("settings", "⚙️ Settings")]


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


def probe_shown(x, api):
    """The probe asking `api` for the balance, once its window shows its first frame."""
    proc = x.start(PROBE, ["--balance-base", api])
    shown = Shown(proc)
    window = x.find_window("ZELK Wallet")
    wait_shown(x, shown, "first frame", lambda s: "Wallet Overview" in s["central"])
    return proc, shown, window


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
            self.assertEqual(proc.wait(timeout=5), 0)
            self.assertEqual(proc.stderr.read(), "")

    def test_real_clicks_switch_screens_and_copy_the_address(self):
        places = layout()
        with XSession() as x:
            proc = x.start(WALLET)
            window = x.find_window("ZELK Wallet")
            time.sleep(0.5)
            pictures = {}
            for name, tab in SCREENS:
                click(x, window, centre(places[name], tab))
                path = os.path.join(ARTIFACTS, f"screen-{name}.png")
                x.screenshot(window, path)
                with open(path, "rb") as f:
                    pictures[name] = f.read()
            self.assertEqual(len(set(pictures.values())), len(SCREENS), "every tab shows a screen of its own")

            copies = []
            for name, tab, button in [("receive", "📥 Receive", "📋 Copy"), ("overview", "📊 Overview", "📋")]:
                click(x, window, centre(places[name], tab))
                # Someone else owns the clipboard first, so only the click can put the address there.
                subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="marker", text=True, env=x.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=30)
                self.assertEqual(x.run("xclip", "-selection", "clipboard", "-o").stdout, "marker")
                click(x, window, centre(places[name], button))
                copies.append(x.run("xclip", "-selection", "clipboard", "-o", check=True).stdout)
            self.assertRegex(copies[0], r"\AZELK_[0-9a-f]{32}\Z")
            self.assertEqual(copies[1], copies[0])

            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=5), 0)

    def test_close_while_requests_are_pending(self):
        places = layout()
        with silent_node() as (silent, api):
            with XSession() as x:
                proc, shown, window = probe_shown(x, api)
                for _ in range(3):
                    click(x, window, centre(places["overview"], "🔄 Refresh Balance"))
                set_api_url(x, window, places, shown, api)
                click(x, window, centre(places["settings"], "⛏️ Mining"))
                click(x, window, centre(places["mining"], "▶️ Start Mining"))
                silent.settimeout(10)
                waiting = [silent.accept()[0] for _ in range(4)]  # every request is in flight, unanswered
                started = time.monotonic()
                x.run("wmctrl", "-i", "-c", window, check=True)
                self.assertEqual(proc.wait(timeout=5), 0)
                self.assertLess(time.monotonic() - started, 5.0, "no hang on the way out")
                self.assertEqual(proc.stderr.read(), "")
                for conn in waiting:
                    conn.close()

    def test_every_quick_click_counts(self):
        # Thirty clicks a millisecond apart, far faster than frames: each starts a request.
        # No window manager: openbox's click-to-focus grab drops some clicks that close
        # together before they reach any window.
        places = layout()
        with silent_node() as (silent, api):
            with XSession(window_manager=None) as x:
                proc, _, window = probe_shown(x, api)
                refresh = centre(places["overview"], "🔄 Refresh Balance")
                x.run("xdotool", "mousemove", "--window", window, str(refresh[0]), str(refresh[1]), check=True)
                x.run("xdotool", "click", "--repeat", "30", "--delay", "1", "1", check=True)
                waiting = []
                silent.settimeout(30)
                for _ in range(30):
                    waiting.append(silent.accept()[0])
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
            self.assertEqual(proc.wait(timeout=5), 0)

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
