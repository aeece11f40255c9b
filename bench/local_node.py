"""The wallet as its menu entry starts it, through zelk-launch with the local node: the
time from the start to the window, and to the answer of a Refresh clicked as soon as the
window is there, against the wallet started alone beside a node that runs already; then
the node's and the launcher's CPU time and resident memory over a minute of idling.
Runs in a network of its own, where the wallet's node port is free.

usage: local_node.py BUILD_DIR [--runs N] [--idle SECONDS]"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from menu_start import become_subreaper, port_answers, read, running  # noqa: E402
from xsession import XSession, centre, end, layout, own_network, spawn  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def window_of(x):
    found = x.run("xdotool", "search", "--onlyvisible", "--name", "^ZELK Wallet$").stdout.split()
    return found[0] if found else None


def one_start(x, folder, places, state, arguments, log):
    """Seconds from the start to the window, and to the answer of a Refresh clicked at once."""
    started = time.monotonic()
    launcher = x.start(os.path.join(folder, "zelk-launch"), arguments, env={"XDG_STATE_HOME": state})
    while not (window := window_of(x)):
        time.sleep(0.005)
    shown_at = time.monotonic()
    point = centre(places["overview"], "🔄 Refresh Balance")
    # Clicked until a click is taken: the window may be up a frame before the toolkit
    # takes input.
    deadline = started + 60
    while "/balance 200" not in read(log):
        if time.monotonic() > deadline:
            raise TimeoutError("no balance answered within 60 s")
        x.run("xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1", check=True)
        clicked = time.monotonic()
        while "/balance 200" not in read(log) and time.monotonic() < clicked + 0.05:
            time.sleep(0.002)
    answered_at = time.monotonic()
    x.run("wmctrl", "-i", "-c", window, check=True)
    launcher.wait(timeout=20)
    end(launcher)
    return shown_at - started, answered_at - started


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def row(name, samples):
    ms = [s * 1000 for s in samples]
    return f"| {name} | {len(ms)} | {statistics.median(ms):.0f} | {min(ms):.0f} | {max(ms):.0f} |"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--idle", type=int, default=60)
    args = parser.parse_args()
    os.environ["ZELK_LAYOUT_DUMP"] = os.path.join(args.build, "layout_dump")
    places = layout()
    own_network()
    become_subreaper()
    work = tempfile.mkdtemp(prefix="zelk-bench-launch-")
    try:
        folder = os.path.join(work, "bin")
        os.mkdir(folder)
        shutil.copy(os.path.join(args.build, "zelk-launch"), folder)  # it finds the others beside itself
        for program in ("zelk-wallet", "zelk-devnode"):
            os.symlink(os.path.abspath(os.path.join(args.build, program)), os.path.join(folder, program))
        results = {"with the local node it starts": [], "alone, beside a running node": []}
        with XSession() as x:
            one_start(x, folder, places, os.path.join(work, "warm"), [],
                      os.path.join(work, "warm", "zelk-wallet", "devnode.log"))  # the GL driver's caches
            for run in range(args.runs):
                state = os.path.join(work, f"state-{run}")
                log = os.path.join(state, "zelk-wallet", "devnode.log")
                results["with the local node it starts"].append(one_start(x, folder, places, state, [], log))
                own_log = os.path.join(work, f"own-{run}.log")
                with open(own_log, "w") as f:
                    own = spawn([os.path.join(args.build, "zelk-devnode")], stdout=subprocess.DEVNULL, stderr=f)
                while not port_answers():
                    time.sleep(0.005)
                results["alone, beside a running node"].append(
                    one_start(x, folder, places, state, ["--no-local-node"], own_log))
                end(own)

            print("| start | runs | median ms | min | max |")
            print("|---|---|---|---|---|")
            for name, samples in results.items():
                print(row(f"window shown, {name}", [s[0] for s in samples]))
                print(row(f"first balance answered, {name}", [s[1] for s in samples]))

            state = os.path.join(work, "idle")
            launcher = x.start(os.path.join(folder, "zelk-launch"), [], env={"XDG_STATE_HOME": state})
            while not window_of(x):
                time.sleep(0.01)
            time.sleep(5)
            (node,) = running("zelk-devnode")
            processes = {"zelk-devnode": node, "zelk-launch": running("zelk-launch")[0],
                         "zelk-wallet": running("zelk-wallet")[0]}
            before = {name: cpu_seconds(pid) for name, pid in processes.items()}
            time.sleep(args.idle)
            print()
            print(f"Idle for {args.idle} s after the start, the window untouched:")
            print()
            print("| process | CPU time | CPU share | RSS |")
            print("|---|---|---|---|")
            for name, pid in processes.items():
                used = cpu_seconds(pid) - before[name]
                print(f"| {name} | {used * 1000:.0f} ms | {used / args.idle * 100:.3f} % | "
                      f"{rss_kib(pid) / 1024:.1f} MiB |")
            end(launcher)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
