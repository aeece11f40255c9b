"""A private X server with a window manager for end-to-end tests of the real program.

Each session runs its own Xvfb (the display number chosen by the server itself, so a
test never lands on someone else's display) and openbox, which is what enforces the
window's minimum size, as a desktop's window manager would. A Wayland session instead
runs weston in that Xvfb, with XWayland.
"""
import ctypes
import fcntl
import http.server
import json
import os
import re
import select
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

OPENBOX = ("openbox", "--sm-disable")
OPENBOX_WITHOUT_MOUSE_BINDINGS = (*OPENBOX, "--config-file",
                                  os.path.join(os.path.dirname(os.path.abspath(__file__)), "openbox-no-mouse-bindings.xml"))
SKIPPED = 77  # the scripts' exit status when a test skipped: ctest's SKIP_RETURN_CODE


def guarded(command, death_signal="TERM"):
    """The command, sent SIGTERM (or `death_signal`) by the kernel should the test process
    die first (a crash, ctest's time-out), so that not even a killed test leaves a process
    behind. The shell runs once the signal is set, and runs nothing if the test died before
    that. Both exec: the pid stays the program's own. Call it from the main thread: the
    signal follows the thread that started the process."""
    return ["setpriv", "--pdeathsig", death_signal, "--", "sh", "-c", 'test "$PPID" = "$0" && exec "$@"',
            str(os.getpid()), *command]


def spawn(command, death_signal="TERM", **kwargs):
    return subprocess.Popen(guarded(command, death_signal), **kwargs)


def first_line(stream, what, timeout=30):
    """The first line a program writes on `stream` (a pipe nothing has read from yet),
    read a byte at a time so that the rest stays in the pipe for whoever reads on; ""
    if the stream ends first. It ends in a line feed, as a text stream reads a Windows
    program's CR LF too. Raises TimeoutError naming `what` after `timeout` seconds."""
    fd = stream if isinstance(stream, int) else stream.fileno()
    deadline = time.monotonic() + timeout
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise TimeoutError(f"timed out waiting for {what}")
        byte = os.read(fd, 1)
        if not byte:
            break
        line += byte
    return line.decode().replace("\r\n", "\n")


