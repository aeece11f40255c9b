"""The real window as a screen reader reads it over AT-SPI. Each test has a session bus
of its own (dbus-run-session), where Debian's service files start the accessibility bus
and its registry on demand; a reader is announced there as a desktop does, before the
wallet starts or while it runs, and a client in that session (atspi_client.py) reads the
wallet's tree, hears its events and acts on it. Without a reader announced, the wallet
loads no bridge and joins no accessibility bus, and its one connection to the session bus
sleeps."""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from reader_session import WAIT, Reader, SessionBus  # noqa: E402
from test_proxy_environment import Recording  # noqa: E402
from xsession import XSession, end, field_text, main, spawn, start_probe, tabs, wait_shown  # noqa: E402

APP = "ZELK Wallet"
MISSING = [name for name, found in (("pyatspi", importlib.util.find_spec("pyatspi")),
                                    ("dbus-run-session", shutil.which("dbus-run-session"))) if not found]


def spoken(text):
    """What a reader says for a text the window draws: leading pictographs are
    decoration, but for the outcome marks; the history's arrows are words."""
    words = {"📥": "received", "📤": "sent", "📋": "Copy"}
    if text in words:
        return words[text]
    kept = text
    while kept and kept[0] not in "✅❌" and (unicodedata.category(kept[0]) == "So" or kept[0] in "\ufe0f\u200d "):
        kept = kept[1:]
    return kept


def called(obj):
    """How a reader names an object: its name, else the label it is labelled by."""
    return obj["name"] or (obj["labelled_by"] or [""])[0]


def expected_items(frame):
    """What the screen's panel should hold, from what the probe's frame drew there: its
    texts, fields and buttons in order, as (role, how a reader names it)."""
    items, label = [], ""
    for item in frame["items"]:
        if item["panel"] != "central" or item["kind"] in ("group", "separator"):
            continue
        if item["kind"] in ("heading", "text"):
            # A text whose changes are told as they come is a notification, which readers
            # of every version speak; everything in the status bar is one.
            label = spoken(item["text"])
            items.append(("heading" if item["kind"] == "heading" else "notification" if item["live"] else "label",
                          label))
        elif item["kind"] == "field":
            items.append(("entry", label))
        elif item["kind"] == "image":
            # A picture or a plot, named for what it shows.
            items.append(("image", spoken(item["text"])))
        else:
            items.append(("push button", spoken(item["text"])))
    return items


def maps(pid):
    with open(f"/proc/{pid}/maps") as f:
        return f.read()


def thread_names(pid):
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return sorted(names)


def thread_of(pid, name):
    """The id of the thread of `pid` named `name`, or None."""
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().strip() == name:
                    return int(task)
        except FileNotFoundError:
            pass
    return None


def context_switches(pid, thread):
    """How often the thread was switched out, for a wait or by the scheduler."""
    with open(f"/proc/{pid}/task/{thread}/status") as f:
        return sum(int(line.split()[1]) for line in f if line.startswith(("voluntary_ctxt", "nonvoluntary_ctxt")))


def part(frame, role):
    """The frame's one child of `role`."""
    found = [child for child in frame["children"] if child["role"] == role]
    assert len(found) == 1, f"{len(found)} children of role {role} in {[c['role'] for c in frame['children']]}"
    return found[0]


def child(parent, role, name):
    return next(c for c in parent["children"] if c["role"] == role and called(c) == name)


def summary(obj):
    return [(c["role"], called(c)) for c in obj["children"]]


