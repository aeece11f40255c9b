"""The Linux tarball in minbase roots of other Debian releases, holding only the X and GL
libraries a desktop has: unpacked into each root and run there as nobody under Xvfb, its
window opens at its size and draws what the host build draws (the wallet built on the host
as the Debian package is, with the tarball's fonts), a click reaches a node on
loopback and the balance shows, https trusts the root's system store wherever its family
keeps it, and the run writes nothing. In a root whose C library is older than the
tarball's floor the loader refuses it at once, naming the version. install.sh adds the
desktop entry and icons to a home and takes exactly those away again.

Two more roots add what a desktop read by a screen reader has (Debian 12's and 13's
session bus, accessibility bus, ATK and its bridge): with a reader announced on a session
bus run in the root, a screen reader's client there reads the window, served by the
tarball's module. In a root whose session runs the accessibility bus but has no ATK, a
reader announced is told in one line on standard error, and nothing is said without one.

The roots are made with debootstrap once and kept in the user's download folder; a run
then goes offline: the test takes a network of its own with only a loopback, on which
the wallet's built-in node address is this test's alone."""
import concurrent.futures
import contextlib
import fcntl
import hashlib
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "packaging"))
from test_proxy_environment import Recording, node_answer  # noqa: E402
from test_rendering import pixels_differ  # noqa: E402
from test_writes_no_file import SHADER_CACHE, contents  # noqa: E402
from xsession import LOOPBACK_SERVER, SKIPPED, TEST_CA, XSession, certificate, centre, end, layout, main  # noqa: E402
from xsession import first_line, own_network, spawn  # noqa: E402
from menu_start import MENU_COMMANDS, become_subreaper, check_menu_start, entry_commands, entry_sections  # noqa: E402
from reader_session import CLIENT, WAIT, Reader, SessionBus, end_holder  # noqa: E402
from test_screen_reader import ACCESS_THREAD, READER_MODULE, MonitorLog, maps, part, spoken, summary  # noqa: E402
from test_screen_reader import thread_names  # noqa: E402
import check_release  # noqa: E402

TARBALL = os.environ.get("ZELK_TARBALL", "")
HOST_WALLET = os.environ.get("ZELK_HOST_WALLET", "")
ARTIFACTS = os.environ.get("ZELK_ARTIFACTS", "artifacts")
APP_ID = "org.example.zelk_wallet"
# The licences of what is linked in, embedded or shipped beside the program.
LICENSES = ["Dear-ImGui.txt", "DejaVu-fonts.txt", "FreeType.txt", "GLFW.txt", "Nettle.txt", "Noto-Color-Emoji.txt",
            "OpenSSL.txt", "cpp-httplib.txt", "curl.txt", "libpng.txt", "libqrencode.txt", "nlohmann-json.txt", "zlib.txt"]
# The QR code's encoder, the one library beside the program: under the LGPL, which lets a
# user put another build in its place.
QRENCODE = ("lib", "zelk-wallet", check_release.QRENCODE)

# In the user's download folder, which scripts/lib/debian-source.sh names.
_HOME = os.environ.get("HOME") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".cache")
CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.join(_HOME, ".cache"), "zelk-wallet", "portable-roots")
# What a desktop brings that the tarball leaves to the system: Xlib and the extensions
# GLFW opens, and libglvnd's libGL with Mesa's drivers.
DESKTOP_PACKAGES = ("libx11-6", "libxcursor1", "libxrandr2", "libxinerama1", "libxi6", "libgl1", "libgl1-mesa-dri")
# Debian 11 has them too, so that what it lacks is the C library's version alone: the
# loader reports a missing library before it checks any version.
SUITES = ("bookworm", "trixie", "sid", "bullseye")
# What a desktop with a screen reader adds, as each release names it: the session bus,
# the accessibility bus with its registry, ATK and its bridge; and for the tests, the
# client library they read the window with (pyatspi) and gdbus, which announces a reader.
READER_PACKAGES = {
    "bookworm": ("dbus-daemon", "at-spi2-core", "libatk1.0-0", "libatk-bridge2.0-0", "python3-pyatspi",
                 "libglib2.0-bin"),
    "trixie": ("dbus-daemon", "at-spi2-core", "libatk1.0-0t64", "libatk-bridge2.0-0t64", "python3-pyatspi",
               "libglib2.0-bin"),
}
# The roots by name: the release and what it has beyond the desktop minimum. Beside the
# minimal ones, desktops read by a screen reader, and one whose session runs the
# accessibility bus without ATK: a reader announced where the wallet's module cannot load.
ROOTS = {**{suite: (suite, ()) for suite in SUITES},
         **{f"{suite}-reader": (suite, packages) for suite, packages in READER_PACKAGES.items()},
         "trixie-no-atk": ("trixie", ("dbus-daemon", "at-spi2-core", "libglib2.0-bin"))}
# What the GL driver writes whatever program runs, as the end-to-end tests allow it, and
# as Mesa 26 (Debian unstable) names it again: a file a shader, by a SHA-256, and a marker.
MESA_26_SHADER_CACHE = re.compile(r"\.cache/mesa_shader_cache(/marker|/[0-9a-f]{2}/[0-9a-f]{62})")
# Where each family keeps its CA bundle; each root is given its CA at another family's path.
STORES = {"bookworm": "/etc/ssl/certs/ca-certificates.crt", "trixie": "/etc/pki/tls/certs/ca-bundle.crt",
          "sid": "/etc/ssl/ca-bundle.pem"}
ALL_STORES = ("/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
              "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem")

