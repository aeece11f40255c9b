"""A desktop's tray and notifications on a session bus of the test's own: the Xfce panel,
whose tray (its systray plugin) owns org.kde.StatusNotifierWatcher, on the test's Xvfb;
a notification daemon; and dbus-monitor's record of every Notify call, with its reply.

The panel runs with a configuration of its own, one panel holding only the tray, so that
it asks nothing at its first start; xfconfd, which serves that configuration, is started
on demand by the bus, and so reads the same folder. Everything is started by PID and
ended by PID, the bus last."""
import http.server
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

from reader_session import SessionBus  # noqa: E402
from xsession import LoopbackServer, XSession, end, first_line, spawn  # noqa: E402

WAIT = 30  # seconds for a name on the bus or a reply: a busy machine is slow, never this slow
WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"
ITEM_PATH, MENU_PATH = "/StatusNotifierItem", "/MenuBar"
ITEM, MENU = "org.kde.StatusNotifierItem", "com.canonical.dbusmenu"
PANEL_HEIGHT = 32
# configver 2: a configuration of the current kind, so the panel offers no migration.
PANEL_CONFIG = f"""<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="{PANEL_HEIGHT}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


def parse(text):
    """gdbus's printed reply (GVariant text, with its type annotations) as Python values."""
    return GLib.Variant.parse(None, text.strip(), None, None).unpack()


