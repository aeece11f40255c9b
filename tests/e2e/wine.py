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
    # With no tray in the X session, Wine shows the notification area's icons in a window
    # of its own at the screen's top left, over the wallet's window in its pictures; the
    # icons are still taken and answered for. Wine 8's X11 driver and Wine 10's explorer
    # each read their own setting.
    with open(os.path.join(prefix, "user.reg"), "a", encoding="utf-8") as registry:
        registry.write('\n[Software\\\\Wine\\\\X11 Driver]\n"ShowSystray"="n"\n'
                       '\n[Software\\\\Wine\\\\Explorer]\n"ShowSystray"=dword:00000000\n')
    env = {"WINEPREFIX": prefix}
    try:
        yield env
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, **env), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(folder, ignore_errors=True)


def stuck_in_wine_rpc(env, program):
    """Whether `program` (an .exe's name) hangs in Wine's own RPC runtime: a thread that
    serves a COM call waits in RpcServerUnregisterIf for calls to end that have ended.
    Wine's rpcrt4 (8 and 10) loses that wakeup when the last stub of an interface is
    released as a call on it finishes, which a UI Automation client does after each
    property it reads; the thread then holds COM's registration lock for good. Read from
    the program's threads through winedbg, which stops nothing it attaches to."""
    def debugger(*args, commands):
        return subprocess.run(["winedbg", *args], env=dict(os.environ, **env), input=commands, capture_output=True,
                              text=True, timeout=120).stdout
    pid = next((line.split()[0].lstrip("=") for line in debugger(commands="info process\nquit\n").splitlines()
                if line.strip().endswith(f"'{program}'")), None)
    if pid is None:
        return False
    stacks = debugger(str(int(pid, 16)), commands="bt all\ndetach\nquit\n").split("Backtracing for thread")
    return any(program in stack.split("\n", 1)[0] and "RpcServerUnregisterIf" in stack for stack in stacks)
