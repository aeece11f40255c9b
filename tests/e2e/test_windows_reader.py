"""The Windows build's window as a screen reader reads it through UI Automation, under
Wine in a real X server: a client of the project's (uia_client.exe) walks the real
window's tree and hears its events, while the probe says what the window drew. What
this system's Wine cannot do is a skip, with the reason: Wine 8 (Debian 12) has the node
API but no IUIAutomation, no bounding rectangles and no events across processes."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import json
import re
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_screen_reader import descriptions, expected_items, spoken  # noqa: E402
from wine import WINE, private_prefix, stuck_in_wine_rpc  # noqa: E402
from xsession import XSession, click, end, field_text, main, start_probe, tabs, wait_shown  # noqa: E402

CLIENT = os.environ["ZELK_UIA_CLIENT"]
SKIP = 77
# What UI Automation calls each of the tree's roles, and what it adds to tell them apart.
TYPES = {"heading": "text", "label": "text", "notification": "text", "entry": "edit", "push button": "button",
         "image": "image"}
POLITE = 1
SPI_SETSCREENREADER = 0x0047  # the wParam of WM_SETTINGCHANGE when a reader says it started
WINE_HANG_TRIES = 3
# The wallet's address, made anew at each start: a read that Wine hung starts it again.
ADDRESS = re.compile(r"ZELK_[0-9a-f]{32}")


class WineHung(Exception):
    """Wine's own RPC runtime hung the wallet's COM (stuck_in_wine_rpc)."""


def program_pid(launcher):
    """The Windows program's own process below the launcher script: Wine runs it in the
    process that the script started."""
    with open(f"/proc/{launcher.pid}/task/{launcher.pid}/children") as f:
        children = f.read().split()
    return int(children[0]) if children else None


def mapped(pid, library):
    with open(f"/proc/{pid}/maps") as f:
        return library.lower() in f.read().lower()


def nest(lines):
    """The walk's lines as a tree: each node with its children."""
    root, stack = None, []
    for node in lines:
        node = dict(node, children=[])
        del stack[node["depth"]:]
        if stack:
            stack[-1]["children"].append(node)
        else:
            root = node
        stack.append(node)
    return root


