"""The tray icon and the notifications as a Linux desktop shows them: the Xfce panel's tray
(a StatusNotifierWatcher) and dunst on a session bus of the test's own, the wallet's
item read and its menu worked over D-Bus as the panel does, the panel's picture, and
every Notify call recorded by dbus-monitor while a real node mines.

Each test has its own X server, bus and node; run without names, the classes run at
once, each in a process of its own, as the notices' class waits more than a minute."""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from tray_session import ITEM, ITEM_PATH, MENU, MENU_PATH, Desktop, ScriptedNode, gold_pixels  # noqa: E402
from xsession import (SKIPPED, XSession, click, end, field_text, first_line, main, set_api_url, spawn,  # noqa: E402
                      start_probe, wait_shown)

ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")
APP_ID = "org.example.zelk_wallet"
WAIT = 30  # seconds for what the wallet does at once: a busy machine is slow, never this slow
MISSING = [name for name in ("xfce4-panel", "dunst", "dbus-monitor", "dbus-run-session", "gdbus", "xmessage")
           if not shutil.which(name)]
LISTENING = re.compile(r"zelk-devnode listening on (http://127\.0\.0\.1:\d+/api)\n")


def item_name(pid):
    return f"org.kde.StatusNotifierItem-{pid}-1"


def layout(desktop, name):
    """The menu's entries under its root: (id, label, type) for each."""
    revision, (root, props, children) = desktop.call(name, MENU_PATH, f"{MENU}.GetLayout", "int32 0", "int32 -1",
                                                     "@as []")
    return [(child[0], child[1].get("label", ""), child[1].get("type", "standard")) for child in children]


def menu_event(desktop, name, entry):
    desktop.call(name, MENU_PATH, f"{MENU}.Event", f"int32 {entry}", "'clicked'", "<int32 0>", "uint32 0")


def quit_from_menu(test, desktop, name, wallet):
    """Quit from the menu: the host hears its click taken, and the wallet ends with status 0."""
    menu_event(desktop, name, 4)
    test.assertEqual(wallet.wait(timeout=WAIT), 0)


def map_state(x, window):
    return re.search(r"Map State: (\w+)", x.run("xwininfo", "-id", window, check=True).stdout).group(1)


def type_into(x, window, shown, field, text):
    """Replaces the text of the field named `field` as a user does: a click, select all, typing."""
    click(x, window, shown, field)
    x.run("xdotool", "key", "ctrl+a", "BackSpace", check=True)
    wait_shown(x, shown, f"{field} emptied", lambda s: field_text(shown, field) == "")
    x.run("xdotool", "type", "--delay", "20", text, check=True)
    wait_shown(x, shown, f"{text!r} in {field}", lambda s: field_text(shown, field) == text)


def blocks_shown(frame):
    found = [int(t.split(": ")[1]) for t in frame["central"] if t.startswith("Blocks Found: ")]
    return found[0] if found else None


class TrayCase(unittest.TestCase):
    """An X session with a window manager and the desktop's bus, with the panel unless
    the test starts it later."""

    panel = True

    def setUp(self):
        if MISSING:
            self.skipTest(f"missing {', '.join(MISSING)}")
        self.x = self.enterContext(XSession())
        self.desktop = self.enterContext(Desktop(self.x))
        if self.panel:
            self.desktop.start_panel()

    def start_wallet(self, node=None):
        """The probe on the desktop's bus, its balance asked at `node`; registered with the
        tray when a panel runs. Its item's bus name."""
        args = ["--balance-base", node.api] if node else []
        self.wallet, self.shown, self.window = start_probe(self.x, args, env=self.desktop.session)
        self.addCleanup(end, self.wallet)
        self.name = item_name(self.wallet.pid)
        if self.desktop.panel:
            self.desktop.wait_item(f"{self.name}{ITEM_PATH}")
        return self.name

    def item(self, prop):
        return self.desktop.property(self.name, ITEM_PATH, ITEM, prop)