# In the test's own network the built-in node address (port 18735) is free for its node,
# and the https node's URL is the same in every run, so that the screens match.
HTTP_PORT, HTTPS_PORT = 18735, 18736
HTTPS_API = f"https://127.0.0.1:{HTTPS_PORT}/api"
AWAY = (1279, 1023)  # a corner of the screen the window does not cover: no hover anywhere
APP = "ZELK Wallet"


def run(*args, timeout=600, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, **kwargs)


def mounted_under(path):
    """Mount points at or below `path`: a folder with one is never removed."""
    path = os.path.realpath(path)
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4] for line in f]
    return [p for p in points if p == path or p.startswith(path + "/")]


def remove_tree(path):
    if os.path.lexists(path):
        if mounted_under(path):
            raise RuntimeError(f"{path} has mounts: not removed")
        shutil.rmtree(path)


def in_root_with_system(root, *command):
    """`command` chrooted into `root` with /proc and /dev mounted, for apt and dpkg. The
    mounts live in a private mount namespace of their own: they end with the command."""
    script = 'mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" && exec chroot "$0" "$@"'
    return run("unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, root, *command,
               timeout=1200)


def root_packages(name):
    return DESKTOP_PACKAGES + ROOTS[name][1]


def root_path(name):
    """Where the root `name` is kept: named by what defines it, so a change makes another."""
    definition = json.dumps({"suite": ROOTS[name][0], "variant": "minbase", "packages": root_packages(name),
                             "layout": 1})
    return os.path.join(CACHE, f"{name}-{hashlib.sha256(definition.encode()).hexdigest()[:12]}")


def make_root(name):
    """The root `name`, made unless kept: debootstrap with its default mirror, then the
    root's own apt-get for the packages, in a folder renamed once complete. A lock keeps a
    second test from making the same root at the same time. Returns (path, seconds spent)."""
    suite = ROOTS[name][0]
    path = root_path(name)
    os.makedirs(CACHE, exist_ok=True)
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isdir(path):
            return path, 0
        start = time.monotonic()
        part = path + ".part"
        log = path + ".log"

        def step(what, result):
            with open(log, "a") as f:
                f.write(result.stdout + result.stderr)
            if result.returncode != 0:
                raise RuntimeError(f"{suite}: {what} failed ({result.returncode}); the end of {log}:\n"
                                   + (result.stdout + result.stderr)[-3000:])

        open(log, "w").close()
        # A mirror part-way through a sync of unstable may list a package it does not
        # serve yet ("Couldn't download packages"): two more tries, a minute apart.
        for attempt in range(3):
            remove_tree(part)
            result = run("debootstrap", "--variant=minbase", suite, part, timeout=1200)
            if result.returncode == 0 or attempt == 2:
                break
            print(f"portable: {suite}: debootstrap failed ({result.returncode}); trying again in 60 s",
                  file=sys.stderr)
            with open(log, "a") as f:
                f.write(result.stdout + result.stderr)
            time.sleep(60)
        step("debootstrap", result)
        shutil.copy("/etc/resolv.conf", os.path.join(part, "etc", "resolv.conf"))
        # The index must be signed but may be past its Valid-Until, as a snapshot of the
        # archive or a lagging mirror gives unstable's (valid for a week).
        step("apt-get update", in_root_with_system(part, "apt-get", "-o", "Acquire::Check-Valid-Until=false",
                                                   "update", "-q"))
        step("apt-get install", in_root_with_system(
            part, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-q",
            "--no-install-recommends", *root_packages(name)))
        step("apt-get clean", in_root_with_system(part, "apt-get", "clean"))
        os.makedirs(os.path.join(part, "tmp", ".X11-unix"), mode=0o1777, exist_ok=True)
        os.rename(part, path)
        return path, round(time.monotonic() - start)


def make_roots():
    with concurrent.futures.ThreadPoolExecutor(len(ROOTS)) as pool:
        made = dict(zip(ROOTS, pool.map(make_root, ROOTS)))
    for name, (path, seconds) in made.items():
        if seconds:
            print(f"portable: made the {name} root {os.path.basename(path)} in {seconds} s", file=sys.stderr)
    return {name: path for name, (path, _) in made.items()}


class Node(Recording):
    """The scripted node on `port` of the test's own loopback; over TLS it also keeps how
    each handshake ended, "completed" or its error's reason, on the request's own thread."""

    def __init__(self, port, tls=None):
        self.endings = []
        super().__init__(node_answer, tls=tls, port=port)

    def finish_request(self, request, client_address):
        if isinstance(request, ssl.SSLSocket):
            try:
                request.do_handshake()
            except ssl.SSLError as error:
                self.endings.append(error.reason)
                return
            except OSError:
                self.endings.append("dropped")
                return
            self.endings.append("completed")
        super().finish_request(request, client_address)


def inside(upper, path):
    """Where the root sees `path`, a path in a layer's upper folder."""
    return "/" + os.path.relpath(path, upper)


def home_environment(upper, home):
    """A home as the root sees it, which the GL driver's cache goes to too: every write in view."""
    return [f"HOME={inside(upper, home)}", f"XDG_CACHE_HOME={inside(upper, home)}/.cache"]


def snapshot(top):
    """Every file and folder below `top` with its mode, owner, size, time and content digest."""
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            digest, size, changed = "", info.st_size, info.st_mtime_ns
            if os.path.isdir(path) and not os.path.islink(path):
                size = changed = 0  # a folder's follow what is added to it, which is listed itself
            elif os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            found[os.path.relpath(path, top)] = (info.st_mode, info.st_uid, size, changed, digest)
    return found


