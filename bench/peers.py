"""The whole wallet process beside the bare stack under it (bench/bare_stack.cpp: the
same toolkit, window shell and GL driver doing nothing) and two desktop wallets that
Debian packages, Litecoin Core's Qt wallet and Electrum: time from exec to a viewable
main window, resident memory after 15 s idle, CPU time over the next 30 s idle, and
thread count. Each program runs in the same Xvfb (no window manager), in a
loopback-only network namespace, in turns: one warm-up start, then ROUNDS measured
rounds.

Beside them, in the same turns, the floor that the machine itself sets: bench/idle_floor.c,
a process that holds some memory and wakes once a second doing nothing else.

--wallet "NAME=PATH/zelk-wallet" (repeatable) measures another build of the wallet, such as
the commit before, as a row of its own beside this one, in the same turns.

--reader adds the row "ZELK Wallet, screen reader announced": the run starts two session
buses of its own, each with the accessibility bus launcher on it, as a desktop runs them.
On one a screen reader is announced (org.a11y.Status ScreenReaderEnabled set true) and
that row's wallet starts with it; the other announces none, and the wallet's other rows
(this build's and each --wallet's) start with that one, so that their check for a reader
is measured too. The remaining rows keep the environment the script was started with.
The run fails unless the announced row's wallet maps the accessibility bridge and the
accessibility registry lists its window, and unless the other wallet rows map no bridge.
The buses and what they started are ended by pid.

--tray adds the row "ZELK Wallet, tray host": its wallet starts on a session bus of the
run's own on which the Xfce panel runs with its tray (a StatusNotifierWatcher), its
settings served by an xfconfd of the run's own; the other wallet rows start on a bus
without one (the quiet bus of --reader, with it), so that idle CPU, memory and threads
with a tray host and without come from one run. The run fails unless the tray row's
wallet has its item registered with the tray, and unless no other row's has.

usage: peers.py BUILD_DIR OUT.md [--rounds N] [--idle-rss S] [--idle-cpu S] [--floor MIB,...]
                           [--window-starts N] [--wallet NAME=PATH]... [--reader] [--tray] [--display N]"""
import argparse
import contextlib
import dataclasses
import json
import re
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from xsession import XSession, end, spawn  # noqa: E402
from tray_session import PANEL_CONFIG  # noqa: E402

LITECOIN_QT = "/usr/lib/litecoin/litecoin-qt"
BARE_STACK = "bare stack"
WALLET = "ZELK Wallet"
READER = "ZELK Wallet, screen reader announced"
TRAY = "ZELK Wallet, tray host"
WATCHER = "org.kde.StatusNotifierWatcher"
XFCONF_SERVICE = "/usr/share/dbus-1/services/org.xfce.Xfconf.service"
ACCESSIBILITY_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
BRIDGE = "libatk-bridge-2.0.so"
LITECOIN_OFFLINE = ["-regtest", "-listen=0", "-connect=0", "-dnsseed=0", "-upnp=0", "-discover=0",
                    "-listenonion=0", "-choosedatadir=0", "-splash=0"]


