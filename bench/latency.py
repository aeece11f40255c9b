"""Result latency in the real window: from the moment the node stub sends a balance (or
mining status) reply to the first frame that shows it, p50 / p99 / max.

usage: latency.py BUILD_DIR [--refreshes N] [--polls N]"""
import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from node_stub import StubNode  # noqa: E402
from xsession import Shown, XSession, centre, layout, wait_shown  # noqa: E402


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def summary(name, samples):
    ms = [s * 1000 for s in samples]
    return (f"| {name} | {len(ms)} | {percentile(ms, 50):.1f} | {percentile(ms, 99):.1f} | {max(ms):.1f} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--refreshes", type=int, default=100)
    parser.add_argument("--polls", type=int, default=20)
    args = parser.parse_args()
    os.environ["ZELK_LAYOUT_DUMP"] = os.path.join(args.build, "layout_dump")
    places = layout()
    stub = StubNode()
    try:
        with XSession() as x:
            wallet = x.start(os.path.join(args.build, "wallet_probe"))
            shown = Shown(wallet)
            window = x.find_window("ZELK Wallet")
            wait_shown(x, shown, "first frame", lambda s: "Wallet Overview" in s["central"])
            refresh = centre(places["overview"], "🔄 Refresh Balance")
            x.run("xdotool", "mousemove", "--window", window, str(refresh[0]), str(refresh[1]), check=True)
            balance_latency = []
            for _ in range(args.refreshes):
                before = stub.counter
                x.run("xdotool", "click", "1", check=True)
                value = before + 1
                text = f"Balance: {value}.00000000 ZELK"
                wait_shown(x, shown, text, lambda s: text in s["status"])
                balance_latency.append(shown.first_frame(lambda s: text in s["status"]) - stub.sent[value])

            mining = centre(places["overview"], "⛏️ Mining")
            x.run("xdotool", "mousemove", "--window", window, str(mining[0]), str(mining[1]), "click", "1", check=True)
            time.sleep(0.3)
            start = centre(places["mining"], "▶️ Start Mining")
            x.run("xdotool", "mousemove", "--window", window, str(start[0]), str(start[1]), "click", "1",
                  "mousemove", "0", "0", check=True)
            status_latency = []
            seen = set()
            while len(status_latency) < args.polls:
                s = wait_shown(x, shown, "a new hash rate", lambda s: any(
                    re.fullmatch(r"⛏️ Mining: \d+\.0 H/s", t) and t not in seen for t in s["status"]), timeout=10)
                text = next(t for t in s["status"] if t.startswith("⛏️ Mining: "))
                seen.add(text)
                value = int(float(text.split()[2]))
                if value not in stub.sent:
                    continue  # the start request's own "mining, 0 H/s"
                status_latency.append(shown.first_frame(lambda s: text in s["status"]) - stub.sent[value])
            x.run("wmctrl", "-c", "ZELK Wallet")
            wallet.wait(timeout=10)
    finally:
        stub.close()
    print("| reply | samples | p50 (ms) | p99 (ms) | max (ms) |")
    print("|---|---|---|---|---|")
    print(summary("balance", balance_latency))
    print(summary("mining status", status_latency))


if __name__ == "__main__":
    main()
