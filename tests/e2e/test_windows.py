"""The Windows build under Wine, in a real X server with openbox: the window's title and
size, its minimum size, the clipboard, the keyboard, closing (also with requests in
flight), https through Schannel, the Receive screen's QR code read back from a
screenshot, and the newcomer's walk-through against the local node, which runs natively
on loopback."""
import os
import re
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import test_walkthrough  # noqa: E402
from test_keyboard import Keys, check_a_payment_from_the_keyboard  # noqa: E402
from test_pictures import check_qr_code, open_receive  # noqa: E402
from test_proxy_environment import Recording, node_answer  # noqa: E402
from test_rendering import settled_screenshot  # noqa: E402
from test_window import close_while_requests_are_pending  # noqa: E402
from wine import WINE, private_prefix  # noqa: E402
from xsession import LOOPBACK_SERVER, TEST_CA, XSession, certificate, click, main, start_probe  # noqa: E402

WALLET = os.environ["ZELK_WALLET"]
ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")
# Wine makes its desktop process and loads the GL driver at a program's first start.
WINDOW_TIMEOUT = 90


class WindowsTest(unittest.TestCase):
    def session(self, launcher=(WINE,)):
        """An X session whose programs start through `launcher`, Wine unless told, with a
        Wine prefix of this test's own."""
        env = self.enterContext(private_prefix())
        self.drive_c = os.path.join(env["WINEPREFIX"], "drive_c")
        return XSession(launcher=launcher, extra_env=env)

    def files(self):
        """Every file on the Wine prefix's C: drive, the user's profile included."""
        return {os.path.join(folder, name) for folder, _, names in os.walk(self.drive_c) for name in names}

    def test_window_size_and_close(self):
        with self.session() as x:
            before = self.files()
            proc = x.start(WALLET, cwd=self.drive_c)  # a file written where it runs would show too
            window = x.find_window("ZELK Wallet", timeout=WINDOW_TIMEOUT)
            x.wait_for(lambda: x.geometry(window) == (900, 700), "a 900 × 700 window")

            time.sleep(1.5)  # past the first frames, so the picture is the settled one
            x.screenshot(window, os.path.join(ARTIFACTS, "windows-screenshot.png"))

            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertEqual(proc.stderr.read(), "")
            self.assertEqual(self.files() - before, set(), "the wallet writes no file")

    def test_resizing_stops_at_the_minimum(self):
        # Wine keeps the Windows window at its minimum size, as Windows does. Wine 10 holds
        # the X window there too; Wine 8 gives the X server no size hint, and its X window
        # takes any size, cropping the program's. So the size that counts is the one the
        # program sees, which the probe reports.
        with self.session() as x:
            proc, shown, window = start_probe(x)
            self.assertEqual(shown.now()["window"], [900, 700])
            x.run("xdotool", "windowsize", window, "500", "400", check=True)
            x.wait_for(lambda: shown.now()["window"] != [900, 700], "the program to see the resize")
            self.assertEqual(shown.now()["window"], [800, 600])
            self.assertIn(x.geometry(window), [(800, 600), (500, 400)])
            x.run("xdotool", "windowsize", window, "1000", "650", check=True)
            x.wait_for(lambda: shown.now()["window"] != [800, 600], "the program to see the resize")
            self.assertEqual(shown.now()["window"], [1000, 650])
            self.assertEqual(x.geometry(window), (1000, 650))
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)

    def test_receive_copy_puts_the_address_on_the_clipboard(self):
        with self.session() as x:
            proc, shown, window = start_probe(x)
            click(x, window, shown, "📥 Receive")
            address = next(t for t in shown.now()["central"] if t.startswith("ZELK_"))
            # Someone else owns the clipboard first, so only the click can put the address there.
            x.own_clipboard("marker")
            click(x, window, shown, "📋 Copy")
            x.wait_for(lambda: x.run("xclip", "-selection", "clipboard", "-o").stdout != "marker", "the copy")
            self.assertRegex(address, r"\AZELK_[0-9a-f]{32}\Z")
            self.assertEqual(x.run("xclip", "-selection", "clipboard", "-o", check=True).stdout, address)

            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)

    def test_a_screenshot_of_the_qr_code_reads_as_the_payment_uri(self):
        # The build's own libqrencode and Wine's OpenGL: 4-pixel modules at content scale 1.
        with self.session() as x:
            proc, shown, window, uri = open_receive(self, x)
            check_qr_code(self, x, shown, window, uri, 4, os.path.join(ARTIFACTS, "windows-receive.png"))
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)

    def test_a_payment_checked_from_the_keyboard(self):
        with self.session() as x:
            proc, shown, window = start_probe(x)
            check_a_payment_from_the_keyboard(self, Keys(self, x, shown, window))
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)

    def test_close_while_requests_are_pending(self):
        close_while_requests_are_pending(self, self.session)

    def test_the_balance_over_https(self):
        # The build's libcurl and Schannel do the handshake and carry the request and the
        # reply. The certificate comes from a test CA, as a real node's would; Wine's
        # Schannel checks no chain when the client names no CA file, so trust is not tested.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="zelk-tls-"))
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(*certificate(folder, "server", *LOOPBACK_SERVER, issuer=certificate(folder, "ca", *TEST_CA)))
        with Recording(node_answer, tls=tls) as node, self.session() as x:
            self.assertTrue(node.api.startswith("https://127.0.0.1:"))
            proc, shown, window = start_probe(x, ["--balance-base", node.api])
            address = next(t for t in shown.now()["central"] if re.fullmatch(r"ZELK_[0-9a-f]{32}", t))
            click(x, window, shown, "🔄 Refresh Balance")
            x.wait_for(lambda: "Balance: 7.00000000 ZELK" in shown.now()["status"], "the balance over https",
                       timeout=60)
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertEqual([(method, target) for method, target, _ in node.requests],
                             [("GET", f"/api/address/{address}/balance")])

    def test_the_same_pixels_as_the_linux_build(self):
        # Same fonts, emoji, layout and colours: the first frames of both builds differ
        # only in the address, which is new in every run, so it is painted over in both.
        pictures = []
        for launcher, probe in [([], os.environ["ZELK_HOST_PROBE"]), ([WINE], os.environ["ZELK_PROBE"])]:
            with self.session(launcher) as x:
                proc, shown, window = start_probe(x, probe=probe)
                path = os.path.join(ARTIFACTS, f"same-pixels-{len(pictures)}.png")
                settled_screenshot(x, window, shown, path)
                x0, y0, x1, y1 = next(i["rect"] for i in shown.now()["items"] if i["text"].startswith("ZELK_"))
                subprocess.run(["convert", path, "-fill", "black", "-draw", f"rectangle {x0},{y0} {x1},{y1}", path],
                               check=True, timeout=60)
                pictures.append(path)
                x.run("wmctrl", "-i", "-c", window, check=True)
                self.assertEqual(proc.wait(timeout=30), 0)
        result = subprocess.run(["compare", "-metric", "AE", *pictures, "null:"], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.stderr.strip(), "0", "pixels that differ between the builds")

    def test_first_run_against_the_local_node(self):
        api, node = test_walkthrough.WalkthroughTest.start_node(self)
        with self.session() as x:
            test_walkthrough.WalkthroughTest.walk(self, x, api)
        node.terminate()
        self.assertEqual(node.wait(timeout=10), 0)


if __name__ == "__main__":
    main()
