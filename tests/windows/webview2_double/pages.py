"""The app's pages for Chromium mode: one HTTPS server on a loopback port that answers for every
host name that resolves to loopback (the test build's production origin localhost and its beta
origin beta.localhost on the same port), from a table a test fills in.

    with Pages(47443) as pages:
        pages.add("/deals", "<p>deals</p>")
        pages.add("/upload.html", "<script>...</script>",
                  headers={"Content-Security-Policy": "sandbox allow-scripts"})
        pages.add("/gone", "", status=404)

Any path not in the table is a small page of its own. A certificate made for the run; the
harness's Chromium is told to accept it.
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "support"))
from loopback_https import LoopbackHttpsServer, tls_context  # noqa: E402

DEFAULT_PAGE = "<!doctype html><title>page</title><p id=here>{path}</p>"


class Pages:
    def __init__(self, port, address="127.0.0.1"):
        self.routes = {}
        self.requests = []  # (host, path) in the order they came
        self._folder = tempfile.mkdtemp(prefix="quarnel-pages-")
        key = os.path.join(self._folder, "key.pem")
        certificate = os.path.join(self._folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=localhost", "-addext",
                        "subjectAltName=DNS:localhost,DNS:*.localhost",
                        "-keyout", key, "-out", certificate],
                       check=True, capture_output=True)
        pages = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                pages.requests.append((self.headers.get("Host", ""), self.path))
                status, headers, body, delay = pages.routes.get(
                    path, (200, {}, DEFAULT_PAGE.format(path=path), 0))
                if delay:
                    time.sleep(delay)
                data = body.encode("utf-8") if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", headers.get("Content-Type",
                                                             "text/html; charset=utf-8"))
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                for name, value in headers.items():
                    if name != "Content-Type":
                        self.send_header(name, value)
                self.end_headers()
                try:
                    self.wfile.write(data)
                except OSError:
                    pass

        self._server = LoopbackHttpsServer(Handler, tls_context(certificate, key), address, port)

    def add(self, path, body, *, status=200, headers=None, delay=0):
        """What `path` answers on every host; `delay` seconds before the answer."""
        self.routes[path] = (status, dict(headers or {}), body, delay)

    def close(self):
        self._server.close()
        shutil.rmtree(self._folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
