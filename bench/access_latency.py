"""The screen reader's cost: with a reader announced and the window idle, how long AT-SPI
requests that libatspi cannot answer from its cache take (a state set, a label's text, a
button's extents), p50 / p95 / p99 / max; and the wallet's idle CPU over 30 s with a
reader and without one (utime + stime clock ticks of /proc/PID/stat, and the threads'
run time from schedstat).

usage: access_latency.py BUILD_DIR [--requests N] [--idle S]"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from latency import percentile  # noqa: E402
from peers import cpu_seconds  # noqa: E402
from reader_session import Reader, SessionBus  # noqa: E402
from xsession import XSession, end  # noqa: E402

APP = "ZELK Wallet"


def ticks(pid):
    """utime + stime of the whole process, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def idle_cpu(pid, seconds):
    before = ticks(pid), cpu_seconds(pid)
    time.sleep(seconds)
    return ticks(pid) - before[0], cpu_seconds(pid) - before[1]


def start_wallet(x, bus, wallet):
    proc = x.start(wallet, env=bus.session)
    x.find_window(APP)
    x.run("xdotool", "mousemove", "0", "0", check=True)  # off the window: nothing to hover
    return proc


def find(obj, role, name=None):
    """The first object of `role` (named `name`, unless None) in the tree, depth first."""
    if obj["role"] == role and name in (None, obj["name"]):
        return obj
    return next((found for c in obj.get("children", []) if (found := find(c, role, name))), None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--requests", type=int, default=300)
    parser.add_argument("--idle", type=float, default=30)
    args = parser.parse_args()
    wallet = os.path.join(args.build, "zelk-wallet")
    settle = 5  # seconds for the start's work (fonts, the first frames, the reader's first reads) to end

    with XSession() as x:
        bus = SessionBus(x.env)
        try:
            bus.announce_reader()
            proc = start_wallet(x, bus, wallet)
            reader = Reader(bus.env, APP)
            try:
                frame = reader.frame()
                button = find(frame, "push button", "Refresh Balance")
                balance = next(c for c in find(frame, "status bar")["children"] if c["role"] == "notification")
                print(f"| request ({args.requests} each) | p50 ms | p95 ms | p99 ms | max ms |")
                print("|---|---|---|---|---|")
                for what, obj, request in (("getState() of a button", button, "state"),
                                           ("queryText().getText() of a label", balance, "text"),
                                           ("queryComponent().getExtents() of a button", button, "extents")):
                    ms = [s * 1000 for s in reader.ask("time", path=obj["path"], request=request,
                                                       count=args.requests)]
                    print(f"| {what} | {percentile(ms, 50):.2f} | {percentile(ms, 95):.2f} | "
                          f"{percentile(ms, 99):.2f} | {max(ms):.2f} |")
                time.sleep(settle)
                with_reader = idle_cpu(proc.pid, args.idle)
            finally:
                reader.close()
            end(proc)
        finally:
            bus.close()

        bus = SessionBus(x.env)
        try:
            proc = start_wallet(x, bus, wallet)
            time.sleep(settle)
            without_reader = idle_cpu(proc.pid, args.idle)
            end(proc)
        finally:
            bus.close()

    print()
    print(f"| idle {args.idle:.0f} s | utime+stime ticks ({os.sysconf('SC_CLK_TCK')}/s) | CPU ms (schedstat) |")
    print("|---|---|---|")
    for what, (t, s) in (("with a reader", with_reader), ("without a reader", without_reader)):
        print(f"| {what} | {t} | {s * 1000:.1f} |")


if __name__ == "__main__":
    main()
