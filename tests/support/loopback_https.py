"""A threaded HTTPS server on a loopback address for the Python tests.

    with LoopbackHttpsServer(Handler, tls_context(cert, key)) as server:
        url = f"https://localhost:{server.port}/"

Port 0 takes any free port. The TLS handshake runs on each connection's own thread, so a
client that stalls in it or refuses the certificate holds up no other connection. Leaving the
block (or close()) ends the accept loop, shuts the listening socket down, closes it and joins
the thread that served it.
"""
import functools
import http.server
import socket
import ssl
import threading


def tls_context(certificate, key):
    """A server context for a certificate file and its key file."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return context


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files and keeps the test's output clean of access logs."""

    def log_message(self, *args):
        pass


def folder_handler(folder):
    """A handler that serves the files of `folder`."""
    return functools.partial(QuietHandler, directory=str(folder))


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context):
        self.context = context
        super().__init__(address, handler)

    def get_request(self):
        connection, peer = super().get_request()
        return self.context.wrap_socket(connection, server_side=True,
                                        do_handshake_on_connect=False), peer


class LoopbackHttpsServer:
    def __init__(self, handler, context, address="127.0.0.1", port=0):
        self._server = _Server((address, port), handler, context)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        # Closing alone doesn't wake a thread blocked in accept() on Linux; shutting the
        # socket down does.
        try:
            self._server.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._server.server_close()
        self._thread.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