def end(proc):
    """Ends a process this test started, SIGTERM first, and reaps it."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream:
            stream.close()


def own_network():
    """Moves this process (its main thread, and all it starts from now on) into a network
    namespace of its own, with its loopback up: nothing else on the machine shares it, so
    the wallet's built-in node port is free. A user other than root takes a user namespace
    too, as itself. Call it before any thread starts."""
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newuser, clone_newnet = 0x10000000, 0x40000000
    uid, gid = os.geteuid(), os.getegid()
    if libc.unshare(clone_newnet if uid == 0 else clone_newuser | clone_newnet) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNET)")
    if uid != 0:
        for name, text in (("uid_map", f"{uid} {uid} 1"), ("setgroups", "deny"), ("gid_map", f"{gid} {gid} 1")):
            with open(f"/proc/self/{name}", "w") as f:
                f.write(text)
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sh22x", b"lo", flags | iff_up))


class XSession:
    """`window_manager` is the command to run as one (None for none); the session is ready
    once it has taken the root window."""

    def __init__(self, extra_args=(), width=1280, height=1024, window_manager=OPENBOX, wm_timeout=60,
                 wayland=False, launcher=(), extra_env=None):
        self.extra_args = list(extra_args)
        self.launcher = list(launcher)  # what programs are started through, such as Wine
        self.extra_env = dict(extra_env or {})
        self.wayland = wayland
        self.width, self.height = width, height
        self.runtime = None
        self.window_manager = list(window_manager) if window_manager else None
        self.wm_timeout = wm_timeout
        self.size = f"{width}x{height}x24"
        self.procs = []
        self.display = None

    def __enter__(self):
        # __exit__ only runs once __enter__ has returned: a start that fails ends what it began.
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        read_fd, write_fd = os.pipe()
        # -noreset: by default the server resets whenever its last client leaves, and a
        # window manager that connects during the reset after a quick xprop is dropped.
        try:
            xvfb = spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp",
                          "-noreset", *self.extra_args],
                         pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write_fd)
        self.procs.append(xvfb)
        try:
            number = first_line(read_fd, "Xvfb's display number", 60).strip()
        finally:
            os.close(read_fd)
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display, **self.extra_env)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.host_env = self.env
        if self.wayland:
            self._start_weston()
        elif self.window_manager:
            self.procs.append(spawn(self.window_manager, env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL))
            self.wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root").stdout,
                          "window manager", timeout=self.wm_timeout)

    def _start_weston(self):
        """weston as the session's compositor, nested in the Xvfb so that its seat has the
        Xvfb's pointer and keyboard, with XWayland. Programs then run in the Wayland
        session (self.env); input goes to the Xvfb (self.host_env), through weston."""
        self.runtime = tempfile.mkdtemp(prefix="zelk-wayland-")
        log = os.path.join(self.runtime, "weston.log")
        self.procs.append(spawn(["weston", "--backend=x11-backend.so", "--socket=wayland-zelk", "--xwayland",
                                 f"--width={self.width}", f"--height={self.height}", "--idle-time=0", f"--log={log}"],
                                env=dict(self.env, XDG_RUNTIME_DIR=self.runtime), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL))
        found = []

        def xwayland():
            try:
                with open(log, encoding="utf-8", errors="replace") as f:
                    found[:] = re.findall(r"xserver listening on display (:\d+)", f.read())
            except FileNotFoundError:
                pass
            return bool(found)

        self.wait_for(xwayland, "weston with XWayland", timeout=self.wm_timeout)
        self.display = found[0]
        self.env = dict(self.host_env, DISPLAY=self.display, WAYLAND_DISPLAY="wayland-zelk",
                        XDG_RUNTIME_DIR=self.runtime)

    def close(self):
        # The programs first, then the window manager, the X server last.
        for proc in reversed(self.procs):
            end(proc)
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)

    def run(self, *args, check=False, input=None):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, check=check, timeout=30,
                              input=input)

    def start(self, program, args=(), env=None, **kwargs):
        """Starts `program` on this display, ended with the session. `env` changes the
        session's environment for it: a name with None is removed."""
        child_env = dict(self.env)
        for name, value in (env or {}).items():
            if value is None:
                child_env.pop(name, None)
            else:
                child_env[name] = value
        proc = spawn([*self.launcher, program, *args], env=child_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                     **kwargs)
        self.procs.append(proc)
        return proc

    # A first start on a fresh machine builds the GL driver's shader cache: be patient.
    def find_window(self, title, timeout=60):
        found = []

        def search():
            out = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").stdout.split()
            found[:] = out
            return bool(out)

        self.wait_for(search, f"window {title!r}", timeout)
        return found[0]

    def geometry(self, window):
        """The window's inner size in pixels."""
        info = self.run("xwininfo", "-id", window, check=True).stdout
        fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        return int(fields["Width"]), int(fields["Height"])

    def screenshot(self, window, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.run("import", "-window", window, path, check=True)

    def wait_drawn(self, window, timeout=60):
        """Waits until `window` shows a frame, for a program with no probe to tell it: the
        toolkit drops a click it takes in the first frame, when no window of its own is
        under the pointer yet, and a busy machine draws that frame late. A window not drawn
        yet is one colour; a drawn frame has text, in hundreds."""
        with tempfile.TemporaryDirectory(prefix="zelk-shot-") as folder:
            path = os.path.join(folder, "shot.png")

            def drawn():
                self.screenshot(window, path)
                colours = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True,
                                         check=True, timeout=60).stdout
                return int(colours) > 100

            self.wait_for(drawn, "the window's first frame on screen", timeout)

    def own_clipboard(self, text):
        """Puts `text` on the clipboard, held by an xclip of its own, and waits until it reads
        back: xclip takes the selection in the child it leaves behind, which a loaded machine
        may run only after the command has returned."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text, text=True, env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=30)
        self.wait_for(lambda: self.run("xclip", "-selection", "clipboard", "-o").stdout == text,
                      f"{text!r} on the clipboard", 30)

    @staticmethod
    def wait_for(condition, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.05)
        raise TimeoutError(f"timed out waiting for {what}")


def layout():
    """Widget rectangles per screen, from the headless harness at the same size and fonts:
    the start state of every screen, for the benchmarks. Tests click where the probe's
    latest frame drew a widget instead (click)."""
    dump = subprocess.run([os.environ["ZELK_LAYOUT_DUMP"]], capture_output=True, text=True, check=True, timeout=60)
    return json.loads(dump.stdout)


def centre(items, text):
    """The centre of the widget showing `text`, or of the text field named `text`."""
    for item in items:
        if item["text"] == text or item["id"] == text:
            x0, y0, x1, y1 = item["rect"]
            return round((x0 + x1) / 2), round((y0 + y1) / 2)
    raise KeyError(text)


CLICKABLE = ("button", "selectable", "field")
CLICK_TIMEOUT = 30  # seconds for the toolkit to take a click: a busy machine is slow, never this slow


def start_probe(x, args=(), probe=None, **kwargs):
    """The wallet's probe (ZELK_PROBE unless named) on the session's display, printing
    every frame: its process, what it shows (Shown) and its window, once the first frame
    is out. The path is absolute, for a probe started in a working directory of its own."""
    proc = x.start(os.path.abspath(probe or os.environ["ZELK_PROBE"]), ["--every-frame", *args], **kwargs)
    shown = Shown(proc)
    window = x.find_window("ZELK Wallet")
    wait_shown(x, shown, "first frame", lambda s: "Wallet Overview" in s["central"])
    return proc, shown, window


def tabs(shown):
    """The tabs the latest frame drew in the menu bar, left to right."""
    return [item["text"] for item in shown.now()["items"] if item["panel"] == "menu" and item["kind"] == "selectable"]


def place(x, shown, label, timeout=CLICK_TIMEOUT):
    """Where the probe's latest frame drew the widget showing `label` (a tab, a button) or
    the text field named `label`, in window pixels; waits for a frame that draws it."""
    found = []

    def drawn():
        widgets = [item for item in shown.now()["items"] if item["kind"] in CLICKABLE]
        try:
            found[:] = [centre(widgets, label)]
        except KeyError:
            return False
        return True

    x.wait_for(drawn, f"a frame drawing {label!r}", timeout)
    return found[0]


class XPointer:
    """The X server's pointer, moved within `window` and clicked as xdotool does for a user."""

    def __init__(self, x, window):
        self.x, self.window = x, window

    def move(self, point):
        self.x.run("xdotool", "mousemove", "--window", self.window, str(point[0]), str(point[1]), check=True)

    def click(self, times, delay_ms):
        self.x.run("xdotool", "click", "--repeat", str(times), "--delay", str(delay_ms), "1", check=True)


