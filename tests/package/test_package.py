"""The Debian package, built with CPack from this build: lintian finds no error, and
unpacked into a throw-away root every library of its programs resolves, its desktop
entry, icons and manual pages are valid, and the unpacked wallet starts from its menu
entry's command to its window."""
import glob
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from xsession import XSession, main  # noqa: E402

BUILD = os.environ["ZELK_BUILD"]
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=240, **kwargs)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zelk-package-")
        made = run("cpack", "-G", "DEB", "-B", cls.work, cwd=BUILD)
        if made.returncode != 0:
            raise RuntimeError("cpack failed:\n" + made.stdout + made.stderr)
        (cls.deb,) = glob.glob(os.path.join(cls.work, "*.deb"))
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        control = run("dpkg-deb", "-f", cls.deb, "Package", "Version", "Architecture", "Depends").stdout
        cls.control = dict(line.split(": ", 1) for line in control.splitlines())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def path(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def test_name_version_and_dependencies_come_from_the_build(self):
        version = self.control["Version"]
        self.assertEqual(os.path.basename(self.deb), f"zelk-wallet_{version}_amd64.deb")
        self.assertEqual(run(self.path("bin", "zelk-devnode"), "--version").stdout, f"zelk-devnode {version}\n")
        # Computed from the binaries' own libraries, with the versions they need.
        for library in ("libglfw3", "libcurl4", "libcpp-httplib", "libssl3", "libfreetype6"):
            self.assertIn(library, self.control["Depends"])
        simulated = run("apt-get", "install", "--simulate", "--no-install-recommends", self.deb)
        self.assertEqual(simulated.returncode, 0, simulated.stdout + simulated.stderr)
        self.assertIn("Inst zelk-wallet", simulated.stdout)

    def test_lintian_finds_no_error(self):
        checked = run("lintian", "--fail-on", "error", self.deb)
        print(checked.stdout, end="", file=sys.stderr)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn("E: ", checked.stdout)

    def test_every_library_of_the_programs_resolves(self):
        for program in ("zelk-wallet", "zelk-devnode"):
            linked = run("ldd", self.path("bin", program))
            self.assertEqual(linked.returncode, 0, linked.stderr)
            self.assertNotIn("not found", linked.stdout, program)

    def test_desktop_entry_icons_manual_pages_and_licences(self):
        entry = self.path("share", "applications", "zelk-wallet.desktop")
        validated = run("desktop-file-validate", entry)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))

        for size in ICON_SIZES:
            with open(self.path("share", "icons", "hicolor", f"{size}x{size}", "apps", "zelk-wallet.png"), "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))
        svg = ElementTree.parse(self.path("share", "icons", "hicolor", "scalable", "apps", "zelk-wallet.svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")

        for page in ("zelk-wallet", "zelk-devnode"):
            shown = run("man", "--warnings", "-E", "UTF-8", "-l", self.path("share", "man", "man1", f"{page}.1.gz"),
                        env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
            self.assertEqual(shown.stderr, "", page)
            self.assertIn(page, shown.stdout)

        docs = self.path("share", "doc", "zelk-wallet")
        self.assertIn("MIT", open(os.path.join(docs, "copyright")).read())
        self.assertEqual(sorted(os.listdir(os.path.join(docs, "licenses"))),
                         ["Dear-ImGui.txt", "DejaVu-fonts.txt", "Noto-Color-Emoji.txt"])

    def test_the_unpacked_wallet_starts_from_its_menu_entry(self):
        with open(self.path("share", "applications", "zelk-wallet.desktop")) as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        command = shlex.split(fields["Exec"])
        with XSession() as x:
            x.env["PATH"] = self.path("bin") + os.pathsep + x.env["PATH"]
            program = shutil.which(command[0], path=x.env["PATH"])
            self.assertEqual(program, self.path("bin", "zelk-wallet"))
            proc = x.start(program, command[1:])
            window = x.find_window(fields["Name"])
            wm_class = x.run("xprop", "-id", window, "WM_CLASS").stdout
            self.assertIn(f'"{fields["StartupWMClass"]}"', wm_class)
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=10), 0)
            self.assertEqual(proc.stderr.read(), "")


if __name__ == "__main__":
    main()
