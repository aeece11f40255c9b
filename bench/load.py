"""Load: 1 000 Refresh clicks within about a second against a node that answers each
request after 5 s. Reports how many requests the clicks started, the frame function's
time per frame during the load (p50 / p99 / max), and the wallet's RSS and threads
before, at their peak and after every worker has ended.

usage: load.py BUILD_DIR [--clicks N]"""
import argparse
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from node_stub import StubNode  # noqa: E402
from xsession import Shown, XSession, centre, end, layout, wait_shown  # noqa: E402


def proc_status(pid):
    fields = {}
    for line in open(f"/proc/{pid}/status"):
        key, _, value = line.partition(":")
        fields[key] = value.split()[0] if value.split() else ""
    return int(fields["VmRSS"]) / 1024, int(fields["Threads"])


def headless(build, clicks):
    stub = StubNode(delay=5.0)
    try:
        out = subprocess.run([os.path.join(build, "load_headless"), str(clicks)], capture_output=True, text=True,
                             check=True, timeout=120).stdout
    finally:
        stub.close()
    print(out + f"requests the node received: {stub.requests}\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--clicks", type=int, default=1000)
    args = parser.parse_args()
    headless(args.build, args.clicks)
    print("In the real window (every X click counts, however fast they come):")
    os.environ["ZELK_LAYOUT_DUMP"] = os.path.join(args.build, "layout_dump")
    places = layout()
    stub = StubNode(delay=5.0)
    try:
        # No window manager: openbox's click-to-focus grab drops some of clicks this close.
        with XSession(window_manager=None) as x:
            wallet = x.start(os.path.join(args.build, "wallet_probe"), args=["--every-frame"])
            frames = Shown(wallet)
            window = x.find_window("ZELK Wallet")
            wait_shown(x, frames, "first frame", lambda s: "Wallet Overview" in s["central"])
            time.sleep(1)
            rss_before, threads_before = proc_status(wallet.pid)
            samples = []
            sampling = True

            def sample():
                while sampling:
                    samples.append(proc_status(wallet.pid))
                    time.sleep(0.1)

            sampler = threading.Thread(target=sample)
            sampler.start()
            refresh = centre(places["overview"], "🔄 Refresh Balance")
            x.run("xdotool", "mousemove", "--window", window, str(refresh[0]), str(refresh[1]), check=True)
            began = time.monotonic()
            x.run("xdotool", "click", "--repeat", str(args.clicks), "--delay", "1", "1", check=True)
            clicked = time.monotonic() - began
            x.run("xdotool", "mousemove", "0", "0", check=True)
            # The toolkit takes one press or release a frame: wait until the clicks have
            # all been taken (or none was for 10 s). Every reply comes 5 s after its
            # request; then the workers end.
            last, last_change = -1, time.monotonic()
            while stub.requests < args.clicks and time.monotonic() - last_change < 10:
                if stub.requests != last:
                    last, last_change = stub.requests, time.monotonic()
                time.sleep(0.1)
            taken = time.monotonic() - began
            time.sleep(5.0 + 3.0)
            sampling = False
            sampler.join()
            rss_after, threads_after = proc_status(wallet.pid)
            load_frames = [line["frame_us"] for line in frames.lines if began <= line["t"] <= began + taken + 6.0]
            end(wallet)
    finally:
        stub.close()
    ordered = sorted(load_frames)
    p = lambda q: ordered[min(len(ordered) - 1, int(round(q * (len(ordered) - 1))))]  # noqa: E731
    print(f"{args.clicks} clicks sent in {clicked:.2f} s, all taken after {taken:.2f} s; "
          f"requests the node received: {stub.requests}")
    print("| during the load | frames | frame function p50 (us) | p99 (us) | max (us) |")
    print("|---|---|---|---|---|")
    print(f"| | {len(ordered)} | {p(0.5):.0f} | {p(0.99):.0f} | {ordered[-1]:.0f} |")
    print("| | before | peak | after |")
    print("|---|---|---|---|")
    print(f"| RSS (MiB) | {rss_before:.1f} | {max(s[0] for s in samples):.1f} | {rss_after:.1f} |")
    print(f"| threads | {threads_before} | {max(s[1] for s in samples)} | {threads_after} |")


if __name__ == "__main__":
    main()