def click(x, window, shown, label, times=1, delay_ms=20, pointer=None):
    """Clicks the widget `label` where the probe's latest frame drew it, as a user does:
    moves the pointer there, waits for a frame that sees it there, clicks `times` times
    `delay_ms` apart, and returns once the toolkit has taken every click and a frame has
    begun after the one that took the last, so that what that click changed is drawn
    and its copy is on the clipboard. Needs the probe's every-frame output (start_probe)."""
    point = place(x, shown, label)
    pointer = pointer or XPointer(x, window)
    pointer.move(point)
    x.wait_for(lambda: pointer_at(shown.now(), point), f"the pointer on {label!r}", CLICK_TIMEOUT)
    since = shown.count()
    before = shown.now()["clicks"]
    pointer.click(times, delay_ms)
    try:
        x.wait_for(lambda: shown.frame_after_click(before + times, since), "the clicks", CLICK_TIMEOUT)
    except TimeoutError:
        raise TimeoutError(f"the toolkit took {shown.now()['clicks'] - before} of {times} click(s) on {label!r}")


def pointer_at(frame, point):
    """Whether the toolkit saw the pointer on `point` in `frame`."""
    mouse = frame.get("mouse")
    return mouse is not None and (round(mouse[0]), round(mouse[1])) == tuple(point)


def set_api_url(x, window, shown, url):
    """Types the mining API URL on the Settings tab as a user does: click the field, select
    all, type. Waits until the probe shows it; the Settings tab stays open."""
    click(x, window, shown, "⚙️ Settings")
    click(x, window, shown, "api_url")
    # Keys sent before the window has the keyboard focus are lost (Wine passes the focus
    # on later than the click): empty the field until the probe shows it empty.
    for attempt in range(5):
        x.run("xdotool", "key", "ctrl+a", "BackSpace", check=True)
        try:
            x.wait_for(lambda: field_text(shown, "api_url") == "", "the API URL field emptied", timeout=5)
            break
        except TimeoutError:
            if attempt == 4:
                raise
    x.run("xdotool", "type", "--delay", "20", url, check=True)
    wait_shown(x, shown, f"the API URL {url}", lambda s: url in s["central"])


