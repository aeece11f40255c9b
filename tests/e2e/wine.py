"""Windows programs under Wine for the end-to-end tests, each test in a Wine prefix of
its own: a copy of the project's prefix, so that a test's Wine server, and the desktop
process that owns the clipboard for the display it started on, serve that test alone."""
import contextlib
import glob
import os
import shutil
import subprocess
import tempfile

WINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine.sh")


@contextlib.contextmanager
def private_prefix():
    """The environment for a Wine prefix of this test's own, removed afterwards. The copy
    shares the prefix's files by hard links, except those Wine writes: the registry."""
    base = os.environ["ZELK_WINEPREFIX"]
    folder = tempfile.mkdtemp(prefix="zelk-wine-")
    prefix = os.path.join(folder, "prefix")
    subprocess.run(["cp", "-al", base, prefix], check=True, timeout=60)
    for written in glob.glob(os.path.join(base, "*.reg")) + glob.glob(os.path.join(base, ".update-timestamp")):
        copy = os.path.join(prefix, os.path.basename(written))
        os.unlink(copy)
        shutil.copy2(written, copy)
    env = {"WINEPREFIX": prefix}
    try:
        yield env
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, **env), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(folder, ignore_errors=True)
