"""Orca, the screen reader users run, in a session of a test's or a trial's own (xsession's
X server, reader_session's bus), with its debug log as the record of what it said.

Orca keeps its settings in a folder given here, and its home and XDG folders are that
folder too, so nothing of the user's settings is read or written. It runs in a process
namespace of its own where the system allows one: Orca will not start while another Orca
of the same user runs anywhere on the machine (it asks pgrep), and in its namespace it
finds none, so a test runs beside the user's own reader and never disturbs it.

Without a speech server Orca still logs each utterance ("SPEECH OUTPUT: '...'"), which is
what a test reads; a trial for a person's ears leaves Orca its default, speech-dispatcher."""
import json
import os
import re
import shutil
import signal
import subprocess
import threading

from xsession import XSession, end, spawn

ORCA = shutil.which("orca")
WAIT = 30  # seconds for Orca to start or to say something: a busy machine is slow, never this slow

# Orca, with the files it writes line-buffered, so that its log is whole at every moment,
# even once it is killed; SIGUSR1 prints its threads' stacks on its standard error.
LINE_BUFFERED = ("import builtins, faulthandler, runpy, signal, sys\n"
                 "faulthandler.register(signal.SIGUSR1, all_threads=True)\n"
                 "plain = builtins.open\n"
                 "def line_buffered(file, mode='r', *args, **kwargs):\n"
                 "    if 'w' in mode and 'b' not in mode and not args and 'buffering' not in kwargs:\n"
                 "        kwargs['buffering'] = 1\n"
                 "    return plain(file, mode, *args, **kwargs)\n"
                 "builtins.open = line_buffered\n"
                 "sys.argv[0] = sys.argv.pop(1)\n"
                 "runpy.run_path(sys.argv[0], run_name='__main__')\n")
# A process namespace with Orca as its first process, in a user namespace that maps the
# user to itself (which lets an unprivileged user make the other); Orca's end ends it.
NAMESPACE = ("unshare", "--user", "--map-current-user", "--pid", "--fork", "--mount-proc", "--kill-child")

# An utterance, with the voice after it: "{...}" or "[{...}]" from Orca 43, the voice or
# "None" from Orca 48.
SPOKEN = re.compile(r"^(?:\d\d:\d\d:\d\d\.\d+ - )?SPEECH OUTPUT: '(.*?)'(?: voice=\S+)?(?:\s*[\[{].*|\s+None)?\s*$")


def namespace_allowed():
    return bool(shutil.which("unshare")) and subprocess.run(
        [*NAMESPACE, "true"], capture_output=True, timeout=WAIT).returncode == 0


def unavailable():
    """Why Orca cannot run here for a test, in words; None when it can."""
    lacking = [name for name in ("orca", "dbus-run-session") if not shutil.which(name)]
    if lacking:
        return f"missing {', '.join(lacking)}"
    # Only looked at: with no namespace of its own, Orca would not start beside it.
    if not namespace_allowed() and subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                                                  capture_output=True, timeout=WAIT).stdout.strip():
        return "another Orca of this user runs, and this system allows no process namespace for one beside it"
    return None


def interpreter():
    """The Python that Orca's launcher names: the one its modules are installed for."""
    with open(ORCA, encoding="utf-8") as f:
        line = f.readline()
    return line[2:].split()[0] if line.startswith("#!") else "/usr/bin/python3"