def unpack(tarball, into):
    """The tarball unpacked into `into` as root, nothing of it writable but by root: the
    top folder's path."""
    with tarfile.open(tarball) as archive:
        (top,) = {member.name.split("/")[0] for member in archive.getmembers()}
    subprocess.run(["tar", "-xzf", tarball, "-C", into, "--no-same-owner"], check=True, timeout=120)
    return os.path.join(into, top)


class RootSession(SessionBus):
    """A desktop's session bus in a layered root, as nobody: the root's dbus-run-session,
    whose service files start the root's accessibility bus and registry when first asked.
    A program started in the session (`command`) joins the bus's mount namespace and its
    root, so that it sees the layer as the bus does; its environment is the session's."""

    def __init__(self, holder, environment, account):
        self.environment, self.account = list(environment), account
        self.holder = spawn(holder, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
        try:
            address = first_line(self.holder.stdout, "the session bus's address in the root", WAIT).strip()
        except TimeoutError:
            end(self.holder)
            raise
        if not address:
            end(self.holder)
            raise RuntimeError("dbus-run-session started no bus in the root")
        self.namespace = os.readlink(f"/proc/{self.holder.pid}/ns/mnt")
        self.environment.append(f"DBUS_SESSION_BUS_ADDRESS={address}")
        # gdbus, which announces a reader, is a program in the session too.
        self.env = dict(os.environ)
        self.launcher = self.command()

    def command(self, *command):
        """`command` (paths as the root sees them) run in the session as nobody."""
        uid, gid = self.account
        return ["nsenter", f"--target={self.holder.pid}", "--mount", "--root", "--wd", f"--setuid={uid}",
                f"--setgid={gid}", "--", "/usr/bin/env", "-i", *self.environment, *command]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        # The holder's end ends the session, and the bus's end what it started: all of it
        # is over before the layer it runs in is removed.
        end_holder(self.holder)
        XSession.wait_for(lambda: not self.processes(), "the session's processes to end", WAIT)

    def processes(self):
        """The processes in the session's mount namespace."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/ns/mnt") == self.namespace:
                    found.append(int(pid))
            except OSError:
                pass  # a process gone meanwhile
        return found


class Said:
    """What a program writes on a stream, read as it comes."""

    def __init__(self, stream):
        self.lines = []
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line)

    def all(self):
        """Everything, once the stream has ended."""
        self.thread.join(WAIT)
        return "".join(self.lines)


class Masks:
    """Rectangles that differ by design between two runs, from the headless layout: the
    address, new in every run, with the copy button that follows it on the Overview (the
    whole row), and the mining address field."""

    def __init__(self, places):
        address = next(i["rect"] for i in places["overview"] if i["text"].startswith("ZELK_"))
        row = next(i["rect"] for i in places["overview"]
                   if i["kind"] == "group" and i["rect"][1] <= address[1] and i["rect"][3] >= address[3])
        self.overview = [(0, row[1], 899, row[3])]
        self.mining = [next(i["rect"] for i in places["mining"] if i["id"] == "mining_address")]
        # Where the balance and whether mining runs are drawn.
        self.balance = next(i["rect"] for i in places["overview"] if i["text"] == "0.00000000 ZELK")
        self.mining_state = next(i["rect"] for i in places["mining"] if i["text"] == "⭕ Mining Stopped")


def masked_shot(x, window, path, rects):
    x.screenshot(window, path)
    draws = []
    for x0, y0, x1, y1 in rects:
        draws += ["-draw", f"rectangle {int(x0)},{int(y0)} {int(x1)},{int(y1)}"]
    subprocess.run(["convert", path, "-fill", "black", *draws, path], check=True, timeout=60)
    return path


def settled_shot(x, window, path, rects, timeout=60):
    """A masked screenshot once two taken half a second apart are alike."""
    previous = masked_shot(x, window, path + ".prev.png", rects)
    deadline = time.monotonic() + timeout
    while True:
        time.sleep(0.5)
        masked_shot(x, window, path, rects)
        if pixels_differ(previous, path) == 0:
            os.remove(previous)
            return path
        if time.monotonic() > deadline:
            raise TimeoutError(f"the window did not settle for {path}")
        os.replace(path, previous)


def pixels_differ_within(a, b, rect):
    """How many pixels differ between two screenshots within `rect`."""
    x0, y0, x1, y1 = (int(v) for v in rect)
    crops = []
    for path in (a, b):
        crops.append(f"{path}.crop.png")
        subprocess.run(["convert", path, "-crop", f"{x1 - x0}x{y1 - y0}+{x0}+{y0}", "+repage", crops[-1]],
                       check=True, timeout=60)
    differ = pixels_differ(*crops)
    for crop in crops:
        os.remove(crop)
    return differ


def peak_difference(a, b):
    """The largest difference of one colour channel between two screenshots, in steps of 1/255."""
    result = subprocess.run(["compare", "-metric", "PAE", a, b, "null:"], capture_output=True, text=True, timeout=60)
    return round(float(result.stderr.split("(")[1].split(")")[0]) * 255)


# The root's GL driver draws the tarball's frames: Mesa of another version rounds a
# filtered texel of a scaled colour emoji one step apart (Mesa 26 against Debian 12's 22:
# one pixel of a tab's icon). The layout, the glyphs (the tarball's own fonts and
# FreeType) and the colours are the tarball's: a wrong one is many steps off, or one step
# off in every pixel it colours, hundreds for a line of text.
PEAK_STEPS, ROUNDED_PIXELS = 1, 16


class Driver:
    """Clicks and types in a wallet window as a user does, where the headless layout puts
    each widget; the wallet has no probe here, so each step leaves the toolkit a moment."""

    def __init__(self, x, window, places):
        self.x, self.window, self.places = x, window, places

    def away(self):
        self.x.run("xdotool", "mousemove", str(AWAY[0]), str(AWAY[1]), check=True)
        time.sleep(0.3)

    def click(self, screen, label):
        widgets = [i for i in self.places[screen] if i["kind"] in ("button", "selectable", "field")]
        point = centre(widgets, label)
        self.x.run("xdotool", "mousemove", "--window", self.window, str(point[0]), str(point[1]), check=True)
        time.sleep(0.3)
        self.x.run("xdotool", "click", "1", check=True)
        time.sleep(0.5)

    def type_api_url(self, url):
        self.click("overview", "⚙️ Settings")
        self.click("settings", "api_url")
        # Keys go to the window the window manager has given the keyboard, which a busy
        # machine's window manager may do after the click.
        self.x.wait_for(lambda: self.x.run("xdotool", "getactivewindow").stdout.strip() == self.window,
                        "the keyboard focus on the window", 30)
        self.x.run("xdotool", "key", "ctrl+a", "BackSpace", check=True)
        time.sleep(0.3)
        self.x.run("xdotool", "type", "--delay", "40", url, check=True)
        time.sleep(0.3)


class PortableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not TARBALL or not os.path.isfile(TARBALL):
            raise RuntimeError(f"ZELK_TARBALL names no tarball: {TARBALL!r}")
        if not HOST_WALLET or not os.access(HOST_WALLET, os.X_OK):
            raise RuntimeError(f"ZELK_HOST_WALLET names no program: {HOST_WALLET!r}")
        cls.roots = make_roots()
        own_network()
        become_subreaper()  # what the launcher starts stays in view, even once orphaned
        cls.places = layout()
        cls.masks = Masks(cls.places)
        cls.work = tempfile.mkdtemp(prefix="zelk-portable-")
        cls.tls_folder = os.path.join(cls.work, "tls")
        os.mkdir(cls.tls_folder)
        ca = certificate(cls.tls_folder, "ca", *TEST_CA)
        cls.ca = ca[0]
        cls.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cls.tls.load_cert_chain(*certificate(cls.tls_folder, "server", *LOOPBACK_SERVER, issuer=ca))
        cls.shots = os.path.join(os.path.abspath(ARTIFACTS), "portable")
        os.makedirs(cls.shots, exist_ok=True)
        cls.references = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    # The wallet in a root, as nobody, from a fresh copy of the tarball. The kept root is
    # never changed: each run sees it through an overlay whose upper layer holds what the
    # run adds (the unpacked tarball, a home, a CA store) and catches whatever it writes.

    def prepare_run(self, name):
        """A fresh layer over the root `name` with the tarball unpacked (owned by root,
        nothing writable by others) and an empty home that nobody owns, removed after the
        test: the layer's upper folder, and the unpacked folder's and the home's paths there."""
        layer = tempfile.mkdtemp(prefix=f"zelk-{name}-", dir=self.work)
        self.addCleanup(remove_tree, layer)
        upper = os.path.join(layer, "upper")
        for folder in ("upper", "work", "merged"):
            os.mkdir(os.path.join(layer, folder))
        top = unpack(TARBALL, self.folder_in(name, upper, "opt"))
        writable = [path for path, info in snapshot(top).items() if info[1] != 0 or info[0] & 0o002]
        self.assertEqual(writable, [], "unpacked files not root's alone to change")
        home = self.nobodys_folder(name, upper, "zelk-home-")
        return upper, top, home

    def nobodys_folder(self, name, upper, prefix):
        """A new folder in the layer's /tmp that nobody owns."""
        folder = tempfile.mkdtemp(prefix=prefix, dir=self.folder_in(name, upper, "tmp"))
        os.chown(folder, *self.nobody(name))
        return folder

    def nobody(self, name):
        """The user and group ids of nobody in the root `name`."""
        root = self.roots[name]
        return self.account(root, "passwd", "nobody"), self.account(root, "group", "nogroup")

    def folder_in(self, name, upper, folder):
        """`folder` (and those above it) in the upper layer, made as the root has it."""
        path = os.path.join(upper, folder)
        if not os.path.isdir(path):
            if os.path.dirname(folder):
                self.folder_in(name, upper, os.path.dirname(folder))
            os.mkdir(path)
            below = os.path.join(self.roots[name], folder)
            os.chmod(path, os.stat(below).st_mode & 0o7777 if os.path.isdir(below) else 0o755)
        return path

    @staticmethod
    def account(root, database, name):
        with open(os.path.join(root, "etc", database)) as f:
            return next(int(line.split(":")[2]) for line in f if line.split(":")[0] == name)

    def in_root(self, name, upper, environment, command, display=True):
        """The command that runs `command` (paths as the root sees them) in the layered
        root `name` as nobody, with only `environment`: the overlay, /proc, /dev and (for a
        display) the X socket folder are mounted in a mount namespace of its own, so every
        mount ends with the program, however it ends."""
        layer = os.path.dirname(upper)
        script = ('l=$1 && shift && mount -t overlay overlay -o "lowerdir=$0,upperdir=$l/upper,workdir=$l/work" '
                  '"$l/merged" && mount --bind /proc "$l/merged/proc" && mount --rbind /dev "$l/merged/dev" && '
                  + ('mount --bind /tmp/.X11-unix "$l/merged/tmp/.X11-unix" && ' if display else '')
                  + 'exec chroot --userspec=nobody:nogroup "$l/merged" /usr/bin/env -i "$@"')
        return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, self.roots[name], layer,
                *environment, *command]

    def start_in_root(self, x, name, upper, top, home):
        """The unpacked wallet in the root on the session's display, with a home (where the
        GL driver's cache goes too, so that every write lands in view)."""
        command = self.in_root(name, upper, [f"DISPLAY={x.display}", *home_environment(upper, home)],
                               [inside(upper, os.path.join(top, "bin", "zelk-wallet"))])
        return x.start(command[0], command[1:])

    def start_on_host(self, x, store):
        """The host build's wallet, with `store` (a file) in place of the system's CA bundle
        in a mount namespace of its own."""
        script = 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"'
        return x.start("unshare", ["--mount", "--propagation", "private", "--", "sh", "-c", script, store,
                                   HOST_WALLET])

    def session(self, stack, name, upper, home):
        """An X session and a session bus in the layered root `name` on its display, with
        the home and a runtime folder of its own in the layer, both ended by `stack`."""
        x = stack.enter_context(XSession())
        runtime = self.nobodys_folder(name, upper, "zelk-runtime-")
        environment = [f"DISPLAY={x.display}", *home_environment(upper, home),
                       f"XDG_RUNTIME_DIR={inside(upper, runtime)}", "PATH=/usr/bin:/bin"]
        # The accessibility bus keeps the reader's switch in the desktop's settings: in
        # memory here, as the end-to-end tests keep it.
        hold = 'echo "$DBUS_SESSION_BUS_ADDRESS" && exec cat >/dev/null'  # until its input closes
        holder = self.in_root(name, upper, [*environment, "GSETTINGS_BACKEND=memory"],
                              ["/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", hold])
        return x, stack.enter_context(RootSession(holder, environment, self.nobody(name)))

    def start_in_session(self, stack, x, session, upper, top):
        """The unpacked wallet in the session, ended by `stack` if still running: its
        process, what it says on standard error, and its window."""
        command = session.command(inside(upper, os.path.join(top, "bin", "zelk-wallet")))
        wallet = x.start(command[0], command[1:])
        stack.callback(end, wallet)
        return wallet, Said(wallet.stderr), x.find_window("ZELK Wallet")

    def close(self, x, wallet, window):
        """Closes the wallet's window as a user does, and sees it end well."""
        x.run("wmctrl", "-i", "-c", window, check=True)
        self.assertEqual(wallet.wait(timeout=30), 0)

    # One round: the start, a balance refresh, and mining started at the https node.

    def round(self, x, wallet, trusted, checkpoint):
        """Drives the started `wallet`: checks its window, then calls `checkpoint(x, window,
        shot, masks)` on the Overview, on the balance a click fetched, and on the Mining
        screen once mining was started at the https node (whose CA the wallet trusts or
        not; untrusted, only the last), and closes it. Returns the http node's requests
        and the https node's handshake endings and requests."""
        with Node(HTTP_PORT) as node, Node(HTTPS_PORT, self.tls) as tls:
            window = x.find_window("ZELK Wallet")
            x.wait_for(lambda: x.geometry(window) == (900, 700), "a 900 × 700 window")
            x.wait_drawn(window)  # the first click, untrusted, comes next
            drive = Driver(x, window, self.places)
            drive.away()
            if trusted:
                checkpoint(x, window, "overview", self.masks.overview)
                drive.click("overview", "🔄 Refresh Balance")
                x.wait_for(lambda: node.requests, "the balance request", 60)
                drive.away()
                checkpoint(x, window, "balance", self.masks.overview)
            drive.type_api_url(HTTPS_API)
            drive.click("overview", "⛏️ Mining")
            drive.click("mining", "▶️ Start Mining")
            if trusted:
                x.wait_for(lambda: ("GET", "/api/mining/status") in tls.kinds(), "a status poll over https", 60)
            else:
                # The start and a status poll, each refused: the worker is past both.
                x.wait_for(lambda: tls.endings, "the start's handshake", 60)
                x.wait_for(lambda: len(tls.endings) >= 2, "a status poll's handshake", 60)
            drive.away()
            checkpoint(x, window, "mining", self.masks.mining)
            x.run("wmctrl", "-i", "-c", window, check=True)
            self.assertEqual(wallet.wait(timeout=30), 0)
            self.assertEqual(wallet.stderr.read(), "")
            return list(node.requests), list(tls.endings), list(tls.requests)

    def reference(self, trusted):
        """The host build's settled shots of a round, taken once a test run."""
        if trusted not in self.references:
            store = os.path.join(self.work, f"host-store-{trusted}.pem")
            if trusted:
                shutil.copy(self.ca, store)
            else:
                open(store, "w").close()
            shots = {}

            def keep(x, window, shot, masks):
                path = os.path.join(self.shots, f"host-{'trusted' if trusted else 'untrusted'}-{shot}.png")
                shots[shot] = settled_shot(x, window, path, masks)

            with XSession() as x:
                self.round(x, self.start_on_host(x, store), trusted, keep)
            if trusted:
                # What the roots' shots are held to shows what it should: the balance fetched.
                self.assertGreater(pixels_differ_within(shots["overview"], shots["balance"], self.masks.balance), 50,
                                   "the host build's balance did not change")
            self.references[trusted] = shots
        return self.references[trusted]

    def matching(self, name, trusted):
        """A checkpoint that waits for the window to show what the host build's did."""
        references = self.reference(trusted)

        def check(x, window, shot, masks):
            path = os.path.join(self.shots, f"{name}-{shot}.png")
            deadline = time.monotonic() + 60
            while True:
                masked_shot(x, window, path, masks)
                differ, peak = pixels_differ(references[shot], path), peak_difference(references[shot], path)
                if differ == 0 or (peak <= PEAK_STEPS and differ <= ROUNDED_PIXELS):
                    if differ:
                        print(f"portable: {name}: {shot}: {differ} pixels one step off the host build's",
                              file=sys.stderr)
                    return
                if time.monotonic() > deadline:
                    self.fail(f"{name}: {shot}: {differ} pixels differ from the host build's "
                              f"{references[shot]}, by up to {peak}/255")
                time.sleep(0.5)

        return check

    def test_the_wallet_in_each_root(self):
        for suite, store in STORES.items():
            with self.subTest(suite=suite):
                upper, top, home = self.prepare_run(suite)
                self.assertEqual(self.stores(suite), [], "a root with no CA store")
                self.add_store(suite, upper, store)
                before = snapshot(upper)
                check = self.matching(suite, True)  # the host build's round first, with no wallet beside it
                with XSession() as x:
                    wallet = self.start_in_root(x, suite, upper, top, home)
                    requests, endings, tls_requests = self.round(x, wallet, True, check)
                address = requests[0][1].split("/")[3]
                self.assertRegex(address, r"\AZELK_[0-9a-f]{32}\Z")
                self.assertEqual([(m, t) for m, t, _ in requests], [("GET", f"/api/address/{address}/balance")])
                self.assertEqual(set(endings), {"completed"})
                self.assertIn(("POST", "/api/mining/start"), {(m, t) for m, t, _ in tls_requests})
                self.assert_wrote_nothing(upper, before, home)

    def test_the_menu_entry_starts_the_local_node_when_none_answers(self):
        for suite in ("bookworm", "trixie", "sid"):
            with self.subTest(suite=suite):
                upper, top, home = self.prepare_run(suite)

                def start(x, command, suite=suite, upper=upper, top=top, home=home):
                    program = inside(upper, os.path.join(top, "bin", command[0]))
                    command = self.in_root(suite, upper, [f"DISPLAY={x.display}", *home_environment(upper, home)],
                                           [program, *command[1:]])
                    return x.start(command[0], command[1:])

                def own_node(x, log):
                    with open(log, "w") as f:
                        return spawn([os.environ["ZELK_DEVNODE"]], stdout=subprocess.DEVNULL, stderr=f)
                log = os.path.join(home, ".local", "state", "zelk-wallet", "devnode.log")
                entry = os.path.join(top, "share", "applications", f"{APP_ID}.desktop")
                self.assertEqual(entry_commands(entry), MENU_COMMANDS)
                check_menu_start(self, start, lambda x, log=log: log, self.places, own_node)

    def test_with_no_store_https_fails(self):
        suite = "bookworm"
        upper, top, home = self.prepare_run(suite)
        self.assertEqual(self.stores(suite), [], "a root with no CA store")
        before = snapshot(upper)
        check = self.matching(f"{suite}-no-store", False)  # the host build's round first, with no wallet beside it
        with XSession() as x:
            wallet = self.start_in_root(x, suite, upper, top, home)
            _, endings, tls_requests = self.round(x, wallet, False, check)
        # Two connections, for the start and a status poll (libcurl checks the certificate
        # once the handshake is done), and no request on either.
        self.assertGreaterEqual(len(endings), 2)
        self.assertEqual(tls_requests, [])
        self.assert_wrote_nothing(upper, before, home)
        # The shot it matched shows mining stopped, where the trusted round's shows it active.
        self.assertGreater(pixels_differ_within(self.reference(False)["mining"], self.reference(True)["mining"],
                                                self.masks.mining_state), 50)

    # A screen reader, served by the tarball's module with the system's ATK and its bridge:
    # read where the desktop has them, told once where it has not.

    def test_a_reader_reads_the_window_where_the_desktop_has_the_accessibility_stack(self):
        drawn = self.places["overview"]
        heading = next(spoken(i["text"]) for i in drawn if i["panel"] == "menu" and i["kind"] == "heading")
        tabs = [spoken(i["text"]) for i in drawn if i["panel"] == "menu" and i["kind"] == "selectable"]
        status = [spoken(i["text"]) for i in drawn if i["panel"] == "status"]
        for name in (f"{suite}-reader" for suite in READER_PACKAGES):
            with self.subTest(root=name), contextlib.ExitStack() as stack:
                upper, top, home = self.prepare_run(name)
                client = shutil.copy(CLIENT, self.folder_in(name, upper, "opt/reader-client"))
                x, session = self.session(stack, name, upper, home)
                session.announce_reader()
                wallet, said, window = self.start_in_session(stack, x, session, upper, top)
                reader = Reader(os.environ, APP, session.command("/usr/bin/python3", inside(upper, client)))
                stack.callback(reader.close)

                frame = reader.frame()
                self.assertEqual([c["role"] for c in frame["children"]], ["heading", "page tab list", "panel",
                                                                         "status bar"])
                self.assertEqual(frame["children"][0]["name"], heading)
                tab_list = part(frame, "page tab list")
                self.assertEqual(summary(tab_list), [("page tab", tab) for tab in tabs])
                self.assertEqual([c["name"] for c in tab_list["children"] if "selected" in c["states"]], tabs[:1])
                self.assertEqual(part(frame, "panel")["name"], tabs[0])
                self.assertEqual(summary(part(frame, "status bar")), [("notification", text) for text in status])
                # The tarball's own module serves it.
                mapped = {line.split(maxsplit=5)[5] for line in maps(wallet.pid).splitlines()
                          if len(line.split(maxsplit=5)) == 6}
                module = f"{inside(upper, top)}/lib/zelk-wallet/reader/{READER_MODULE}"
                self.assertTrue(any(path.endswith(module) for path in mapped), sorted(mapped))
                self.close(x, wallet, window)
                self.assertEqual(said.all(), "")

    def test_a_reader_announced_where_atk_is_missing_is_told_once(self):
        name = "trixie-no-atk"
        upper, top, home = self.prepare_run(name)
        module = f"{inside(upper, top)}/bin/../lib/zelk-wallet/reader/{READER_MODULE}"
        told = (f"A screen reader is on, but {module} could not be loaded (libatk-1.0.so.0: cannot open shared "
                "object file: No such file or directory): the window cannot be read\n")
        # Announced before the start: told, and the window drawn all the same.
        check = self.matching(f"{name}-announced", True)  # the host build's round first, with no wallet beside it
        with contextlib.ExitStack() as stack:
            x, session = self.session(stack, name, upper, home)
            session.announce_reader()
            wallet, said, window = self.start_in_session(stack, x, session, upper, top)
            x.wait_for(lambda: said.lines, "a word on standard error", WAIT)
            check(x, window, "overview", self.masks.overview)
            self.close(x, wallet, window)
            self.assertEqual(said.all(), told)

        # Not announced: nothing said once the wallet's question is answered. Announced
        # since, the wallet hears it on the bus, with nothing else happening, and is told.
        with contextlib.ExitStack() as stack:
            x, session = self.session(stack, name, upper, home)
            monitor = spawn(session.command("dbus-monitor", "--session"), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
            stack.callback(end, monitor)
            seen = MonitorLog(monitor)
            x.wait_for(lambda: seen.messages(), "the monitor on the bus", WAIT)
            wallet, said, window = self.start_in_session(stack, x, session, upper, top)
            x.wait_for(seen.listening_and_answered, "the wallet's question about a reader, answered", WAIT)
            self.assertNotIn(ACCESS_THREAD, thread_names(wallet.pid), "a reader's thread with no reader")
            self.matching(f"{name}-not-announced", True)(x, window, "overview", self.masks.overview)
            self.assertEqual(said.lines, [])
            session.announce_reader()
            x.wait_for(lambda: said.lines, "a word on standard error", WAIT)
            self.close(x, wallet, window)
            self.assertEqual(said.all(), told)

    def stores(self, suite):
        return [path for path in ALL_STORES if os.path.lexists(self.roots[suite] + path)]

    def assert_wrote_nothing(self, upper, before, home):
        """Nothing in the layer changed, the unpacked tarball included, and nothing
        appeared in the root but the GL driver's shader cache in the home."""
        home = os.path.relpath(home, upper)
        after = {path: info for path, info in snapshot(upper).items()
                 if not (SHADER_CACHE.fullmatch(os.path.relpath(path, home))
                         or MESA_26_SHADER_CACHE.fullmatch(os.path.relpath(path, home)))}
        self.assertEqual(sorted(set(after) ^ set(before)), [], "files written or removed")
        self.assertEqual(after, before, "files changed")

    def add_store(self, suite, upper, store):
        """The test CA as the root's system store at `store`, in the layer."""
        path = os.path.join(self.folder_in(suite, upper, os.path.dirname(store).lstrip("/")), os.path.basename(store))
        shutil.copy(self.ca, path)
        os.chmod(path, 0o644)

    def test_a_root_with_an_older_c_library_refuses_it_at_once(self):
        upper, top, _ = self.prepare_run("bullseye")
        program = inside(upper, os.path.join(top, "bin", "zelk-wallet"))
        refused = run(*self.in_root("bullseye", upper, ["HOME=/tmp"], [program], display=False), timeout=30)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("version `GLIBC_2.34' not found", refused.stderr)

    def test_what_ships_passes_the_release_checks_with_the_qr_encoder_and_its_licence(self):
        top = unpack(TARBALL, tempfile.mkdtemp(prefix="zelk-files-", dir=self.work))
        self.assertEqual(sorted(os.listdir(os.path.join(top, *QRENCODE[:-1]))), [QRENCODE[-1], "reader"])
        self.assertEqual(sorted(os.listdir(os.path.join(top, "licenses"))), LICENSES)
        with open(os.path.join(top, "licenses", "libqrencode.txt")) as f:
            licence = f.read()
        self.assertIn("GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1, February 1999", licence)
        self.assertIn("/".join(QRENCODE), licence)
        # Each program's and library's needs, the glibc floor and the run paths, as the
        # release checks them.
        shipped = [("bin", name) for name in ("zelk-wallet", "zelk-devnode", "zelk-launch")]
        for parts in shipped + [QRENCODE, ("lib", "zelk-wallet", "reader", READER_MODULE)]:
            self.assertEqual(check_release.linux_program_faults(os.path.join(top, *parts), portable=True), [], parts)

    def test_the_wallet_runs_with_another_build_of_its_qr_encoder(self):
        # Debian's own build, the host's, in the tarball's place: the wallet starts with it
        # and the Receive screen's QR code, which it encodes, reads back as the payment URI.
        suite = "trixie"  # whose C library is as new as either host's
        upper, top, home = self.prepare_run(suite)
        library = os.path.join(top, *QRENCODE)
        debian = os.path.realpath(os.path.join("/usr/lib/x86_64-linux-gnu", QRENCODE[-1]))
        self.assertTrue(os.path.isfile(debian), "no libqrencode4 on the host (scripts/bootstrap.sh installs it)")
        with open(library, "rb") as ours, open(debian, "rb") as theirs:
            self.assertNotEqual(ours.read(), theirs.read(), "the tarball's build is Debian's already")
        shutil.copyfile(debian, library)
        with XSession() as x:
            wallet = self.start_in_root(x, suite, upper, top, home)
            window = x.find_window(APP)
            x.wait_drawn(window)
            mapped = {line.split(maxsplit=5)[5] for line in maps(wallet.pid).splitlines()
                      if len(line.split(maxsplit=5)) == 6}
            self.assertTrue(any(path.endswith(inside(upper, library)) for path in mapped), sorted(mapped))
            drive = Driver(x, window, self.places)
            drive.click("overview", "📥 Receive")
            drive.away()
            shot = os.path.join(self.shots, "replaced-qr-encoder-receive.png")
            read = []

            def decoded():
                x.screenshot(window, shot)
                read[:] = [run("zbarimg", "--quiet", "--raw", shot, timeout=60).stdout.strip()]
                return bool(read[0])
            x.wait_for(decoded, "a QR code on the Receive screen", 30)
            self.assertRegex(read[0], r"\Azelk:ZELK_[0-9a-f]{32}\Z")
            self.close(x, wallet, window)
            self.assertEqual(wallet.stderr.read(), "")

    def test_install_puts_the_entry_and_icons_in_a_home_and_takes_exactly_them_away(self):
        # A folder name with what a desktop entry must quote and escape.
        folder = os.path.join(self.work, "it's a \"test\" $HOME `id` 100% \\ here")
        os.mkdir(folder)
        top = unpack(TARBALL, folder)
        home = os.path.join(self.work, "home")
        data = os.path.join(home, ".local", "share")
        # Another program's entry and icon, which must stay.
        for other in ("applications/other.desktop", "icons/hicolor/48x48/apps/other.png"):
            os.makedirs(os.path.dirname(os.path.join(data, other)), exist_ok=True)
            with open(os.path.join(data, other), "w") as f:
                f.write("another program's\n")
        before = snapshot(home)
        env = {"HOME": home, "PATH": os.environ["PATH"]}
        icons = sorted(os.path.join("icons", path) for path in contents(os.path.join(top, "share", "icons"))
                       if os.path.isfile(os.path.join(top, "share", "icons", path)))
        ours = {os.path.join(".local", "share", path) for path in [f"applications/{APP_ID}.desktop", *icons]}

        installed = run("sh", os.path.join(top, "install.sh"), "--user", env=env, timeout=60)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        after = snapshot(home)
        self.assertEqual({path for path in after if path not in before and not self.is_folder(home, path)}
                         - DESKTOP_CACHES, ours)
        self.assertEqual({path: after[path] for path in before if path in after and not self.is_folder(home, path)},
                         {path: info for path, info in before.items() if not self.is_folder(home, path)})
        for icon in icons:
            self.assertEqual(after[os.path.join(".local", "share", icon)][4],
                             snapshot(os.path.join(top, "share"))[icon][4], icon)

        entry = os.path.join(data, "applications", f"{APP_ID}.desktop")
        validated = run("desktop-file-validate", entry, timeout=60)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
        fields = entry_sections(entry)
        launcher = os.path.join(top, "bin", "zelk-launch")
        self.assertEqual([exec_arguments(group.pop("Exec")) for group in fields.values()],
                         [[launcher], [launcher, "--no-local-node"]])
        shipped = entry_sections(os.path.join(top, "share", "applications", f"{APP_ID}.desktop"))
        for group in shipped.values():
            group.pop("Exec")
        self.assertEqual(fields, shipped, "the entry is the tarball's but for the launcher's path")

        removed = run("sh", os.path.join(top, "install.sh"), "--uninstall", env=env, timeout=60)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        left = snapshot(home)
        self.assertEqual({path for path in left if not self.is_folder(home, path)} - DESKTOP_CACHES,
                         {path for path in before if not self.is_folder(home, path)})
        self.assertEqual({path: left[path] for path in before if not self.is_folder(home, path)},
                         {path: info for path, info in before.items() if not self.is_folder(home, path)})

    @staticmethod
    def is_folder(top, path):
        return os.path.isdir(os.path.join(top, path))



# What install.sh's refresh leaves, where the desktop's own tools are installed: the
# menu's MIME cache and the icon theme's cache, rebuilt at each install and uninstall.
DESKTOP_CACHES = {".local/share/applications/mimeinfo.cache", ".local/share/icons/hicolor/icon-theme.cache"}


def exec_arguments(value):
    """The arguments of a desktop entry's Exec value, unquoted as a desktop reads them:
    the string's escapes first, then the quoting (in double quotes, a backslash escapes
    ", `, $ and itself), then %% for %. Any other field code is kept."""
    value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1),
                   "\\" if m.group(1) == "\\" else m.group(0)), value)
    arguments, i = [], 0
    while i < len(value):
        if value[i] == " ":
            i += 1
            continue
        argument = ""
        if value[i] == '"':
            i += 1
            while value[i] != '"':
                if value[i] == "\\" and value[i + 1] in '"`$\\':
                    i += 1
                argument += value[i]
                i += 1
            i += 1
        else:
            while i < len(value) and value[i] != " ":
                argument += value[i]
                i += 1
        arguments.append(argument.replace("%%", "%"))
    return arguments


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("portable: skipped: debootstrap, chroot and mounts need root", file=sys.stderr)
        sys.exit(SKIPPED)
    main()
