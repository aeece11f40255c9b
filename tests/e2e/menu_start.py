"""The wallet of a download as its menu entry starts it, through zelk-launch, in the
test's own network: the checks that the package's and the tarball's tests run on what
they unpacked. The process calling them is made a subreaper, so that whatever the
launcher starts stays among its descendants, found by name, even once orphaned."""
import configparser
import ctypes
import json
import os
import shlex
import signal
import socket
import threading
import time
import urllib.request

from xsession import XSession, centre, end

PORT = 18735  # the wallet's built-in node address
# The download's programs as their processes are named: Linux's, and Wine's (the .exe's
# name, cut to the 15 characters a process name holds).
LINUX_NAMES = ("zelk-launch", "zelk-wallet", "zelk-devnode")
WINE_NAMES = ("zelk-launch.exe", "zelk-wallet.exe", "zelk-devnode.ex")
WAIT = 20  # seconds: a process that is to end, ends well within this
# What the menu starts: the desktop entry's Exec and its action's, and the Windows Start
# menu's two entries (test_windows_package.py reads those links).
MENU_COMMANDS = {None: ["zelk-launch"], "without-local-node": ["zelk-launch", "--no-local-node"]}
TAKEN_LINE = (f"zelk-launch: the local node was not started: 127.0.0.1:{PORT} is taken by a program that is "
              "not a ZELK node; the wallet goes on without a node")


def become_subreaper():
    if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def descendants():
    """This process's running descendants: {pid: name}."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                head, tail = f.read().rsplit(")", 1)
        except (FileNotFoundError, ProcessLookupError):
            continue
        state, parent = tail.split()[:2]
        if state != "Z":
            parents[int(entry)] = int(parent)
            names[int(entry)] = head.split("(", 1)[1]
    found = {}
    for pid in names:
        up = parents.get(pid)
        while up is not None and up != os.getpid():
            up = parents.get(up)
        if up == os.getpid():
            found[pid] = names[pid]
    # Orphans of the launcher's that ended are reaped here, the subreaper.
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass
    return found


def running(name):
    return sorted(pid for pid, n in descendants().items() if n == name)


def port_answers():
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=5):
            return True
    except ConnectionRefusedError:
        return False


def node_get(path):
    with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/api{path}", timeout=10) as reply:
        return json.load(reply)


class Lines:
    """A stream's lines as they come, read on a thread of its own."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def now(self):
        with self.lock:
            return list(self.lines)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def entry_sections(path):
    """A desktop entry's groups, {"Desktop Entry": {key: value}, "Desktop Action NAME": ...},
    values as written."""
    entry = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    entry.optionxform = str
    entry.read(path)
    return {name: dict(entry[name]) for name in entry.sections()}


def entry_commands(path):
    """The desktop entry's commands, split as a desktop splits them: the entry's own
    (under None) and each action's (under its name)."""
    sections = entry_sections(path)
    commands = {None: shlex.split(sections["Desktop Entry"]["Exec"])}
    for action in sections["Desktop Entry"].get("Actions", "").split(";"):
        if action:
            commands[action] = shlex.split(sections[f"Desktop Action {action}"]["Exec"])
    return commands


