"""A trial of the wallet with the Orca screen reader (not a test: its words are read by a
person). In a session of its own (Xvfb with openbox, a private session bus with a reader
announced, speech-dispatcher with espeak-ng), Orca reads the wallet while keys go to the
window: Ctrl+Tab to the Send screen, Tab through it, Shift+Tab back to the Send button and
Space on it, which puts the check's outcome in the status bar. Prints what Orca said
after each key (its debug log's SPEECH OUTPUT lines) and the log's warnings and errors.

usage: orca_trial.py BUILD_DIR [--log FILE] [--pause S]
(needs speech-dispatcher-espeak-ng, which no set-up installs; `scripts/bootstrap.sh test`
installs Orca and speech-dispatcher)"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from orca_session import Orca  # noqa: E402
from reader_session import Reader, SessionBus  # noqa: E402
from xsession import XSession, spawn  # noqa: E402

# Trouble, but for the braille display that no session here has.
TROUBLE = re.compile(r"\b(Traceback|ERROR|EXCEPTION|WARNING)\b")
BRAILLE = ("brlapi", "BRAILLE", "BrlAPI", "BRLTTY", "brlerrno")


def speech_config(folder):
    """speech-dispatcher's settings with ALSA as its sound output, and an ALSA default
    device in `folder` (its home) that writes the sound to folder/speech.raw."""
    config = os.path.join(folder, "speech-dispatcher")
    shutil.copytree("/etc/speech-dispatcher", config)
    conf = os.path.join(config, "speechd.conf")
    with open(conf) as f:
        text = f.read()
    with open(conf, "w") as f:
        f.write(text + '\nAudioOutputMethod "alsa"\n')
    with open(os.path.join(folder, ".asoundrc"), "w") as f:
        f.write(f'pcm.!default {{\n  type file\n  slave.pcm "null"\n  file "{folder}/speech.raw"\n'
                '  format "raw"\n}\n')
    return config


def answers(bus):
    """Whether the wallet answers another reader now."""
    reader = Reader(bus.env, "ZELK Wallet")
    try:
        return bool(reader.ask("tree"))
    except (AssertionError, TimeoutError) as error:
        return f"no: {error}"
    finally:
        reader.close()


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
                # ends with the trial; its sound goes to a file through ALSA (no sound card).
                socket = os.path.join(runtime, "speech-dispatcher", "speechd.sock")
                x.procs.append(spawn(["speech-dispatcher", "--run-single", "--timeout", "0",
                                      "--config-dir", speech_config(folder), "--communication-method", "unix_socket",
                                      "--socket-path", socket],
                                     env=dict(env, HOME=folder), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                # It lists its voices before it listens (1.5 s with speech-dispatcher 0.12), and
                # Orca gives up on it within a second.
                x.wait_for(lambda: os.path.exists(socket), "speech-dispatcher's socket", 30)
                x.start(os.path.join(args.build, "zelk-wallet"), env=env)
                window = x.find_window("ZELK Wallet")
                # Orca's own settings (speech-dispatcher), first written at its start.
                orca = Orca(bus, folder, log_path=log)
                steps = [("(the window activated)", None), ("Ctrl+Tab", "ctrl+Tab")]
                steps += [("Tab", "Tab")] * 7 + [("Shift+Tab", "shift+Tab"), ("Space (on Send)", "space")]
                began = []
                try:
                    orca.wait_started()
                    for what, key in steps:
                        began.append(orca.log.mark())
                        if key:
                            x.run("xdotool", "key", key, check=True)
                        else:
                            x.run("xdotool", "windowactivate", "--sync", window, check=True)
                        time.sleep(args.pause)
                finally:
                    stopped = orca.log.mark()
                    orca.signal(signal.SIGTERM)
                    # Orca's handler runs once Python runs again: a key it hears wakes it.
                    x.run("xdotool", "key", "shift")
                    try:
                        orca.proc.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        orca.signal(signal.SIGUSR1)
                        time.sleep(1)
                        print(f"Orca did not end on SIGTERM within 30 s: its stacks are in {orca.output}; "
                              f"the wallet answers a reader: {answers(bus)}")
                    orca.close()
            finally:
                bus.close()
        print(f"before the first key: {orca.log.words(0, began[0])}")
        for i, (what, _) in enumerate(steps):
            print(f"{what}: {orca.log.words(began[i], began[i + 1] if i + 1 < len(began) else stopped)}")
        lines = orca.log.since()
        trouble = [line + (" " + " | ".join(lines[i + 1:i + 8]) if "Traceback" in line else "")
                   for i, line in enumerate(lines) if TROUBLE.search(line)]
        trouble = [line for line in trouble if not any(b in line for b in BRAILLE)]
        print(f"when told to stop: {orca.log.words(stopped)}")
        sound = os.path.join(folder, "speech.raw")
        if os.path.exists(sound):  # espeak-ng's 22 050 Hz, 16-bit mono
            print(f"sound: {sound}, {os.path.getsize(sound) / 44100:.1f} s")
        print(f"\n{len(trouble)} lines of warnings and errors (but for braille's) in {log}:")
        for line in trouble[:40]:
            print("  " + line[:300])
    finally:
        print(f"(the trial's files are in {folder})")


if __name__ == "__main__":
    main()