class Desktop:
    """A private session bus for programs on the X session `x`, on which the panel and the
    notification daemon start when asked. `session` is what a program needs in its
    environment to join the bus; `env` is the X session's environment with it."""

    def __init__(self, x):
        self.x = x
        self.home = tempfile.mkdtemp(prefix="zelk-desktop-")
        # The bus starts xfconfd and anything else on demand with its own environment:
        # the folders of this test, never the user's own settings.
        folders = {name: os.path.join(self.home, folder) for name, folder in
                   (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data"))}
        for folder in folders.values():
            os.makedirs(folder)
        self.procs = []
        self.panel = None
        try:
            self.bus = SessionBus(dict(x.env, **folders))
        except BaseException:
            shutil.rmtree(self.home, ignore_errors=True)
            raise
        self.session = self.bus.session
        self.env = self.bus.env

    def close(self):
        for proc in reversed(self.procs):
            end(proc)
        self.bus.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self, command, **kwargs):
        proc = spawn(command, env=self.env, **kwargs)
        self.procs.append(proc)
        return proc

    def stop(self, proc):
        end(proc)
        self.procs.remove(proc)

    def gdbus(self, *args):
        out = subprocess.run(["gdbus", "call", "--session", *args], env=self.env, capture_output=True, text=True,
                             check=True, timeout=WAIT).stdout
        return parse(out)

    def call(self, dest, path, method, *args):
        """A method call, its arguments as GVariant text: its reply's values."""
        return self.gdbus("--dest", dest, "--object-path", path, "--method", method, *args)

    def property(self, dest, path, interface, name):
        return self.call(dest, path, "org.freedesktop.DBus.Properties.Get", interface, name)[0]

    def owner(self, name):
        """The unique name that owns `name`, or None."""
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                             name)[0]
        except subprocess.CalledProcessError as error:
            if "NameHasNoOwner" in error.stderr:
                return None
            raise

    def names(self):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")[0]

    def wait_owner(self, name, timeout=WAIT):
        found = []

        def owned():
            found[:] = [self.owner(name)]
            return found[0] is not None

        XSession.wait_for(owned, f"an owner of {name}", timeout)
        return found[0]

    def start_panel(self):
        """The Xfce panel with its tray, once the tray owns the watcher's name; with no
        panel before, or one stopped by stop_panel, the name's owner is the new tray."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_CONFIG)
        # Its complaint that no session manager runs is all it says: not kept.
        self.panel = self.start(["xfce4-panel", "--disable-wm-check"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.wait_owner(WATCHER)
        return self.panel

    def stop_panel(self):
        """Ends the panel, once its tray has left the watcher's name."""
        self.stop(self.panel)
        self.panel = None
        XSession.wait_for(lambda: self.owner(WATCHER) is None, f"{WATCHER} without an owner", WAIT)

    def items(self):
        """The tray's RegisteredStatusNotifierItems."""
        return self.property(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredStatusNotifierItems")

    def wait_item(self, name, timeout=WAIT):
        XSession.wait_for(lambda: name in self.items(), f"{name} registered with the tray", timeout)

    def panel_window(self):
        """The panel's own window: the one named xfce4-panel that is as wide as the screen."""
        found = []

        def mapped():
            out = self.x.run("xdotool", "search", "--onlyvisible", "--name", "^xfce4-panel$").stdout.split()
            found[:] = [w for w in out if self.x.geometry(w)[0] == self.x.width]
            return bool(found)

        XSession.wait_for(mapped, "the panel's window", WAIT)
        return found[0]

    def start_notices(self):
        """dunst, once it owns the notifications' name, and the record of its Notify calls."""
        # Its own settings: none, and so the package's.
        self.start(["dunst"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        daemon = self.wait_owner(NOTIFICATIONS)
        return NoticeRecord(self, daemon)


# dbus-monitor's line that begins each message: its kind, then key=value fields.
MESSAGE = re.compile(r"^(method call|method return|signal|error) (.*)$")


class NoticeRecord:
    """dbus-monitor on the desktop's bus: every Notify call (its arguments and the time it
    passed the bus, in the bus's clock, seconds since the epoch) and the id the daemon
    gave back, and every signal the daemon sent. Only the daemon's replies are recorded,
    so that no other reply with text of many lines comes between."""

    def __init__(self, desktop, daemon):
        self.lock = threading.Lock()
        self.messages = []
        self.proc = desktop.start(
            ["dbus-monitor", "--address", desktop.session["DBUS_SESSION_BUS_ADDRESS"],
             f"type='method_call',interface='{NOTIFICATIONS}',member='Notify'",
             f"type='method_return',sender='{daemon}'", f"type='signal',sender='{daemon}'"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # Its first message is its own name: from then on it records.
        first = first_line(self.proc.stdout, "dbus-monitor's first message", WAIT)
        if "member=NameAcquired" not in first:
            raise RuntimeError(f"dbus-monitor began with {first!r}")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        message = None
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            head = MESSAGE.match(line)
            if head:
                fields = dict(re.findall(r"(\w+)=(\S+?);?(?= |$)", head.group(2)))
                message = {"kind": head.group(1), "fields": fields, "lines": []}
                with self.lock:
                    self.messages.append(message)
            elif message is not None:
                with self.lock:
                    message["lines"].append(line)

    def notices(self):
        """Each Notify call so far, oldest first: a dict of its arguments by name, with
        "time" and "id", the id the daemon returned (None until it has)."""
        with self.lock:
            messages = [dict(m, lines=list(m["lines"])) for m in self.messages]
        # A serial is the sender's own count: a reply names its call by both.
        replies = {(m["fields"]["destination"], m["fields"]["reply_serial"]): m for m in messages
                   if m["kind"] == "method return"}
        notices = []
        for m in messages:
            if m["kind"] != "method call" or m["fields"].get("member") != "Notify":
                continue
            # The last message may be read only in part so far: it counts once whole.
            if m is messages[-1] and len(top_level(m["lines"])) < len(NOTIFY_ARGUMENTS):
                break
            notice = notify_arguments(m["lines"])
            notice["time"] = float(m["fields"]["time"])
            notice["sender"] = m["fields"]["sender"]
            reply = replies.get((m["fields"]["sender"], m["fields"]["serial"]))
            notice["id"] = int(reply["lines"][0].split()[1]) if reply and reply["lines"] else None
            notices.append(notice)
        return notices

    def summaries(self):
        return [n["summary"] for n in self.notices()]

    def wait_count(self, count, what, timeout=WAIT):
        XSession.wait_for(lambda: len(self.notices()) >= count, what, timeout)
        return self.notices()


NOTIFY_ARGUMENTS = ("app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints", "expire_timeout")


def top_level(lines):
    """A message's arguments from dbus-monitor's lines, each as its lines: an argument
    begins three spaces in, and what it holds is further in."""
    values = []
    for line in lines:
        if line.startswith("   ") and not line.startswith("    ") and line[3:] not in ("]", ")", "}"):
            values.append([line[3:]])
        elif values:
            values[-1].append(line.strip())
    return values


def notify_arguments(lines):
    """Notify's arguments by name."""
    values = top_level(lines)
    if len(values) != len(NOTIFY_ARGUMENTS):
        raise AssertionError(f"Notify with {len(values)} arguments: {lines[:20]}")
    notice = {}
    for name, value in zip(NOTIFY_ARGUMENTS, values):
        if name == "actions":
            notice[name] = [string(v) for v in value if v.startswith("string ")]
        elif name == "hints":
            notice[name] = hints(value)
        elif value[0].startswith("string "):
            notice[name] = string(value[0])
        else:
            notice[name] = int(value[0].split()[1])
    return notice


def string(line):
    return re.fullmatch(r'(?:variant\s+)?string "(.*)"', line).group(1)


def hints(lines):
    """The hints by name: a string as itself; an image as its width, height and the
    number of bytes of its pixels."""
    found, i = {}, 0
    while i < len(lines):
        if lines[i] == "dict entry(":
            name, value = string(lines[i + 1]), lines[i + 2]
            if value.startswith("variant") and "string" in value:
                found[name] = string(value)
            elif value.startswith("variant") and "struct {" in value:
                numbers = []
                j = i + 3
                while not lines[j].startswith("array of bytes"):
                    if lines[j].startswith("int32 "):
                        numbers.append(int(lines[j].split()[1]))
                    j += 1
                count = 0
                j += 1
                while lines[j] != "]":
                    count += len(lines[j].split())
                    j += 1
                found[name] = {"width": numbers[0], "height": numbers[1], "bytes": count}
            else:
                found[name] = value
        i += 1
    return found


def gold_pixels(path):
    """How many pixels of the picture at `path` are the icon's gold face (#F7C848) and its
    dark Z (#6B4204), each within a small distance, as an icon scaled to the panel keeps
    its flat colours in its middle."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                         timeout=60).stdout
    face = zed = 0
    for i in range(0, len(raw) - 2, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        if abs(r - 0xF7) + abs(g - 0xC8) + abs(b - 0x48) <= 24:
            face += 1
        elif abs(r - 0x6B) + abs(g - 0x42) + abs(b - 0x04) <= 24:
            zed += 1
    return face, zed



class ScriptedNode(LoopbackServer):
    """A node on a free loopback port that answers the wallet's requests: the balance it
    is given, mining started and stopped as asked, and a status whose count of blocks
    the test sets (`blocks_found`). It keeps every request (method, target, body) and
    every status reply, with the time it was sent (time.time()) and its count."""

    def __init__(self, balance=0.0):
        self.balance = balance
        self.mining = False
        self.blocks_found = 0
        self.hash_rate = 12.3
        self.lock = threading.Lock()
        self.requests = []
        self.status_replies = []
        super().__init__(ScriptedHandler)

    def starts(self):
        """The bodies of the mining start requests so far, as JSON values."""
        with self.lock:
            return [json.loads(body) for method, target, body in self.requests
                    if (method, target) == ("POST", "/api/mining/start")]


class ScriptedHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        node = self.server
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        with node.lock:
            node.requests.append((self.command, self.path, body))
            status, reply = 200, {}
            if self.command == "GET" and re.fullmatch(r"/api/address/[^/]+/balance", self.path):
                reply = {"balance": node.balance}
            elif (self.command, self.path) == ("POST", "/api/mining/start"):
                node.mining = True
            elif (self.command, self.path) == ("POST", "/api/mining/stop"):
                node.mining = False
            elif (self.command, self.path) == ("GET", "/api/mining/status"):
                reply = {"is_mining": node.mining, "hash_rate": node.hash_rate if node.mining else 0,
                         "blocks_found": node.blocks_found}
            else:
                status, reply = 404, {"error": "no such endpoint"}
            data = json.dumps(reply).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            if self.path == "/api/mining/status":
                node.status_replies.append((time.time(), node.blocks_found))

    do_POST = do_GET

    def log_message(self, *args):
        pass
