"""The wallet writes no file: a round of real clicks on every screen, with requests over
TLS to a node whose self-signed certificate it refuses, leaves its home, working and
temporary directories as they were, and writes no TLS key log or QUIC trace although
the environment asks for both. Only the GL driver's shader cache is allowed in HOME."""
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import SelfSignedTlsNode, XSession, click, main, set_api_url, start_probe, wait_shown  # noqa: E402

DEFAULT_API_URL = "http://127.0.0.1:18735/api"
# What the GL driver writes whatever program runs: Mesa's shader cache. Mesa 22 (Debian 12)
# keeps an index and a file a compiled shader, named by its hash; Mesa 25 (Debian 13) a
# database of fifty parts, each a data and an index file, with an index and a marker.
# Mesa takes the folder from XDG_CACHE_HOME, else from the account's home in the password
# database, not from HOME: the test points XDG_CACHE_HOME where a user's cache is, in
# HOME, so that every write lands in view.
SHADER_CACHE = re.compile(r"\.cache(/mesa_shader_cache(/index|/[0-9a-f]{2}(/[0-9a-f]{38})?)?"
                          r"|/mesa_shader_cache_db(/index|/marker|/part[0-9]+(/mesa_cache\.(db|idx))?)?)?")
# Where else the driver and the desktop's libraries would be told to write.
ELSEWHERE = ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "MESA_SHADER_CACHE_DIR",
             "MESA_GLSL_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE")


def contents(top):
    return sorted(os.path.relpath(os.path.join(folder, name), top)
                  for folder, dirs, files in os.walk(top) for name in dirs + files)


class WritesNoFileTest(unittest.TestCase):
    def test_a_round_of_every_screen_writes_no_file(self):
        with tempfile.TemporaryDirectory() as top:
            dirs = {name: os.path.join(top, name) for name in ("home", "work", "tmp", "keys", "qlog")}
            for path in dirs.values():
                os.mkdir(path)
            node = SelfSignedTlsNode()
            self.addCleanup(node.close)
            env = dict({name: None for name in ELSEWHERE}, HOME=dirs["home"], TMPDIR=dirs["tmp"],
                       XDG_CACHE_HOME=os.path.join(dirs["home"], ".cache"),
                       SSLKEYLOGFILE=os.path.join(dirs["keys"], "tls-keys.log"), QLOGDIR=dirs["qlog"])
            with XSession() as x:
                wallet, shown, window = start_probe(x, ["--balance-base", node.api], env=env, cwd=dirs["work"])
                self.round_of_clicks(x, window, shown, node)
                x.run("wmctrl", "-i", "-c", window, check=True)
                self.assertEqual(wallet.wait(timeout=30), 0)
                self.assertEqual(wallet.stderr.read(), "")

            self.assertIn("TLSV1_ALERT_UNKNOWN_CA", node.endings, "a real handshake, refused for the certificate")
            self.assertNotIn("completed", node.endings)
            home = contents(dirs["home"])
            self.assertEqual([path for path in home if not SHADER_CACHE.fullmatch(path)], [])
            for name in ("work", "tmp", "keys", "qlog"):
                self.assertEqual(contents(dirs[name]), [], name)

    def round_of_clicks(self, x, window, shown, node):
        def press(label):
            click(x, window, shown, label)

        def typed(field, text):
            press(field)
            x.run("xdotool", "type", "--delay", "20", text, check=True)
            wait_shown(x, shown, f"{text!r} typed", lambda s: text in s["central"])

        def copied(button):
            press(button)
            self.assertEqual(x.run("xclip", "-selection", "clipboard", "-o", check=True).stdout, address)

        address = next(t for t in shown.now()["central"] if re.fullmatch(r"ZELK_[0-9a-f]{32}", t))
        press("🔄 Refresh Balance")
        x.wait_for(lambda: node.endings, "the balance request's handshake")
        copied("📋")

        press("📤 Send")
        typed("send_recipient", "ZELK_friend")
        typed("send_amount", "1.5")
        press("Normal")
        wait_shown(x, shown, "the normal fee", lambda s: "0.001" in s["central"])
        press("Min")
        wait_shown(x, shown, "the minimum fee", lambda s: "0.0001" in s["central"])
        press("💸 Send")
        wait_shown(x, shown, "the send's outcome", lambda s: "❌ Insufficient balance" in s["status"])

        press("📥 Receive")
        copied("📋 Copy")
        press("📜 History")
        press("⛏️ Mining")
        press("Normal")
        wait_shown(x, shown, "normal difficulty", lambda s: "486604799" in s["central"])
        press("Easy")
        wait_shown(x, shown, "easy difficulty", lambda s: "520093695" in s["central"])

        set_api_url(x, window, shown, node.api)
        press("⛏️ Mining")
        handshakes = len(node.endings)
        press("▶️ Start Mining")
        x.wait_for(lambda: len(node.endings) > handshakes, "the mining start's handshake")
        press("⚙️ Settings")
        press("Reset")
        wait_shown(x, shown, "the built-in API URL", lambda s: DEFAULT_API_URL in s["central"])


if __name__ == "__main__":
    main()
