"""The Windows build under Wine beside the Linux build, in one run: time from exec to a
viewable main window, resident memory after 15 s idle, and CPU time over the next 30 s
idle. Under Wine the CPU counts Wine's own processes too (its server, its desktop and
services), which do the work Windows itself does for a program. Both run in the same
Xvfb (no window manager), in turns: one warm-up start each, then ROUNDS measured rounds.
Wine's server and services are up before the first start, as Windows' are.

With --also LABEL=PROGRAM.exe another Windows build is measured in the same rounds, such
as one of an earlier commit, to see what a change costs.

usage: wine.py BUILD_DIR WINDOWS_BUILD_DIR OUT.md [--rounds N] [--idle-rss S] [--idle-cpu S]
               [--also LABEL=PROGRAM.exe]..."""
import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))
from peers import add_round_options, cpu_seconds, measured_cells, status_field, write_table  # noqa: E402
from wine import WINE, private_prefix  # noqa: E402
from xsession import XSession  # noqa: E402


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if int(open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
    return found


def wine_processes(prefix):
    """Every process of this Wine prefix: its server, its desktop, its services."""
    found = []
    marker = f"WINEPREFIX={prefix}".encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if marker in open(f"/proc/{entry}/environ", "rb").read().split(b"\0"):
                    found.append(int(entry))
            except (FileNotFoundError, ProcessLookupError, PermissionError):
                pass
    return found


def run_once(x, waiter, command, idle_rss, idle_cpu, prefix=None, full=True):
    helper = subprocess.Popen([waiter, "ZELK Wallet", *command], env=x.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        line = helper.stdout.readline().split()
        if not line or line[0] != "window":
            raise RuntimeError(f"{command}: no window")
        seconds, pid = float(line[1]), int(line[2])
        if prefix:  # wine.sh runs the program as its child
            pid = children(pid)[0]
        result = {"window": seconds}
        if full:
            time.sleep(idle_rss)
            result["rss"] = status_field(pid, "VmRSS") / 1024
            counted = [pid] + ([p for p in wine_processes(prefix) if p != pid] if prefix else [])
            before = sum(cpu_seconds(p) for p in counted)
            time.sleep(idle_cpu)
            result["cpu"] = sum(cpu_seconds(p) for p in counted) - before
        os.kill(pid, signal.SIGTERM)
        helper.wait(timeout=30)
        return result
    except Exception:
        helper.kill()
        raise


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("windows_build")
    parser.add_argument("out")
    add_round_options(parser)
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=PROGRAM.exe")
    args = parser.parse_args()
    waiter = os.path.join(args.build, "launch_and_wait")
    os.environ.setdefault("ZELK_WINEPREFIX", os.path.join(os.path.dirname(__file__), "..", ".cache", "wine"))
    with private_prefix() as wine_env, XSession(window_manager=None, extra_env=wine_env) as x:
        prefix = wine_env["WINEPREFIX"]
        subprocess.run(["wineserver", "--persistent"], env=x.env, check=True, timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run([WINE, "wineboot", "--init"], env=x.env, check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        programs = [("Linux build", [os.path.join(args.build, "zelk-wallet")], None),
                    ("Windows build under Wine", [WINE, os.path.join(args.windows_build, "zelk-wallet.exe")], prefix)]
        for also in args.also:
            label, program = also.split("=", 1)
            programs.append((f"{label} under Wine", [WINE, os.path.abspath(program)], prefix))
        results = {name: [] for name, _, _ in programs}
        for name, command, wine_prefix in programs:
            run_once(x, waiter, command, 0, 0, wine_prefix, full=False)
        for round_number in range(args.rounds):
            for name, command, wine_prefix in programs:
                results[name].append(run_once(x, waiter, command, args.idle_rss, args.idle_cpu, wine_prefix))
                print(f"round {round_number + 1} {name}: {results[name][-1]}", flush=True)

    lines = [f"Whole process, {args.rounds} rounds after a warm-up, min / median / max; RSS after "
             f"{args.idle_rss:g} s idle, CPU over the next {args.idle_cpu:g} s idle (under Wine: the program and "
             "Wine's own processes).", "",
             "| program | time to window (s) | RSS (MiB) | idle CPU (s) |", "|---|---|---|---|"]
    for name, runs in results.items():
        lines.append(f"| {name} | {measured_cells(runs)} |")
    write_table(args.out, lines)


if __name__ == "__main__":
    main()
