"""The real program in a real X server: window title and size, minimum size, close, and
the one-line error when no window can be made."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession  # noqa: E402

WALLET = os.environ["ZELK_WALLET"]
ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")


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
    unittest.main()
