#!/usr/bin/python3
"""Loopback HTTPS server for the end-to-end tests and the demo.

Serves <root>/<bound address>/ on each --bind address (so two loopback addresses are
two sites), serves downloads of any name at /attachment, and appends the body of every
POST /report to <root>/reports.log, one line each, so a test can see what its pages saw.
A file <name>.headers beside a served file holds more response headers for it, one a line.
/slow/<name> trickles a large body; when the client drops it, {"slowAborted": path} is reported.
/redirect?to=<path>[&hold=<file>] answers 302 to <path>, with hold only once <file> exists
(reporting {"redirectHeld": path} while it waits).
A GET of a *.logged.html page reports {"get": path, "cacheControl": ..., "pragma": ...}.
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse


def make_handler(root, site_dir):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=site_dir, **kwargs)

        def log_message(self, *args):
            pass

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            extra = self.translate_path(self.path) + ".headers"
            if os.path.isfile(extra):
                with open(extra, encoding="utf-8") as f:
                    for line in f.read().splitlines():
                        if ":" in line:
                            name, value = line.split(":", 1)
                            self.send_header(name.strip(), value.strip())
            super().end_headers()

        def do_GET(self):
            # *.logged.html: how the engine asked for it is reported, for tests of reloads.
            if urllib.parse.urlsplit(self.path).path.endswith(".logged.html"):
                append_report(root, json.dumps({"get": self.path,
                                                "cacheControl": self.headers.get("Cache-Control"),
                                                "pragma": self.headers.get("Pragma")}))
            if self.path.startswith("/attachment?"):
                self.send_attachment()
                return
            if self.path.startswith("/redirect?"):
                self.send_redirect()
                return
            # /slow/<name>: a large body that trickles, for downloads still running at exit.
            if self.path.startswith("/slow/"):
                self.send_response(200)
                self.send_header("Content-Length", str(64 * 1024 * 1024))
                self.end_headers()
                try:
                    while True:
                        self.wfile.write(b"x" * 4096)
                        self.wfile.flush()
                        time.sleep(0.05)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                    # The client gave up on it: said in the reports, for tests of stopping.
                    append_report(root, '{"slowAborted": "%s"}' % self.path.replace('"', ""))
                    return
            super().do_GET()

        # /attachment?name=<file name>&size=<bytes>[&hold=<path>][&cut=1][&report=1]: a download
        # with that Content-Disposition name, reported as {"attachment": name} with report. With hold, the body's second half waits until the file at
        # <path> exists; with cut, the connection closes instead of sending it.
        def send_attachment(self):
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            name = query["name"][0]
            size = int(query.get("size", ["1024"])[0])
            if "report" in query:
                append_report(root, json.dumps({"attachment": name}))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="%s"' % name.replace('"', ""))
            self.send_header("Content-Length", str(size))
            self.end_headers()
            try:
                self.wfile.write(b"x" * (size // 2))
                self.wfile.flush()
                if "hold" in query:
                    deadline = time.monotonic() + 60
                    while not os.path.exists(query["hold"][0]) and time.monotonic() < deadline:
                        time.sleep(0.05)
                if "cut" in query:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                self.wfile.write(b"x" * (size - size // 2))
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                return

        def send_redirect(self):
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            if "hold" in query:
                append_report(root, json.dumps({"redirectHeld": self.path}))
                deadline = time.monotonic() + 60
                while not os.path.exists(query["hold"][0]) and time.monotonic() < deadline:
                    time.sleep(0.05)
            self.send_response(302)
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_POST(self):
            if self.path != "/report":
                self.send_error(404)
                return
            length = int(self.headers.get("content-length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace")
            append_report(root, body)
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()

    return Handler


lock = threading.Lock()


def append_report(root, body):
    with lock:
        with open(os.path.join(root, "reports.log"), "a", encoding="utf-8") as log:
            log.write(body.replace("\n", "\\n") + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--bind", action="append", default=[], help="address:port")
    parser.add_argument("--plain-bind", action="append", default=[], help="address:port, plain http")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    servers = []
    binds = [(b, True) for b in args.bind] + [(b, False) for b in args.plain_bind]
    for bind, tls in binds:
        host, port = bind.rsplit(":", 1)
        site_dir = os.path.join(args.root, host)
        os.makedirs(site_dir, exist_ok=True)
        server = http.server.ThreadingHTTPServer((host, int(port)), make_handler(args.root, site_dir))
        server.daemon_threads = True
        if tls:
            server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    sys.stdout.close()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
