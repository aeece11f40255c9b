"""The real window worked from the keyboard, with keys as the X server delivers them
(xdotool): Ctrl+Tab to a screen, Tab through its fields, typing, Ctrl+PageDown out of
a field, Space and Enter on a button, the arrows on the tab list. The focus marker shows only while the keyboard is
used: after a click the window is the same, pixel for pixel, as one that only ever saw
the mouse."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_rendering import pixels_differ  # noqa: E402
from xsession import (CLICK_TIMEOUT, XPointer, XSession, centre, click, field_text, main, start_probe,  # noqa: E402
                      wait_shown)

ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")


def changed_box(a, b):
    """The smallest rectangle (x0, y0, x1, y1) holding every pixel that differs."""
    geometry = subprocess.run(["convert", a, b, "-compose", "difference", "-composite", "-threshold", "0",
                               "-format", "%@", "info:"], capture_output=True, text=True, check=True,
                              timeout=60).stdout
    size, x, y = geometry.split("+")
    w, h = size.split("x")
    return int(x), int(y), int(x) + int(w), int(y) + int(h)


def focused(frame):
    """The name of the control the frame marked as focused: a field's name, else its text."""
    marked = [item["id"] or item["text"] for item in frame["items"] if item["focused"]]
    return marked[0] if len(marked) == 1 else None


class Keys:
    """The X server's keyboard, typing into the wallet's window as a user does."""

    def __init__(self, test, x, shown, window):
        self.test, self.x, self.shown = test, x, shown
        # Keys go to the window that has the X keyboard focus.
        x.run("xdotool", "windowactivate", "--sync", window, check=True)

    def key(self, *keys):
        self.x.run("xdotool", "key", "--delay", "60", *keys, check=True)

    def type(self, text):
        self.x.run("xdotool", "type", "--delay", "30", text, check=True)

    def tab_to(self, name, limit=10):
        """Presses Tab until the frame marks `name` as focused, one focus move at a time."""
        for _ in range(limit):
            before = focused(self.shown.now())
            self.key("Tab")
            wait_shown(self.x, self.shown, "the focus to move on", lambda s: focused(s) not in (None, before))
            if focused(self.shown.now()) == name:
                return
        self.test.fail(f"{limit} Tabs never reached {name!r}")

    def wait(self, what, condition):
        wait_shown(self.x, self.shown, what, condition)


def check_a_payment_from_the_keyboard(test, keys):
    """Ctrl+Tab to Send, Tab into the fields and type, Tab to the button and press Space:
    the check's outcome shows. Then Enter in a field submits nothing."""
    keys.key("ctrl+Tab")
    keys.wait("the Send screen", lambda s: "Send ZELK" in s["central"])
    keys.tab_to("send_recipient")
    keys.type("ZELK_friend")
    keys.tab_to("send_amount")
    keys.type("2.5")
    keys.tab_to("💸 Send")
    keys.key("space")
    keys.wait("the check's outcome", lambda s: "❌ Insufficient balance" in s["status"])
    test.assertEqual(field_text(keys.shown, "send_recipient"), "ZELK_friend", "a failed check keeps the form")
    test.assertEqual(field_text(keys.shown, "send_amount"), "2.5")
    test.assertEqual(field_text(keys.shown, "send_fee"), "0.0001")

    # The address typed now would fail its check with another text.
    keys.tab_to("send_recipient")
    keys.key("ctrl+a")
    keys.type("nope")
    keys.key("Return")
    keys.wait("the new recipient", lambda s: field_text(keys.shown, "send_recipient") == "nope")

    # Ctrl+PageDown from a field being typed in changes the screen and keeps what was typed.
    keys.tab_to("send_amount")
    keys.key("End")
    keys.type("0")
    keys.wait("the amount typed", lambda s: field_text(keys.shown, "send_amount") == "2.50")
    keys.key("ctrl+Next")
    keys.wait("the Receive screen", lambda s: "Receive ZELK" in s["central"])
    keys.key("ctrl+Prior")
    keys.wait("the Send screen again", lambda s: "Send ZELK" in s["central"])
    test.assertEqual(field_text(keys.shown, "send_recipient"), "nope")
    test.assertEqual(field_text(keys.shown, "send_amount"), "2.50")
    keys.key("ctrl+shift+Tab")
    keys.wait("the Overview", lambda s: "Wallet Overview" in s["central"])
    test.assertEqual(keys.shown.now()["status"][-1], "❌ Insufficient balance", "not checked again")


