"""The two pictures in the real window under Xvfb: the Receive screen's QR code, read
back from a screenshot by zbarimg at content scales 1, 1.5 and 2, with Copy URI on the
X clipboard; and the Mining screen's hash-rate line, whose figures follow a scripted
node's status replies one at a time and stay once mining stops. The screenshots are
kept in the artifacts as pictures-*.png, where the docs' pictures come from."""
import contextlib
import http.server
import json
import os
import re
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_rendering import settled_screenshot  # noqa: E402
from xsession import (LoopbackServer, XPointer, XSession, click, main, pointer_at, set_api_url,  # noqa: E402
                      start_probe, wait_shown)

ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")
ADDRESS = re.compile(r"ZELK_[0-9a-f]{32}")
# Room for the window at content scale 2 (1800 × 1400 pixels) with openbox's frame.
SCREEN = (2048, 1600)
LONG_WAIT = 60  # seconds: what takes a moment on a busy machine, many times over

# Bytes a QR symbol holds in byte mode at error correction M, versions 1 to 10 (the
# capacity table of ISO/IEC 18004): what the drawn symbol's size is checked against.
BYTES_AT_LEVEL_M = (14, 26, 42, 62, 84, 106, 122, 152, 180, 213)
QUIET_ZONE = 4  # modules

# Xft.dpi, the content scale it gives, and a module's side in pixels at that scale.
SCALES = [
    (96, "1x", 4),  # the least module: 4 pixels
    (144, "1.5x", 6),  # 4 × 1.5: whole pixels without rounding
    (192, "2x", 8),
]


def qr_modules(text):
    """The side in modules of the smallest level-M symbol that holds `text` in bytes."""
    size = len(text.encode())
    version = next(v for v, capacity in enumerate(BYTES_AT_LEVEL_M, 1) if size <= capacity)
    return 17 + 4 * version


@contextlib.contextmanager
def scaled_session(dpi):
    """An X session whose programs start with the content scale of `dpi`: the resource is
    set before any program connects, as a desktop sets it at login."""
    with XSession(width=SCREEN[0], height=SCREEN[1]) as x:
        x.run("xrdb", "-merge", input=f"Xft.dpi: {dpi}\n", check=True)
        yield x


def pointer_off(x, shown):
    """The pointer off the window, for a picture with nothing hovered."""
    x.run("xdotool", "mousemove", "0", "0", check=True)
    # The toolkit follows the pointer of a focused window beyond its edges too.
    wait_shown(x, shown, "the pointer off the window", lambda s: s["mouse"] is None or min(s["mouse"]) < 0)


def crop_rgb(path, rect):
    """The pixels of `rect` (x0, y0, x1, y1, whole pixels) in the picture at `path`:
    width, height and the RGB bytes, row by row."""
    x0, y0, x1, y1 = (int(v) for v in rect)
    width, height = x1 - x0, y1 - y0
    data = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x0}+{y0}", "+repage", "-depth", "8", "rgb:-"],
                          capture_output=True, check=True, timeout=60).stdout
    return width, height, data


def module_colours(path, rect, modules, module_pixels):
    """The QR code's modules as the screen shows them, row by row: "dark", "light", or
    "mixed" for a module whose pixels are not all one pure black or pure white."""
    width, height, data = crop_rgb(path, rect)
    grid = []
    for row in range(modules):
        line = []
        for column in range(modules):
            seen = set()
            for y in range(row * module_pixels, (row + 1) * module_pixels):
                start = (y * width + column * module_pixels) * 3
                block = data[start:start + module_pixels * 3]
                seen.update(block[i:i + 3] for i in range(0, len(block), 3))
            line.append({frozenset({b"\0\0\0"}): "dark", frozenset({b"\xff\xff\xff"}): "light"}.get(frozenset(seen),
                                                                                               "mixed"))
        grid.append(line)
    return grid


def item(frame, **fields):
    """The first item of `frame` whose fields have the given values, or None."""
    return next((i for i in frame["items"] if all(i[k] == v for k, v in fields.items())), None)


def open_receive(test, x):
    """The probe on the Receive screen: its process, what it shows, its window and the
    payment URI of the address it shows."""
    proc, shown, window = start_probe(x)
    click(x, window, shown, "📥 Receive")
    frame = wait_shown(x, shown, "the QR code", lambda s: item(s, kind="image", text="QR code") is not None)
    addresses = [i["text"] for i in frame["items"] if i["kind"] == "text" and ADDRESS.fullmatch(i["text"])]
    test.assertEqual(len(addresses), 1, frame["central"])
    return proc, shown, window, "zelk:" + addresses[0]


