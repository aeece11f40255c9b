"""A scripted node on the wallet's built-in address for the benchmarks: balance and
mining replies with a counter, optionally delayed, stamping when each reply is sent."""
import http.server
import json
import re
import threading
import time

from xsession import LoopbackServer

PORT = 18735  # the product wallet's built-in address: these benchmarks run it unchanged


class StubNode:
    def __init__(self, delay=0.0):
        self.delay = delay
        self.lock = threading.Lock()
        self.sent = {}  # value -> monotonic time its reply was written
        self.counter = 0
        self.requests = 0
        stub = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                stub.answer(self)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                self.rfile.read(length)
                stub.answer(self)

            def log_message(self, *args):
                pass

        # A port another program holds fails here, rather than sharing its connections.
        self.server = LoopbackServer(Handler, port=PORT)

    def answer(self, handler):
        with self.lock:
            self.requests += 1
            self.counter += 1
            value = self.counter
        if self.delay:
            time.sleep(self.delay)
        if re.fullmatch(r"/api/address/[^/]+/balance", handler.path):
            body = {"balance": value}
        elif handler.path == "/api/mining/status":
            body = {"is_mining": True, "hash_rate": value, "blocks_found": 0}
        else:
            body = {}
        data = json.dumps(body).encode()
        reply = (f"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {len(data)}\r\n\r\n"
                 .encode() + data)
        with self.lock:
            self.sent[value] = time.monotonic()
        handler.wfile.write(reply)
        handler.wfile.flush()

    def close(self):
        self.server.close()
