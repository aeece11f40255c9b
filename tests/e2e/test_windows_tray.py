"""The Windows tray's cases of ui_tests.exe (Tray.*) under Wine in a real X server, where
Wine can make their windows, in a Wine prefix and session of their own: the icon given
to Wine's notification area, checked again from its side, and the window's answers to
the icon's events and menu commands."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine import WINE, private_prefix  # noqa: E402
from xsession import XSession, main  # noqa: E402

UI_TESTS = os.environ["ZELK_UI_TESTS"]
# A fresh prefix starts Wine's session and desktop process first.
RUN_TIMEOUT = 180


class WindowsTrayTest(unittest.TestCase):
    def test_the_tray_cases_pass_in_an_x_server(self):
        env = self.enterContext(private_prefix())
        with XSession(launcher=(WINE,), extra_env=env, window_manager=None) as x:
            proc = x.start(UI_TESTS, ["--gtest_filter=Tray.*"])
            out, err = proc.communicate(timeout=RUN_TIMEOUT)
            report = out + err
            self.assertEqual(proc.returncode, 0, report)
            ran = len(re.findall(r"^\[ RUN      \] Tray\.", out, re.M))
            self.assertGreater(ran, 0, report)
            self.assertNotIn("[  SKIPPED ]", out, report)
            self.assertIn(f"[  PASSED  ] {ran} test", out, report)


if __name__ == "__main__":
    main()