def check_qr_code(test, x, shown, window, uri, module_pixels, path):
    """A settled screenshot of `window` into `path`, in which zbarimg reads one symbol,
    `uri`, and whose QR code has the size the URI needs, every module whole pixels of
    pure black or white, with a light quiet zone."""
    settled_screenshot(x, window, shown, path)
    read = subprocess.run(["zbarimg", "--raw", "-q", path], capture_output=True, text=True, timeout=60)
    test.assertEqual((read.returncode, read.stdout), (0, uri + "\n"), "one symbol, the URI alone")

    rect = item(shown.now(), kind="image", text="QR code")["rect"]
    modules = qr_modules(uri) + 2 * QUIET_ZONE
    side = modules * module_pixels
    test.assertEqual((rect[2] - rect[0], rect[3] - rect[1]), (side, side), rect)
    test.assertTrue(all(v == int(v) for v in rect), rect)
    grid = module_colours(path, rect, modules, module_pixels)
    test.assertEqual(sum(line.count("mixed") for line in grid), 0, "modules not of one colour")
    border = grid[:QUIET_ZONE] + grid[-QUIET_ZONE:] + [line[:QUIET_ZONE] + line[-QUIET_ZONE:] for line in grid]
    test.assertTrue(all(m == "light" for line in border for m in line), "the quiet zone is light")


class ReceiveTest(unittest.TestCase):
    def test_a_screenshot_of_the_qr_code_reads_as_the_payment_uri_at_every_scale(self):
        for dpi, name, module_pixels in SCALES:
            with self.subTest(scale=name):
                with scaled_session(dpi) as x:
                    proc, shown, window, uri = open_receive(self, x)
                    pointer_off(x, shown)
                    check_qr_code(self, x, shown, window, uri, module_pixels,
                                  os.path.join(ARTIFACTS, f"pictures-receive-{name}.png"))
                    x.run("wmctrl", "-i", "-c", window, check=True)
                    self.assertEqual(proc.wait(timeout=30), 0)

    def test_copy_uri_puts_the_payment_uri_on_the_clipboard(self):
        with XSession() as x:
            proc, shown, window, uri = open_receive(self, x)
            # Someone else owns the clipboard first, so only the click can put the URI there.
            x.own_clipboard("marker")
            click(x, window, shown, "Copy URI")
            x.wait_for(lambda: x.run("xclip", "-selection", "clipboard", "-o").stdout != "marker", "the copy")
            self.assertEqual(x.run("xclip", "-selection", "clipboard", "-o", check=True).stdout, uri)
            wait_shown(x, shown, "the status", lambda s: "URI copied!" in s["status"])
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)


class ScriptedNode(LoopbackServer):
    """A node whose status replies are `script`, in order, each held until the test lets
    it go (release); the reply after the script waits for a stop and says mining has
    stopped. Keeps how many status requests came and when the stopped reply went out."""

    def __init__(self, script):
        self.script = script
        self.changed = threading.Condition()
        self.released = 0
        self.polls = 0
        self.stopped = False
        self.stopped_reply_sent = None
        super().__init__(ScriptedHandler)

    def close(self):
        with self.changed:  # no reply waits on a test that has ended
            self.released, self.stopped = len(self.script), True
            self.changed.notify_all()
        super().close()

    def release(self, count):
        with self.changed:
            self.released = count
            self.changed.notify_all()

    def wait(self, condition):
        with self.changed:
            return self.changed.wait_for(condition, LONG_WAIT)


class ScriptedHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        node = self.server
        if self.path == "/api/mining/stop":
            with node.changed:
                node.stopped = True
                node.changed.notify_all()
        self.reply({})

    def do_GET(self):
        node = self.server
        if self.path != "/api/mining/status":
            self.send_error(404)
            return
        with node.changed:
            index = node.polls
            node.polls += 1
            node.changed.notify_all()
        if index < len(node.script):
            if not node.wait(lambda: node.released > index):
                return  # the test has failed already; the wallet sees no reply
            self.reply(node.script[index])
            return
        if not node.wait(lambda: node.stopped):
            return
        self.reply({"is_mining": False, "hash_rate": 0, "blocks_found": node.script[-1]["blocks_found"]})
        with node.changed:
            node.stopped_reply_sent = time.monotonic()
            node.changed.notify_all()

    def log_message(self, *args):
        pass


# What the node reports at each poll: the lowest and the highest change in turns, and the
# rates need rounding to 2 decimals.
REPLIES = [{"is_mining": True, "hash_rate": rate, "blocks_found": blocks}
           for rate, blocks in [(30673556.43, 0), (29912000.1, 0), (31200400.555, 1), (30000000, 1), (12.5, 2),
                                (31200400.56, 3)]]


def rate_text(rate):
    return f"{rate:.2f} H/s"


def figures_after(replies):
    """The three figures and the line's name once `replies` have come."""
    rates = [r["hash_rate"] for r in replies]
    now, lowest, highest = rate_text(rates[-1]), rate_text(min(rates)), rate_text(max(rates))
    return (f"Now: {now}", f"Lowest: {lowest}", f"Highest: {highest}",
            f"Hash rate, last 2 minutes: now {now}, lowest {lowest}, highest {highest}")


