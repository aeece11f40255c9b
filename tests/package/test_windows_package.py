"""The Windows zip and installer, built from this build and tried under Wine: the zip
holds exactly the wallet, the local node, the README and the licences; the installer, run silently in
a Wine prefix of the test's own, puts them into Program Files with a Start-menu entry
and an Add/Remove Programs entry; the installed wallet opens its window on a private X
display and closes with exit status 0; the silent uninstaller leaves nothing behind.
Run by hand, the installer's and the uninstaller's pages show what they should, and the
finish page's ticked box starts the wallet, whose console is named apart from its
window. The wallet's manifest, both programs' imports and times, and the absence of this
machine's paths from every shipped file, are read from the files themselves."""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

try:
    import pefile
except ImportError:  # named with the missing tools
    pefile = None

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "packaging"))
from xsession import XSession, main  # noqa: E402
from windows_zip import built, version  # noqa: E402
import check_release  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ["ZELK_BUILD"]
WINE = os.path.join(ROOT, "scripts", "wine.sh")
NEEDED = ("wine", "wineserver", "Xvfb", "openbox", "xdotool", "wmctrl", "timeout", "7z",
          "x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-objdump")
NAME = "ZELK Wallet"
SETUP_TITLE = "ZELK Wallet Setup"
UNINSTALL_TITLE = "ZELK Wallet Uninstall"
CONSOLE_TITLE = "ZELK Wallet (console)"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # Windows 11 has the same
RT_MANIFEST = 24
INSTALL_DIR = "C:\\Program Files\\ZELK Wallet"
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZELK Wallet"
LICENSES = ["Dear-ImGui.txt", "DejaVu-fonts.txt", "FreeType.txt", "GLFW.txt", "Noto-Color-Emoji.txt", "cpp-httplib.txt",
            "curl.txt", "libpng.txt", "libqrencode.txt", "nlohmann-json.txt", "winpthreads.txt", "zlib.txt"]
PROGRAMS = ["zelk-wallet.exe", "zelk-launch.exe", "zelk-devnode.exe"]
# The QR code's encoder, under the LGPL: a DLL beside the wallet, which a user may replace.
QRENCODE = "libqrencode.dll"
FILES = ["LICENSE.txt", "README.txt", QRENCODE] + PROGRAMS + ["licenses/" + name for name in LICENSES]


def run(*args, timeout=120, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, **kwargs)


def pe_machine(data):
    """The machine a Windows program is built for, from its PE header."""
    (offset,) = struct.unpack_from("<I", data, 0x3C)
    assert data[offset:offset + 4] == b"PE\0\0"
    return struct.unpack_from("<H", data, offset + 4)[0]


def version_strings(pe):
    """The string table of a program's version resource."""
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        for table in getattr(info, "StringTable", []):
            strings.update((key.decode(), value.decode()) for key, value in table.entries.items())
    return strings


def resource(pe, kind, ident):
    """The bytes of a program's resource of that type and id, in its one language."""
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == kind:
            for item in entry.directory.entries:
                if item.id == ident:
                    data = item.directory.entries[0].data.struct
                    return pe.get_data(data.OffsetToData, data.Size)
    return None


def registry_key(path, key):
    """The values of `key` in a Wine registry file, decoded, or None without the key."""
    header = "[" + key.replace("\\", "\\\\") + "]"
    values = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                if values is not None:
                    break
                if line == header or line.startswith(header + " "):  # then the time it was written
                    values = {}
            elif values is not None and line.startswith('"'):
                name, value = line.split("=", 1)
                if value.startswith('"'):
                    value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
                values[name[1:-1]] = value
    return values


