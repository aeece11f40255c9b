"""A desktop's session bus for one test or benchmark, and a screen reader's client on it.

dbus-run-session makes the bus; Debian's service files start the accessibility bus and
its registry on it when first asked. A reader is announced there as a desktop does, by
setting org.a11y.Status on org.a11y.Bus. The client (atspi_client.py) runs in the same
session, since libatspi finds the accessibility bus through the session bus."""
import ast
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading

from xsession import XSession, end, first_line, spawn

CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_client.py")
WAIT = 30  # seconds for an event or a reply: a busy machine is slow, never this slow
# The session's holder: prints the bus's address, then keeps the session until its input closes.
HOLD = "import os, sys; print(os.environ['DBUS_SESSION_BUS_ADDRESS'], flush=True); sys.stdin.read()"


class SessionBus:
    """A private session bus; `env` is `base_env` on it."""

    launcher = ()  # what gdbus is started through, to run where the bus's clients run

    def __init__(self, base_env):
        # A runtime folder of its own: the accessibility bus's socket goes there (else in
        # the home folder, one path for every session of the user). The accessibility
        # bus keeps the reader's switch in the desktop's settings: in memory here, so that
        # a test never turns on the user's own screen reader setting, nor reads it.
        self.runtime = tempfile.mkdtemp(prefix="zelk-session-")
        self.holder = spawn(["dbus-run-session", "--", sys.executable, "-c", HOLD], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            env=dict(base_env, XDG_RUNTIME_DIR=self.runtime, GSETTINGS_BACKEND="memory"))
        try:
            address = first_line(self.holder.stdout, "the session bus's address", WAIT).strip()
        except TimeoutError:
            self.close()
            raise
        if not address:
            self.close()
            raise RuntimeError("dbus-run-session started no bus")
        # What a program started in the session needs in its environment.
        self.session = {"DBUS_SESSION_BUS_ADDRESS": address, "XDG_RUNTIME_DIR": self.runtime}
        self.env = dict(base_env, **self.session)

    def call(self, *args):
        """gdbus call on this bus: its reply, parsed."""
        return gdbus(self.env, "--session", *args, launcher=self.launcher)

    def announce_reader(self):
        for name in ("ScreenReaderEnabled", "IsEnabled"):
            self.call("--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                      "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", name, "<true>")

    def a11y_bus_pids(self):
        """The process of every connection on the session's accessibility bus."""
        address = self.call("--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                            "org.a11y.Bus.GetAddress")[0]

        def bus(method, *args):
            return gdbus(self.env, "--address", address, "--dest", "org.freedesktop.DBus", "--object-path",
                         "/org/freedesktop/DBus", "--method", f"org.freedesktop.DBus.{method}", *args)

        pids = set()
        for name in bus("ListNames")[0]:
            if name.startswith(":"):
                try:
                    pids.add(bus("GetConnectionUnixProcessID", name)[0])
                except subprocess.CalledProcessError as error:
                    # A connection gone since the list, such as the one that asked for it.
                    if "NameHasNoOwner" not in error.stderr:
                        raise
        return pids

    def close(self):
        # The holder's end ends the session: dbus-run-session then ends its bus, whose
        # loss ends the accessibility bus and the registry it started.
        end_holder(self.holder)
        shutil.rmtree(self.runtime, ignore_errors=True)


def end_holder(holder):
    """Ends a session's holder by closing its input, as it waits for; ended by force if it
    will not."""
    holder.stdin.close()
    try:
        holder.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    end(holder)


def gdbus(env, *args, launcher=()):
    out = subprocess.run([*launcher, "gdbus", "call", *args], env=env, capture_output=True, text=True, check=True,
                         timeout=WAIT).stdout
    # GVariant text as Python: the type annotations of numbers dropped.
    return ast.literal_eval(re.sub(r"\b(?:u?int(?:16|32|64)|byte) (?=-?\d)", "", out))


class Reader:
    """The AT-SPI client in the session at `env`, started as `command` with the
    application's name after it: its replies, and every event it heard."""

    def __init__(self, env, app, command=(sys.executable, CLIENT)):
        self.app = app
        self.proc = spawn([*command, app], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          text=True)
        self.replies = queue.Queue()
        self.events = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        ready = self._reply("start")
        if ready != {"ready": True}:
            self.close()
            raise RuntimeError(f"the client did not start: {ready}")

    def _read(self):
        for line in self.proc.stdout:
            message = json.loads(line)
            if "event" in message:
                with self.lock:
                    self.events.append(message)
            else:
                self.replies.put(message)
        try:
            status = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            status = "unknown: it closed its output but runs on"
        self.replies.put({"error": f"the client ended with status {status}"})

    def _reply(self, what):
        try:
            return self.replies.get(timeout=WAIT)
        except queue.Empty:
            raise TimeoutError(f"no reply to {what}") from None

    def close(self):
        end(self.proc)

    def ask(self, op, **args):
        self.proc.stdin.write(json.dumps({"op": op, **args}) + "\n")
        self.proc.stdin.flush()
        message = self._reply(op)
        if "error" in message:
            raise AssertionError(f"{op} {args}: {message['error']}")
        return message["reply"]

    def frame(self):
        """The application's one frame, once the application is on the bus with it."""
        found = []

        def up():
            app = self.ask("tree")
            found[:] = [app] if app and app["children"] else []
            return bool(found)

        XSession.wait_for(up, f"{self.app!r} on the accessibility bus", WAIT)
        children = found[0]["children"]
        if [(c["role"], c["name"]) for c in children] != [("frame", self.app)]:
            raise AssertionError(f"the application's children: {[(c['role'], c['name']) for c in children]}")
        return children[0]

    def mark(self):
        """How many events were heard so far, for wait_event."""
        with self.lock:
            return len(self.events)

    def heard(self, since):
        with self.lock:
            return self.events[since:]

    def wait_event(self, what, predicate, since):
        """The first event from the `since`th on that satisfies `predicate`."""
        found = []

        def heard():
            found[:] = [e for e in self.heard(since) if predicate(e)][:1]
            return bool(found)

        try:
            XSession.wait_for(heard, what, WAIT)
        except TimeoutError:
            instead = [(e["event"], e["source"].get("name"), e["data"]) for e in self.heard(since)]
            raise TimeoutError(f"no event: {what}; heard {instead}") from None
        return found[0]
