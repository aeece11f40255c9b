"""Notification latency: from the moment a node finds a block (or stops mining) to the
wallet's Notify call on the session bus, over a few rounds. The node is a scripted one on
a free loopback port that bumps its count of blocks at a known moment; the wallet polls it
every 2 s, so each figure is given twice: from the bump, poll delay included, and from the
status reply that carried it. Notify's time is dbus-monitor's stamp of the call on the
bus. The window is shown but another window has the keyboard, as notices need; mining is
started from the tray's menu (the Xfce panel runs), so the focus never comes back.

Each round's bump, and its stop, come at another point of the 2 s between polls, spread
evenly.

usage: notice_latency.py BUILD_DIR [--rounds N]"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from tray_session import MENU, MENU_PATH, Desktop, ScriptedNode  # noqa: E402
from xsession import XSession, set_api_url, start_probe, wait_shown  # noqa: E402

POLL_INTERVAL = 2.0  # the wallet's, as the mining worker has it
WAIT = 30


def status_after(node, moment):
    """The first status reply sent after `moment`: its time and count, or None."""
    with node.lock:
        return next(((t, count) for t, count in node.status_replies if t > moment), None)


def wait_reply_after(node, moment):
    XSession.wait_for(lambda: status_after(node, moment), "a status poll", WAIT)
    return status_after(node, moment)


def figures(values):
    ms = [v * 1000 for v in values]
    return f"{min(ms):.1f} | {statistics.median(ms):.1f} | {max(ms):.1f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=6)
    args = parser.parse_args()
    rows = {"Block found": ([], []), "Mining stopped": ([], [])}
    node = ScriptedNode()
    try:
        with XSession() as x, Desktop(x) as desktop:
            desktop.start_panel()
            record = desktop.start_notices()
            wallet, shown, window = start_probe(x, ["--balance-base", node.api],
                                                probe=os.path.join(args.build, "wallet_probe"), env=desktop.session)
            name = f"org.kde.StatusNotifierItem-{wallet.pid}-1"
            desktop.wait_item(f"{name}/StatusNotifierItem")
            set_api_url(x, window, shown, node.api)
            x.start("xmessage", ["another window"])
            other = x.find_window("xmessage")
            x.run("xdotool", "windowactivate", "--sync", other, check=True)
            for round_number in range(args.rounds):
                told = len(record.notices())
                desktop.call(name, MENU_PATH, f"{MENU}.Event", "int32 2", "'clicked'", "<int32 0>", "uint32 0")
                wait_shown(x, shown, "mining", lambda s: any(t.startswith("⛏️ Mining: ") for t in s["status"]))
                # A poll that found no news first: the bump is the run's first block.
                last, _ = wait_reply_after(node, time.time())
                phase = POLL_INTERVAL * round_number / args.rounds
                time.sleep(max(0.0, last + phase - time.time()))
                with node.lock:
                    node.blocks_found += 1
                    bumped = time.time()
                notices = record.wait_count(told + 1, "the Block found notice")
                carried, _ = status_after(node, bumped)
                sent = notices[told]
                if sent["time"] < bumped:
                    raise RuntimeError(f"round {round_number + 1}: {sent['summary']!r} told before the block")
                if sent["summary"] != "Block found":
                    raise RuntimeError(f"round {round_number + 1}: {sent['summary']!r} instead of Block found")
                rows["Block found"][0].append(sent["time"] - bumped)
                rows["Block found"][1].append(sent["time"] - carried)

                time.sleep(max(0.0, carried + phase - time.time()))
                with node.lock:
                    node.mining = False
                    stopped = time.time()
                notices = record.wait_count(told + 2, "the Mining stopped notice")
                carried, _ = status_after(node, stopped)
                sent = notices[told + 1]
                if sent["summary"] != "Mining stopped":
                    raise RuntimeError(f"round {round_number + 1}: {sent['summary']!r} instead of Mining stopped")
                rows["Mining stopped"][0].append(sent["time"] - stopped)
                rows["Mining stopped"][1].append(sent["time"] - carried)
                print(f"round {round_number + 1}: {phase:.2f} s after a poll; block notice "
                      f"{rows['Block found'][0][-1] * 1000:.0f} ms after it, "
                      f"{rows['Block found'][1][-1] * 1000:.1f} ms after its reply; stop notice "
                      f"{rows['Mining stopped'][0][-1] * 1000:.0f} ms after the stop, "
                      f"{rows['Mining stopped'][1][-1] * 1000:.1f} ms after its reply", file=sys.stderr, flush=True)
            x.run("wmctrl", "-i", "-c", window, check=True)
            wallet.wait(timeout=WAIT)
    finally:
        node.close()
    print(f"{args.rounds} rounds; the wallet polls every {POLL_INTERVAL:g} s. min / median / max, ms.")
    print()
    print("| notice | from the node's change: min | median | max | from the reply that carried it: min | median | "
          "max |")
    print("|---|---|---|---|---|---|---|")
    for summary, (from_change, from_reply) in rows.items():
        print(f"| {summary} | {figures(from_change)} | {figures(from_reply)} |")


if __name__ == "__main__":
    main()