def shell_link(data):
    """What a Windows shortcut (.lnk) starts and shows: its target, working folder,
    icon file and icon index, and its arguments."""
    assert data[:4] == b"L\0\0\0", "not a shell link"
    flags, = struct.unpack_from("<I", data, 20)
    icon_index, = struct.unpack_from("<i", data, 56)
    pos = 76
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo: the target's local path, in the ANSI code page
        size, _, _, _, base = struct.unpack_from("<IIIII", data, pos)
        target = data[pos + base:data.index(b"\0", pos + base)].decode("latin-1")
        pos += size
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative_path"), (0x10, "working_dir"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count, = struct.unpack_from("<H", data, pos)
            # Wine counts the terminating null in, Windows does not.
            strings[name] = data[pos + 2:pos + 2 + 2 * count].decode("utf-16-le").rstrip("\0")
            pos += 2 + 2 * count
    return target, strings.get("working_dir"), strings.get("icon"), icon_index, strings.get("arguments", "")


class WindowsPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in NEEDED if not shutil.which(tool)] + ([] if pefile else ["python3-pefile"])
        if missing:
            raise unittest.SkipTest("missing " + ", ".join(missing) + " (scripts/bootstrap.sh windows)")
        cls.version = version()
        stem = f"zelk-wallet-{cls.version}-windows-x64"
        cls.stem = stem
        cls.zip, cls.setup, cls.shipped, cls.window_texts = built(
            stem + ".zip", stem + "-setup.exe", os.path.join("packaging", stem, "zelk-wallet.exe"), "window_texts.exe")
        cls.work = tempfile.mkdtemp(prefix="zelk-windows-package-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.prefix, cls.env = cls.make_prefix("wine")
        # What the installer holds, as 7-Zip unpacks it: the files, NSIS' plug-ins and the uninstaller.
        cls.unpacked = os.path.join(cls.work, "setup")
        unpacked = run("7z", "x", "-y", "-o" + cls.unpacked, cls.setup)
        if unpacked.returncode != 0:
            raise RuntimeError("7z could not unpack the installer:\n" + unpacked.stdout + unpacked.stderr)

    @classmethod
    def make_prefix(cls, name):
        """A Wine prefix of the test's own, the project's copied when it has one, else made
        here; and the environment that runs programs in it."""
        prefix = os.path.join(cls.work, name)
        project_prefix = os.path.join(ROOT, ".cache", "wine")
        if os.path.isdir(project_prefix):
            subprocess.run(["cp", "-a", project_prefix, prefix], check=True, timeout=120)
        # No display for the silent installer; only what gets a session of its own has one.
        env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # winemenubuilder would copy the Start-menu entry into the user's own desktop menus.
        env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        # Run before the folder goes, even when a test failed midway: ends the prefix's processes.
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=env, capture_output=True, timeout=60)
        return prefix, env

    def unix_path(self, windows_path, prefix=None):
        """Where a path on the prefix's drive C: is on this machine."""
        self.assertTrue(windows_path.startswith("C:\\"), windows_path)
        return os.path.join(prefix or self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def wine(self, *args, timeout=180):
        done = run(WINE, *args, env=self.env, timeout=timeout)
        self.assertEqual(done.returncode, 0, f"{args}: {done.stdout}{done.stderr}")

    def settle(self):
        """Waits until every process in the prefix has ended and Wine has written its
        registry files: an NSIS uninstaller returns at once and works on from a copy."""
        run("wineserver", "-w", env=self.env, timeout=180)

    def test_the_zip_holds_the_programs_readme_and_licences(self):
        with zipfile.ZipFile(self.zip) as z:
            self.assertEqual(sorted(z.namelist()), sorted(f"{self.stem}/{name}" for name in FILES))
            for name in PROGRAMS:
                self.assertEqual(pe_machine(z.read(f"{self.stem}/{name}")), 0x8664, name)
            readme = z.read(f"{self.stem}/README.txt").decode()
            licence = z.read(f"{self.stem}/LICENSE.txt")
            for name in LICENSES:
                self.assertGreater(len(z.read(f"{self.stem}/licenses/{name}")), 500, name)
            lgpl = z.read(f"{self.stem}/licenses/libqrencode.txt").decode()
            self.assertEqual(pe_machine(z.read(f"{self.stem}/{QRENCODE}")), 0x8664, QRENCODE)
        self.assertIn("GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1, February 1999", lgpl)
        self.assertIn(QRENCODE, lgpl)
        with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
            self.assertEqual(licence, f.read())
        for text in (f"ZELK Wallet {self.version}", "zelk-wallet.exe", "Error: ", "Settings", "API URL", "zelk-devnode.exe",
                     "cpp-httplib.txt", "zelk-launch.exe", "ZELK Wallet without the local node", "--no-local-node",
                     QRENCODE, "libqrencode.txt"):
            self.assertIn(text, readme)

    def test_the_program_is_stripped_and_carries_its_icon_and_version(self):
        exe = self.shipped
        for name in PROGRAMS:
            program = os.path.join(os.path.dirname(exe), name)
            sections = run("x86_64-w64-mingw32-objdump", "-h", program)
            self.assertEqual(sections.returncode, 0, sections.stderr)
            self.assertNotIn(".debug_", sections.stdout, name)
            header = pefile.PE(program, fast_load=True).FILE_HEADER
            self.assertEqual((header.PointerToSymbolTable, header.NumberOfSymbols), (0, 0), f"{name}: a symbol table is left")
        sections = run("x86_64-w64-mingw32-objdump", "-h", exe)
        self.assertIn(".rsrc", sections.stdout)
        resources = run("x86_64-w64-mingw32-windres", "-i", exe, "-O", "rc")
        self.assertEqual(resources.returncode, 0, resources.stderr)
        numbers = self.version.replace(".", ", ")
        self.assertIn(f"FILEVERSION {numbers}, 0", resources.stdout)
        self.assertIn(f'VALUE "ProductVersion", "{self.version}"', resources.stdout)
        self.assertIn('VALUE "ProductName", "ZELK Wallet"', resources.stdout)
        # The icon group GLFW gives the window, with every size of the icon.
        self.assertIn('"GLFW_ICON" 14 /* RT_GROUP_ICON */', resources.stdout)
        self.assertIn("/* Has 6 elements.  */", resources.stdout)

    def test_the_manifest_imports_and_time_of_the_program(self):
        pe = pefile.PE(self.shipped)
        # The one time the build gives its outputs, as the header's link time, and the
        # system's DLLs alone, as the release checks them, for both programs.
        epoch = int(os.environ["ZELK_SOURCE_DATE_EPOCH"])
        for name in PROGRAMS:
            program = os.path.join(os.path.dirname(self.shipped), name)
            self.assertEqual(check_release.windows_program_faults(program, epoch), [])
            self.assertEqual(pefile.PE(program, fast_load=True).FILE_HEADER.TimeDateStamp, epoch, name)
        # The wallet takes the QR code's encoder from the DLL beside it, which needs
        # Windows' own DLLs alone (its helpers linked in, none of them exported for the
        # programs to take) and, built once for many releases, carries no time.
        imports = {entry.dll.decode().lower(): [i.name.decode() for i in entry.imports if i.name]
                   for entry in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertIn("QRcode_free", imports.get(QRENCODE, []))
        library = os.path.join(os.path.dirname(self.shipped), QRENCODE)
        self.assertEqual(check_release.windows_program_faults(library, epoch), [])
        exported = [e.name.decode() for e in pefile.PE(library).DIRECTORY_ENTRY_EXPORT.symbols if e.name]
        self.assertIn("QRcode_encodeString8bit", exported)
        library_part = re.compile(r"(BitStream|M?Mask|M?QRspec|QRcode|QRinput|RSECC|Split)_\w+")
        self.assertEqual([name for name in exported if not library_part.fullmatch(name)], [])

        data = resource(pe, RT_MANIFEST, 1)
        self.assertIsNotNone(data, "no manifest with id 1")
        root = ElementTree.fromstring(data)
        # Windows reads each setting in its own namespace only: the names are checked with theirs.
        settings = "{http://schemas.microsoft.com/SMI/%s/WindowsSettings}"
        found = {element.tag: element for element in root.iter()}
        level = found.get("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
        self.assertIsNotNone(level, "no requestedExecutionLevel")
        self.assertEqual(level.get("level"), "asInvoker")
        systems = [element.get("Id") for element in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
        self.assertIn(WINDOWS_10, systems)
        for tag, text in ((settings % "2016" + "dpiAwareness", "PerMonitorV2"), (settings % "2005" + "dpiAware", "true/pm"),
                          (settings % "2019" + "activeCodePage", "UTF-8")):
            self.assertIn(tag, found, f"no {tag}")
            self.assertEqual(found[tag].text.strip(), text, tag)

    def test_installer_and_uninstaller_describe_themselves(self):
        for name, description in ((self.setup, f"ZELK Wallet {self.version} setup"),
                                  (os.path.join(self.unpacked, "uninstall.exe"), f"ZELK Wallet {self.version} uninstaller")):
            strings = version_strings(pefile.PE(name))
            self.assertEqual(strings.get("FileDescription"), description, name)
            self.assertEqual(strings.get("ProductVersion"), self.version, name)

    def test_no_path_of_this_machine_in_what_is_shipped(self):
        unzipped = os.path.join(self.work, "unzipped")
        with zipfile.ZipFile(self.zip) as z:
            z.extractall(unzipped)
        files = [self.shipped, self.setup] + [os.path.join(top, name) for folder in (unzipped, self.unpacked)
                                              for top, _, names in os.walk(folder) for name in names]
        self.assertIn(os.path.join(self.unpacked, "uninstall.exe"), files)
        folders = {os.path.realpath(path) for path in (BUILD, ROOT, os.environ["ZELK_LIBRARY_PREFIX"])}
        self.assertEqual(check_release.path_faults(files, folders), [])

    def texts(self, x, env, title, button=None):
        """The visible controls of the window whose title begins with `title`, as rows of
        class, enabled, check box state and text; with `button`, that button then pressed."""
        asking = subprocess.Popen([WINE, self.window_texts, title, *([button] if button else [])],
                                  env=dict(x.env, **env), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  start_new_session=True)
        try:
            out, err = asking.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            # Under load Wine can leave a window that is being made or taken down unanswered
            # for longer than the reader waits on each control: a page is read again (the
            # caller waits for it), a button is not pressed twice.
            os.killpg(asking.pid, signal.SIGKILL)
            asking.communicate(timeout=60)
            if button:
                self.fail(f"{title}: pressing {button!r} got no answer within 30 s")
            return None
        if asking.returncode == 2:
            return None
        self.assertEqual(asking.returncode, 0, f"{title} {button}: {out}{err}")
        return [line.split("\t", 3) for line in out.splitlines()]

    def page(self, x, env, title, heading, timeout=60):
        """The rows of the page that shows `heading`, once it does."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.texts(x, env, title) or []
            if any(row[3] == heading for row in rows):
                return rows
            if time.monotonic() > deadline:
                self.fail(f"no page {heading!r} in {title!r} within {timeout} s; shown: {rows}")
            time.sleep(0.5)

    def press(self, x, env, title, button):
        self.texts(x, env, title, button)

    def windows_titled(self, x, title, then=""):
        """The visible X windows titled `title`, and then what the pattern `then` matches."""
        pattern = "^" + re.sub(r"([][().*+?^$|{}\\])", r"\\\1", title) + then + "$"
        found = subprocess.run(["timeout", "10", "xdotool", "search", "--onlyvisible", "--name", pattern],
                               env=x.env, capture_output=True, text=True, timeout=30)
        return found.stdout.split()

    def wait_for_window(self, x, title, then="", timeout=60):
        deadline = time.monotonic() + timeout
        while not (found := self.windows_titled(x, title, then)):
            if time.monotonic() > deadline:
                self.fail(f"no window titled {title!r} within {timeout} s")
            time.sleep(0.5)
        return found[0]

    def test_installer_pages_and_the_wallet_its_finish_page_starts(self):
        prefix, env = self.make_prefix("wine-by-hand")
        wine_env = {name: env[name] for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")}
        with open(os.path.join(ROOT, "LICENSE")) as f:
            licence = " ".join(f.read().split())
        with XSession() as x:
            x.start(WINE, [self.setup], env=wine_env)
            self.wait_for_window(x, SETUP_TITLE, " ?")  # the session is up once the window is
            welcome = self.page(x, env, SETUP_TITLE, "Welcome to ZELK Wallet Setup")
            self.assertIn("Setup will guide you through the installation of ZELK Wallet.", welcome[-1][3])
            self.press(x, env, SETUP_TITLE, "&Next >")

            shown = self.page(x, env, SETUP_TITLE, "License Agreement")
            boxes = [row[3] for row in shown if row[0].startswith("RichEdit")]
            self.assertEqual([" ".join(text.split()) for text in boxes], [licence])
            self.press(x, env, SETUP_TITLE, "I &Agree")

            folder = self.page(x, env, SETUP_TITLE, "Choose Install Location")
            self.assertIn(["Edit", "1", "-", INSTALL_DIR], folder)
            self.press(x, env, SETUP_TITLE, "&Install")

            finish = self.page(x, env, SETUP_TITLE, "Completing ZELK Wallet Setup", timeout=120)
            self.assertIn(["Button", "1", "1", "Run ZELK Wallet"], finish, "no ticked box to run the wallet")
            self.press(x, env, SETUP_TITLE, "&Finish")

            # The box at work: the installed wallet opens, its console titled apart from its window.
            window = self.wait_for_window(x, NAME, timeout=90)
            self.wait_for_window(x, CONSOLE_TITLE)
            self.assertEqual(len(self.windows_titled(x, NAME)), 1)
            self.assertEqual(run("wmctrl", "-i", "-c", window, env=x.env).returncode, 0)
            deadline = time.monotonic() + 30
            while self.windows_titled(x, NAME) or self.windows_titled(x, CONSOLE_TITLE):
                self.assertLess(time.monotonic(), deadline, "the wallet and its console did not close")
                time.sleep(0.5)

            installed = self.unix_path(INSTALL_DIR, prefix)
            self.assertTrue(os.path.isfile(os.path.join(installed, "zelk-wallet.exe")))
            x.start(WINE, [os.path.join(installed, "uninstall.exe")], env=wine_env)
            confirm = self.page(x, env, UNINSTALL_TITLE, "Uninstall ZELK Wallet", timeout=120)
            self.assertIn("Remove ZELK Wallet from your computer.", [row[3] for row in confirm])
            self.assertIn(["Edit", "1", "-", INSTALL_DIR + "\\"], confirm)
            self.press(x, env, UNINSTALL_TITLE, "&Uninstall")
            done = self.page(x, env, UNINSTALL_TITLE, "Completing ZELK Wallet Uninstall", timeout=120)
            self.assertIn("ZELK Wallet has been uninstalled from your computer.", " ".join(row[3] for row in done))
            self.press(x, env, UNINSTALL_TITLE, "&Finish")
            run("wineserver", "-w", env=env, timeout=180)
        self.assertFalse(os.path.exists(installed), os.listdir(installed) if os.path.exists(installed) else None)

    def test_a_console_shared_with_a_shell_keeps_the_shell_s_title(self):
        """Started from a Command Prompt, the wallet leaves that console's title alone."""
        wine_env = {name: self.env[name] for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")}
        program = "Z:" + self.shipped.replace("/", "\\")
        with XSession() as x:
            shell = x.start(WINE, ["wineconsole", "cmd", "/c", f"title A shell&&{program}"], env=wine_env)
            # The title is set, or not, before the window opens: once it is open, the outcome is in.
            window = self.wait_for_window(x, NAME, timeout=90)
            self.wait_for_window(x, "A shell")
            self.assertEqual(self.windows_titled(x, CONSOLE_TITLE), [])
            self.assertEqual(run("wmctrl", "-i", "-c", window, env=x.env).returncode, 0)
            self.assertEqual(shell.wait(timeout=30), 0)

    def test_installs_starts_and_uninstalls_silently(self):
        with open(self.setup, "rb") as f:
            self.assertEqual(pe_machine(f.read(4096)), 0x8664, "the installer is not 64-bit")
        self.wine(self.setup, "/S")
        self.settle()

        # The files, exactly, and the programs the same as the zip's.
        folder = self.unix_path(INSTALL_DIR)
        installed = sorted(os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/")
                           for top, _, names in os.walk(folder) for name in names)
        self.assertEqual(installed, sorted(FILES + ["uninstall.exe"]))
        for name in PROGRAMS + [QRENCODE]:
            with open(os.path.join(folder, name), "rb") as a, \
                    open(os.path.join(BUILD, "packaging", self.stem, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

        # The Start-menu entries, for all users, starting the launcher with the wallet's
        # icon: the first as it is, the second without the local node.
        programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
        links = [self.unix_path(f"{programs}\\{name}.lnk") for name in (NAME, f"{NAME} without the local node")]
        exe = INSTALL_DIR + "\\zelk-wallet.exe"
        launcher = INSTALL_DIR + "\\zelk-launch.exe"
        for link, arguments in zip(links, ("", "--no-local-node")):
            with open(link, "rb") as f:
                self.assertEqual(shell_link(f.read()), (launcher, INSTALL_DIR, exe, 0, arguments), link)

        # Add/Remove Programs, in the 64-bit view of the registry.
        system_reg = os.path.join(self.prefix, "system.reg")
        entry = registry_key(system_reg, UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no uninstall entry")
        self.assertIsNone(registry_key(system_reg, UNINSTALL_KEY.replace("Software\\", "Software\\Wow6432Node\\")))
        self.assertEqual(entry["DisplayName"], NAME)
        self.assertEqual(entry["DisplayVersion"], self.version)
        self.assertEqual(entry["Publisher"], "The ZELK Wallet developers")
        self.assertEqual(entry["DisplayIcon"], exe + ",0")
        self.assertEqual(entry["UninstallString"], f'"{INSTALL_DIR}\\uninstall.exe"')

        self.start_and_close(os.path.join(folder, "zelk-wallet.exe"))
        self.settle()

        # As Add/Remove Programs runs it, silently; it finishes from a copy of itself.
        self.wine(entry["UninstallString"].strip('"'), "/S")
        self.settle()
        self.assertFalse(os.path.exists(folder), os.listdir(folder) if os.path.exists(folder) else None)
        for link in links:
            self.assertFalse(os.path.exists(link), link)
        self.assertIsNone(registry_key(system_reg, UNINSTALL_KEY))

    def start_and_close(self, program):
        """Starts the installed wallet on a private display, waits for its window, closes
        it as a user would, and expects exit status 0 and no error."""
        with XSession() as x:
            wine_env = {name: self.env[name] for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")}
            proc = x.start(WINE, [program], env=wine_env)
            # A first start builds Mesa's shader cache and Wine's desktop: be patient.
            deadline = time.monotonic() + 60
            window = None
            while window is None:
                if proc.poll() is not None:
                    self.fail(f"the wallet ended with {proc.returncode} before its window: {proc.stderr.read()}")
                if time.monotonic() > deadline:
                    self.fail("no window titled 'ZELK Wallet' within 60 s")
                found = subprocess.run(["timeout", "10", "xdotool", "search", "--onlyvisible", "--name", f"^{NAME}$"],
                                       env=x.env, capture_output=True, text=True, timeout=30).stdout.split()
                window = found[0] if found else None
                if window is None:
                    time.sleep(0.5)
            closed = subprocess.run(["timeout", "10", "wmctrl", "-c", NAME], env=x.env, capture_output=True,
                                    text=True, timeout=30)
            self.assertEqual(closed.returncode, 0, closed.stderr)
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertNotIn("Error: ", proc.stderr.read())


if __name__ == "__main__":
    main()
