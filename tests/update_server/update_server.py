#!/usr/bin/env python3
"""A local HTTPS update server for the tests and the demo panel.

Serves the files of one folder on 127.0.0.1 with a certificate from
$VELORN_TEST_PKI (server.pem and server.key, or those that --cert names). The
first line on standard output is the port, which matters when --port 0 lets
the system pick one. --tls10 speaks TLS 1.0 and nothing newer;
--stall-handshake accepts connections and never answers their handshake.

Faults are chosen per request by a leading path segment, which is removed
before the file is looked up, so an origin such as
https://127.0.0.1:PORT/_stall makes every URL built on it misbehave:

  /_404/...            404 Not Found
  /_redirect/...       302 to the same path without the fault, over HTTPS
  /_drip/...           the headers of the whole file, one byte every half second
  /_stall/...          half the body, then silence for longer than any deadline
  /_short/...          Content-Length of the whole file, half of it sent, then closed
  /_long/...           the file followed by 1 MiB more than it holds
  /_broken/...         half the body, then the connection is reset
  /_headers-close/...  the headers of the whole file, then closed without a body
  /_headers-stall/...  the headers of the whole file, then silence

With --log, each request adds a line "GET {path} {names of its headers, in
the order sent, joined by commas}".
"""

import argparse
import http.server
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import warnings

STALL_SECONDS = 600
DRIP_SECONDS = 0.5
LONG_EXTRA = b"x" * (1 << 20)
CHUNK = 1 << 20


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.server.record(f"GET {self.path} {','.join(self.headers.keys()) or '-'}")
        fault, path = split_fault(urllib.parse.urlsplit(self.path).path)
        if fault == "404":
            return self.send_error(404)
        if fault == "redirect":
            return self.redirect(f"https://127.0.0.1:{self.server.server_address[1]}{path}")
        file = self.server.file_for(path)
        if file is None:
            return self.send_error(404)
        size = os.path.getsize(file)
        with open(file, "rb") as body:
            if fault == "drip":
                self.drip(size)
            elif fault == "long":
                self.send_body_head(size + len(LONG_EXTRA))
                self.copy(body, size)
                self.wfile.write(LONG_EXTRA)
            elif fault in ("headers-close", "headers-stall"):
                self.send_body_head(size)
                self.wfile.flush()
                self.misbehave(fault)
            elif fault in ("stall", "short", "broken"):
                self.send_body_head(size)
                self.copy(body, size // 2)
                self.wfile.flush()
                self.misbehave(fault)
            else:
                self.send_body_head(size)
                self.copy(body, size)

    def misbehave(self, fault):
        if fault in ("stall", "headers-stall"):
            time.sleep(STALL_SECONDS)
        elif fault == "broken":
            # A zero linger turns the close into a reset.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def drip(self, length):
        head = (f"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                f"Content-Length: {length}\r\n\r\n").encode()
        for i in range(len(head)):
            self.wfile.write(head[i:i + 1])
            self.wfile.flush()
            time.sleep(DRIP_SECONDS)
        self.close_connection = True

    def send_body_head(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def copy(self, body, count):
        while count > 0:
            piece = body.read(min(CHUNK, count))
            if not piece:
                break
            self.wfile.write(piece)
            count -= len(piece)


def split_fault(path):
    parts = path.split("/", 2)
    if len(parts) == 3 and parts[1].startswith("_"):
        return parts[1][1:], "/" + parts[2]
    return None, path


class UpdateServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, root, context, log, stall_handshake=False):
        super().__init__(("127.0.0.1", port), Handler)
        self.root = os.path.realpath(root)
        self.context = context
        self.log = log
        self.log_lock = threading.Lock()
        self.stall_handshake = stall_handshake

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that
        # never finishes it holds up nobody else.
        if self.stall_handshake:
            time.sleep(STALL_SECONDS)
            return
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass

    def record(self, line):
        if self.log is None:
            return
        with self.log_lock, open(self.log, "a", encoding="utf-8") as log:
            log.write(line + "\n")

    def file_for(self, path):
        file = os.path.realpath(os.path.join(self.root, urllib.parse.unquote(path).lstrip("/")))
        if not file.startswith(self.root + os.sep) or not os.path.isfile(file):
            return None
        return file


def main():
    parser = argparse.ArgumentParser(description="Local HTTPS update server")
    parser.add_argument("--port", type=int, default=0, help="0 lets the system pick one")
    parser.add_argument("--root", required=True, help="folder of the files served")
    parser.add_argument("--log", help='file that gets a line "GET path header-names" per request')
    parser.add_argument("--cert", default="server", help="NAME.pem and NAME.key of the test PKI")
    parser.add_argument("--tls10", action="store_true", help="speak TLS 1.0 only")
    parser.add_argument("--stall-handshake", action="store_true", help="never answer a handshake")
    args = parser.parse_args()
    pki = os.environ["VELORN_TEST_PKI"]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if args.tls10:
        # OpenSSL 3 offers TLS 1.0 only at security level 0, and Python
        # warns about it on standard error.
        warnings.simplefilter("ignore", DeprecationWarning)
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1
    context.load_cert_chain(os.path.join(pki, args.cert + ".pem"), os.path.join(pki, args.cert + ".key"))
    server = UpdateServer(args.port, args.root, context, args.log, args.stall_handshake)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
