"""Ending the wallet while 200 workers are in every phase of a request: connecting,
waiting for headers, reading a body, sleeping between status polls. Closing the window
exits 0 at once; SIGTERM and SIGINT end it as those signals do, at once."""
import http.server
import os
import signal
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import (OPENBOX_WITHOUT_MOUSE_BINDINGS, LoopbackServer, XSession, click, main,  # noqa: E402
                      set_api_url, start_probe)

PER_PHASE = 50
stopping = threading.Event()


class Stalling(http.server.BaseHTTPRequestHandler):
    """Balance requests: every other one gets no answer at all, the rest headers and half
    a body. Mining requests: a start that is not accepted and status replies that keep
    the worker polling."""

    protocol_version = "HTTP/1.1"
    served = 0
    lock = threading.Lock()

    def do_GET(self):
        if self.path.endswith("/mining/status"):
            return self.reply(b'{"hash_rate":1}')
        with Stalling.lock:
            Stalling.served += 1
            n = Stalling.served
        if n % 2:
            stopping.wait(60)  # waiting for headers
            return
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(b'{"balance": 1')
        self.wfile.flush()
        stopping.wait(60)  # reading a body

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.reply(b"{}", status=404)

    def reply(self, body, status=200):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def threads_of(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


# The exit itself is immediate; the figure is the kernel ending 200 threads, a few tens
# of milliseconds on a quiet machine (docs/RELIABILITY.md). The bound only catches a
# hang: other tests may share the two cores, and a sanitized build beside two busy
# processes once took 5.7 s to be ended by SIGTERM.
EXIT_BOUND = 30.0


class AbruptExitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.node = LoopbackServer(Stalling)
        cls.polling = LoopbackServer(Stalling)
        # Never accepts, with no backlog: once it is full, new connections hang in connect.
        cls.unanswered = socket.socket()
        cls.unanswered.bind(("127.0.0.1", 0))
        cls.unanswered.listen(0)

    @classmethod
    def tearDownClass(cls):
        stopping.set()
        cls.node.close()
        cls.polling.close()
        cls.unanswered.close()

    def start_workers(self, x, window, shown, pid):
        def start(label, workers):
            # Every click counts, however slow the frame it lands in: click exactly that
            # many times, then wait for the workers to be running.
            before = threads_of(pid)
            click(x, window, shown, label, times=workers)
            try:
                x.wait_for(lambda: threads_of(pid) >= before + workers, "the workers", timeout=20)
            except TimeoutError:
                raise AssertionError(f"{threads_of(pid) - before} workers from {workers} clicks on {label}")

        # Balance workers give up after the 30 s time-out: start them last.
        set_api_url(x, window, shown, self.polling.api)
        click(x, window, shown, "⛏️ Mining")
        start("▶️ Start Mining", PER_PHASE)
        set_api_url(x, window, shown, f"http://127.0.0.1:{self.unanswered.getsockname()[1]}/api")
        click(x, window, shown, "⛏️ Mining")
        start("▶️ Start Mining", PER_PHASE)
        click(x, window, shown, "📊 Overview")
        start("🔄 Refresh Balance", 2 * PER_PHASE)

    def end_with(self, how):
        # Bursts of clicks, and a window manager for the close: one without mouse bindings,
        # whose click-to-focus grab would swallow a click of a burst now and then.
        with XSession(window_manager=OPENBOX_WITHOUT_MOUSE_BINDINGS) as x:
            wallet, shown, window = start_probe(x, ["--balance-base", self.node.api])
            self.start_workers(x, window, shown, wallet.pid)
            try:
                x.wait_for(lambda: threads_of(wallet.pid) >= 4 * PER_PHASE, "200 workers", timeout=60)
            except TimeoutError:
                raise AssertionError(f"only {threads_of(wallet.pid)} threads; {Stalling.served} balance requests")
            workers = threads_of(wallet.pid)
            began = time.monotonic()
            if how == "close":
                x.run("wmctrl", "-i", "-c", window, check=True)
            else:
                wallet.send_signal(how)
            status = wallet.wait(timeout=2 * EXIT_BOUND)
            took = time.monotonic() - began
            print(f"{how}: {workers} threads, exit status {status} after {took * 1000:.0f} ms", file=sys.stderr)
            self.assertEqual(wallet.stderr.read(), "")
            return status, took

    def test_closing_the_window(self):
        status, took = self.end_with("close")
        self.assertEqual(status, 0)
        self.assertLess(took, EXIT_BOUND)

    def test_sigterm_and_sigint(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            status, took = self.end_with(sig)
            self.assertEqual(status, -sig, "ended by the signal, as a console program is")
            self.assertLess(took, EXIT_BOUND)


if __name__ == "__main__":
    main()