class ItemTest(TrayCase):
    def test_the_item_shows_the_balance_and_the_icon(self):
        node = self.enterContext(ScriptedNode(balance=12.5))
        self.start_wallet(node)
        # The name is the wallet's own connection's.
        pid = self.desktop.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.GetConnectionUnixProcessID", self.name)[0]
        self.assertEqual(pid, self.wallet.pid)
        self.assertEqual(self.desktop.items(), [f"{self.name}{ITEM_PATH}"])
        for prop, value in (("Id", "zelk-wallet"), ("Title", "ZELK Wallet"), ("Status", "Active"),
                            ("Category", "ApplicationStatus"), ("Menu", MENU_PATH)):
            with self.subTest(prop=prop):
                self.assertEqual(self.item(prop), value)
        pixmaps = self.item("IconPixmap")
        self.assertEqual([(w, h) for w, h, _ in pixmaps], [(16, 16), (24, 24), (32, 32), (48, 48)])
        self.assertTrue(all(len(pixels) == w * h * 4 for w, h, pixels in pixmaps))

        click(self.x, self.window, self.shown, "🔄 Refresh Balance")
        wait_shown(self.x, self.shown, "the node's balance", lambda s: "Balance: 12.50000000 ZELK" in s["status"])
        # The tooltip is the status bar's lines; what it was when the bar last changed.
        status = self.shown.now()["status"]

        def tooltip_shows_status():
            return self.item("ToolTip")[3] == "\n".join(self.shown.now()["status"])

        self.x.wait_for(tooltip_shows_status, f"the tooltip showing {status}", WAIT)
        _, tooltip_pixmaps, title, text = self.item("ToolTip")
        self.assertEqual(title, "ZELK Wallet")
        self.assertEqual(tooltip_pixmaps, pixmaps)
        self.assertEqual(text.split("\n")[0], "Balance: 12.50000000 ZELK")

        self.assertEqual(layout(self.desktop, self.name), [
            (1, "Hide ZELK Wallet", "standard"), (2, "Start Mining", "standard"), (3, "", "separator"),
            (4, "Quit", "standard")])

        # The panel draws the icon: the coin's face and its Z among its pixels.
        panel = self.desktop.panel_window()
        path = os.path.join(ARTIFACTS, "tray-panel.png")
        counts = []

        def icon_drawn():
            self.x.screenshot(panel, path)
            counts[:] = gold_pixels(path)
            return counts[0] >= 40 and counts[1] >= 8

        try:
            self.x.wait_for(icon_drawn, "the icon in the panel", WAIT)
        except TimeoutError:
            self.fail(f"the panel's picture ({path}) has {counts[0]} face and {counts[1]} Z pixels")

    def test_the_menu_starts_mining_with_the_mining_screens_fields(self):
        node = self.enterContext(ScriptedNode())
        self.start_wallet(node)
        set_api_url(self.x, self.window, self.shown, node.api)
        click(self.x, self.window, self.shown, "⛏️ Mining")
        address = field_text(self.shown, "mining_address")
        rows = (
            # (why, address typed or None, threads typed, the status text, the start request's body)
            ("an address without the prefix is refused, as the button refuses it", "nope", "3",
             "❌ Invalid mining address", None),
            ("the screen's address, threads and difficulty", address, "2", "✅ Mining started",
             {"difficulty_bits": int(field_text(self.shown, "mining_difficulty_bits")), "miner_address": address,
              "thread_count": 2}),
        )
        for why, typed_address, threads, status, body in rows:
            with self.subTest(why):
                type_into(self.x, self.window, self.shown, "mining_address", typed_address)
                type_into(self.x, self.window, self.shown, "mining_threads", threads)
                menu_event(self.desktop, self.name, 2)
                wait_shown(self.x, self.shown, status, lambda s: status in s["status"])
                if body is None:
                    time.sleep(1)  # a request sent would be at the node well within this
                    self.assertEqual(node.starts(), [])
                else:
                    self.x.wait_for(lambda: node.starts(), "the start request", WAIT)
                    self.assertEqual(node.starts(), [body])
        wait_shown(self.x, self.shown, "mining", lambda s: "✅ Mining Active" in s["central"])
        self.x.wait_for(lambda: layout(self.desktop, self.name)[1][1] == "Stop Mining", "Stop Mining in the menu",
                        WAIT)
        # The hash rate of the node's status poll, once one has answered.
        lines = ["Balance: 0.00000000 ZELK", "⛏️ Mining: 12.3 H/s", "✅ Mining started"]
        self.x.wait_for(lambda: self.item("ToolTip")[3].split("\n") == lines, f"the tooltip showing {lines}", WAIT)

    def test_show_hide_and_quit(self):
        self.start_wallet()
        steps = (
            # (what the user does, its argument, the window's map state after, the menu's first label after)
            ("menu", 1, "IsUnMapped", "Show ZELK Wallet"),
            ("menu", 1, "IsViewable", "Hide ZELK Wallet"),
            ("activate", None, "IsUnMapped", "Show ZELK Wallet"),
            ("activate", None, "IsViewable", "Hide ZELK Wallet"),
        )
        for number, (how, entry, state, label) in enumerate(steps):
            with self.subTest(step=number, how=how, state=state):
                if how == "menu":
                    menu_event(self.desktop, self.name, entry)
                else:
                    self.desktop.call(self.name, ITEM_PATH, f"{ITEM}.Activate", "int32 0", "int32 0")
                self.x.wait_for(lambda: map_state(self.x, self.window) == state, f"the window {state}", WAIT)
                self.x.wait_for(lambda: layout(self.desktop, self.name)[0][1] == label, f"{label!r} in the menu",
                                WAIT)
        visible = self.x.run("xdotool", "search", "--onlyvisible", "--name", "^ZELK Wallet$").stdout.split()
        self.assertEqual(visible, [self.window])
        quit_from_menu(self, self.desktop, self.name, self.wallet)