def check_menu_start(test, start, log, places, own_node, names=LINUX_NAMES, session=XSession):
    """Runs each case in an X session of its own, made by `session()`. `start(x, command)`
    starts one of MENU_COMMANDS as the menu does;
    `log(x)` is where the launcher's node logs in the session `x`; `places` the headless
    layout, for clicks; `own_node(x, log_path)` starts a node of the test's own on the
    port, a process named as the download's node; `names` are the processes' names."""
    launch_name, wallet_name, node_name = names
    def click(x, window, screen, label):
        widgets = [i for i in places[screen] if i["kind"] in ("button", "selectable", "field")]
        point = centre(widgets, label)
        x.run("xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]), check=True)
        time.sleep(0.3)  # no probe here: each step leaves the toolkit a moment
        x.run("xdotool", "click", "1", check=True)
        time.sleep(0.5)

    def launched(x, action=None):
        launcher = start(x, MENU_COMMANDS[action])
        errors = Lines(launcher.stderr)
        window = x.find_window("ZELK Wallet", timeout=90)  # Wine makes its desktop at a first start
        x.wait_drawn(window)
        return launcher, errors, window

    def close(x, launcher, window):
        x.run("wmctrl", "-i", "-c", window, check=True)
        test.assertEqual(launcher.wait(timeout=WAIT), 0)

    def none_left(x):
        x.wait_for(lambda: not any(n in names for n in descendants().values()), "no program of the download", WAIT)
        test.assertFalse(port_answers())

    test.assertFalse(port_answers(), "the test's own network has a node already")
    with test.subTest(case="the node it starts mines and pays, and ends with the wallet"):
        with session() as x:
            launcher, errors, window = launched(x)
            x.wait_for(lambda: running(node_name) and port_answers(), "the launcher's node", WAIT)
            click(x, window, "overview", "⛏️ Mining")
            click(x, window, "mining", "Easy")
            click(x, window, "mining", "▶️ Start Mining")
            x.wait_for(lambda: node_get("/mining/status")["blocks_found"] > 0, "a block", 60)
            address = node_get("/mining/status")["miner_address"]
            test.assertRegex(address, r"\AZELK_[0-9a-f]{32}\Z")
            click(x, window, "mining", "📊 Overview")
            click(x, window, "overview", "🔄 Refresh Balance")
            x.wait_for(lambda: f"GET /api/address/{address}/balance 200" in read(log(x)), "the balance answered", WAIT)
            test.assertGreater(node_get(f"/address/{address}/balance")["balance"], 0)
            close(x, launcher, window)
            none_left(x)
            test.assertEqual(errors.now(), [])
    with test.subTest(case="a killed wallet leaves no node"):
        with session() as x:
            launcher, errors, window = launched(x)
            x.wait_for(lambda: running(node_name) and running(wallet_name), "the node and the wallet", WAIT)
            os.kill(running(wallet_name)[0], signal.SIGKILL)
            none_left(x)
            end(launcher)
    with test.subTest(case="a node that answers already is used and kept"):
        with session() as x:
            own_log = log(x) + ".own"
            os.makedirs(os.path.dirname(own_log), exist_ok=True)
            own = own_node(x, own_log)
            try:
                x.wait_for(port_answers, "our own node", 60)
                (own_pid,) = running(node_name)
                launcher, errors, window = launched(x)
                x.wait_for(lambda: running(node_name) == [own_pid] and running(wallet_name),
                           "the launcher's node to give way", WAIT)
                click(x, window, "overview", "🔄 Refresh Balance")
                x.wait_for(lambda: "/balance 200" in read(own_log), "the balance asked of our node", WAIT)
                close(x, launcher, window)
                x.wait_for(lambda: not running(launch_name), "the launcher's end", WAIT)
                time.sleep(2)  # the time the launcher's own node would take to end, many times over
                test.assertEqual(running(node_name), [own_pid])
                test.assertEqual(errors.now(), [])
            finally:
                end(own)
    with test.subTest(case="a port held by another program gives one line"):
        with socket.create_server(("127.0.0.1", PORT)), session() as x:  # accepts, never answers
            launcher, errors, window = launched(x)
            x.wait_for(lambda: errors.now(), "the launcher's line", WAIT)
            test.assertEqual(len(errors.now()), 1)
            test.assertTrue(errors.now()[0].startswith(TAKEN_LINE), errors.now())
            test.assertEqual(running(node_name), [])
            close(x, launcher, window)
            test.assertEqual(len(errors.now()), 1)
    with test.subTest(case="the entry's action without the local node starts none"):
        with session() as x:
            launcher, errors, window = launched(x, "without-local-node")
            x.wait_for(lambda: running(wallet_name), "the wallet", WAIT)
            test.assertEqual(running(node_name), [])
            test.assertFalse(port_answers())
            close(x, launcher, window)
            test.assertEqual(errors.now(), [])