def field_text(shown, name):
    """The text in the field named `name` in the probe's latest frame (None if not drawn)."""
    return next((item["text"] for item in shown.now()["items"] if item["id"] == name), None)


class Shown:
    """What the wallet's probe reported: the latest frame, and every line as it came."""

    def __init__(self, proc):
        self.latest = {"status": [], "central": [], "items": [], "clicks": 0, "mouse": None}
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(proc.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            if not line.endswith("\n"):
                break  # the probe was ended in the middle of a frame's line
            shown = json.loads(line)
            with self.lock:
                self.latest = shown
                self.lines.append(shown)

    def now(self):
        with self.lock:
            return dict(self.latest)

    def count(self):
        """How many lines the probe has printed."""
        with self.lock:
            return len(self.lines)

    def first_frame(self, predicate):
        """The time of the first frame whose texts satisfy `predicate`."""
        with self.lock:
            for shown in self.lines:
                if predicate(shown):
                    return shown["t"]
        return None

    def frame_after_click(self, clicks, since):
        """Whether, among the lines from the `since`th on, one came after the frame in
        which the toolkit had taken `clicks` clicks."""
        with self.lock:
            for i in range(since, len(self.lines)):
                if self.lines[i]["clicks"] >= clicks:
                    return i + 1 < len(self.lines)
        return False


class LoopbackServer(http.server.ThreadingHTTPServer):
    """A threaded HTTP server for scripted nodes on 127.0.0.1, serving from a thread of its
    own until closed. Port 0, the default, takes a free port: nothing else shares it."""

    daemon_threads = True
    request_queue_size = 2048

    def __init__(self, handler, port=0, tls=None):
        super().__init__(("127.0.0.1", port), handler)
        if tls:  # an ssl.SSLContext: https, with each handshake on the request's own thread
            self.socket = tls.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)
        self.port = self.server_address[1]
        self.api = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}/api"
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def close(self):
        self.shutdown()
        self.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def handle_error(self, request, client_address):
        # A client that went away mid-reply (the tests end wallets abruptly) is expected.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


# Subjects and extensions for certificate(): a server on loopback, and a test's own CA.
LOOPBACK_SERVER = ("/CN=127.0.0.1", ["subjectAltName=IP:127.0.0.1"])
TEST_CA = ("/CN=ZELK test CA", ["basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign"])


def certificate(folder, name, subject, extensions, issuer=None):
    """A fresh P-256 key and a certificate valid for a day, NAME.pem and NAME-key.pem in
    `folder`, signed by `issuer` (a (certificate, key) pair) or else by itself: the pair's
    paths. The openssl command comes with ca-certificates, which every set-up installs."""
    cert, key = os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}-key.pem")
    command = ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", key, "-out", cert, "-days", "1", "-subj", subject]
    for extension in extensions:
        command += ["-addext", extension]
    if issuer:
        command += ["-CA", issuer[0], "-CAkey", issuer[1]]
    subprocess.run(command, capture_output=True, check=True, timeout=60)
    return cert, key


class SelfSignedTlsNode:
    """A TLS server on a free loopback port with a certificate made for this test and
    signed by nobody the wallet trusts; keeps how each handshake ended (the reason of its
    error, "completed" or "dropped"). Nothing is ever answered."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zelk-tls-")
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(*certificate(self.folder, "cert", *LOOPBACK_SERVER))
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.api = f"https://127.0.0.1:{self.sock.getsockname()[1]}/api"
        self.endings = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return  # closed
            conn.settimeout(10)
            with self.context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False) as tls:
                try:
                    tls.do_handshake()
                    self.endings.append("completed")
                except ssl.SSLError as error:
                    self.endings.append(error.reason)
                except OSError:
                    self.endings.append("dropped")

    def close(self):
        self.sock.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_shown(x, shown, what, condition, timeout=30):
    try:
        x.wait_for(lambda: condition(shown.now()), what, timeout)
    except TimeoutError as timed_out:
        latest = shown.now()
        raise TimeoutError(f"{timed_out}; the latest frame showed {latest['central']} above {latest['status']}") \
            from None
    return shown.now()


def main():
    """unittest.main for the test scripts, telling ctest apart a skip from a pass: exit
    status 1 when a test failed, SKIPPED when none failed but one skipped, else 0."""
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)
