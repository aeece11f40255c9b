"""The time from a key press to the frame that shows what it typed, with a screen reader
that hears every key first (a synchronous key listener on AT-SPI, as Orca registers one)
and without a reader: p50 / p95 / max, and the difference, which is what the reader's
round trip adds. Keys go in through one xdotool reading its commands from a pipe, so no
program start is in the figures; the time is taken as the command is written, and the
frame's from the probe's line (both CLOCK_MONOTONIC).

usage: key_latency.py BUILD_DIR [--keys N]"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from latency import percentile  # noqa: E402
from reader_session import Reader, SessionBus  # noqa: E402
from xsession import XSession, end, field_text, spawn, start_probe  # noqa: E402

APP = "ZELK Wallet"
FIELD = "send_recipient"


def key_times(x, bus, probe, keys, with_reader):
    """Milliseconds from each key's press to the first frame showing its character."""
    if with_reader:
        bus.announce_reader()
    proc, shown, window = start_probe(x, [], probe=probe, env=bus.session)
    reader = Reader(bus.env, APP) if with_reader else None
    typist = spawn(["xdotool", "-"], env=x.env, stdin=subprocess.PIPE, text=True)
    try:
        if reader:
            reader.frame()
            reader.ask("watch_keys", consume=[])
        x.run("xdotool", "windowactivate", "--sync", window, check=True)
        # To the Send screen, into its first field.
        x.run("xdotool", "key", "ctrl+Tab", check=True)
        x.wait_for(lambda: field_text(shown, FIELD) is not None, "the Send screen", 30)
        x.run("xdotool", "key", "Tab", check=True)
        time.sleep(1)
        took = []
        for i in range(keys):
            before = field_text(shown, FIELD)
            letter = "abcdefghij"[i % 10]
            began = time.monotonic()
            typist.stdin.write(f"key {letter}\n")
            typist.stdin.flush()
            want = before + letter
            x.wait_for(lambda: field_text(shown, FIELD) == want, f"the key {letter}", 30)
            took.append((shown.first_frame(lambda s: any(item["id"] == FIELD and item["text"] == want
                                                         for item in s["items"])) - began) * 1000)
            if len(want) > 30:  # a short field: start it over
                x.run("xdotool", "key", "ctrl+a", "BackSpace", check=True)
                x.wait_for(lambda: field_text(shown, FIELD) == "", "the field emptied", 30)
            time.sleep(0.05)
        return took
    finally:
        typist.stdin.close()
        end(typist)
        if reader:
            reader.close()
        end(proc)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--keys", type=int, default=100)
    args = parser.parse_args()
    probe = os.path.join(args.build, "wallet_probe")
    results = {}
    with XSession() as x:
        for name, with_reader in (("without a reader", False), ("a reader hearing every key", True)):
            bus = SessionBus(x.env)
            try:
                results[name] = key_times(x, bus, probe, args.keys, with_reader)
            finally:
                bus.close()
    print(f"| key press to frame ({args.keys} keys) | p50 ms | p95 ms | max ms |")
    print("|---|---|---|---|")
    for name, ms in results.items():
        print(f"| {name} | {percentile(ms, 50):.2f} | {percentile(ms, 95):.2f} | {max(ms):.2f} |")
    plain, read = results.values()
    print(f"| added by the reader | {percentile(read, 50) - percentile(plain, 50):.2f} | "
          f"{percentile(read, 95) - percentile(plain, 95):.2f} | |")


if __name__ == "__main__":
    main()
