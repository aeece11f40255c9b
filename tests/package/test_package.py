"""The Debian package that ships, built by scripts/package.sh in its build root
(ZELK_DEB), or else with CPack from this build: lintian finds no error, and
unpacked into a throw-away root every library of its programs resolves, its desktop
entry, software-centre listing, icons and manual pages are valid, and the unpacked
wallet starts from its menu entry's command to its window, through the launcher, which
starts the package's node when none answers."""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import re
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "packaging"))
from reader_session import SessionBus  # noqa: E402
from menu_start import MENU_COMMANDS, become_subreaper, check_menu_start, entry_commands, entry_sections  # noqa: E402
from xsession import XSession, layout, main, own_network, spawn  # noqa: E402
import check_release  # noqa: E402

BUILD = os.environ["ZELK_BUILD"]
SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
# The screen reader's module, in the wallet's own library folder.
READER_MODULE = ("lib", "zelk-wallet", "reader", check_release.READER_MODULE)


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=240, **kwargs)


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zelk-package-")
        cls.deb = os.environ.get("ZELK_DEB") and os.path.abspath(os.environ["ZELK_DEB"])
        if not cls.deb:
            made = run("cpack", "-G", "DEB", "-B", cls.work, cwd=BUILD)
            if made.returncode != 0:
                raise RuntimeError("cpack failed:\n" + made.stdout + made.stderr)
            (cls.deb,) = glob.glob(os.path.join(cls.work, "*.deb"))
        # A network of its own, where the wallet's node port is free, and whatever the
        # launcher starts stays this process's descendant.
        own_network()
        become_subreaper()
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=240)
        control = run("dpkg-deb", "-f", cls.deb, "Package", "Version", "Architecture", "Depends").stdout
        cls.control = dict(line.split(": ", 1) for line in control.splitlines())
        # The listing names the application's id, which names the entry and the icon.
        (listing,) = os.listdir(os.path.join(cls.root, "usr", "share", "metainfo"))
        cls.app_id = listing.removesuffix(".metainfo.xml")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def path(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def test_name_version_and_dependencies_come_from_the_build(self):
        version = self.control["Version"]
        self.assertEqual(os.path.basename(self.deb), f"zelk-wallet_{version}_amd64.deb")
        # The version names the release it was built for, so both releases' packages
        # of one version can sit in one folder.
        upstream, release = version.split("+")
        with open("/etc/os-release") as f:
            os_release = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        if os_release.get("ID") == "debian" and "VERSION_ID" in os_release:
            self.assertEqual(release, "deb" + os_release["VERSION_ID"].strip('"'))
        self.assertEqual(run(self.path("bin", "zelk-devnode"), "--version").stdout, f"zelk-devnode {upstream}\n")
        # Computed from the binaries' own libraries, with the versions they need.
        for library in ("libglfw3", "libcurl4", "libcpp-httplib", "libnettle8", "libfreetype6", "libqrencode4"):
            self.assertIn(library, self.control["Depends"])
        simulated = run("apt-get", "install", "--simulate", "--no-install-recommends", self.deb)
        self.assertEqual(simulated.returncode, 0, simulated.stdout + simulated.stderr)
        self.assertIn("Inst zelk-wallet", simulated.stdout)

    def test_lintian_finds_no_error(self):
        checked = run("lintian", "--fail-on", "error", self.deb)
        print(checked.stdout, end="", file=sys.stderr)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn("E: ", checked.stdout)

    def test_what_ships_names_no_build_folder_and_needs_only_allowed_libraries(self):
        for program in (("bin", "zelk-wallet"), ("bin", "zelk-devnode"), ("bin", "zelk-launch"), READER_MODULE):
            self.assertEqual(check_release.linux_program_faults(self.path(*program)), [])
        files = [os.path.join(d, f) for d, _, names in os.walk(self.root) for f in names]
        self.assertIn(self.path("bin", "zelk-wallet"), files)
        self.assertEqual(check_release.path_faults(files, [os.path.abspath(SOURCE), BUILD]), [])

    def test_every_library_of_the_programs_resolves(self):
        for program in (("bin", "zelk-wallet"), ("bin", "zelk-devnode"), ("bin", "zelk-launch"), READER_MODULE):
            linked = run("ldd", self.path(*program))
            self.assertEqual(linked.returncode, 0, linked.stderr)
            self.assertNotIn("not found", linked.stdout, program)

    def entry_path(self):
        return self.path("share", "applications", f"{self.app_id}.desktop")

    def entry_fields(self):
        return entry_sections(self.entry_path())["Desktop Entry"]

    def test_software_centre_listing(self):
        listing = self.path("share", "metainfo", f"{self.app_id}.metainfo.xml")
        # Offline, as a software centre's catalogue builder would: the file alone, then
        # the file with the desktop entry and icons it names in the unpacked tree.
        for check in (["validate", "--no-net", listing], ["validate-tree", "--no-net", self.root]):
            validated = run("appstreamcli", *check)
            self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
            self.assertNotRegex(validated.stdout, r"(?m)^\s*[EW]: ", validated.stdout)

        self.assertRegex(self.app_id, r"^[a-z]+\.[a-z]+\.[a-z_]+$", "a reverse-DNS id")
        component = ElementTree.parse(listing).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), self.app_id)
        self.assertEqual(component.findtext("launchable"), f"{self.app_id}.desktop")
        self.assertEqual(component.findtext("icon"), self.app_id)
        self.assertEqual(self.entry_fields()["Icon"], self.app_id)
        self.assertEqual(component.findtext("name"), self.entry_fields()["Name"])
        self.assertEqual([r.get("version") for r in component.iter("release")], [self.control["Version"].split("+")[0]])
        self.assertEqual(component.find("content_rating").get("type"), "oars-1.1")
        self.assertIn("MIT", component.findtext("project_license"))
        # The screenshots are those of the README's screens, in its order.
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        screens = re.findall(r"\]\(docs/screens/(\w+)\.png\)", readme.split("## Screens", 1)[1].split("\n## ", 1)[0])
        images = [s.findtext("image") for s in component.iter("screenshot")]
        self.assertEqual([re.sub(r"^.*/screens/(\w+)\.png$", r"\1", url) for url in images], screens)
        self.assertTrue(all(url.startswith("https://") for url in images), images)

    def test_desktop_entry_icons_manual_pages_and_licences(self):
        entry = self.path("share", "applications", f"{self.app_id}.desktop")
        validated = run("desktop-file-validate", entry)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))

        for size in ICON_SIZES:
            with open(self.path("share", "icons", "hicolor", f"{size}x{size}", "apps", f"{self.app_id}.png"), "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))
        svg = ElementTree.parse(self.path("share", "icons", "hicolor", "scalable", "apps", f"{self.app_id}.svg"))
        self.assertEqual(svg.getroot().tag, "{http://www.w3.org/2000/svg}svg")

        for page in ("zelk-wallet", "zelk-devnode", "zelk-launch"):
            shown = run("man", "--warnings", "-E", "UTF-8", "-l", self.path("share", "man", "man1", f"{page}.1.gz"),
                        env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
            self.assertEqual(shown.stderr, "", page)
            self.assertIn(page, shown.stdout)

        docs = self.path("share", "doc", "zelk-wallet")
        self.assertIn("MIT", open(os.path.join(docs, "copyright")).read())
        self.assertEqual(sorted(os.listdir(os.path.join(docs, "licenses"))),
                         ["Dear-ImGui.txt", "DejaVu-fonts.txt", "Noto-Color-Emoji.txt"])

    def test_the_unpacked_wallet_starts_from_its_menu_entry(self):
        fields = self.entry_fields()
        with XSession() as x:
            x.env["PATH"] = self.path("bin") + os.pathsep + x.env["PATH"]
            command = entry_commands(self.entry_path())[None]
            program = shutil.which(command[0], path=x.env["PATH"])
            self.assertEqual(program, self.path("bin", "zelk-launch"))
            proc = x.start(program, command[1:], env={"XDG_STATE_HOME": os.path.join(self.work, "state")})
            window = x.find_window(fields["Name"])
            wm_class = x.run("xprop", "-id", window, "WM_CLASS").stdout
            self.assertIn(f'"{fields["StartupWMClass"]}"', wm_class)
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertEqual(proc.stderr.read(), "")

    def test_the_menu_entry_starts_the_local_node_when_none_answers(self):
        state = os.path.join(self.work, "node-state")

        def start(x, command):
            env = {"PATH": self.path("bin") + os.pathsep + x.env["PATH"], "XDG_STATE_HOME": state}
            return x.start(shutil.which(command[0], path=env["PATH"]), command[1:], env=env)

        def own_node(x, log):
            with open(log, "w") as f:
                return spawn([self.path("bin", "zelk-devnode")], stdout=subprocess.DEVNULL, stderr=f)
        log = os.path.join(state, "zelk-wallet", "devnode.log")
        self.assertEqual(entry_commands(self.entry_path()), MENU_COMMANDS)
        check_menu_start(self, start, lambda x: log, layout(), own_node)

    def test_the_unpacked_wallet_loads_its_reader_module_when_a_reader_is_on(self):
        with XSession() as x:
            bus = SessionBus(x.env)
            self.addCleanup(bus.close)
            bus.announce_reader()
            proc = x.start(self.path("bin", "zelk-wallet"), [], env=bus.session)
            x.find_window("ZELK Wallet")

            def maps():
                with open(f"/proc/{proc.pid}/maps") as f:
                    return f.read()
            # The module first, then the bridge it loads.
            x.wait_for(lambda: self.path(*READER_MODULE) in maps() and "libatk-bridge" in maps(),
                       "the module loaded from the package, and the bridge by it", 30)
            proc.terminate()
            proc.wait(timeout=30)
            self.assertEqual(proc.stderr.read(), "")


if __name__ == "__main__":
    main()
