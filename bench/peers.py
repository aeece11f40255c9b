"""The whole wallet process beside the bare stack under it (bench/bare_stack.cpp: the
same toolkit, window shell and GL driver doing nothing) and two desktop wallets that
Debian packages, Litecoin Core's Qt wallet and Electrum: time from exec to a viewable
main window, resident memory after 15 s idle, CPU time over the next 30 s idle, and
thread count. Each program runs in the same Xvfb (no window manager), in a
loopback-only network namespace, in turns: one warm-up start, then ROUNDS measured
rounds.

Beside them, in the same turns, the floor that the machine itself sets: bench/idle_floor.c,
a process that holds some memory and wakes once a second doing nothing else.

usage: peers.py BUILD_DIR OUT.md [--rounds N] [--idle-rss S] [--idle-cpu S] [--floor MIB,...]
                           [--window-starts N]"""
import argparse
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
from xsession import XSession  # noqa: E402

LITECOIN_QT = "/usr/lib/litecoin/litecoin-qt"
BARE_STACK = "bare stack"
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


def run_once(x, waiter, title, command, idle_rss, idle_cpu, full=True):
    """One start: seconds to window, and (full) RSS MiB, CPU s over idle_cpu, threads."""
    helper = subprocess.Popen(["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                               waiter, title, *command],
                              env=x.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("out")
    add_round_options(parser)
    parser.add_argument("--floor", default="0,32,64,128", help="MiB held by each idle floor process")
    parser.add_argument("--window-starts", type=int, default=5,
                        help="starts a round that only time the window, in turns, beside the measured one")
    args = parser.parse_args()
    floor_sizes = [int(mib) for mib in args.floor.split(",") if mib]
    floors = {mib: [] for mib in floor_sizes}
    waiter = os.path.join(args.build, "launch_and_wait")
    scratch = tempfile.mkdtemp(prefix="zelk-peers-")
    try:
        with XSession(window_manager=False) as x:
            lite_dir, electrum_dir = os.path.join(scratch, "litecoin"), os.path.join(scratch, "electrum")
            programs = [("ZELK Wallet", "ZELK Wallet", [os.path.join(args.build, "zelk-wallet")]),
                        (BARE_STACK, "Bare stack", [os.path.join(args.build, "bare_stack")]),
                        (BARE_STACK + ", one label drawn", "Bare stack",
                         [os.path.join(args.build, "bare_stack"), "--label"])]
            # The peers this release ships; one it lacks is named and left out.
            if os.path.exists(LITECOIN_QT):
                os.makedirs(lite_dir)
                prepare_litecoin(x, lite_dir)
                programs.append((f"Litecoin-Qt {package_version('litecoin-qt')}", "Litecoin Core",
                                 [LITECOIN_QT, f"-datadir={lite_dir}", "-wallet=bench", "-server=0",
                                  *LITECOIN_OFFLINE]))
            else:
                print("peers: Litecoin-Qt is not installed; measured without it", file=sys.stderr)
            if shutil.which("electrum"):
                prepare_electrum(x, electrum_dir)
                programs.append((f"Electrum {package_version('electrum')}", "Electrum",
                                 ["electrum", "--offline", "-D", electrum_dir]))
            else:
                print("peers: Electrum is not installed; measured without it", file=sys.stderr)
            results = {name: [] for name, _, _ in programs}
            windows = {name: [] for name, _, _ in programs}
            for name, title, command in programs:  # warm-up: caches, fonts, first-run work
                run_once(x, waiter, title, command, 0, 0, full=False)
            for round_number in range(args.rounds):
                for name, title, command in programs:
                    results[name].append(run_once(x, waiter, title, command, args.idle_rss, args.idle_cpu))
                    windows[name].append(results[name][-1]["window"])
                    print(f"round {round_number + 1} {name}: {results[name][-1]}", flush=True)
                # A start is over in a second: more of them steady the time to window.
                for _ in range(args.window_starts):
                    for name, title, command in programs:
                        windows[name].append(run_once(x, waiter, title, command, 0, 0, full=False)["window"])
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
