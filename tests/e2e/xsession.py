"""A private X server with a window manager for end-to-end tests of the real program.

Each session runs its own Xvfb (the display number chosen by the server itself, so a
test never lands on someone else's display) and openbox, which is what enforces the
window's minimum size, as a desktop's window manager would.
"""
import http.server
import json
import os
import subprocess
import sys
import threading
import time


class XSession:
    def __init__(self, extra_args=(), width=1280, height=1024, window_manager=True):
        self.extra_args = list(extra_args)
        self.window_manager = window_manager
        self.size = f"{width}x{height}x24"
        self.procs = []
        self.display = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp", *self.extra_args],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(xvfb)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        if self.window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.procs.append(wm)
            self.wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root").stdout,
                          "window manager", timeout=60)
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()

    def run(self, *args, check=False, input=None):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, check=check, timeout=30,
                              input=input)

    def start(self, program, args=(), **kwargs):
        proc = subprocess.Popen([program, *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, **kwargs)
        self.procs.insert(1, proc)  # ended before the server goes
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

    @staticmethod
    def wait_for(condition, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.05)
        raise TimeoutError(f"timed out waiting for {what}")


def layout():
    """Widget rectangles per screen, from the headless harness at the same size and fonts."""
    dump = subprocess.run([os.environ["ZELK_LAYOUT_DUMP"]], capture_output=True, text=True, check=True)
    return json.loads(dump.stdout)


def centre(screen_items, text):
    """The centre of the widget showing `text`, or of the text field named `text`."""
    for item in screen_items:
        if item["text"] == text or item["id"] == text:
            x0, y0, x1, y1 = item["rect"]
            return round((x0 + x1) / 2), round((y0 + y1) / 2)
    raise KeyError(text)


def click(x, window, point):
    x.run("xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]), check=True)
    time.sleep(0.1)
    x.run("xdotool", "click", "1", check=True)
    time.sleep(0.3)  # the click's frames and the one after it


class Shown:
    """What the wallet's probe reported: the latest texts, and every line as it came."""

    def __init__(self, proc):
        self.latest = {"status": [], "central": []}
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(proc.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            shown = json.loads(line)
            with self.lock:
                self.latest = shown
                self.lines.append(shown)

    def now(self):
        with self.lock:
            return dict(self.latest)

    def first_frame(self, predicate):
        """The time of the first frame whose texts satisfy `predicate`."""
        with self.lock:
            for shown in self.lines:
                if predicate(shown):
                    return shown["t"]
        return None


class ReusingHTTPServer(http.server.ThreadingHTTPServer):
    """A threaded loopback HTTP server for scripted nodes. The local node's sockets take
    the port with SO_REUSEPORT, and their TIME_WAIT leftovers only let in a socket that
    asks for the same."""

    allow_reuse_port = True
    daemon_threads = True
    request_queue_size = 2048

    def handle_error(self, request, client_address):
        # A client that went away mid-reply (the tests end wallets abruptly) is expected.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def wait_shown(x, shown, what, condition, timeout=30):
    x.wait_for(lambda: condition(shown.now()), what, timeout)
    return shown.now()
