#!/usr/bin/env python3
"""A throw-away HTTPS server on loopback for tests.

Certificates: a fresh certificate authority (ca.pem) and a server certificate
for 127.0.0.1 and localhost signed by it are made with the openssl command
line in the folder given with --dir (kept when already there). A client that
trusts ca.pem (SSL_CERT_FILE) talks to the server with full verification.

    python3 tls_fixture.py --dir D --make-certs        # certificates only
    python3 tls_fixture.py --dir D --files ROOT [...]  # serve a folder
    python3 tls_fixture.py --dir D --handler mod.py:Cls [--arg X ...]

When serving, the first line on stdout is the port (127.0.0.1 unless --host
names another loopback address); the server runs until it is terminated.

Files mode answers GET with the file under ROOT (404 when missing) and stores
the body of PUT under ROOT (200). Options:
  --status N              answer N instead of the natural status
  --header 'Name: value'  add a header; a Content-Length given here replaces
                          the computed one (repeatable)
  --no-content-length     send no Content-Length (the body ends at close)
  --truncate-after N      close the connection after N body bytes (0: right
                          after the headers)
  --chunk N --pause S     write the body in pieces of N bytes, S seconds apart
  --pad N                 follow the body with N blanks (counted in the
                          Content-Length), streamed in 64 KiB pieces
  --chunked               answer in HTTP/1.1 with Transfer-Encoding: chunked
                          (a Content-Length is still sent, unless left out:
                          the encoding decides where the body ends)
  --stall                 read the request and never answer it
  --hold-after N          send the headers and N body bytes, then send
                          nothing more
  --redirect URL          answer 302 with Location: URL
  --log FILE              append one JSON line per request
                          {method, path, headers: [[name, value], ...], body_size}
  --sent-log FILE         append one JSON line per answer once it is over
                          {path, sent, complete, client_gone}: the body bytes
                          written, whether all of them were, and whether the
                          client hung up before the server was done

A stalled or held answer waits until the client hangs up, so a test can see
in the sent log that the client gave up.

Handler mode loads the BaseHTTPRequestHandler subclass Cls from mod.py; it
finds the --arg values in self.server.handler_args and the request log
helper in self.server.log_request_line(handler, body_size).
"""

import argparse
import importlib.util
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certs(folder):
    """Makes ca.pem/ca.key and server.pem/server.key in `folder` (once)."""
    d = Path(folder)
    d.mkdir(parents=True, exist_ok=True)
    if all((d / n).exists() for n in ("ca.pem", "server.pem", "server.key")):
        return d
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Test Root CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
             "-out", "server.csr", "-subj", "/CN=127.0.0.1", cwd=d)
    (d / "server.ext").write_text(
        "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
        "basicConstraints=CA:FALSE\n"
        "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", "server.ext",
             "-out", "server.pem", cwd=d)
    return d


class FixtureServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, options):
        super().__init__(address, handler)
        self.options = options
        self.handler_args = options.arg or []
        self._log_lock = threading.Lock()

    def handle_error(self, request, client_address):
        # A client that hangs up early is part of many tests, not a fault.
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            return
        super().handle_error(request, client_address)

    def log_request_line(self, handler, body_size):
        if not self.options.log:
            return
        record = {"method": handler.command, "path": handler.path,
                  "headers": [[k, v] for k, v in handler.headers.items()],
                  "body_size": body_size}
        with self._log_lock, open(self.options.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


class FilesHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def _target(self):
        rel = self.path.split("?", 1)[0].lstrip("/")
        root = Path(self.server.options.files).resolve()
        target = (root / rel).resolve()
        if root != target and root not in target.parents:
            return None
        return target

    def _wait_for_hangup(self):
        """Sends nothing more and returns once the client has gone."""
        try:
            while self.connection.recv(4096):
                pass
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    def _sent(self, sent, complete, client_gone):
        o = self.server.options
        if not o.sent_log:
            return
        record = {"path": self.path, "sent": sent, "complete": complete, "client_gone": client_gone}
        with self.server._log_lock, open(o.sent_log, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")

    def _answer(self, status, body):
        o = self.server.options
        if o.stall:
            self._wait_for_hangup()
            self._sent(0, False, True)
            self.close_connection = True
            return
        status = o.status or status
        extra = [h.split(":", 1) for h in (o.header or [])]
        if o.redirect:
            status = o.status or 302
            extra.append(["Location", o.redirect])
        pad = o.pad or 0
        if o.chunked:
            self.protocol_version = "HTTP/1.1"
        self.send_response(status)
        if not o.no_content_length and not any(k.strip().lower() == "content-length" for k, _ in extra):
            self.send_header("Content-Length", str(len(body) + pad))
        for k, v in extra:
            self.send_header(k.strip(), v.strip())
        if o.chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            return
        if o.truncate_after is not None:
            body = body[:o.truncate_after]
        if o.hold_after is not None:
            body = body[:o.hold_after]
        sent = 0

        def put(data):
            if o.chunked:
                data = b"%x\r\n%s\r\n" % (len(data), data)
            self.wfile.write(data)

        try:
            step = o.chunk or len(body) or 1
            for i in range(0, len(body), step):
                put(body[i:i + step])
                self.wfile.flush()
                sent += len(body[i:i + step])
                if o.pause:
                    time.sleep(o.pause)
            if o.truncate_after is None and o.hold_after is None:
                piece = b" " * 65536
                while sent < len(body) + pad:
                    n = min(len(piece), len(body) + pad - sent)
                    put(piece[:n])
                    sent += n
                if o.chunked:
                    self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
        except (ConnectionError, ssl.SSLError, OSError):
            self._sent(sent, False, True)
            self.close_connection = True
            return
        if o.hold_after is not None:
            self._wait_for_hangup()
            self._sent(sent, False, True)
        else:
            self._sent(sent, o.truncate_after is None, False)
        self.close_connection = True

    def do_GET(self):
        self.server.log_request_line(self, 0)
        target = self._target()
        if target is None or not target.is_file():
            self._answer(404, b"not found\n")
        else:
            self._answer(200, target.read_bytes())

    do_HEAD = do_GET

    def do_PUT(self):
        size = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(size)
        self.server.log_request_line(self, len(body))
        target = self._target()
        if target is None:
            self._answer(403, b"forbidden\n")
            return
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(body)
        self._answer(200, b"")


def load_handler(spec):
    file, _, name = spec.rpartition(":")
    module_spec = importlib.util.spec_from_file_location("fixture_handler", file)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return getattr(module, name)


def main():
    p = argparse.ArgumentParser(description="HTTPS test server on loopback")
    p.add_argument("--dir", required=True, help="folder of the certificates")
    p.add_argument("--make-certs", action="store_true", help="make certificates and exit")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--files", help="serve this folder")
    p.add_argument("--handler", help="path/to/module.py:ClassName")
    p.add_argument("--arg", action="append", help="value passed to the handler")
    p.add_argument("--status", type=int)
    p.add_argument("--header", action="append")
    p.add_argument("--no-content-length", action="store_true")
    p.add_argument("--truncate-after", type=int)
    p.add_argument("--chunk", type=int)
    p.add_argument("--pause", type=float)
    p.add_argument("--pad", type=int)
    p.add_argument("--chunked", action="store_true")
    p.add_argument("--stall", action="store_true")
    p.add_argument("--hold-after", type=int)
    p.add_argument("--redirect")
    p.add_argument("--log")
    p.add_argument("--sent-log")
    o = p.parse_args()

    certs = make_certs(o.dir)
    if o.make_certs:
        print(certs / "ca.pem", flush=True)
        return
    if not o.host.startswith("127."):
        p.error("only loopback addresses are served")
    if bool(o.files) == bool(o.handler):
        p.error("give exactly one of --files and --handler")

    handler = load_handler(o.handler) if o.handler else FilesHandler
    server = FixtureServer((o.host, o.port), handler, o)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(certs / "server.pem", certs / "server.key")
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
