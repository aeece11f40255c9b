"""What UI Automation costs the Windows build under Wine, against a loopback node: a
client of the project's (uia_client.exe walk-text) walks the whole window's tree through
the node API, as a reader's first look does, reading each element's name and type and
asking it for its Text pattern; the walk's time, and the wallet's resident memory before
anything asked, after each walk, and after the last. Figures only. No Wine serves a
pattern to another process (Wine 8's UiaGetPatternProvider is a stub that ends the
client, Wine 10's never answers), so under Wine the pattern is not asked for, and the
walk is what a reader's first look costs the provider; the pattern itself is read in
the process by ui_tests' UiaText cases.

usage: uia_walk.py WINDOWS_BUILD_DIR [--walks N] [--settle S]"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))
from node_stub import StubNode  # noqa: E402
from peers import status_field  # noqa: E402
from wine import WINE, private_prefix  # noqa: E402
from xsession import XSession, end  # noqa: E402

SKIP = 77


def program_pid(launcher):
    """The Windows program's own process: Wine runs it in the process the launcher started."""
    with open(f"/proc/{launcher.pid}/task/{launcher.pid}/children") as f:
        children = f.read().split()
    return int(children[0]) if children else None


def rss_mib(pid):
    return status_field(pid, "VmRSS") / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("windows_build")
    parser.add_argument("--walks", type=int, default=5)
    parser.add_argument("--settle", type=float, default=5, help="seconds after the window shows, and after a walk")
    args = parser.parse_args()
    wallet = os.path.join(args.windows_build, "zelk-wallet.exe")
    client = os.path.join(args.windows_build, "uia_client.exe")
    os.environ.setdefault("ZELK_WINEPREFIX", os.path.join(os.path.dirname(__file__), "..", ".cache", "wine"))
    node = StubNode()
    try:
        with private_prefix() as wine_env, XSession(launcher=(WINE,), extra_env=wine_env) as x:
            proc = x.start(wallet, [])
            try:
                x.find_window("ZELK Wallet")
                time.sleep(args.settle)
                pid = program_pid(proc)
                print(f"wallet RSS before any client: {rss_mib(pid):.1f} MiB", flush=True)
                walks = []
                for number in range(1, args.walks + 1):
                    started = time.monotonic()
                    try:
                        result = subprocess.run([WINE, client, "walk-text"], env=x.env, capture_output=True, text=True,
                                                timeout=120)
                    except subprocess.TimeoutExpired:
                        print(f"walk {number}: no answer in 120 s (Wine's RPC runtime can hang a COM server)")
                        break
                    seconds = time.monotonic() - started
                    if result.returncode == SKIP:
                        print("this Wine's UI Automation has no node API to walk with")
                        break
                    lines = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
                    if result.returncode != 0 or not lines:
                        print(f"walk {number}: the client failed ({result.returncode}): {result.stderr[-300:]}")
                        break
                    walk = lines[-1]
                    walks.append(walk)
                    if walk["text_patterns"] is None:
                        patterns = "the Text pattern not asked for (this Wine serves no pattern to another process)"
                    else:
                        patterns = (f"{walk['text_patterns']} serving the Text pattern, {walk['refused']} refusing "
                                    f"(last {walk['last_refusal']})")
                    print(f"walk {number}: {walk['elements']} elements, {patterns}; {walk['walk_ms']:.1f} ms in the "
                          f"client, {seconds:.2f} s with its start; wallet RSS {rss_mib(pid):.1f} MiB", flush=True)
                    time.sleep(args.settle if number == 1 else 0)
                if walks:
                    times = sorted(w["walk_ms"] for w in walks[1:]) or [walks[0]["walk_ms"]]
                    print(f"first walk {walks[0]['walk_ms']:.1f} ms; later walks min / median / max "
                          f"{times[0]:.1f} / {times[len(times) // 2]:.1f} / {times[-1]:.1f} ms; "
                          f"wallet RSS after the walks {rss_mib(pid):.1f} MiB")
                    asked = [w for w in walks if w["text_patterns"] is not None]
                    if asked and not any(w["text_patterns"] for w in asked):
                        print("no element's Text pattern reached the client: this Wine serves no pattern to "
                              "another process (the pattern is read in the process by ui_tests' UiaText cases)")
            finally:
                end(proc)
    finally:
        node.close()


if __name__ == "__main__":
    main()
