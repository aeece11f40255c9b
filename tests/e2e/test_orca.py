"""The real window as Orca reads it to a user: what Orca says, from its debug log. Each
test has an X server with openbox, a session bus with a reader announced, its own Orca
(settings and home in a folder of the test's own, no speech server: Orca logs each
utterance all the same) and a scripted node on a free loopback port; keys reach the
window from the X server (xdotool), as a user's do, and Orca's own commands reach Orca
only if the wallet passes its keys on to the reader.

Orca handles what it hears in order, so a test knows Orca has said all it will say of
what it did once Orca names the control that a last Tab moved the focus to. Each test
starts an Orca of its own (a second or so): flat review's place, the focus Orca keeps and
what it said last would otherwise carry from one test into the next."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orca_session import WAIT, Orca, unavailable  # noqa: E402
from reader_session import SessionBus  # noqa: E402
from test_keyboard import focused  # noqa: E402
from test_proxy_environment import Recording  # noqa: E402
from test_screen_reader import HASH_RATE_LINE, changing_hash_rates, expected_name, spoken  # noqa: E402
from xsession import XSession, click, field_text, main, set_api_url, start_probe, wait_shown  # noqa: E402

ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")
UNAVAILABLE = unavailable()
# Typing is read from the text that goes in (echo by character), and from nothing else
# (no key echo); no braille display is looked for.
SETTINGS = {"speechServerFactory": "", "enableEchoByCharacter": True, "enableKeyEcho": False,
            "enableBraille": False}
BALANCE = 42.5
# What Orca logs of why it said what it said, or nothing: the events it heard, the keys,
# the commands they ran, and its reasons for keeping quiet.
REASONS = (r"EVENT MANAGER: [a-z]+:[\w:-]+ for |KEY_PRESSED_EVENT|Handler is|not being presented|Not speaking"
           r"|Ignoring|other than the locusOfFocus|Duplicate")
KEYS = r"KEY_PRESSED_EVENT|KEYBOARD EVENT"
# Insert (Orca's modifier) with the keypad's 7: flat review's top line; the keypad's 9: its
# next line; the keypad's Enter: where am I. By the names Orca's desktop layout gives the
# keys with Num Lock off, as it is in a fresh X server.
REVIEW_TOP, REVIEW_NEXT_LINE, WHERE_AM_I = "Insert+KP_Home", "KP_Page_Up", "KP_Enter"


def scripted_node(node, method, target):
    """A node that gives a balance, takes a mining start, and then says it is not mining."""
    if method == "GET" and target.endswith("/balance"):
        return 200, {"balance": BALANCE}
    if method == "POST" and target in ("/api/mining/start", "/api/mining/stop"):
        return 200, {}
    if (method, target) == ("GET", "/api/mining/status"):
        return 200, {"is_mining": False, "hash_rate": 0, "blocks_found": 0}
    return 404, {"error": "no such endpoint"}


def place(frame):
    """Where the keyboard is in the frame, as a reader names it: the focused control, else
    the selected tab."""
    name = expected_name(frame)
    if name is None:
        name = next((spoken(i["text"]) for i in frame["items"] if i["selected"] and i["kind"] == "selectable"), None)
    return name


class OrcaCase(unittest.TestCase):
    """What each test does with Orca: keys to the window, and Orca's words waited for."""

    def keep_log(self):
        folder = os.path.join(ARTIFACTS, "orca")
        os.makedirs(folder, exist_ok=True)
        name = self.id().rsplit('.', 1)[-1]
        shutil.copyfile(self.orca.path, os.path.join(folder, f"{name}.log"))
        shutil.copyfile(self.orca.output, os.path.join(folder, f"{name}.output"))

    def key(self, *keys):
        self.x.run("xdotool", "key", "--delay", "100", *keys, check=True)

    def explain(self, since, until=None):
        lines = [line[:240] for line in self.orca.log.matching(REASONS, since, until)]
        keys = len(self.orca.log.matching(KEYS, since, until))
        return (f"Orca said {self.orca.log.words(since, until)}; it logged {keys} lines on keys it heard, and "
                f"{len(lines)} on what it heard and why it spoke or not:\n  " + "\n  ".join(lines[-40:]))

    def hear(self, what, phrase, since):
        """The log's line where Orca, from the line `since` on, first said `phrase`."""
        found = []

        def heard():
            found[:] = [i for i, words in self.orca.log.spoken(since) if phrase in words][:1]
            return bool(found)

        try:
            self.x.wait_for(heard, f"Orca saying {phrase!r}", WAIT)
        except TimeoutError:
            self.fail(f"Orca never said {phrase!r} ({what}); {self.explain(since)}")
        return found[0]

    def move(self, key):
        """Presses `key`, which moves the keyboard on, and waits for Orca to name where it
        went: the frame, and the log's line after Orca's words."""
        before = place(self.shown.now())
        since = self.orca.log.mark()
        self.key(key)
        frame = wait_shown(self.x, self.shown, f"the keyboard moved on by {key}", lambda s: place(s) != before)
        return frame, self.hear(f"where {key} went", place(frame), since) + 1

    def settle(self):
        """The log's line up to which Orca's words are all it says of what came before: a
        last Tab (Ctrl+Tab on a screen without controls), whose new place Orca names after
        handling everything the wallet told it before."""
        controls = any(i["panel"] == "central" and i["kind"] in ("button", "field") for i in self.shown.now()["items"])
        return self.move("Tab" if controls else "ctrl+Tab")[1] - 1

    def to_screen(self, name):
        for _ in range(6):
            frame, after = self.move("ctrl+Tab")
            if place(frame) == name:
                return after
        self.fail(f"Ctrl+Tab never reached {name}")

    def tab_to(self, name):
        """Tabs until the frame marks `name` (a field's id, else a control's text) focused;
        the log's line after Orca named it."""
        for _ in range(12):
            frame, after = self.move("Tab")
            if focused(frame) == name:
                return after
        self.fail(f"Tab never reached {name!r}")


    def begin(self):
        """The test's node, X session and session bus, with no reader announced yet."""
        if UNAVAILABLE:
            self.skipTest(UNAVAILABLE)
        self.folder = tempfile.mkdtemp(prefix="zelk-orca-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.node = self.enterContext(Recording(scripted_node))
        self.x = self.enterContext(XSession())
        self.bus = SessionBus(self.x.env)
        self.addCleanup(self.bus.close)

    def start_orca(self, settings=SETTINGS):
        """A reader announced, and Orca started and listening."""
        self.bus.announce_reader()
        self.orca = Orca(self.bus, self.folder, settings)
        self.addCleanup(self.keep_log)
        self.addCleanup(self.orca.close)
        self.orca.wait_started()


    def start_wallet(self):
        """The wallet, its window given the keyboard once Orca has named it."""
        self.wallet, self.shown, self.window = start_probe(self.x, ["--balance-base", self.node.api],
                                                           env=self.bus.session)
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        self.since = self.hear("the wallet's window", "ZELK Wallet", 0) + 1


class OrcaTest(OrcaCase):
    def setUp(self):
        self.begin()
        self.start_orca()
        self.start_wallet()

    def test_typing_is_echoed_by_character(self):
        self.to_screen("Send")
        since = self.tab_to("send_recipient")
        self.x.run("xdotool", "type", "--delay", "100", "ZELK_abc", check=True)
        wait_shown(self.x, self.shown, "the recipient typed", lambda s: field_text(self.shown, "send_recipient")
                   == "ZELK_abc")
        # Orca speaks an inserted character only while the last key it heard could have
        # typed it: a Tab before the window's last insertions have reached it would leave
        # them unspoken, which no user typing at a human pace meets. So the last echo
        # comes first.
        try:
            self.x.wait_for(lambda: self.orca.log.words(since)[-1:] == ["c"], "Orca echoing the last character", WAIT)
        except TimeoutError:
            self.fail(f"Orca never echoed the last character; {self.explain(since)}")
        until = self.settle()
        self.assertEqual(self.orca.log.words(since, until), list("ZELK_abc"), self.explain(since, until))

    def test_where_am_i_on_a_button(self):
        since = self.tab_to("🔄 Refresh Balance")
        self.key(WHERE_AM_I)
        until = self.settle()
        words = self.orca.log.words(since, until)
        self.assertTrue(any("Refresh Balance" in w and "button" in w for w in words), self.explain(since, until))
        # The key is Orca's: the button stays unpressed.
        self.assertNotIn("🔄 Refreshing...", self.shown.now()["status"])

    def test_flat_review_reads_the_balance(self):
        since = self.since
        self.key(REVIEW_TOP, *[REVIEW_NEXT_LINE] * 8)
        until = self.settle()
        words = self.orca.log.words(since, until)
        heading = next((i for i, w in enumerate(words) if "Wallet Overview" in w), None)
        self.assertIsNotNone(heading, self.explain(since, until))
        self.assertTrue(any("0.00000000 ZELK" in w for w in words[heading:]), self.explain(since, until))

    def test_refresh_announces_the_new_balance(self):
        since = self.tab_to("🔄 Refresh Balance")
        self.key("space")
        wait_shown(self.x, self.shown, "the node's balance", lambda s: f"{BALANCE:.8f} ZELK" in s["central"])
        # Waited for, not settled by a last Tab: Orca 48 takes a focus change before an
        # announcement still queued, and drops the announcement.
        self.hear("the new balance announced", f"Balance: {BALANCE:.8f} ZELK", since)

    def test_mining_started_then_stopped_by_the_node(self):
        set_api_url(self.x, self.window, self.shown, self.node.api)
        click(self.x, self.window, self.shown, "⛏️ Mining")
        since = self.tab_to("▶️ Start Mining")
        self.key("space")
        # The node takes the start, and its next status says it is not mining.
        wait_shown(self.x, self.shown, "mining started, then stopped", lambda s: "⭕ Mining Stopped" in s["central"]
                   and self.shown.first_frame(lambda f: "✅ Mining Active" in f["central"]) is not None)
        # Each state waited for in turn, as announcements outlast no focus change in Orca 48.
        active = self.hear("mining announced active", "Mining Active", since)
        self.hear("mining announced stopped", "Mining Stopped", active + 1)

    def test_the_hash_rate_line_is_not_read_at_each_poll(self):
        node = self.enterContext(Recording(changing_hash_rates()))
        set_api_url(self.x, self.window, self.shown, node.api)
        click(self.x, self.window, self.shown, "⛏️ Mining")
        since = self.tab_to("▶️ Start Mining")
        self.key("space")
        # Polls ran: the window drew the line with the figures of three replies in turn,
        # and a last Tab has Orca through what the reader was told of each.
        names = set()

        def polled(frame):
            names.update(i["text"] for i in frame["items"] if i["kind"] == "image"
                         and i["text"].startswith(f"{HASH_RATE_LINE}: now"))
            return len(names) >= 3
        wait_shown(self.x, self.shown, "the line drawn with three replies' figures", polled)
        until = self.settle()
        # Orca heard each new name, and said none.
        renamed = self.orca.log.matching(rf"accessible-name for .*{re.escape(HASH_RATE_LINE)}: now", since, until)
        self.assertGreaterEqual(len(renamed), 2, self.explain(since, until))
        self.assertEqual([w for w in self.orca.log.words(since, until) if HASH_RATE_LINE in w], [],
                         self.explain(since, until))

    def test_flat_review_reads_the_qr_code(self):
        since = self.to_screen("Receive")
        self.key(REVIEW_TOP, *[REVIEW_NEXT_LINE] * 8)
        until = self.settle()
        self.assertTrue(any("QR code" in w for w in self.orca.log.words(since, until)), self.explain(since, until))

    def test_flat_review_of_an_empty_history(self):
        since = self.to_screen("History")
        self.key(REVIEW_TOP, *[REVIEW_NEXT_LINE] * 4)
        until = self.settle()
        self.assertTrue(any("No transactions yet" in w for w in self.orca.log.words(since, until)),
                        self.explain(since, until))

    def test_ctrl_tab_from_a_field(self):
        self.to_screen("Send")
        since = self.tab_to("send_recipient")
        self.key("ctrl+Tab")
        until = self.settle()
        words = self.orca.log.words(since, until)
        self.assertTrue(any("Receive" in w and "tab" in w for w in words), self.explain(since, until))


class OrcaPositionTest(OrcaCase):
    """Orca told to say where an object is in its group ("2 of 6"), as many users have it."""

    def setUp(self):
        self.begin()
        self.start_orca({**SETTINGS, "enablePositionSpeaking": True})
        self.start_wallet()

    def test_the_arrows_on_the_page_tabs(self):
        """Right and Left on the tab the window opens with: Orca names each tab chosen, with
        its place in the list, and its screen shows; Shift+Tab from the Send screen's first
        field is back on its tab."""
        right = self.orca.log.mark()
        frame, _ = self.move("Right")
        self.assertIn("Send ZELK", frame["central"])
        left = self.orca.log.mark()
        frame, after_left = self.move("Left")
        self.assertIn("Wallet Overview", frame["central"])
        until = self.settle()
        for name, place_in_list, since, until in (("Send", "2 of 6", right, after_left - 1),
                                                   ("Overview", "1 of 6", left, until)):
            words = self.orca.log.words(since, until)
            self.assertTrue(any(name in w and "tab" in w for w in words), self.explain(since, until))
            self.assertTrue(any(place_in_list in w for w in words), self.explain(since, until))

        self.to_screen("Send")
        self.tab_to("send_recipient")
        since = self.orca.log.mark()
        frame, _ = self.move("shift+Tab")
        self.assertEqual(place(frame), "Send")
        until = self.settle()
        words = self.orca.log.words(since, until)
        self.assertTrue(any("Send" in w and "tab" in w for w in words), self.explain(since, until))


class OrcaTurnedOnTest(OrcaCase):
    """Orca turned on while the wallet has the keyboard, as a user does with its shortcut:
    the wallet hears of it on the session bus and is read at once, with nothing else
    happening (no key, no click, no change of focus)."""

    def setUp(self):
        self.begin()
        self.wallet, self.shown, self.window = start_probe(self.x, ["--balance-base", self.node.api],
                                                           env=self.bus.session)
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)

    def test_the_window_and_its_focus_are_said_and_the_next_key_is_echoed(self):
        begun = time.monotonic()
        self.bus.announce_reader()
        self.orca = Orca(self.bus, self.folder, dict(SETTINGS, enableKeyEcho=True))
        self.addCleanup(self.keep_log)
        self.addCleanup(self.orca.close)
        window = self.hear("the wallet's window", "ZELK Wallet", 0)
        said = time.monotonic()
        focus = place(self.shown.now())
        self.hear("where the keyboard is", focus, window)
        print(f"Orca named the window {said - begun:.2f} s after it was started, and its focus "
              f"{time.monotonic() - begun:.2f} s after", file=sys.stderr)
        # A key typed now reaches Orca through the window, which echoes it.
        since = self.orca.log.mark()
        self.key("x")
        self.hear("the key typed", "x", since)