class Orca:
    """Orca in `bus`'s session (and on its display), its settings (by Orca's names, such as
    "enableEchoByCharacter") over its defaults, its files in `folder`, its debug log at
    `log_path` (in `folder` unless given), which `log` reads as it grows."""

    def __init__(self, bus, folder, settings=None, log_path=None):
        prefs = os.path.join(folder, "prefs")
        os.makedirs(prefs, exist_ok=True)
        if settings is not None:
            with open(os.path.join(prefs, "user-settings.conf"), "w", encoding="utf-8") as f:
                json.dump({"general": settings, "profiles": {"default": {"profile": ["Default", "default"]}},
                           "pronunciations": {}, "keybindings": {}}, f)
        home = {name: os.path.join(folder, sub) for name, sub in (
            ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
            ("XDG_STATE_HOME", "state"))}
        # Orca's messages in English, whatever the caller's language.
        env = dict(bus.env, HOME=folder, GSETTINGS_BACKEND="memory", LANG="C.UTF-8", LC_ALL="C.UTF-8", **home)
        env.pop("LANGUAGE", None)
        self.path = os.path.abspath(log_path or os.path.join(folder, "orca.log"))
        self.output = self.path + ".output"  # what Orca prints, on either stream
        command = [interpreter(), "-c", LINE_BUFFERED, ORCA, "--user-prefs", prefs, "--debug-file", self.path]
        self.in_namespace = namespace_allowed()
        with open(self.output, "w") as output:
            # SIGKILL should the caller die: the namespace's launcher holds SIGTERM back.
            self.proc = spawn([*NAMESPACE, *command] if self.in_namespace else command, death_signal="KILL",
                              env=env, stdout=output, stderr=subprocess.STDOUT)
        self.pid = self._orca_pid()
        self.log = Log(self.path)

    def _orca_pid(self):
        """Orca's own process: the namespace launcher's one child."""
        if not self.in_namespace:
            return self.proc.pid
        found = []

        def child():
            try:
                with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                    found[:] = f.read().split()
            except FileNotFoundError:
                return True  # the launcher has ended
            return bool(found)

        XSession.wait_for(child, "Orca's process", WAIT)
        return int(found[0]) if found else None

    def wait_started(self):
        """Returns once Orca has begun to present (its first utterance), or raises with why
        it did not."""
        try:
            XSession.wait_for(lambda: self.log.spoken() or self.proc.poll() is not None, "Orca's first words", WAIT)
        except TimeoutError:
            raise TimeoutError(f"Orca said nothing within {WAIT} s; {self.trouble()}") from None
        if not self.log.spoken():
            raise RuntimeError(f"Orca ended with status {self.proc.poll()}; {self.trouble()}")

    def trouble(self):
        with open(self.output, encoding="utf-8", errors="replace") as f:
            return f"its output ends {f.read()[-2000:]!r}"

    def signal(self, number):
        """Sends Orca itself the signal (the namespace's launcher would hold it back)."""
        if self.pid and self.proc.poll() is None:
            try:
                os.kill(self.pid, number)
            except ProcessLookupError:
                pass

    def close(self):
        """Ends Orca at once: SIGKILL to Orca itself, which its namespace's launcher reaps
        before it ends too. Its log is whole at every moment, and what else it changed lives
        in the session, which ends after it."""
        self.signal(signal.SIGKILL)
        try:
            self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            pass
        end(self.proc)


class Log:
    """Orca's debug log as it grows: its lines, and the utterances among them, each with its
    line's index, so that a caller marks a moment and reads what came after it."""

    def __init__(self, path):
        self.path = path
        self.lines = []
        self.partial = ""
        self.offset = 0
        self.lock = threading.Lock()

    def _read(self):
        with self.lock:
            try:
                with open(self.path, "rb") as f:
                    f.seek(self.offset)
                    data = f.read()
            except FileNotFoundError:
                return
            self.offset += len(data)
            # A character cut by the read's end is whole once the rest comes.
            text = self.partial + data.decode("utf-8", errors="surrogateescape")
            *whole, self.partial = text.split("\n")
            self.lines.extend(line.encode("utf-8", "surrogateescape").decode("utf-8", "replace") for line in whole)

    def mark(self):
        """The count of lines so far: a moment to read from."""
        self._read()
        return len(self.lines)

    def since(self, mark=0, until=None):
        self._read()
        return self.lines[mark:until]

    def spoken(self, since=0):
        """The utterances from the line `since` on, as (line index, words)."""
        self._read()
        return [(i, found.group(1)) for i, found in
                ((i, SPOKEN.match(self.lines[i])) for i in range(since, len(self.lines))) if found]

    def words(self, since=0, until=None):
        """The words of the utterances from the line `since` up to the line `until`."""
        return [words for i, words in self.spoken(since) if until is None or i < until]

    def matching(self, pattern, since=0, until=None):
        """The lines from `since` up to `until` in which `pattern` (a regular expression) is found."""
        found = re.compile(pattern)
        return [line for line in self.since(since, until) if found.search(line)]
