"""A trial of the wallet with the Orca screen reader (not a test: its words are read by a
person). In a session of its own (Xvfb with openbox, a private session bus with a reader
announced, speech-dispatcher with espeak-ng), Orca reads the wallet while keys go to the
window: Ctrl+Tab to the Send screen, Tab through it, Shift+Tab once. Prints what Orca said
after each key (its debug log's SPEECH OUTPUT lines) and the log's warnings and errors.

usage: orca_trial.py BUILD_DIR [--log FILE] [--pause S]
(needs orca, speech-dispatcher and speech-dispatcher-espeak-ng, which no set-up installs)"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from reader_session import SessionBus  # noqa: E402
from xsession import XSession, end, spawn  # noqa: E402

SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'")
TROUBLE = re.compile(r"\b(Traceback|ERROR|EXCEPTION|WARNING)\b")


def spoken(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return SPOKEN.findall(f.read())
    except FileNotFoundError:
        return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--log", help="where to keep Orca's debug log (a temporary file unless given)")
    parser.add_argument("--pause", type=float, default=2.5, help="seconds for Orca to speak after each key")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="zelk-orca-")
    log = os.path.abspath(args.log or os.path.join(folder, "orca.log"))
    try:
        with XSession() as x:
            bus = SessionBus(x.env)
            runtime = bus.runtime
            try:
                bus.announce_reader()
                env = bus.env
                # speech-dispatcher in the foreground, at the socket Orca looks for, so that it
                # ends with the trial.
                x.procs.append(spawn(["speech-dispatcher", "--run-single", "--timeout", "0",
                                      "--communication-method", "unix_socket",
                                      "--socket-path", os.path.join(runtime, "speech-dispatcher", "speechd.sock")],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                x.start(os.path.join(args.build, "zelk-wallet"), env=env)
                window = x.find_window("ZELK Wallet")
                orca = spawn(["orca", "--replace", "--user-prefs", os.path.join(folder, "prefs"),
                              "--debug-file", log], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    x.wait_for(lambda: "Screen reader on." in spoken(log), "Orca's start", timeout=60)
                    steps = [("(the window activated)", None), ("Ctrl+Tab", "ctrl+Tab")]
                    steps += [("Tab", "Tab")] * 7 + [("Shift+Tab", "shift+Tab")]
                    for what, key in steps:
                        before = len(spoken(log))
                        if key:
                            x.run("xdotool", "key", key, check=True)
                        else:
                            x.run("xdotool", "windowactivate", "--sync", window, check=True)
                        time.sleep(args.pause)
                        print(f"{what}: {spoken(log)[before:]}")
                finally:
                    end(orca)
            finally:
                bus.close()
        with open(log, encoding="utf-8", errors="replace") as f:
            trouble = [line.rstrip() for line in f if TROUBLE.search(line)]
        print(f"\n{len(trouble)} lines of warnings and errors in {log}:")
        for line in trouble[:40]:
            print("  " + line[:300])
    finally:
        if args.log:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