class LateOrcaTest(OrcaCase):
    """Orca started while another window has the keyboard: the wallet, read from the
    moment the reader is on, is announced when the window takes the keyboard."""

    def setUp(self):
        self.begin()
        self.wallet, self.shown, self.window = start_probe(self.x, ["--balance-base", self.node.api],
                                                           env=self.bus.session)
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        # Another window takes the keyboard while the reader starts.
        self.x.start("xmessage", ["another window"])
        self.other = self.x.find_window("xmessage")
        self.x.run("xdotool", "windowactivate", "--sync", self.other, check=True)
        self.start_orca()

    def test_the_window_is_announced_and_its_first_key_is_heard(self):
        since = self.orca.log.mark()
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        since = self.hear("the wallet's window once it has the keyboard", "ZELK Wallet", since) + 1
        # The first key is the reader's: where am I.
        self.key(WHERE_AM_I)
        until = self.settle()
        self.assertTrue(any("1 of 6" in w for w in self.orca.log.words(since, until)), self.explain(since, until))
        # Away and back: the window is announced again.
        self.x.run("xdotool", "windowactivate", "--sync", self.other, check=True)
        since = self.orca.log.mark()
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        self.hear("the wallet's window when it takes the keyboard again", "ZELK Wallet", since)

if __name__ == "__main__":
    main()
