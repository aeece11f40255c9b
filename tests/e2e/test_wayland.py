"""The real program in a Wayland session: weston as the compositor, with XWayland, which
is how the wallet opens its window there. Input goes through the compositor as a user's
does: the pointer is weston's, moved in the Xvfb that weston is nested in. Title, size,
minimum size, content scale, a copy that reaches the Wayland clipboard, and the
compositor's own close button."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import XSession, click, main, spawn, start_probe  # noqa: E402

WALLET = os.environ["ZELK_WALLET"]
NEEDED = ("weston", "Xwayland", "wl-paste", "wl-copy")


def point_in_root(x, window, point):
    """A point of the window's content, in XWayland's root coordinates."""
    info = x.run("xwininfo", "-id", window, check=True).stdout
    left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return left + point[0], top + point[1]


def host_offset(x, window):
    """How the compositor's output (the Xvfb's coordinates) maps onto XWayland's root,
    where weston may have placed the window elsewhere than XWayland thinks. The pointer
    is moved twice near the output's centre, which the window always covers; the offset
    counts once XWayland has seen both moves, by exactly the step between them. Each try
    comes from the output's corner, off the window: weston sometimes passes no motion to
    a window that appeared under its pointer until the pointer has entered it anew."""
    centre_of_output = (x.width // 2, x.height // 2)
    step = (31, 23)
    found = []

    def location():
        out = x.run("xdotool", "getmouselocation", "--shell").stdout
        seen = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(seen["X"]), int(seen["Y"]), seen.get("WINDOW")

    def move(host_point):
        subprocess.run(["xdotool", "mousemove", str(host_point[0]), str(host_point[1])],
                       env=x.host_env, check=True, timeout=30)

    def pointer_after(host_point):
        # weston passes a motion on when it gets to it, later on a busy machine: wait
        # until XWayland sees the pointer move, a few seconds at most.
        before = location()
        move(host_point)
        deadline = time.monotonic() + 5
        seen = location()
        while seen[:2] == before[:2] and time.monotonic() < deadline:
            time.sleep(0.02)
            seen = location()
        return seen

    def both_moves_seen():
        move((2, 2))
        first = pointer_after((centre_of_output[0] - step[0], centre_of_output[1] - step[1]))
        second = pointer_after(centre_of_output)
        if second[2] != window or (second[0] - first[0], second[1] - first[1]) != step:
            return False
        found[:] = [(centre_of_output[0] - second[0], centre_of_output[1] - second[1])]
        return True

    x.wait_for(both_moves_seen, "the compositor's pointer over the window in XWayland", timeout=30)
    return found[0]


class CompositorPointer:
    """weston's pointer, moved in the Xvfb that weston is nested in, `offset` away from
    XWayland's root; points are in `window`'s content, as the probe gives them."""

    def __init__(self, x, window, offset):
        self.x, self.window, self.offset = x, window, offset

    def move(self, point):
        root_point = point_in_root(self.x, self.window, point)
        subprocess.run(["xdotool", "mousemove", str(root_point[0] + self.offset[0]),
                        str(root_point[1] + self.offset[1])], env=self.x.host_env, check=True, timeout=30)

    def click(self, times=1, delay_ms=20):
        subprocess.run(["xdotool", "click", "--repeat", str(times), "--delay", str(delay_ms), "1"],
                       env=self.x.host_env, check=True, timeout=30)


def close_with_title_bar_button(pointer, size):
    # weston's frame draws its close button at the title bar's right end, just above
    # the content's top-right corner. The compositor takes the motion before the click.
    pointer.move((size[0] - 13, -13))
    pointer.click()


def minimum_size(x, window):
    hints = x.run("xprop", "-id", window, "WM_NORMAL_HINTS", check=True).stdout
    found = re.search(r"program specified minimum size: (\d+) by (\d+)", hints)
    return (int(found.group(1)), int(found.group(2))) if found else None


@unittest.skipUnless(all(shutil.which(p) for p in NEEDED), "needs " + ", ".join(NEEDED))
class WaylandTest(unittest.TestCase):
    def test_title_size_minimum_clipboard_and_close(self):
        # An output a little larger than the window: wherever weston places it, the
        # window covers the output's centre.
        with XSession(width=1280, height=1000, wayland=True) as x:
            proc, shown, window = start_probe(x)
            self.assertEqual(x.run("xprop", "-id", window, "_NET_WM_NAME").stdout.strip(),
                             '_NET_WM_NAME(UTF8_STRING) = "ZELK Wallet"')
            self.assertEqual(x.geometry(window), (900, 700))
            self.assertEqual(minimum_size(x, window), (800, 600))

            pointer = CompositorPointer(x, window, host_offset(x, window))
            # Someone else holds the Wayland clipboard first, so only the click can put the
            # address there.
            marker = spawn(["wl-copy", "--foreground", "marker"], env=x.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            x.procs.append(marker)
            x.wait_for(lambda: x.run("wl-paste", "--no-newline").stdout == "marker", "the marker on the clipboard")
            click(x, window, shown, "📥 Receive", pointer=pointer)
            click(x, window, shown, "📋 Copy", pointer=pointer)
            pasted = []

            # While the clipboard passes from the marker to the wallet through XWayland, a
            # paste can find it empty: only a text other than the marker is the copy.
            def copied():
                pasted[:] = [x.run("wl-paste", "--no-newline").stdout]
                return pasted[0] not in ("marker", "")

            x.wait_for(copied, "the copy on the Wayland clipboard")
            self.assertRegex(pasted[0], r"\AZELK_[0-9a-f]{32}\Z")

            close_with_title_bar_button(pointer, (900, 700))
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertEqual(proc.stderr.read(), "")

    def test_content_scale_is_honoured(self):
        with XSession(width=2000, height=1600, wayland=True) as x:
            x.run("xrdb", "-merge", input="Xft.dpi: 144\n", check=True)  # content scale 1.5
            proc = x.start(WALLET)
            window = x.find_window("ZELK Wallet")
            self.assertEqual(x.geometry(window), (1350, 1050))
            self.assertEqual(minimum_size(x, window), (1200, 900))
            close_with_title_bar_button(CompositorPointer(x, window, host_offset(x, window)), (1350, 1050))
            self.assertEqual(proc.wait(timeout=30), 0)


if __name__ == "__main__":
    main()
