"""The Windows zip and installer, built from this build and tried under Wine: the zip
holds exactly the program, its README and the licences; the installer, run silently in
a Wine prefix of the test's own, puts them into Program Files with a Start-menu entry
and an Add/Remove Programs entry; the installed wallet opens its window on a private X
display and closes with exit status 0; the silent uninstaller leaves nothing behind."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from xsession import XSession, main  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ["ZELK_BUILD"]
WINE = os.path.join(ROOT, "scripts", "wine.sh")
NEEDED = ("makensis", "wine", "wineserver", "Xvfb", "openbox", "xdotool", "wmctrl", "timeout",
          "x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-objdump")
NAME = "ZELK Wallet"
INSTALL_DIR = "C:\\Program Files\\ZELK Wallet"
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZELK Wallet"
LICENSES = ["Dear-ImGui.txt", "DejaVu-fonts.txt", "FreeType.txt", "GLFW.txt", "Noto-Color-Emoji.txt", "curl.txt",
            "libpng.txt", "nlohmann-json.txt", "winpthreads.txt", "zlib.txt"]
FILES = ["LICENSE.txt", "README.txt", "zelk-wallet.exe"] + ["licenses/" + name for name in LICENSES]


def run(*args, timeout=120, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, **kwargs)


def version():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.rstrip("\n").split("=", 1)[1]
    raise RuntimeError("no project version in the build's cache")


def pe_machine(data):
    """The machine a Windows program is built for, from its PE header."""
    (offset,) = struct.unpack_from("<I", data, 0x3C)
    assert data[offset:offset + 4] == b"PE\0\0"
    return struct.unpack_from("<H", data, offset + 4)[0]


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
    icon file and icon index."""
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
    return target, strings.get("working_dir"), strings.get("icon"), icon_index


class WindowsPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in NEEDED if not shutil.which(tool)]
        if missing:
            raise unittest.SkipTest("missing " + ", ".join(missing) + " (scripts/bootstrap.sh windows)")
        made = run("cmake", "--build", BUILD, "-j2", "--target", "windows_zip", "windows_installer", timeout=600)
        if made.returncode != 0:
            raise RuntimeError("building the packages failed:\n" + made.stdout + made.stderr)
        cls.version = version()
        stem = f"zelk-wallet-{cls.version}-windows-x64"
        cls.stem = stem
        cls.zip = os.path.join(BUILD, stem + ".zip")
        cls.setup = os.path.join(BUILD, stem + "-setup.exe")
        cls.work = tempfile.mkdtemp(prefix="zelk-windows-package-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        # A prefix of the test's own: the project's copied when it has one, else made here.
        cls.prefix = os.path.join(cls.work, "wine")
        project_prefix = os.path.join(ROOT, ".cache", "wine")
        if os.path.isdir(project_prefix):
            subprocess.run(["cp", "-a", project_prefix, cls.prefix], check=True, timeout=120)
        # No display for the installer: it is silent, and only the wallet gets one, its own.
        cls.env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # winemenubuilder would copy the Start-menu entry into the user's own desktop menus.
        cls.env.update(WINEPREFIX=cls.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        # Run before the folder goes, even when a test failed midway: ends the prefix's processes.
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)

    def unix_path(self, windows_path):
        """Where a path on the prefix's drive C: is on this machine."""
        self.assertTrue(windows_path.startswith("C:\\"), windows_path)
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def wine(self, *args, timeout=180):
        done = run(WINE, *args, env=self.env, timeout=timeout)
        self.assertEqual(done.returncode, 0, f"{args}: {done.stdout}{done.stderr}")

    def settle(self):
        """Waits until every process in the prefix has ended and Wine has written its
        registry files: an NSIS uninstaller returns at once and works on from a copy."""
        run("wineserver", "-w", env=self.env, timeout=180)

    def test_the_zip_holds_the_program_readme_and_licences(self):
        with zipfile.ZipFile(self.zip) as z:
            self.assertEqual(sorted(z.namelist()), sorted(f"{self.stem}/{name}" for name in FILES))
            exe = z.read(f"{self.stem}/zelk-wallet.exe")
            readme = z.read(f"{self.stem}/README.txt").decode()
            licence = z.read(f"{self.stem}/LICENSE.txt")
            for name in LICENSES:
                self.assertGreater(len(z.read(f"{self.stem}/licenses/{name}")), 500, name)
        self.assertEqual(pe_machine(exe), 0x8664)
        with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
            self.assertEqual(licence, f.read())
        for text in (f"ZELK Wallet {self.version}", "zelk-wallet.exe", "Error: ", "Settings", "API URL"):
            self.assertIn(text, readme)

    def test_the_program_is_stripped_and_carries_its_icon_and_version(self):
        exe = os.path.join(BUILD, "packaging", self.stem, "zelk-wallet.exe")
        sections = run("x86_64-w64-mingw32-objdump", "-h", exe)
        self.assertEqual(sections.returncode, 0, sections.stderr)
        self.assertIn(".rsrc", sections.stdout)
        self.assertNotIn(".debug_", sections.stdout)
        resources = run("x86_64-w64-mingw32-windres", "-i", exe, "-O", "rc")
        self.assertEqual(resources.returncode, 0, resources.stderr)
        numbers = self.version.replace(".", ", ")
        self.assertIn(f"FILEVERSION {numbers}, 0", resources.stdout)
        self.assertIn(f'VALUE "ProductVersion", "{self.version}"', resources.stdout)
        self.assertIn('VALUE "ProductName", "ZELK Wallet"', resources.stdout)
        # The icon group GLFW gives the window, with every size of the icon.
        self.assertIn('"GLFW_ICON" 14 /* RT_GROUP_ICON */', resources.stdout)
        self.assertIn("/* Has 6 elements.  */", resources.stdout)

    def test_installs_starts_and_uninstalls_silently(self):
        with open(self.setup, "rb") as f:
            self.assertEqual(pe_machine(f.read(4096)), 0x8664, "the installer is not 64-bit")
        self.wine(self.setup, "/S")
        self.settle()

        # The files, exactly, and the program the same as the zip's.
        folder = self.unix_path(INSTALL_DIR)
        installed = sorted(os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/")
                           for top, _, names in os.walk(folder) for name in names)
        self.assertEqual(installed, sorted(FILES + ["uninstall.exe"]))
        with open(os.path.join(folder, "zelk-wallet.exe"), "rb") as a, \
                open(os.path.join(BUILD, "packaging", self.stem, "zelk-wallet.exe"), "rb") as b:
            self.assertEqual(a.read(), b.read())

        # The Start-menu entry, for all users, starting the program with its icon.
        programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
        link = self.unix_path(programs + "\\ZELK Wallet.lnk")
        with open(link, "rb") as f:
            target, working_dir, icon, icon_index = shell_link(f.read())
        exe = INSTALL_DIR + "\\zelk-wallet.exe"
        self.assertEqual((target, working_dir, icon, icon_index), (exe, INSTALL_DIR, exe, 0))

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
        self.assertFalse(os.path.exists(link))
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