def prepare_litecoin(x, datadir):
    """A regtest wallet with one block, so the window opens without sync overlays."""
    port = 19443 + os.getpid() % 1000
    node = subprocess.Popen([LITECOIN_QT, f"-datadir={datadir}", *LITECOIN_OFFLINE, "-server=1",
                             "-rpcbind=127.0.0.1", "-rpcallowip=127.0.0.1", f"-rpcport={port}"],
                            env=dict(x.env, QT_QPA_PLATFORM="offscreen"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def rpc(method, *params):
        cookie = open(os.path.join(datadir, "regtest", ".cookie")).read().strip()
        request = urllib.request.Request(f"http://127.0.0.1:{port}/", method="POST",
                                         data=json.dumps({"id": 1, "method": method, "params": list(params)}).encode())
        import base64
        request.add_header("Authorization", "Basic " + base64.b64encode(cookie.encode()).decode())
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.load(reply)["result"]

    deadline = time.monotonic() + 60
    while True:
        try:
            rpc("getblockchaininfo")
            break
        except Exception:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    rpc("createwallet", "bench")
    rpc("generatetoaddress", 1, rpc("getnewaddress"))
    rpc("stop")
    node.wait(timeout=60)


def prepare_electrum(x, datadir):
    subprocess.run(["electrum", "--offline", "-D", datadir, "create"], stdin=subprocess.DEVNULL, env=x.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)
    subprocess.run(["electrum", "--offline", "-D", datadir, "setconfig", "check_updates", "false"], env=x.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)


SESSION_BUS_CONFIG = """<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def gdbus_call(env, *args):
    """gdbus call's reply, or an error with what it printed."""
    done = subprocess.run(["gdbus", "call", *args], env=env, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"gdbus call {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout.strip()


def end_pid(pid):
    """Ends a process the run started that is not the script's own child, by its pid."""
    try:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 5
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists(f"/proc/{pid}"):
            os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class SessionBus:
    """A session bus of the run's own with the accessibility bus launcher on it, as a
    desktop runs them; `reader` announces a screen reader there. `env` is what a program
    started on it gets. The launcher keeps its accessibility bus in `directory` (its
    runtime directory) and its settings in memory: nothing of the user's is touched."""

    def __init__(self, x, directory, reader):
        os.makedirs(directory)
        self.procs = []
        try:
            self._start(x, directory, reader)
        except BaseException:
            self.close()
            raise

    def _start(self, x, directory, reader):
        self.env = start_bus(x, directory, self.procs)
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        launcher_env = dict(self.env, XDG_RUNTIME_DIR=directory, GSETTINGS_BACKEND="memory")
        self.launcher = spawn([ACCESSIBILITY_BUS_LAUNCHER], env=launcher_env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.procs.append(self.launcher)
        status = ["--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method"]
        deadline = time.monotonic() + 30
        while True:
            try:
                gdbus_call(self.env, *status, "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled")
                break
            except RuntimeError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        if reader:
            gdbus_call(self.env, *status, "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                       "ScreenReaderEnabled", "<true>")
        self.status = gdbus_call(self.env, *status, "org.freedesktop.DBus.Properties.GetAll", "org.a11y.Status")

    def accessibility_bus(self):
        """The accessibility bus's address; the launcher starts that bus on the first ask."""
        reply = gdbus_call(self.env, "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                           "--method", "org.a11y.Bus.GetAddress")
        return re.match(r"\('([^']+)',\)", reply).group(1)

    def served_windows(self):
        """The names of the top-level objects of the applications that the accessibility
        registry lists: what a screen reader is shown."""
        bus = ["--address", self.accessibility_bus()]
        names = []
        for app, path in objects(gdbus_call(self.env, *bus, "--dest", "org.a11y.atspi.Registry", "--object-path",
                                            "/org/a11y/atspi/accessible/root", "--method",
                                            "org.a11y.atspi.Accessible.GetChildren")):
            for child, child_path in objects(gdbus_call(self.env, *bus, "--dest", app, "--object-path", path,
                                                        "--method", "org.a11y.atspi.Accessible.GetChildren")):
                names.append(gdbus_call(self.env, *bus, "--dest", child, "--object-path", child_path, "--method",
                                        "org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Accessible", "Name"))
        return names

    def accessibility_processes(self):
        """The pids of the accessibility bus, once the launcher has started it, and of the
        registry that bus started: not the script's children."""
        launcher = getattr(self, "launcher", None)
        try:
            with open(f"/proc/{launcher.pid}/task/{launcher.pid}/children") as children:
                pids = [int(pid) for pid in children.read().split()]
        except (AttributeError, FileNotFoundError):
            return []
        if not pids:
            return []
        try:
            reply = gdbus_call(self.env, "--address", self.accessibility_bus(), "--dest", "org.freedesktop.DBus",
                               "--object-path", "/org/freedesktop/DBus", "--method",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.a11y.atspi.Registry")
        except RuntimeError:
            return pids  # no registry started
        registry = int(re.fullmatch(r"\(uint32 (\d+),\)", reply).group(1))
        with open(f"/proc/{registry}/cmdline", "rb") as cmdline:
            if b"at-spi2-registryd" not in cmdline.read():
                raise RuntimeError(f"pid {registry} given for the accessibility registry is another program")
        return [*pids, registry]

    def close(self):
        # What the launcher started is ended by pid, the registry first, then the launcher
        # and the session bus.
        for pid in reversed(self.accessibility_processes()):
            end_pid(pid)
        for proc in reversed(self.procs):
            end(proc)


def start_bus(x, directory, procs):
    """A session bus in `directory` that starts no service on demand (what runs on it is
    the run's own, by pid), on a socket file that a program in a network namespace of
    its own reaches too; its process joins `procs`. The session's environment on it."""
    config = os.path.join(directory, "session.conf")
    with open(config, "w") as f:
        f.write(SESSION_BUS_CONFIG.format(socket=os.path.join(directory, "bus")))
    daemon = spawn(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    procs.append(daemon)
    address = daemon.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon did not start")
    return dict(x.env, DBUS_SESSION_BUS_ADDRESS=address)


def wait_owner(env, name, timeout=30):
    """Waits until `name` has an owner on the session bus of `env`."""
    deadline = time.monotonic() + timeout
    while gdbus_call(env, "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                     "--method", "org.freedesktop.DBus.NameHasOwner", name) != "(true,)":
        if time.monotonic() > deadline:
            raise RuntimeError(f"no owner of {name} after {timeout} s")
        time.sleep(0.1)


class TrayBus:
    """A session bus of the run's own (start_bus), with the Xfce panel and its tray on it
    when `panel`: its settings (one panel holding only the tray) in `directory`, served by
    an xfconfd the run starts itself. `env` is what a program started on it gets."""

    def __init__(self, x, directory, panel):
        os.makedirs(directory)
        self.procs = []
        try:
            self.env = start_bus(x, directory, self.procs)
            if panel:
                self._start_panel(directory)
        except BaseException:
            self.close()
            raise

    def _start_panel(self, directory):
        folders = {name: os.path.join(directory, name.lower()) for name in
                   ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME")}
        settings = os.path.join(folders["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(settings)
        with open(os.path.join(settings, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_CONFIG)
        # The panel's own environment: the run's folders, no accessibility bus sought.
        env = dict(self.env, NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory", **folders)
        with open(XFCONF_SERVICE) as f:
            xfconfd = re.search(r"^Exec=(\S+)", f.read(), re.M).group(1)
        self.procs.append(spawn([xfconfd], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_owner(self.env, "org.xfce.Xfconf")
        self.procs.append(spawn(["xfce4-panel", "--disable-wm-check"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL))
        wait_owner(self.env, WATCHER)

    def items(self):
        reply = gdbus_call(self.env, "--session", "--dest", WATCHER, "--object-path", "/StatusNotifierWatcher",
                           "--method", "org.freedesktop.DBus.Properties.Get", WATCHER,
                           "RegisteredStatusNotifierItems")
        return re.findall(r"'([^']+)'", reply)

    def close(self):
        # The panel first (its tray, a process of its own, ends with it), the bus last.
        for proc in reversed(self.procs):
            end(proc)


def item_registered(bus):
    def check(pid):
        name = f"org.kde.StatusNotifierItem-{pid}-1"
        if not any(item.split("/")[0] == name for item in bus.items()):
            raise RuntimeError(f"{TRAY}: the tray holds {bus.items()}, not the wallet's item {name}")
    return check


def no_item_registered(name, bus):
    def check(pid):
        # The wallet's bus has no tray: its item's name is not even taken.
        reply = gdbus_call(bus.env, "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                           f"org.kde.StatusNotifierItem-{pid}-1")
        if reply != "(false,)":
            raise RuntimeError(f"{name}: an item on a bus without a tray")
    return check


def both(first, second):
    def check(pid):
        for each in (first, second):
            if each:
                each(pid)
    return check


def objects(reply):
    """The (bus name, object path) pairs of an a(so) reply of gdbus."""
    return re.findall(r"\('([^']+)', objectpath '([^']+)'\)", reply)


def bridge_mapped(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return any(BRIDGE in line for line in maps)


def cpu_seconds(pid):
    """CPU time of all the process's threads, to the nanosecond (the clock-tick counts
    of /proc/PID/stat are too coarse for an idle program)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that just ended
    return total / 1e9


def status_field(pid, name):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(name + ":"):
            return int(line.split()[1])
    return 0


def run_once(x, waiter, title, command, idle_rss, idle_cpu, full=True, env=None, check=None):
    """One start: seconds to window, and (full) RSS MiB, CPU s over idle_cpu, threads.
    `env` is the program's environment (the session's unless given); `check(pid)`, when
    given, runs on a full start once its CPU is read."""
    helper = subprocess.Popen(["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                               waiter, title, *command],
                              env=env or x.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = helper.stdout.readline().split()
        if not line or line[0] != "window":
            raise RuntimeError(f"{title}: no window")
        seconds, pid = float(line[1]), int(line[2])
        result = {"window": seconds}
        if full:
            time.sleep(idle_rss)
            result["rss"] = status_field(pid, "VmRSS") / 1024
            result["threads"] = status_field(pid, "Threads")
            before = cpu_seconds(pid)
            time.sleep(idle_cpu)
            result["cpu"] = cpu_seconds(pid) - before
            if check:
                check(pid)
        os.kill(pid, signal.SIGTERM)
        try:
            helper.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.kill(pid, signal.SIGKILL)
            helper.wait()
        return result
    except Exception:
        helper.kill()
        raise


def floor_once(build, mib, idle_rss, idle_cpu):
    """CPU seconds over idle_cpu of idle_floor holding `mib` MiB, and its RSS MiB."""
    process = subprocess.Popen([os.path.join(build, "idle_floor"), str(mib)])
    try:
        time.sleep(min(idle_rss, 3))  # it is ready once its memory is touched
        rss = status_field(process.pid, "VmRSS") / 1024
        before = cpu_seconds(process.pid)
        time.sleep(idle_cpu)
        return {"rss": rss, "cpu": cpu_seconds(process.pid) - before}
    finally:
        process.kill()
        process.wait()


def figures(values, unit_format):
    return " / ".join(unit_format.format(v) for v in (min(values), statistics.median(values), max(values)))


def add_round_options(parser):
    """How many rounds, and how long each start idles before its RSS and then its CPU
    is read."""
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--idle-rss", type=float, default=15)
    parser.add_argument("--idle-cpu", type=float, default=30)


def measured_cells(runs, windows=None):
    """The time to window, RSS and idle CPU cells of a table row: min / median / max; the
    time to window over `windows` when given, else over the runs."""
    windows = windows or [r["window"] for r in runs]
    return (f"{figures(windows, '{:.3f}')} | {figures([r['rss'] for r in runs], '{:.0f}')} | "
            f"{figures([r['cpu'] for r in runs], '{:.4f}')}")


def write_table(path, lines):
    text = "\n".join(lines) + "\n"
    with open(path, "w") as f:
        f.write(text)
    print(text)


def package_version(package):
    """The upstream version of an installed Debian package, e.g. 0.21.4 of 1:0.21.4-1."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout
    return re.sub(r"^\d+:", "", out).split("-")[0].split("+")[0] or "?"


@dataclasses.dataclass
class Program:
    name: str  # its row
    title: str  # a part of its window's title
    command: list
    env: dict = None  # the session's environment unless given
    check: object = None  # check(pid) after each measured start's idle, which raises on a wrong start


def wallet_option(text):
    name, _, path = text.partition("=")
    if not name or not os.access(path, os.X_OK):
        raise argparse.ArgumentTypeError(f"{text!r}: NAME=PATH of a wallet's executable")
    return name, path


def no_reader_served(name):
    def check(pid):
        if bridge_mapped(pid):
            raise RuntimeError(f"{name}: the accessibility bridge is loaded, though no screen reader is announced")
    return check


def reader_served(bus):
    def check(pid):
        if not bridge_mapped(pid):
            raise RuntimeError(f"{READER}: the accessibility bridge is not loaded")
        names = bus.served_windows()
        if not any(WALLET in name for name in names):
            raise RuntimeError(f"{READER}: the accessibility registry shows {names}, no wallet window")
    return check


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("out")
    add_round_options(parser)
    parser.add_argument("--floor", default="0,32,64,128", help="MiB held by each idle floor process")
    parser.add_argument("--window-starts", type=int, default=5,
                        help="starts a round that only time the window, in turns, beside the measured one")
    parser.add_argument("--wallet", action="append", default=[], type=wallet_option, metavar="NAME=PATH",
                        help="another build of the wallet, measured as the row NAME")
    parser.add_argument("--reader", action="store_true",
                        help=f"add the row {READER!r}, on a session bus of the run's own")
    parser.add_argument("--tray", action="store_true",
                        help=f"add the row {TRAY!r}, on a session bus of the run's own with the Xfce panel")
    parser.add_argument("--display", type=int,
                        help="the X server's display number instead of the lowest free one, for a machine where "
                             "tests in network namespaces of their own start X servers, which take low numbers and "
                             "may replace this one's socket file")
    args = parser.parse_args()
    if args.reader and not (shutil.which("dbus-daemon") and shutil.which("gdbus")
                            and os.access(ACCESSIBILITY_BUS_LAUNCHER, os.X_OK)):
        parser.error("--reader needs dbus-daemon, gdbus and the accessibility bus launcher "
                     "(scripts/bootstrap.sh bench installs them)")
    if args.tray and not (shutil.which("dbus-daemon") and shutil.which("gdbus") and shutil.which("xfce4-panel")
                          and os.path.exists(XFCONF_SERVICE)):
        parser.error("--tray needs dbus-daemon, gdbus and the Xfce panel (scripts/bootstrap.sh bench installs them)")
    floor_sizes = [int(mib) for mib in args.floor.split(",") if mib]
    floors = {mib: [] for mib in floor_sizes}
    waiter = os.path.join(args.build, "launch_and_wait")
    wallet = os.path.join(args.build, "zelk-wallet")
    scratch = tempfile.mkdtemp(prefix="zelk-peers-")
    try:
        # The buses end before the X server that their launchers were given.
        display = [f":{args.display}"] if args.display is not None else []
        with XSession(window_manager=False, extra_args=display) as x, contextlib.ExitStack() as buses:
            lite_dir, electrum_dir = os.path.join(scratch, "litecoin"), os.path.join(scratch, "electrum")
            programs = [Program(name, WALLET, [path]) for name, path in [(WALLET, wallet), *args.wallet]]
            if args.reader:
                quiet = SessionBus(x, os.path.join(scratch, "bus-quiet"), reader=False)
                buses.callback(quiet.close)
                announced = SessionBus(x, os.path.join(scratch, "bus-reader"), reader=True)
                buses.callback(announced.close)
                print(f"peers: the wallet rows' bus: {quiet.status}; the reader's: {announced.status}", file=sys.stderr)
                for program in programs:
                    program.env, program.check = quiet.env, no_reader_served(program.name)
                programs.append(Program(READER, WALLET, [wallet], announced.env, reader_served(announced)))
            if args.tray:
                hosted = TrayBus(x, os.path.join(scratch, "bus-tray"), panel=True)
                buses.callback(hosted.close)
                # Without --reader the other rows get a bus of their own, with no tray.
                if args.reader:
                    trayless = quiet
                else:
                    trayless = TrayBus(x, os.path.join(scratch, "bus-no-tray"), panel=False)
                    buses.callback(trayless.close)
                for program in programs:
                    if program.name != READER:
                        program.env = trayless.env
                        program.check = both(program.check, no_item_registered(program.name, trayless))
                programs.append(Program(TRAY, WALLET, [wallet], hosted.env, item_registered(hosted)))
            programs += [Program(BARE_STACK, "Bare stack", [os.path.join(args.build, "bare_stack")]),
                         Program(BARE_STACK + ", one label drawn", "Bare stack",
                                 [os.path.join(args.build, "bare_stack"), "--label"])]
            # The peers this release ships; one it lacks is named and left out.
            if os.path.exists(LITECOIN_QT):
                os.makedirs(lite_dir)
                prepare_litecoin(x, lite_dir)
                programs.append(Program(f"Litecoin-Qt {package_version('litecoin-qt')}", "Litecoin Core",
                                        [LITECOIN_QT, f"-datadir={lite_dir}", "-wallet=bench", "-server=0",
                                         *LITECOIN_OFFLINE]))
            else:
                print("peers: Litecoin-Qt is not installed; measured without it", file=sys.stderr)
            if shutil.which("electrum"):
                prepare_electrum(x, electrum_dir)
                programs.append(Program(f"Electrum {package_version('electrum')}", "Electrum",
                                        ["electrum", "--offline", "-D", electrum_dir]))
            else:
                print("peers: Electrum is not installed; measured without it", file=sys.stderr)
            results = {p.name: [] for p in programs}
            windows = {p.name: [] for p in programs}
            for p in programs:  # warm-up: caches, fonts, first-run work
                run_once(x, waiter, p.title, p.command, 0, 0, full=False, env=p.env)
            for round_number in range(args.rounds):
                for p in programs:
                    results[p.name].append(run_once(x, waiter, p.title, p.command, args.idle_rss, args.idle_cpu,
                                                    env=p.env, check=p.check))
                    windows[p.name].append(results[p.name][-1]["window"])
                    print(f"round {round_number + 1} {p.name}: {results[p.name][-1]}", flush=True)
                # A start is over in a second: more of them steady the time to window.
                for _ in range(args.window_starts):
                    for p in programs:
                        windows[p.name].append(run_once(x, waiter, p.title, p.command, 0, 0, full=False,
                                                        env=p.env)["window"])
                for mib in floor_sizes:
                    floors[mib].append(floor_once(args.build, mib, args.idle_rss, args.idle_cpu))
                    print(f"round {round_number + 1} idle floor {mib} MiB: {floors[mib][-1]}", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    medians = {name: {k: statistics.median(r[k] for r in runs) for k in ("rss", "cpu", "threads")}
               for name, runs in results.items()}
    for name in medians:
        medians[name]["window"] = statistics.median(windows[name])

    def ratio(name, key, base):
        return f"{medians[name][key] / medians[base][key]:.2f}" if base in medians and medians[base][key] > 0 else "n/a"

    lite_name = next((name for name in results if name.startswith("Litecoin-Qt")), None)
    lines = [f"Whole process, {args.rounds} rounds after a warm-up, min / median / max; the time to window "
             f"over {args.rounds * (1 + args.window_starts)} starts of each program, RSS after {args.idle_rss:g} s "
             f"idle, CPU over the next {args.idle_cpu:g} s idle. The ratios are of the medians.", "",
             "| program | time to window (s) | RSS (MiB) | idle CPU (s) | threads | window vs Litecoin-Qt | "
             "RSS vs Litecoin-Qt | CPU vs Litecoin-Qt | window vs bare stack | CPU vs bare stack | "
             "RSS above bare stack (MiB) |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    for name, runs in results.items():
        above = medians[name]["rss"] - medians[BARE_STACK]["rss"]
        lines.append(f"| {name} | {measured_cells(runs, windows[name])} | {medians[name]['threads']:.0f} | "
                     f"{ratio(name, 'window', lite_name)} | {ratio(name, 'rss', lite_name)} | "
                     f"{ratio(name, 'cpu', lite_name)} | {ratio(name, 'window', BARE_STACK)} | "
                     f"{ratio(name, 'cpu', BARE_STACK)} | {above:.1f} |")
    if floor_sizes:
        lines += ["", f"The idle floor: a process that holds the memory and wakes once a second, nothing else; "
                      f"CPU over {args.idle_cpu:g} s.", "",
                  "| memory held (MiB) | RSS (MiB) | idle CPU (s) |", "|---|---|---|"]
        for mib, runs in floors.items():
            lines.append(f"| {mib} | {statistics.median(r['rss'] for r in runs):.0f} | "
                         f"{figures([r['cpu'] for r in runs], '{:.4f}')} |")
    write_table(args.out, lines)


if __name__ == "__main__":
    main()
