"""The Windows downloads' programs as the Start menu starts them, under Wine, in a network
of the test's own: zelk-launch.exe starts zelk-devnode.exe beside it when no node
answers and the node ends once no wallet wants it; a node that answers is used and kept;
a taken port gives one line. The programs are the zip's, which the installer installs
(test_windows_package.py compares the two)."""
import contextlib
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from windows_zip import unpacked_zip  # noqa: E402
from menu_start import WINE_NAMES, become_subreaper, check_menu_start  # noqa: E402
from wine import WINE, private_prefix  # noqa: E402
from xsession import XSession, layout, main, own_network, spawn  # noqa: E402



class WindowsLaunchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("wine"):
            raise unittest.SkipTest("no Wine (scripts/bootstrap.sh windows)")
        cls.work = tempfile.mkdtemp(prefix="zelk-windows-launch-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.folder = unpacked_zip(cls.work)
        own_network()
        become_subreaper()

    def test_the_start_menu_entry_starts_the_local_node_when_none_answers(self):
        @contextlib.contextmanager
        def session():
            with private_prefix() as env, XSession(launcher=(WINE,), extra_env=env) as x:
                yield x

        def start(x, command):
            return x.start(os.path.join(self.folder, command[0] + ".exe"), command[1:], cwd=self.folder)

        def log(x):
            # %LOCALAPPDATA% of the prefix's one user.
            users = glob.glob(os.path.join(x.env["WINEPREFIX"], "drive_c", "users", "*", "AppData", "Local"))
            users = [u for u in users if os.path.basename(os.path.dirname(os.path.dirname(u))) != "Public"]
            return os.path.join(users[0], "ZELK Wallet", "devnode.log")

        def own_node(x, path):
            with open(path, "w") as f:
                return spawn([WINE, os.path.join(self.folder, "zelk-devnode.exe")], env=x.env,
                             stdout=subprocess.DEVNULL, stderr=f)
        check_menu_start(self, start, log, layout(), own_node, names=WINE_NAMES, session=session)


if __name__ == "__main__":
    main()