class WindowsReaderTest(unittest.TestCase):
    def setUp(self):
        self.env = self.enterContext(private_prefix())
        self.x = self.enterContext(XSession(launcher=(WINE,), extra_env=self.env))

    def client(self, *args, lacking="IUIAutomation", timeout=120):
        """Runs the client to its end; its lines, or a skip where this Wine lacks it. A
        client that does not end is a failure, unless Wine's RPC runtime hung the wallet
        (WineHung)."""
        try:
            result = subprocess.run([WINE, CLIENT, *args], env=self.x.env, capture_output=True, text=True,
                                    timeout=timeout)
        except subprocess.TimeoutExpired as hung:
            if stuck_in_wine_rpc(self.env, os.path.basename(os.environ["ZELK_PROBE"])):
                raise WineHung(f"the client's {args[0]}") from None
            # Where the client stood: the last element it read, and what it said.
            def text(out):
                return out if isinstance(out, str) else (out or b"").decode(errors="replace")
            said = text(hung.stdout).splitlines()
            self.fail(f"the client's {args[0]} did not end in {timeout} s, after {len(said)} lines; the last: "
                      f"{said[-3:]}; stderr: {text(hung.stderr)[-500:]}")
        if result.returncode == SKIP:
            self.skipTest(f"this system's UI Automation has no {lacking} (Wine 10 has)")
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]

    def read(self, *args, screen=None, **kwargs):
        """The client's lines, as `client` gives them. Where Wine hung the wallet, which
        no wallet can prevent, the wallet is started again (on `screen`) and read again:
        its window would hang at the next client's question."""
        for tries in range(1, WINE_HANG_TRIES + 1):
            try:
                return self.client(*args, **kwargs)
            except WineHung as hung:
                if tries == WINE_HANG_TRIES:
                    self.fail(f"{hung} hung in Wine's RPC runtime {tries} times running")
                print(f"{hung} hung in Wine's RPC runtime (RpcServerUnregisterIf); the wallet is started again",
                      file=sys.stderr, flush=True)
                end(self.wallet)
                self.start()
                if screen:
                    self.to_screen(screen)

    def walk(self, screen=None):
        lines = self.read("walk", screen=screen, lacking="node API", timeout=60)
        return lines[0]["origin"], nest(lines[1:])

    def start(self, args=()):
        self.wallet, self.shown, self.window = start_probe(self.x, args)

    def to_screen(self, name):
        click(self.x, self.window, self.shown, next(t for t in tabs(self.shown) if spoken(t) == name))
        selected = wait_shown(self.x, self.shown, f"the {name} tab drawn selected", lambda s: any(
            i["selected"] and spoken(i["text"]) == name for i in s["items"] if i["kind"] == "selectable"))
        # A frame has published its tree once the next one begins.
        wait_shown(self.x, self.shown, "the frame after it", lambda s: s["t"] > selected["t"])

    def screens(self):
        """Each screen in turn, from the second tab to the first: its name, what the
        probe's frame drew, where the window's client area is, and the tree walked."""
        self.start()
        for name in self.tab_names()[1:] + self.tab_names()[:1]:
            self.to_screen(name)
            origin, root = self.walk(name)
            drawn = self.shown.now()
            items = [i for i in drawn["items"] if i["panel"] == "central" and i["kind"] not in ("group", "separator")]
            yield name, drawn, items, origin, root

    def tab_names(self):
        return [spoken(t) for t in tabs(self.shown)]

    def test_each_screen_through_the_node_api(self):
        for name, drawn, items, _, root in self.screens():
            with self.subTest(screen=name):
                self.assertEqual(root["name"], "ZELK Wallet")
                heading, tab_list, panel, status = root["children"]
                self.assertEqual((heading["type"], heading["name"], heading["heading_level"]),
                                 ("text", "ZELK Wallet v2.0", 80051))
                self.assertEqual(tab_list["type"], "tab")
                self.assertEqual([(c["type"], c["name"]) for c in tab_list["children"]],
                                 [("tab item", n) for n in self.tab_names()])
                self.assertEqual([c["name"] for c in tab_list["children"] if c["focused"]], [name],
                                 "with no control focused, the keyboard is on the selected tab")
                self.assertEqual((panel["type"], panel["name"]), ("pane", name))
                want = expected_items(drawn)
                self.assertEqual([(c["type"], c["name"]) for c in panel["children"]],
                                 [(TYPES[role], called) for role, called in want])
                for node, item, (role, called) in zip(panel["children"], items, want):
                    self.assertEqual(node["labelled_by"], called if role == "entry" else None, node)
                    self.assertEqual(node["live"], POLITE if role == "notification" else None, node)
                    self.assertEqual(node["heading_level"] is not None, role == "heading", node)
                    self.assertEqual(bool(node["automation_id"]), role in ("entry", "push button"), node)
                # What the QR code shows (its URI) and what a control whose name is
                # ambiguous does: the description, as FullDescription and HelpText alike,
                # whichever of the two this Wine passes on.
                told = {c["name"]: sorted({c["description"], c["help_text"]} - {None, ""}) for c in panel["children"]}
                self.assertEqual({element: said for element, said in told.items() if said},
                                 {element: [said] for element, said in descriptions(name, drawn).items()})
                self.assertEqual(status["type"], "status bar")
                self.assertEqual([(c["type"], c["name"], c["live"]) for c in status["children"]],
                                 [("text", spoken(t), POLITE) for t in drawn["status"]])

    def test_bounding_rectangles_are_where_the_window_drew(self):
        for name, _, items, origin, root in self.screens():
            panel = root["children"][2]
            if panel["rect"] is None:
                self.skipTest("this system's UI Automation gives no bounding rectangles (Wine 10 does)")
            with self.subTest(screen=name):
                for node, item in zip(panel["children"], items):
                    x0, y0, x1, y1 = item["rect"]
                    want = [origin[0] + x0, origin[1] + y0, x1 - x0, y1 - y0]
                    self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(node["rect"], want)),
                                    f"{node['name']!r} at {node['rect']}, drawn at {want}")

    def test_the_same_tree_through_iuiautomation(self):
        self.start()
        _, root = self.walk()
        lines = self.read("com-walk")
        names = [(line["depth"], ADDRESS.sub("ZELK_", line["name"]), line["type"]) for line in lines]

        def flat(node, depth=0):
            yield depth, ADDRESS.sub("ZELK_", node["name"]), node["type"]
            for c in node["children"]:
                yield from flat(c, depth + 1)
        # The window itself is the host's: IUIAutomation shows its frame around the tree.
        self.assertEqual([n for n in names if n[0] > 0][-len(list(flat(root))) + 1:], list(flat(root))[1:])

    def listen(self, seconds=60):
        """The client listening for events, in the background; its lines as they come."""
        proc = subprocess.Popen([WINE, CLIENT, "listen", str(seconds)], env=self.x.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        heard, ready = [], threading.Event()

        def read():
            for line in proc.stdout:
                if not line.startswith("{"):
                    continue
                event = json.loads(line)
                if event.get("ready"):
                    ready.set()
                heard.append(event)
            ready.set()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        # Cleanups run last first: the client ended, then its lines read to their end, and
        # only then its pipes closed.
        self.addCleanup(reader.join, 30)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait(30)))
        ready.wait(60)
        if proc.poll() == SKIP:
            self.skipTest("this system's UI Automation has no events across processes (Wine 10 has)")
        self.assertTrue(any(e.get("ready") for e in heard), proc.stderr.read() if proc.poll() is not None else "")
        return heard

    def listening_in_recipient(self):
        """The client listening, and the keyboard taken into Send's Recipient field by Tab,
        as the client heard; its events as they come."""
        self.start()
        self.to_screen("Send")
        heard = self.listen()
        self.x.run("xdotool", "windowactivate", "--sync", self.window, check=True)
        self.x.run("xdotool", "key", "Tab", check=True)
        self.x.wait_for(lambda: {"event": "focus", "name": "Recipient:"} in heard, "the focus on Recipient:", 30)
        return heard

    def test_focus_and_live_region_events(self):
        heard = self.listening_in_recipient()
        self.to_screen("Overview")
        click(self.x, self.window, self.shown, "🔄 Refresh Balance")
        self.x.wait_for(lambda: any(e.get("event") == "live" and e["name"] == "Refreshing..." for e in heard),
                        "the status text's live-region change", 30)

    def test_typing_and_backspace_are_told_as_text_then_caret(self):
        """Wine 10 carries these events across processes; Wine 8 has no IUIAutomation
        to listen with, and neither Wine serves the Text pattern itself to a client in
        another process (ui_tests' UiaText cases read it in the process)."""
        heard = self.listening_in_recipient()
        def told(since=0):
            return [e["event"] for e in heard[since:] if e.get("name") == "Recipient:"
                    and e.get("event") in ("text", "text-selection")]
        self.x.run("xdotool", "type", "--delay", "50", "ZEL", check=True)
        wait_shown(self.x, self.shown, "the typed text", lambda s: field_text(self.shown, "send_recipient") == "ZEL")
        self.x.wait_for(lambda: "text" in told() and told()[-1] == "text-selection", "the typing told", 30)
        since = len(heard)
        self.x.run("xdotool", "key", "BackSpace", check=True)
        wait_shown(self.x, self.shown, "the L deleted", lambda s: field_text(self.shown, "send_recipient") == "ZE")
        self.x.wait_for(lambda: "text-selection" in told(since), "the caret's move after the BackSpace", 30)
        self.assertEqual(told(since)[:2], ["text", "text-selection"], "the text changed, then the caret that moved")

    def test_nothing_is_loaded_until_a_client_asks(self):
        self.start()
        pid = program_pid(self.wallet)
        first = self.shown.first_frame(lambda s: True)
        wait_shown(self.x, self.shown, "a second of frames after the first, as a wallet never read runs them",
                   lambda s: s["t"] >= first + 1)
        self.assertFalse(mapped(pid, "uiautomationcore.dll"))
        self.assertFalse(mapped(pid, "oleaut32.dll"))
        _, root = self.walk()
        self.assertEqual(len(root["children"]), 4)
        self.assertTrue(mapped(program_pid(self.wallet), "uiautomationcore.dll"))

    def test_a_reader_running_at_start_has_ui_automation_ready(self):
        # What a screen reader sets as it starts (SPI_SETSCREENREADER), as Wine keeps it.
        subprocess.run([WINE, "reg", "add", r"HKCU\Control Panel\Accessibility\Blind Access", "/v", "On", "/d", "1",
                        "/f"], env=self.x.env, capture_output=True, check=True, timeout=120)
        self.start()
        self.assertTrue(mapped(program_pid(self.wallet), "uiautomationcore.dll"))

    def test_a_reader_turned_on_while_the_window_runs_has_ui_automation_ready(self):
        # The probe says a reader runs, from its own process, once the file is there.
        folder = tempfile.mkdtemp(prefix="zelk-reader-on-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        trigger = os.path.join(folder, "reader-on")
        self.start(["--reader-on-when", "Z:" + trigger.replace("/", "\\")])
        pid = program_pid(self.wallet)
        first = self.shown.first_frame(lambda s: True)
        wait_shown(self.x, self.shown, "a second of frames after the first", lambda s: s["t"] >= first + 1)
        self.assertFalse(mapped(pid, "uiautomationcore.dll"))
        open(trigger, "w").close()
        self.x.wait_for(lambda: mapped(pid, "uiautomationcore.dll"), "UI Automation readied", 30)

    def test_a_reader_started_beside_the_window_has_ui_automation_ready(self):
        self.start()
        pid = program_pid(self.wallet)
        # A window of the client's own hears what the system tells every window, and what
        # its process then reads of the reader's flag.
        listener = subprocess.Popen([WINE, CLIENT, "settings", "30"], env=self.x.env, stdout=subprocess.PIPE,
                                    text=True)
        self.addCleanup(end, listener)
        self.assertEqual(json.loads(listener.stdout.readline()), {"ready": True})
        self.client("reader-on")
        heard = []
        threading.Thread(target=lambda: heard.extend(json.loads(line) for line in listener.stdout), daemon=True).start()
        self.x.wait_for(lambda: heard, "the listener told of a change of settings", 30)
        told = [h for h in heard if h.get("setting") == SPI_SETSCREENREADER]
        if not told:
            self.skipTest("this Wine tells no window that a screen reader started")
        if not told[0]["screen_reader"]:
            # Wine 8 does tell every window, but another process goes on reading the flag
            # it read first; Windows keeps one flag for all.
            self.skipTest("this Wine tells every window that a screen reader started, but another process "
                          "still reads the reader's flag it read before")
        self.x.wait_for(lambda: mapped(pid, "uiautomationcore.dll"), "UI Automation readied", 30)

if __name__ == "__main__":
    main()