class KeyboardTest(unittest.TestCase):
    def setUp(self):
        self.x = self.enterContext(XSession())
        self.wallet, self.shown, self.window = start_probe(self.x)
        self.keys = Keys(self, self.x, self.shown, self.window)

    def screenshot(self, name):
        """The window without the pointer over it, once the frame that saw it leave is shown."""
        self.x.run("xdotool", "mousemove", "0", "0", check=True)
        left = wait_shown(self.x, self.shown, "the pointer off the window",
                          lambda s: s["mouse"] is None or min(s["mouse"]) < 0)
        wait_shown(self.x, self.shown, "a frame after it", lambda s: s["t"] > left["t"])
        path = os.path.join(ARTIFACTS, f"keyboard-{name}.png")
        self.x.screenshot(self.window, path)
        return path

    def test_a_payment_checked_from_the_keyboard_alone(self):
        check_a_payment_from_the_keyboard(self, self.keys)

    def test_the_marker_shows_only_while_the_keyboard_is_used(self):
        click(self.x, self.window, self.shown, "📋")
        mouse_only = self.screenshot("mouse")

        self.keys.tab_to("📋")
        marked = self.screenshot("marked")
        self.assertGreater(pixels_differ(mouse_only, marked), 0, "the marker is drawn")
        x0, y0, x1, y1 = next(i["rect"] for i in self.shown.now()["items"] if i["text"] == "📋")
        c0, c1, c2, c3 = changed_box(mouse_only, marked)
        margin = 6  # the marker's outline sits just outside the button
        self.assertTrue(x0 - margin <= c0 and y0 - margin <= c1 and c2 <= x1 + margin and c3 <= y1 + margin,
                        f"only the button and its outline change: {(c0, c1, c2, c3)} in {(x0, y0, x1, y1)}")

        # Enter presses the button: the address reaches the X clipboard again.
        self.x.own_clipboard("marker")
        address = next(t for t in self.shown.now()["central"] if t.startswith("ZELK_"))
        self.keys.key("Return")
        self.x.wait_for(lambda: self.x.run("xclip", "-selection", "clipboard", "-o").stdout == address,
                        "the address on the clipboard", CLICK_TIMEOUT)

        # A click on the heading, which is no control, hides the marker.
        pointer = XPointer(self.x, self.window)
        pointer.move(centre(self.shown.now()["items"], "Wallet Overview"))
        pointer.click(1, 20)
        wait_shown(self.x, self.shown, "the marker gone", lambda s: focused(s) is None)
        self.assertEqual(pixels_differ(mouse_only, self.screenshot("after-click")), 0)

    def test_the_arrows_on_the_tab_list_choose_the_screen(self):
        """Right on the tab the window opens with, Tab into the screen and Shift+Tab back to
        its tab, End to the last: the screen follows, the marker stays on the tab, and it is
        all that differs from the same screen chosen with the mouse."""
        self.keys.key("Right")
        self.keys.wait("the Send screen, its tab marked",
                       lambda s: "Send ZELK" in s["central"] and focused(s) == "📤 Send")
        self.keys.key("Tab")
        self.keys.wait("the first field", lambda s: focused(s) == "send_recipient")
        self.keys.key("shift+Tab")
        self.keys.wait("the Send tab again", lambda s: focused(s) == "📤 Send" and "Send ZELK" in s["central"])
        self.keys.key("End")
        self.keys.wait("the Settings screen, its tab marked",
                       lambda s: "Settings" in s["central"] and focused(s) == "⚙️ Settings")
        marked = self.screenshot("tab-marked")
        tab = next(i["rect"] for i in self.shown.now()["items"] if i["text"] == "⚙️ Settings")

        click(self.x, self.window, self.shown, "⚙️ Settings")
        wait_shown(self.x, self.shown, "the marker gone", lambda s: focused(s) is None)
        mouse_only = self.screenshot("tab-clicked")
        self.assertGreater(pixels_differ(mouse_only, marked), 0, "the marker is drawn")
        c0, c1, c2, c3 = changed_box(mouse_only, marked)
        x0, y0, x1, y1 = tab
        margin = 1  # the outline is drawn on the tab's edge, which need not fall on a whole pixel
        self.assertTrue(x0 - margin <= c0 and y0 - margin <= c1 and c2 <= x1 + margin and c3 <= y1 + margin,
                        f"only the tab's outline changes: {(c0, c1, c2, c3)} in {(x0, y0, x1, y1)}")


if __name__ == "__main__":
    main()