NO_FIGURES = ("No figures yet", None, None, "Hash rate, last 2 minutes: no figures yet")


def figures_shown(frame):
    """The figures beside the line and the line's name in `frame`; None off the Mining screen."""
    now = item(frame, id="hash_rate_now")
    if now is None:
        return None
    texts = [(item(frame, id=name) or {}).get("text") for name in ("hash_rate_lowest", "hash_rate_highest")]
    plot = [i["text"] for i in frame["items"] if i["kind"] == "image"]
    return (now["text"], *texts, plot[0] if len(plot) == 1 else plot)


class MiningLineTest(unittest.TestCase):
    def test_the_line_follows_each_status_reply_and_stays_when_mining_stops(self):
        # Six polls at scale 1, then a stop; three at scale 2, for its picture and its size.
        for dpi, name, polls, stop in [(96, "1x", 6, True), (192, "2x", 3, False)]:
            with self.subTest(scale=name):
                self.mine(dpi, name, REPLIES[:polls], stop, points=dpi / 96)

    def mine(self, dpi, name, replies, stop, points):
        with ScriptedNode(replies) as node:
            with scaled_session(dpi) as x:
                proc, shown, window = start_probe(x)
                set_api_url(x, window, shown, node.api)
                click(x, window, shown, "⛏️ Mining")
                frame = wait_shown(x, shown, "the line", lambda s: figures_shown(s) is not None)
                self.assertEqual(figures_shown(frame), NO_FIGURES)
                plot = item(frame, kind="image")["rect"]
                # The line's frame is 240 × 64 logical points.
                self.assertEqual((plot[2] - plot[0], plot[3] - plot[1]), (240 * points, 64 * points), plot)
                empty = crop_rgb(settled_screenshot(x, window, shown, os.path.join(ARTIFACTS, f"mining-empty-{name}.png")),
                                 plot)

                click(x, window, shown, "▶️ Start Mining")
                wait_shown(x, shown, "mining", lambda s: "✅ Mining Active" in s["central"])
                started = shown.count()
                for count in range(1, len(replies) + 1):
                    node.release(count)
                    expected = figures_after(replies[:count])
                    frame = wait_shown(x, shown, f"the figures of reply {count}",
                                       lambda s: (figures_shown(s) or ("",))[0] == expected[0])
                    self.assertEqual(figures_shown(frame), expected, f"reply {count}")
                    self.assertIn(f"Hash Rate: {rate_text(replies[count - 1]['hash_rate'])}", frame["central"])
                    self.assertIn(f"Blocks Found: {replies[count - 1]['blocks_found']}", frame["central"])
                # Frame by frame, the figures went through each reply's once, in order, and nothing else.
                with shown.lock:
                    went = [figures_shown(f) for f in shown.lines[started:]]
                went = [f for i, f in enumerate(went) if i == 0 or f != went[i - 1]]
                self.assertEqual(went, [NO_FIGURES] + [figures_after(replies[:n]) for n in range(1, len(replies) + 1)])

                pointer_off(x, shown)
                path = settled_screenshot(x, window, shown, os.path.join(ARTIFACTS, f"pictures-mining-{name}.png"))
                line = crop_rgb(path, plot)
                self.assertNotEqual(line, empty, "the line is drawn")
                if stop:
                    self.stop_and_keep(x, node, proc, shown, window, plot, line, figures_after(replies))
                x.run("wmctrl", "-i", "-c", window, check=True)
                self.assertEqual(proc.wait(timeout=30), 0)

    def stop_and_keep(self, x, node, proc, shown, window, plot, line, figures):
        """Stops mining: once the node's stopped reply has reached the wallet, the line
        and its figures are as they were."""
        click(x, window, shown, "⏹️ Stop Mining")
        wait_shown(x, shown, "stopped", lambda s: "⭕ Mining Stopped" in s["central"])
        self.assertTrue(node.wait(lambda: node.stopped_reply_sent is not None), "the stopped reply went out")
        polls = node.polls
        # The worker polls again 2 s after a reply unless that reply ended its polling.
        time.sleep(3)
        self.assertEqual(node.polls, polls, "no poll after the stopped reply")
        # A frame begun after the reply was read: the pointer moved where nothing reacts to it.
        point = (round(plot[2]) + 200, round(plot[3]) + 100)
        XPointer(x, window).move(point)
        frame = wait_shown(x, shown, "a frame after the stop", lambda s: pointer_at(s, point))
        self.assertGreater(frame["t"], node.stopped_reply_sent)
        self.assertEqual(figures_shown(frame), figures)
        self.assertIn("Hash Rate: 0.00 H/s", frame["central"])
        self.assertEqual(item(frame, kind="image")["rect"], plot)
        path = settled_screenshot(x, window, shown, os.path.join(ARTIFACTS, "mining-stopped.png"))
        self.assertEqual(crop_rgb(path, plot), line, "the line as it was")


if __name__ == "__main__":
    main()
