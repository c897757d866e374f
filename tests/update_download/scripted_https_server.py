#!/usr/bin/env python3
"""HTTPS server on loopback that plays scripted responses, for download tests whose client
can't host a server itself (the Windows build, running under Wine).

A test writes a route file into the route folder before it requests the path; the file name
is the request target percent-encoded with no safe characters. The file holds steps:
  b"write <n>\\n" + n bytes      send the bytes
  b"pause <ms>\\n"                wait, or less when the client hangs up
  b"hold\\n"                      wait until the client hangs up
  b"repeat <ms> <n>\\n" + n bytes send the bytes every <ms> until the client hangs up
Every response closes its connection. On arrival the request head is written beside the
route as <file>.request, before any step runs, so a test can see the request has come.
A target without a route file gets a 404.

Beside it runs an HTTP proxy on loopback (QUARNEL_TEST_PROXY_PORT) that tunnels CONNECT
requests to the server. It asks for credentials (407, Basic) on a CONNECT without
Proxy-Authorization and tunnels one with it; a CONNECT to host 127.0.0.1 always gets 407, and
one whose User-Agent ends in "(open)" is tunnelled at once. Each CONNECT head it receives is
appended to proxy.log in the route folder.

A second HTTPS server on QUARNEL_TEST_OLD_TLS_PORT plays the same routes but speaks TLS 1.1 at
most.

Usage: scripted_https_server.py <tls folder> <route folder> -- <command...>
Runs the command with QUARNEL_TEST_SERVER_PORT, QUARNEL_TEST_SERVER_ROUTES and
QUARNEL_TEST_PROXY_PORT set, stops the servers when it ends and exits with the command's status.
"""
import os
import select
import socket
import socketserver
import ssl
import subprocess
import sys
import time
import urllib.parse
import warnings


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            data += chunk
        return data.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"

    def peer_gone(self, timeout):
        """Waits up to timeout seconds; true when the client has closed its side."""
        readable, _, _ = select.select([self.request], [], [], timeout)
        if not readable:
            return False
        try:
            return self.request.recv(4096) == b""
        except (ssl.SSLError, OSError):
            return True

    def wait(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.peer_gone(min(0.05, max(0.0, end - time.monotonic()))):
                return False
        return True

    def handle(self):
        try:
            # The handshake runs on this connection's own thread, so a client that stalls
            # in it or refuses the certificate holds up no one else.
            self.request.settimeout(60)
            self.request = self.server.context.wrap_socket(self.request, server_side=True)
            head = self.read_head()
            if head is None:
                return
            target = head.split(b" ", 2)[1].decode("latin-1")
            # The absolute form, which servers must take (Wine's WinHTTP sends it through a
            # proxy's tunnel), names the same resource.
            if "://" in target:
                target = "/" + target.split("://", 1)[1].partition("/")[2]
            name = os.path.join(self.server.routes, urllib.parse.quote(target, safe=""))
            with open(name + ".request.part", "wb") as out:
                out.write(head)
            os.replace(name + ".request.part", name + ".request")
            try:
                with open(name, "rb") as route:
                    script = route.read()
            except FileNotFoundError:
                self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                     b"Connection: close\r\n\r\n")
                return
            self.play(script)
        except (ssl.SSLError, OSError):
            pass  # the client went away; that is a case the tests make on purpose
        finally:
            try:
                self.request.close()
            except OSError:
                pass

    def play(self, script):
        pos = 0
        while pos < len(script):
            end = script.index(b"\n", pos)
            words = script[pos:end].split()
            pos = end + 1
            if words[0] == b"write":
                n = int(words[1])
                self.request.sendall(script[pos:pos + n])
                pos += n
            elif words[0] == b"pause":
                if not self.wait(int(words[1]) / 1000):
                    return
            elif words[0] == b"hold":
                while not self.peer_gone(0.1):
                    pass
                return
            elif words[0] == b"repeat":
                every, n = int(words[1]) / 1000, int(words[2])
                data = script[pos:pos + n]
                pos += n
                while True:
                    self.request.sendall(data)
                    if every > 0 and not self.wait(every):
                        return
            else:
                raise ValueError("unknown step " + repr(words[0]))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, tls_dir, routes, old_tls=False):
        super().__init__(("127.0.0.1", 0), Handler)
        self.routes = routes
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(tls_dir, "server.pem"),
                                     os.path.join(tls_dir, "server.key"))
        if old_tls:
            # A server stuck at TLS 1.1, for the clients' TLS 1.2 floor.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                self.context.minimum_version = ssl.TLSVersion.TLSv1
                self.context.maximum_version = ssl.TLSVersion.TLSv1_1
            self.context.set_ciphers("DEFAULT:@SECLEVEL=0")

    def handle_error(self, request, client_address):
        pass  # a refused handshake is a test case, not a server fault


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            self.request.settimeout(60)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = self.request.recv(4096)
                if not chunk:
                    return
                data += chunk
            head = data.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"
            with self.server.log_lock:
                with open(os.path.join(self.server.routes, "proxy.log"), "ab") as log:
                    log.write(head)
            words = head.split(b"\r\n", 1)[0].split()
            authorized = (b"\r\nproxy-authorization:" in head.lower() or
                          b"(open)\r\n" in head)
            host = words[1].rsplit(b":", 1)[0] if len(words) > 1 else b""
            if words[0] != b"CONNECT" or not authorized or host == b"127.0.0.1":
                self.request.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                     b"Proxy-Authenticate: Basic realm=\"loopback\"\r\n"
                                     b"Content-Length: 0\r\n\r\n")
                # The client may ask again on this connection, or close it.
                return self.handle() if self.peer_asks_again() else None
            upstream = socket.create_connection(("127.0.0.1", self.server.target_port))
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.pipe(upstream)
        except OSError:
            pass

    def peer_asks_again(self):
        readable, _, _ = select.select([self.request], [], [], 10)
        if not readable:
            return False
        try:
            return bool(self.request.recv(1, socket.MSG_PEEK))
        except OSError:
            return False

    def pipe(self, upstream):
        sockets = [self.request, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 60)
                if not readable:
                    return
                for source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is self.request else self.request).sendall(data)
        finally:
            upstream.close()


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, routes, target_port):
        import threading
        super().__init__(("127.0.0.1", 0), ProxyHandler)
        self.routes = routes
        self.target_port = target_port
        self.log_lock = threading.Lock()


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit(__doc__)
    tls_dir, routes, command = sys.argv[1], sys.argv[2], sys.argv[4:]
    os.makedirs(routes, exist_ok=True)
    server = Server(tls_dir, routes)
    import threading
    threading.Thread(target=server.serve_forever, daemon=True).start()
    old_tls = Server(tls_dir, routes, old_tls=True)
    threading.Thread(target=old_tls.serve_forever, daemon=True).start()
    tunnel = Proxy(routes, server.server_address[1])
    threading.Thread(target=tunnel.serve_forever, daemon=True).start()
    env = dict(os.environ)
    env["QUARNEL_TEST_SERVER_PORT"] = str(server.server_address[1])
    env["QUARNEL_TEST_SERVER_ROUTES"] = routes
    env["QUARNEL_TEST_PROXY_PORT"] = str(tunnel.server_address[1])
    env["QUARNEL_TEST_OLD_TLS_PORT"] = str(old_tls.server_address[1])
    for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"):
        env.pop(proxy, None)  # WinHTTP's default mode under Wine follows them
    try:
        status = subprocess.call(command, env=env)
    finally:
        server.shutdown()
        tunnel.shutdown()
        old_tls.shutdown()
    sys.exit(status)


if __name__ == "__main__":
    main()