class HostLaterTest(TrayCase):
    panel = False

    def test_no_item_without_a_host_then_each_host_gets_it(self):
        # The product itself, which prints nothing of its own accord.
        wallet = self.x.start(os.environ["ZELK_WALLET"], env=self.desktop.session)
        self.addCleanup(end, wallet)
        name = item_name(wallet.pid)
        self.x.find_window("ZELK Wallet")
        time.sleep(5)
        self.assertIsNone(wallet.poll())
        self.assertNotIn(name, self.desktop.names())
        # The wallet is on the bus all the same: it waits for a watcher there.
        self.assertIn(wallet.pid, [self.connection_pid(n) for n in self.desktop.names() if n.startswith(":")])
        for host in ("first", "second"):
            with self.subTest(host=host):
                if self.desktop.panel:
                    self.desktop.stop_panel()
                self.desktop.start_panel()
                self.desktop.wait_item(f"{name}{ITEM_PATH}")
        quit_from_menu(self, self.desktop, name, wallet)
        out, err = wallet.communicate(timeout=WAIT)
        self.assertEqual((wallet.returncode, out, err), (0, "", ""))

    def connection_pid(self, unique):
        try:
            return self.desktop.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.GetConnectionUnixProcessID", unique)[0]
        except subprocess.CalledProcessError:
            return None  # gone since the list