class ScreenReaderTest(unittest.TestCase):
    def setUp(self):
        if MISSING:
            self.skipTest(f"missing {', '.join(MISSING)}")
        self.x = self.enterContext(XSession())
        self.bus = SessionBus(self.x.env)
        self.addCleanup(self.bus.close)

    def start(self, args=(), reader=True):
        """The wallet's probe in the session, a reader announced before it starts unless not
        `reader`; with a reader, the client on the bus too."""
        if reader:
            self.bus.announce_reader()
        self.wallet, self.shown, self.window = start_probe(
            self.x, args, env=self.bus.session)
        if reader:
            self.reader = Reader(self.bus.env, APP)
            self.addCleanup(self.reader.close)

    def to_screen(self, name):
        """Clicks the page tab `name` through its action; returns the frame once the panel
        announced its new children and the window drew that screen."""
        frame = self.reader.frame()
        since = self.reader.mark()
        self.reader.ask("action", path=child(part(frame, "page tab list"), "page tab", name)["path"], name="click")
        self.reader.wait_event(f"the {name} screen's items", lambda e: e["event"].startswith("object:children-changed")
                               and e["source"].get("role") == "panel", since)
        wait_shown(self.x, self.shown, f"the {name} tab drawn selected", lambda s: any(
            i["selected"] and spoken(i["text"]) == name for i in s["items"] if i["kind"] == "selectable"))
        return self.reader.frame()

    def window_origin(self):
        info = self.x.run("xwininfo", "-id", self.window, check=True).stdout
        return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)),
                int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)))

    def assert_drawn_where_told(self, obj, drawn, origin):
        """The object's extents (screen coordinates) are where the window drew its item."""
        x0, y0, x1, y1 = drawn["rect"]
        want = (origin[0] + x0, origin[1] + y0, x1 - x0, y1 - y0)
        self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(obj["extents"], want)),
                        f"{called(obj)!r} at {obj['extents']}, drawn at {want}")

    def test_each_screen_reads_in_the_order_drawn(self):
        self.start()
        frame = self.reader.frame()
        self.assertEqual([c["role"] for c in frame["children"]], ["heading", "page tab list", "panel", "status bar"])
        self.assertEqual(frame["children"][0]["name"], "ZELK Wallet v2.0")
        self.assertIn(self.wallet.pid, self.bus.a11y_bus_pids())
        self.assertIn("libatk-bridge", maps(self.wallet.pid))
        self.assertIn(READER_MODULE, maps(self.wallet.pid))
        self.assertIn(ACCESS_THREAD, thread_names(self.wallet.pid))
        names = [spoken(t) for t in tabs(self.shown)]
        self.assertEqual(names, ["Overview", "Send", "Receive", "History", "Mining", "Settings"])
        origin = self.window_origin()
        for name in names[1:] + names[:1]:
            with self.subTest(screen=name):
                frame = self.to_screen(name)
                tab_list = part(frame, "page tab list")
                self.assertEqual(summary(tab_list), [("page tab", n) for n in names])
                self.assertEqual([c["name"] for c in tab_list["children"] if "selected" in c["states"]], [name])
                self.assertTrue(all(c["actions"] == ["click"] for c in tab_list["children"]))
                panel = part(frame, "panel")
                self.assertEqual(panel["name"], name)
                drawn = self.shown.now()
                self.assertEqual(summary(panel), expected_items(drawn))
                self.assertEqual(summary(part(frame, "status bar")), [("notification", spoken(t)) for t in drawn["status"]])
                self.check_items(panel, drawn, origin)
                # A control whose name alone is ambiguous says what it does; no other has
                # a description.
                self.assertEqual({called(c): c["description"] for c in panel["children"] if c["description"]},
                                 descriptions(name, drawn))

    def test_the_hash_rate_line_is_named_for_the_figures_beside_it(self):
        node = self.enterContext(Recording(changing_hash_rates()))
        self.start()
        panel = part(self.to_screen("Settings"), "panel")
        self.reader.ask("set_text", path=child(panel, "entry", "API URL:")["path"], text=node.api)
        wait_shown(self.x, self.shown, "the node's API URL", lambda s: field_text(self.shown, "api_url") == node.api)
        panel = part(self.to_screen("Mining"), "panel")
        plot = child(panel, "image", f"{HASH_RATE_LINE}: no figures yet")
        since = self.reader.mark()
        self.reader.ask("action", path=child(panel, "push button", "Start Mining")["path"], name="click")
        # Polls ran: the line took the figures of three status replies in turn.
        self.x.wait_for(lambda: len([e for e in self.reader.heard(since) if e["source"].get("path") == plot["path"]
                                     and e["event"] == "object:property-change:accessible-name"]) >= 3,
                        "the line renamed by three status replies", WAIT)
        seen = []

        def agree():
            # The tree is published after the frame it was built from: both read until
            # a poll leaves them be.
            before = hash_rate_figures(self.shown.now())
            name = next(c["name"] for c in part(self.reader.frame(), "panel")["children"] if c["path"] == plot["path"])
            after = hash_rate_figures(self.shown.now())
            seen[:] = [name, after]
            return before == after and after is not None and name == (
                f"{HASH_RATE_LINE}: now {after['Now']}, lowest {after['Lowest']}, highest {after['Highest']}")
        try:
            self.x.wait_for(agree, "the line's name and the figures drawn beside it alike", WAIT)
        except TimeoutError:
            self.fail(f"the line is named {seen[0]!r}, beside {seen[1]}")
        self.assertNotEqual(seen[1]["Lowest"], seen[1]["Highest"], "the figures of replies that differ")

    def check_items(self, panel, drawn, origin):
        """Each object against the item the window drew: where, what a field holds, what
        a button does, which label names a field."""
        items = [i for i in drawn["items"] if i["panel"] == "central" and i["kind"] not in ("group", "separator")]
        for obj, item, (_, name) in zip(panel["children"], items, expected_items(drawn)):
            self.assert_drawn_where_told(obj, item, origin)
            if obj["role"] == "entry":
                self.assertEqual(obj["text"], item["text"])
                self.assertTrue({"Text", "EditableText"} <= set(obj["interfaces"]), obj["interfaces"])
                self.assertEqual(obj["labelled_by"], [name], "labelled by the label before it")
            if obj["role"] == "push button":
                self.assertEqual(obj["actions"], ["click"])
            if obj["role"] == "image":
                # Read, never stopped at; the Image interface says what it shows (the QR
                # code's URI) and where it was drawn.
                self.assertNotIn("focusable", obj["states"])
                self.assertIn("Image", obj["interfaces"])
                self.assertEqual(obj["image"]["description"], obj["description"])
                self.assertEqual(obj["image"]["position"] + obj["image"]["size"], obj["extents"])

    def test_tab_through_the_send_screen(self):
        self.start()
        frame = self.to_screen("Send")
        panel = part(frame, "panel")
        self.assertEqual(summary(panel), [
            ("heading", "Send ZELK"), ("label", "Recipient:"), ("entry", "Recipient:"), ("label", "Amount:"),
            ("entry", "Amount:"), ("label", "ZELK"), ("label", "Fee:"), ("entry", "Fee:"), ("push button", "Min"),
            ("push button", "Normal"), ("push button", "Send")])
        controls = [called(c) for c in panel["children"] if c["role"] in ("entry", "push button")]
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        # Each Tab moves the drawn focus marker and the reader hears the control it is on;
        # Shift+Tab goes back.
        keys = ["Tab"] * len(controls) + ["shift+Tab"]
        order = controls + [controls[-2]]
        for key, name in zip(keys, order):
            since = self.reader.mark()
            self.x.run("xdotool", "key", key, check=True)
            event = self.reader.wait_event(f"the focus on {name!r} after {key}", lambda e: e["event"] ==
                                           "object:state-changed:focused" and e["detail1"] == 1, since)
            self.assertEqual(called(event["source"]), name)
            marked = wait_shown(self.x, self.shown, f"the marker on {name!r}", lambda s: any(
                i["focused"] for i in s["items"]))
            self.assertEqual(expected_name(marked), name)

    def tab_into_recipient(self):
        """Tabs from the Send screen's tab into its first field, with the keyboard: the
        field's path, and the mark of the events heard from the Tab on."""
        recipient = child(part(self.to_screen("Send"), "panel"), "entry", "Recipient:")["path"]
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        since = self.reader.mark()
        self.x.run("xdotool", "key", "Tab", check=True)
        self.reader.wait_event("the focus on Recipient", lambda e: e["event"] == "object:state-changed:focused"
                               and e["detail1"] == 1 and e["source"].get("path") == recipient, since)
        return recipient, since

    def test_typing_is_told_character_by_character(self):
        self.start()
        recipient, since = self.tab_into_recipient()
        # Each key is told as the one character it inserted or deleted, at its place, and
        # the caret after it: what a reader echoes.
        self.x.run("xdotool", "type", "--delay", "50", "ZEL", check=True)
        self.x.run("xdotool", "key", "BackSpace", check=True)
        wait_shown(self.x, self.shown, "the typed text", lambda s: field_text(self.shown, "send_recipient") == "ZE")

        def told():
            return [(e["event"].removeprefix("object:"), e["detail1"], e["detail2"], e["data"])
                    for e in self.reader.heard(since) if e["source"].get("path") == recipient
                    and e["event"] in ("object:text-changed:insert", "object:text-changed:delete",
                                       "object:text-caret-moved")]
        want = [("text-changed:insert", 0, 1, "Z"), ("text-caret-moved", 1, 0, 0),
                ("text-changed:insert", 1, 1, "E"), ("text-caret-moved", 2, 0, 0),
                ("text-changed:insert", 2, 1, "L"), ("text-caret-moved", 3, 0, 0),
                ("text-changed:delete", 2, 1, "L"), ("text-caret-moved", 2, 0, 0)]
        self.x.wait_for(lambda: len([t for t in told() if t[0] != "text-caret-moved" or t[1] > 0]) >= len(want),
                        "every edit told", WAIT)
        # The caret at 0 where the field took the focus comes first.
        self.assertEqual([t for t in told() if t != ("text-caret-moved", 0, 0, 0)], want)

    def test_keys_reach_the_reader_first(self):
        self.start()
        self.reader.ask("watch_keys", consume=["q"])
        _, since = self.tab_into_recipient()
        # The reader hears each key, pressed and released, with its keysym, string and
        # modifiers; the one it consumes never reaches the field.
        self.x.run("xdotool", "type", "--delay", "50", "aqB", check=True)
        self.x.run("xdotool", "key", "KP_Home", check=True)
        self.reader.wait_event("the keypad's key", lambda e: e["event"] == "keyboard:release"
                               and e["data"] == "KP_Home", since)
        wait_shown(self.x, self.shown, "the typed text", lambda s: field_text(self.shown, "send_recipient") == "aB")
        keys = [(e["event"].removeprefix("keyboard:"), e["data"], e["keysym"], e["detail2"] & 5)
                for e in self.reader.heard(since) if e["event"].startswith("keyboard:")]
        self.assertEqual(keys, [
            ("press", "Tab", 0xff09, 0), ("release", "Tab", 0xff09, 0),
            ("press", "a", 0x61, 0), ("release", "a", 0x61, 0), ("press", "q", 0x71, 0), ("release", "q", 0x71, 0),
            # xdotool lets Shift go first: the letter's release is then a lower-case one.
            ("press", "Shift_L", 0xffe1, 0), ("press", "B", 0x42, 1), ("release", "Shift_L", 0xffe1, 1),
            ("release", "b", 0x62, 0),
            # The keypad with Num Lock off, where readers bind their commands.
            ("press", "KP_Home", 0xff95, 0), ("release", "KP_Home", 0xff95, 0)])
        # Each key's code is the X server's own.
        codes = dict(re.findall(r"^keycode\s+(\d+) = (\S+)", self.x.run("xmodmap", "-pke", check=True).stdout, re.M))
        for e in self.reader.heard(since):
            if e["event"].startswith("keyboard:"):
                self.assertEqual(codes.get(str(e["detail1"])), e["data"].lower() if len(e["data"]) == 1 else e["data"])
        self.assertEqual(field_text(self.shown, "send_recipient"), "aB")

    def test_refresh_through_its_action(self):
        node = self.enterContext(Recording(lambda server, method, target: (200, {"balance": 0})))
        self.start(["--balance-base", node.api])
        frame = self.reader.frame()
        bar = part(frame, "status bar")["path"]
        since = self.reader.mark()
        self.reader.ask("action", path=child(part(frame, "panel"), "push button", "Refresh Balance")["path"],
                        name="click")
        self.x.wait_for(lambda: any(target.endswith("/balance") for _, target, _ in list(node.requests)),
                        "the balance request at the node", WAIT)
        # The status bar had no status text: its label is added, and its text told.
        self.reader.wait_event("the status label added", lambda e: e["event"] == "object:children-changed:add"
                               and e["source"]["path"] == bar and e["data"] == "Refreshing...", since)
        inserted = self.reader.wait_event("the status text", lambda e: e["event"] == "object:text-changed:insert"
                                          and e["source"]["path"][:-1] == bar, since)
        self.assertEqual(inserted["data"], "Refreshing...")
        label = child(part(self.reader.frame(), "status bar"), "notification", "Refreshing...")
        self.assertEqual(label["path"], inserted["source"]["path"])
        self.assertEqual((label["text"], label["attributes"].get("live")), ("Refreshing...", "polite"))
        self.assert_announced("Refreshing...", label["path"], since)
        self.assertEqual(self.shown.now()["status"][-1], "🔄 Refreshing...")

    def test_a_payment_typed_through_editable_text(self):
        self.start()
        self.reader.ask("action", path=child(part(self.reader.frame(), "panel"), "push button", "Copy")["path"],
                        name="click")
        wait_shown(self.x, self.shown, "a status text", lambda s: s["status"][-1] == "Address copied!")
        panel = part(self.to_screen("Send"), "panel")
        recipient, amount = (child(panel, "entry", name) for name in ("Recipient:", "Amount:"))
        self.reader.ask("set_text", path=recipient["path"], text="ZELK_friend")
        self.reader.ask("insert_text", path=amount["path"], position=0, text="2.5")
        wait_shown(self.x, self.shown, "the typed fields", lambda s: field_text(self.shown, "send_recipient") ==
                   "ZELK_friend" and field_text(self.shown, "send_amount") == "2.5")
        since = self.reader.mark()
        self.reader.ask("action", path=child(panel, "push button", "Send")["path"], name="click")
        # The status text changes: its label's text is replaced and its name changes.
        named = self.reader.wait_event("the check's outcome", lambda e: e["event"] ==
                                       "object:property-change:accessible-name" and e["source"].get("name") ==
                                       "❌ Insufficient balance", since)
        status = named["source"]["path"]
        self.assertEqual(status[:-1], part(self.reader.frame(), "status bar")["path"])
        self.assertEqual([(e["event"], e["data"]) for e in self.reader.heard(since)
                          if e["event"].startswith("object:text-changed") and e["source"].get("path") == status],
                         [("object:text-changed:delete", "Address copied!"),
                          ("object:text-changed:insert", "❌ Insufficient balance")])
        self.assert_announced("❌ Insufficient balance", status, since)
        panel = part(self.reader.frame(), "panel")
        self.assertEqual([child(panel, "entry", name)["text"] for name in ("Recipient:", "Amount:", "Fee:")],
                         ["ZELK_friend", "2.5", "0.0001"], "a failed check keeps the form")
        self.assertEqual(self.shown.now()["status"][-1], "❌ Insufficient balance")

    def assert_announced(self, text, path, since):
        """A reader is asked to speak the text, without the focus moving: ATK 2.50 and
        later send a polite notification; older ones an announcement without a
        politeness, and show the status bar's notification anew, which the readers of
        their time speak."""
        said = self.reader.wait_event(f"{text} announced", lambda e: e["event"] == "object:announcement"
                                      and e["data"] == text, since)
        self.assertEqual(said["source"]["path"], path)
        if said["detail1"] == 0:
            self.reader.wait_event(f"{text} shown", lambda e: e["event"] == "object:state-changed:showing"
                                   and e["source"]["path"] == path and e["detail1"] == 1, since)
        else:
            self.assertEqual(said["detail1"], 1, "polite")

    def test_ctrl_tab_moves_the_selected_page_tab(self):
        self.start()
        self.reader.frame()
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        previous = "Overview"
        for name in ("Send", "Receive"):
            since = self.reader.mark()
            self.x.run("xdotool", "key", "ctrl+Tab", check=True)
            event = self.reader.wait_event(f"{name} selected", lambda e: e["event"] == "object:state-changed:selected"
                                           and e["detail1"] == 1, since)
            self.assertEqual((event["source"]["role"], event["source"]["name"]), ("page tab", name))
            # The tab left is told unselected, and the keyboard, on no control of the new
            # screen yet, is on its tab.
            self.reader.wait_event(f"{previous} unselected", lambda e: e["event"] == "object:state-changed:selected"
                                   and e["detail1"] == 0 and e["source"]["name"] == previous, since)
            self.reader.wait_event(f"{name} focused", lambda e: e["event"] == "object:state-changed:focused"
                                   and e["detail1"] == 1 and e["source"]["name"] == name
                                   and e["source"]["role"] == "page tab", since)
            previous = name
            wait_shown(self.x, self.shown, f"the {name} screen", lambda s: part(self.reader.frame(), "panel")["name"]
                       == name)

    def test_the_arrows_move_focus_and_selection_along_the_page_tabs(self):
        """Right on the selected tab, the keyboard's place as the window opens, selects and
        focuses the next, which tells its place in the list; Left goes back; Shift+Tab from
        a screen's first field is back on its tab."""
        self.start()
        self.reader.frame()
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        for key, name, place in (("Right", "Send", "2"), ("Left", "Overview", "1")):
            since = self.reader.mark()
            self.x.run("xdotool", "key", key, check=True)
            for state in ("selected", "focused"):
                event = self.reader.wait_event(f"{name} {state} after {key}", lambda e: e["event"] ==
                                               f"object:state-changed:{state}" and e["detail1"] == 1
                                               and e["source"].get("role") == "page tab", since)
                self.assertEqual(event["source"]["name"], name)
                self.assertEqual(event["source"]["path"][-1], int(place) - 1, "its index in the list")
            wait_shown(self.x, self.shown, f"the {name} screen", lambda s: part(self.reader.frame(), "panel")["name"]
                       == name)
            tab = child(part(self.reader.frame(), "page tab list"), "page tab", name)
            self.assertTrue({"focused", "selected"} <= set(tab["states"]), tab["states"])
            self.assertEqual((tab["attributes"].get("posinset"), tab["attributes"].get("setsize")), (place, "6"))
        self.tab_into_recipient()
        since = self.reader.mark()
        self.x.run("xdotool", "key", "shift+Tab", check=True)
        event = self.reader.wait_event("the Send tab focused after Shift+Tab", lambda e: e["event"] ==
                                       "object:state-changed:focused" and e["detail1"] == 1
                                       and e["source"].get("role") == "page tab", since)
        self.assertEqual(event["source"]["name"], "Send")
        wait_shown(self.x, self.shown, "the Send tab marked", lambda s: any(
            i["focused"] and i["kind"] == "selectable" and spoken(i["text"]) == "Send" for i in s["items"]))

    def test_a_reader_without_the_module_is_said_once(self):
        # The probe alone in a folder of its own: no module beside it, nor in a library
        # folder above it.
        folder = tempfile.mkdtemp(prefix="zelk-no-module-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        probe = shutil.copy(os.environ["ZELK_PROBE"], folder)
        self.bus.announce_reader()
        wallet, shown, window = start_probe(self.x, probe=probe, env=self.bus.session)
        # Taking the keyboard again asks no more: the check that failed has said why.
        self.x.start("xmessage", ["another window"])
        other = self.x.find_window("xmessage")
        for _ in range(2):
            for each in (other, window):
                self.x.run("xdotool", "windowactivate", "--sync", each, check=True)
            wait_shown(self.x, shown, "the window given the keyboard", lambda s: True)
        self.x.wait_for(lambda: ACCESS_THREAD not in thread_names(wallet.pid), "the check's thread ended", WAIT)
        settled = time.monotonic()
        wait_shown(self.x, shown, "a frame after the check", lambda s: s["t"] > settled)
        for library in (READER_MODULE, "libatk-1.0", "libatk-bridge"):
            self.assertNotIn(library, maps(wallet.pid))
        wallet.terminate()
        wallet.wait(timeout=WAIT)
        self.assertEqual(wallet.stderr.read().splitlines(), [
            f"A screen reader is on, but the wallet's {READER_MODULE} is not installed: the window cannot be read"])

    def watched(self):
        """A monitor of the session bus, once it hears the bus."""
        monitor = spawn(["dbus-monitor", "--session"], env=self.bus.env, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(end, monitor)
        seen = MonitorLog(monitor)
        self.x.wait_for(lambda: seen.messages(), "the monitor on the bus", WAIT)
        return seen

    def test_without_a_reader_nothing_is_loaded_or_joined(self):
        seen = self.watched()
        self.start(reader=False)
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        self.x.wait_for(seen.listening_and_answered, "the wallet listening for a reader, its questions answered",
                        WAIT)
        # The questions are answered and the wallet has drawn since: the check has run to
        # its end, and started nothing.
        answered = time.monotonic()
        wait_shown(self.x, self.shown, "a frame after the check", lambda s: s["t"] > answered)
        self.assertNotIn(ACCESS_THREAD, thread_names(self.wallet.pid))
        # Nor is the module, nor what it links: ATK, GObject, GLib.
        for library in ("libatk-bridge", READER_MODULE, "libatk-1.0", "libgobject-2.0", "libglib-2.0"):
            self.assertNotIn(library, maps(self.wallet.pid))
        self.assertNotIn(self.wallet.pid, self.bus.a11y_bus_pids())
        # The connection's thread sleeps until the bus has something for it.
        thread = thread_of(self.wallet.pid, BUS_THREAD)
        self.assertIsNotNone(thread, f"no thread {BUS_THREAD!r} among {thread_names(self.wallet.pid)}")
        before = context_switches(self.wallet.pid, thread)
        time.sleep(IDLE_SECONDS)
        self.assertEqual(context_switches(self.wallet.pid, thread) - before, 0,
                         f"the {BUS_THREAD!r} thread woke in {IDLE_SECONDS} s with nothing to do")
        self.wallet.terminate()
        self.wallet.wait(timeout=WAIT)
        self.assertEqual(self.wallet.stderr.read(), "")

    def test_a_reader_turned_on_while_the_window_has_the_keyboard_is_found_at_once(self):
        seen = self.watched()
        self.start(reader=False)
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        # The start's check is over, and found no reader: what finds one now is the change.
        self.x.wait_for(seen.listening_and_answered, "the wallet listening for a reader, its questions answered",
                        WAIT)
        turned_on = time.monotonic()
        self.bus.announce_reader()
        # Nothing else happens: no key, no click, no change of focus.
        self.reader = Reader(self.bus.env, APP)
        self.addCleanup(self.reader.close)
        frame = self.reader.frame()
        print(f"the wallet on the accessibility bus {time.monotonic() - turned_on:.2f} s after the reader was "
              "turned on", file=sys.stderr)
        self.assertEqual(frame["name"], APP)
        self.assertEqual(self.x.run("xdotool", "getactivewindow", check=True).stdout.strip(), self.window,
                         "the window kept the keyboard")

    def test_with_no_session_bus_nothing_is_said_and_no_thread_is_left(self):
        empty = tempfile.mkdtemp(prefix="zelk-no-bus-")
        self.addCleanup(shutil.rmtree, empty, ignore_errors=True)
        self.wallet, self.shown, self.window = start_probe(
            self.x, env={"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": empty})
        self.x.wait_for(lambda: thread_of(self.wallet.pid, BUS_THREAD) is None, f"the {BUS_THREAD!r} thread ended",
                        WAIT)
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        activated = time.monotonic()
        wait_shown(self.x, self.shown, "a frame after the window took the keyboard", lambda s: s["t"] > activated)
        self.assertEqual([n for n in thread_names(self.wallet.pid) if n in (BUS_THREAD, ACCESS_THREAD)], [])
        self.wallet.terminate()
        self.wallet.wait(timeout=WAIT)
        self.assertEqual(self.wallet.stderr.read(), "")


def expected_name(frame):
    """How a reader names the control the frame marked as focused."""
    label = ""
    for item in frame["items"]:
        if item["kind"] in ("heading", "text"):
            label = spoken(item["text"])
        if item["focused"]:
            return label if item["kind"] == "field" else spoken(item["text"])
    return None


# How the Mining screen's line of hash rates is named, before what it shows.
HASH_RATE_LINE = "Hash rate, last 2 minutes"
# What a mining node's status replies give, one after the other, round and round.
HASH_RATES = (30673556.43, 29912000.1, 31200400.55, 30100000.25)


def changing_hash_rates():
    """A node that takes a mining start, then says it mines, at a new rate each poll."""
    polls = []

    def answer(node, method, target):
        if (method, target) == ("POST", "/api/mining/start"):
            return 200, {}
        if (method, target) == ("GET", "/api/mining/status"):
            polls.append(target)
            return 200, {"is_mining": True, "hash_rate": HASH_RATES[(len(polls) - 1) % len(HASH_RATES)],
                         "blocks_found": 0}
        return 404, {"error": "no such endpoint"}
    return answer


def hash_rate_figures(frame):
    """The figures the frame drew beside the line ("Now", "Lowest", "Highest"), or None
    before the first."""
    figures = dict(i["text"].split(": ", 1) for i in frame["items"] if i["panel"] == "central"
                   and i["id"] in ("hash_rate_now", "hash_rate_lowest", "hash_rate_highest") and ": " in i["text"])
    return figures if set(figures) == {"Now", "Lowest", "Highest"} else None


def payment_uri(frame):
    """The payment URI of the address the frame shows: the text after its label."""
    texts = [i["text"] for i in frame["items"] if i["panel"] == "central"]
    return "zelk:" + texts[texts.index("Your Address:") + 1]


def descriptions(screen, frame):
    """What each of the screen's objects that has a description says, by the object's
    name, for the frame."""
    return {name: said(frame) if callable(said) else said for name, said in DESCRIPTIONS.get(screen, {}).items()}


# The descriptions of each screen's controls and pictures, by their names; a function of
# the frame where it is what the frame shows: the QR code's is the URI a payer's phone
# reads from it.
COPY = "Copies the wallet address to the clipboard"
DESCRIPTIONS = {
    "Overview": {"Copy": COPY},
    "Receive": {"Copy": COPY, "QR code": payment_uri, "Copy URI": "Copies the payment URI to the clipboard"},
    "Send": {"Min": "Sets the fee to 0.0001 ZELK", "Normal": "Sets the fee to 0.001 ZELK"},
    "Mining": {"Easy": "Sets the difficulty to 520093695", "Normal": "Sets the difficulty to 486604799"},
}

# The thread that serves a reader, once one is announced.
ACCESS_THREAD = "accessibility"
# The thread of the wallet's connection to the session bus, which asks for a reader and
# hears one turned on.
BUS_THREAD = "session bus"
IDLE_SECONDS = 5
# The module that serves a reader, loaded only when one is announced.
READER_MODULE = "zelk-reader-atk.so"


class MonitorLog:
    """What dbus-monitor printed so far, a message at a time."""

    def __init__(self, proc):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(proc.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append(line)

    def messages(self):
        """(header, string arguments) of each message, in order."""
        with self.lock:
            text = "".join(self.lines)
        return [(block.splitlines()[0], re.findall(r'^\s+string "(.*)"$', block, re.M))
                for block in re.split(r"\n(?=\S)", text) if block.strip()]

    def listening_and_answered(self):
        """Whether a connection asked for org.a11y.Status's changes, then asked org.a11y.Bus
        for both of its reader's properties, and had each reply (a value or an error)."""
        messages = self.messages()
        listening = {re.search(r"sender=(\S+)", h).group(1) for h, args in messages
                     if "member=AddMatch" in h and any("org.a11y.Status" in a and "PropertiesChanged" in a
                                                        for a in args)}
        asked = {(re.search(r"sender=(\S+)", h).group(1), re.search(r" serial=(\d+)", h).group(1))
                 for h, args in messages if h.startswith("method call") and "destination=org.a11y.Bus" in h
                 and "org.a11y.Status" in args and re.search(r"sender=(\S+)", h).group(1) in listening}
        answered = {(re.search(r"destination=(\S+)", h).group(1), re.search(r"reply_serial=(\d+)", h).group(1))
                    for h, _ in messages if h.startswith(("method return", "error")) and "reply_serial=" in h}
        return len(asked) >= 2 and asked <= answered


if __name__ == "__main__":
    main()
