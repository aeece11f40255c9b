"""Proxy variables in the environment do not steer the wallet's requests: with any one of
them pointing at a recording proxy, a round of real clicks (Refresh, Start Mining over
https and over http, a status poll, Stop) reaches the nodes directly and the proxy is
asked nothing. libcurl takes http_proxy for http, https_proxy or HTTPS_PROXY for https,
all_proxy or ALL_PROXY for both; HTTP_PROXY it never reads, and its row keeps it so."""
import http.server
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from xsession import (LoopbackServer, SelfSignedTlsNode, XSession, click, end, main, set_api_url,  # noqa: E402
                      start_probe)

PROXY_VARIABLES = ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY")
# Every proxy name and the exceptions to them are gone from the child, but for one name a row.
CLEARED = {name: None for name in PROXY_VARIABLES + ("NO_PROXY", "no_proxy")}


class Recording(LoopbackServer):
    """Keeps every request it is sent (method, target, header names in lower case) and
    answers with `answer(server, method, target)`: a status and a JSON body; over https
    with `tls`, an ssl.SSLContext; on a free port unless given one."""

    def __init__(self, answer, tls=None, port=0):
        self.requests = []
        self.answer = answer
        self.mining = False
        super().__init__(RecordingHandler, port=port, tls=tls)

    def kinds(self):
        return {(method, target) for method, target, _ in list(self.requests)}


class RecordingHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def parse_request(self):
        if not super().parse_request():
            return False
        self.server.requests.append((self.command, self.path, {name.lower() for name in self.headers}))
        return True

    def do_GET(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        status, body = self.server.answer(self.server, self.command, self.path)
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_POST = do_CONNECT = do_GET

    def log_message(self, *args):
        pass


def node_answer(node, method, target):
    if method == "GET" and re.fullmatch(r"/api/address/[^/]+/balance", target):
        return 200, {"balance": 7}
    if (method, target) in (("POST", "/api/mining/start"), ("POST", "/api/mining/stop")):
        node.mining = target.endswith("start")
        return 200, {}
    if (method, target) == ("GET", "/api/mining/status"):
        return 200, {"is_mining": node.mining, "hash_rate": 5, "blocks_found": 0}
    return 404, {"error": "no such endpoint"}


def proxy_answer(proxy, method, target):
    return 502, {"error": "a proxy that forwards nothing"}


class ProxyEnvironmentTest(unittest.TestCase):
    def test_no_proxy_variable_steers_a_request(self):
        with XSession() as x:
            for variable in PROXY_VARIABLES:
                with self.subTest(variable=variable):
                    self.round_of_clicks(x, variable)

    def round_of_clicks(self, x, variable):
        with Recording(node_answer) as node, Recording(proxy_answer) as proxy, SelfSignedTlsNode() as tls:
            wallet, shown, window = start_probe(x, ["--balance-base", node.api],
                                                env=dict(CLEARED, **{variable: f"http://127.0.0.1:{proxy.port}"}))
            try:
                address = next(t for t in shown.now()["central"] if re.fullmatch(r"ZELK_[0-9a-f]{32}", t))

                def reached(what, condition):
                    # A request at the proxy fails the row at once, not after a time-out.
                    x.wait_for(lambda: condition() or proxy.requests, what, timeout=30)
                    self.assertEqual(proxy.requests, [], f"the proxy was asked, waiting for {what}")

                click(x, window, shown, "🔄 Refresh Balance")
                reached("the balance", lambda: "Balance: 7.00000000 ZELK" in shown.now()["status"])

                set_api_url(x, window, shown, tls.api)
                click(x, window, shown, "⛏️ Mining")
                click(x, window, shown, "▶️ Start Mining")
                reached("a TLS handshake at the https node", lambda: tls.endings)
                self.assertEqual(tls.endings[0], "TLSV1_ALERT_UNKNOWN_CA")

                set_api_url(x, window, shown, node.api)
                click(x, window, shown, "⛏️ Mining")
                click(x, window, shown, "▶️ Start Mining")
                reached("mining", lambda: "✅ Mining Active" in shown.now()["central"])
                reached("a status poll", lambda: ("GET", "/api/mining/status") in node.kinds())
                click(x, window, shown, "⏹️ Stop Mining")
                reached("stopped", lambda: "⭕ Mining Stopped" in shown.now()["central"])

                x.run("wmctrl", "-i", "-c", window, check=True)
                self.assertEqual(wallet.wait(timeout=30), 0)
            finally:
                end(wallet)
            self.assertEqual(proxy.requests, [])
            self.assertEqual(node.kinds(), {("GET", f"/api/address/{address}/balance"), ("POST", "/api/mining/start"),
                                            ("GET", "/api/mining/status"), ("POST", "/api/mining/stop")})
            for method, target, headers in node.requests:
                self.assertNotIn("proxy-connection", headers, f"{method} {target}")


if __name__ == "__main__":
    main()