class Mining(TrayCase):
    """The real node mining at the Easy difficulty, started from the tray's menu, with the
    notification daemon and the record on the bus."""

    def start_mining(self):
        node = spawn([os.environ["ZELK_DEVNODE"], "--port", "0"], stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(end, node)
        listening = LISTENING.fullmatch(first_line(node.stdout, "the node's first line"))
        self.assertIsNotNone(listening)
        self.api = listening.group(1)
        self.record = self.desktop.start_notices()
        self.start_wallet()
        set_api_url(self.x, self.window, self.shown, self.api)
        click(self.x, self.window, self.shown, "⛏️ Mining")
        click(self.x, self.window, self.shown, "Easy")
        type_into(self.x, self.window, self.shown, "mining_threads", "1")

    def node_blocks(self):
        with urllib.request.urlopen(f"{self.api}/mining/status", timeout=10) as reply:
            return int(json.load(reply)["blocks_found"])

    def stop_at_node(self):
        request = urllib.request.Request(f"{self.api}/mining/stop", method="POST", data=b"")
        urllib.request.urlopen(request, timeout=10).close()

    def assert_notice(self, notice, summary, replaces):
        self.assertEqual(notice["summary"], summary)
        self.assertEqual((notice["app_name"], notice["app_icon"], notice["actions"], notice["expire_timeout"]),
                         ("ZELK Wallet", APP_ID, ["default", "Show ZELK Wallet"], -1))
        self.assertEqual(notice["replaces_id"], replaces)
        self.assertEqual(notice["hints"]["desktop-entry"], APP_ID)
        self.assertEqual(notice["hints"]["image-data"], {"width": 48, "height": 48, "bytes": 48 * 48 * 4})


class NoticesAwayTest(Mining):
    def test_a_block_then_at_most_one_notice_a_minute_then_the_node_stopping(self):
        self.start_mining()
        self.x.start("xmessage", ["another window"])
        other = self.x.find_window("xmessage")
        self.x.run("xdotool", "windowactivate", "--sync", other, check=True)
        self.assertEqual(self.x.run("xdotool", "getwindowfocus").stdout.strip(), other)
        history = []  # (time, the node's count), a poll at a time

        def poll():
            history.append((time.time(), self.node_blocks()))

        menu_event(self.desktop, self.name, 2)
        wait_shown(self.x, self.shown, "mining", lambda s: "✅ Mining Active" in s["central"])
        self.x.wait_for(lambda: poll() or self.record.notices(), "the first notice", 60)
        self.x.wait_for(lambda: self.record.notices()[0]["id"] is not None, "the first notice's id", WAIT)
        first = self.record.notices()[0]
        self.assert_notice(first, "Block found", 0)
        told = re.fullmatch(r"(\d+) blocks? found since mining started, at \d+\.\d\d H/s\.", first["body"])
        self.assertIsNotNone(told, first["body"])
        first_count = int(told.group(1))
        self.assertGreaterEqual(first_count, 1)

        # The minute after: blocks go on being found, and are told once, together.
        deadline = first["time"] + 70
        while time.time() < deadline:
            poll()
            time.sleep(0.5)
        notices = self.record.notices()
        self.assertEqual([n["summary"] for n in notices], ["Block found", "More blocks found"])
        more = notices[1]
        self.assert_notice(more, "More blocks found", first["id"])
        self.assertGreaterEqual(more["time"] - first["time"], 60)
        told = re.fullmatch(r"(\d+) more blocks? found since the last notification\.", more["body"])
        self.assertIsNotNone(told, more["body"])
        # The wallet knew the count of its last status poll, at most one poll (2 s) old.
        counted = first_count + int(told.group(1))
        before = max(count for t, count in history if t <= more["time"] - 3)
        after = min(count for t, count in history if t >= more["time"])
        self.assertTrue(before <= counted <= after, f"{counted} blocks told; the node had {before} to {after}")

        self.stop_at_node()
        wait_shown(self.x, self.shown, "mining stopped", lambda s: "⭕ Mining Stopped" in s["central"])
        self.x.wait_for(lambda: len(self.record.notices()) >= 3 and self.record.notices()[2]["id"],
                        "the stop notice", WAIT)
        stopped = self.record.notices()[2]
        self.assert_notice(stopped, "Mining stopped", more["id"])
        self.assertEqual(stopped["body"], "The node stopped mining.")
        self.assertEqual(len(self.record.notices()), 3)
        self.assertEqual({n["sender"] for n in self.record.notices()},
                         {self.desktop.owner(self.name)})

        # Clicking the notification shows the window: hidden from the tray, then the
        # daemon's default action, as its keyboard shortcut or a click on it runs it.
        menu_event(self.desktop, self.name, 1)
        self.x.wait_for(lambda: map_state(self.x, self.window) == "IsUnMapped", "the window hidden", WAIT)
        subprocess.run(["dunstctl", "action", "0"], env=self.desktop.env, check=True, timeout=WAIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.x.wait_for(lambda: map_state(self.x, self.window) == "IsViewable", "the window shown by the notice",
                        WAIT)


class NoticesLookedAtTest(Mining):
    def test_nothing_is_told_while_the_window_has_the_keyboard(self):
        self.start_mining()
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        menu_event(self.desktop, self.name, 2)
        # Evidence that the wallet saw the blocks: its frame shows them, twice over.
        wait_shown(self.x, self.shown, "a block", lambda s: (blocks_shown(s) or 0) >= 1, 60)
        seen = blocks_shown(self.shown.now())
        wait_shown(self.x, self.shown, "more blocks", lambda s: blocks_shown(s) > seen, 60)
        self.assertGreater(self.node_blocks(), seen)
        self.stop_at_node()
        wait_shown(self.x, self.shown, "mining stopped", lambda s: "⭕ Mining Stopped" in s["central"])
        # A frame after it went out: whatever a notice it called for is on the bus by then.
        count = self.shown.count()
        self.x.wait_for(lambda: self.shown.count() > count + 2, "frames after the stop", WAIT)
        self.assertEqual(self.x.run("xdotool", "getwindowfocus").stdout.strip(), self.window)
        self.assertEqual(self.record.notices(), [])


def run_classes_at_once():
    """Each test class in a process of its own, all at once; their reports in turn. Exit
    status as main()'s."""
    loader = unittest.TestLoader()
    classes = [name for name, value in globals().items() if isinstance(value, type) and
               issubclass(value, TrayCase) and loader.getTestCaseNames(value)]
    procs = {name: spawn([sys.executable, os.path.abspath(__file__), "-v", name], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True) for name in classes}
    with concurrent.futures.ThreadPoolExecutor(len(procs)) as pool:
        outs = {name: pool.submit(proc.communicate, timeout=600) for name, proc in procs.items()}
        statuses = {}
        for name, proc in procs.items():
            out = outs[name].result()[0]
            statuses[name] = proc.returncode
            print(f"== {name}: exit status {proc.returncode}\n{out}", flush=True)
    if any(status not in (0, SKIPPED) for status in statuses.values()):
        sys.exit(1)
    sys.exit(SKIPPED if SKIPPED in statuses.values() else 0)


if __name__ == "__main__":
    if len(sys.argv) == 1 or sys.argv[1:] == ["-v"]:
        run_classes_at_once()
    main()
