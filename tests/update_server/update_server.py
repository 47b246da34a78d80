#!/usr/bin/env python3
"""A local HTTPS update server for the tests and the demo panel.

Serves the files of one folder on 127.0.0.1 with a certificate from
$VELORN_TEST_PKI (server.pem and server.key, or those that --cert names). The
first line on standard output is the port, which matters when --port 0 lets
the system pick one; or "unsupported: REASON" where the host's OpenSSL cannot
speak what the options name at all (see refusal), and the server ends. It runs
with OpenSSL settings of its own (openssl.cnf beside it), never the host's.
--tls10 speaks TLS 1.0 and nothing newer; --tls12 CIPHERS speaks TLS 1.2 at
most with only the suites OpenSSL's cipher string names (DHE ones over the
group in dh.pem); --group NAME agrees keys over that one group alone;
--stall-handshake accepts connections and never answers their handshake;
--h2-only acts as a server that speaks HTTP/2 alone: a client that offers
other protocols through ALPN gets the no_application_protocol alert, one that
offers none gets its handshake and then the connection closed.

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
  /_continue/...       100 Continue, then the file
  /_hints/...          103 Early Hints with a Link header, then the file
  /_interims/...       100 Continue a hundred times, then the file
  /_switch/...         101 Switching Protocols, then closed
  /_headers-{N}kb/...  the file with N thousand bytes more of header fields
  /_gzip/...           the file compressed, with Content-Encoding: gzip

With --log, each request adds a line "GET {path} {names of its headers, in
the order sent, joined by commas}".
"""

import os
import sys

# The server's own OpenSSL settings (openssl.cnf beside it) in place of the
# host's, so that it speaks what its options name on every host. OpenSSL
# reads OPENSSL_CONF once, when it first starts, so the server starts again
# with it set before anything here loads OpenSSL; isolated and without site
# packages, whose start-up code could load it first.
OWN_OPENSSL_CONF = os.path.join(os.path.dirname(os.path.realpath(__file__)), "openssl.cnf")
if (os.environ.get("OPENSSL_CONF") != OWN_OPENSSL_CONF or not sys.flags.isolated
        or not sys.flags.no_site):
    os.environ["OPENSSL_CONF"] = OWN_OPENSSL_CONF
    os.execv(sys.executable,
             [sys.executable, "-I", "-S", os.path.realpath(__file__), *sys.argv[1:]])

import argparse
import gzip
import http.server
import re
import socket
import ssl
import struct
import threading
import time
import urllib.parse
import warnings

STALL_SECONDS = 600
DRIP_SECONDS = 0.5
LONG_EXTRA = b"x" * (1 << 20)
CHUNK = 1 << 20
INTERIM_FLOOD = 100
ALPN_EXTENSION = 16
# A fatal no_application_protocol alert (RFC 7301) in a plain TLS record.
NO_APPLICATION_PROTOCOL = bytes([0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 120])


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
        if fault == "switch":
            self.send_response_only(101)
            self.send_header("Upgrade", "websocket")
            self.send_header("Connection", "Upgrade")
            self.end_headers()
            self.close_connection = True
            return
        if fault in ("continue", "hints", "interims"):
            self.send_interim(fault)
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
            elif fault == "gzip":
                packed = gzip.compress(body.read())
                self.send_body_head(len(packed), {"Content-Encoding": "gzip"})
                self.wfile.write(packed)
            elif fault is not None and re.fullmatch(r"headers-\d+kb", fault):
                padding = "a" * (1000 * int(fault[len("headers-"):-len("kb")]))
                self.send_body_head(size, {"Content-Security-Policy": padding})
                self.copy(body, size)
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

    def send_interim(self, fault):
        if fault == "hints":
            self.send_response_only(103, "Early Hints")
            self.send_header("Link", "</updates/linux/>; rel=preconnect")
            self.end_headers()
            return
        for _ in range(INTERIM_FLOOD if fault == "interims" else 1):
            self.send_response_only(100)
            self.end_headers()

    def send_body_head(self, length, extra=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()

    def copy(self, body, count):
        while count > 0:
            piece = body.read(min(CHUNK, count))
            if not piece:
                break
            self.wfile.write(piece)
            count -= len(piece)


def offered_protocols(connection):
    """The protocol names that the ClientHello waiting on `connection` offers
    through ALPN, or None when it has no ALPN extension. Only peeks, so the
    handshake still finds the whole ClientHello."""
    hello = b""
    for _ in range(500):
        hello = connection.recv(5 + (1 << 14), socket.MSG_PEEK)
        if not hello or (len(hello) >= 5 and len(hello) >= 5 + int.from_bytes(hello[3:5], "big")):
            break
        time.sleep(0.01)
    try:
        # The record's header, the handshake's, the version and the random;
        # then the session id, the cipher suites and the compression methods.
        at = 5 + 4 + 2 + 32
        at += 1 + hello[at]
        at += 2 + int.from_bytes(hello[at:at + 2], "big")
        at += 1 + hello[at]
        end = at + 2 + int.from_bytes(hello[at:at + 2], "big")
        at += 2
        while at + 4 <= end:
            kind = int.from_bytes(hello[at:at + 2], "big")
            length = int.from_bytes(hello[at + 2:at + 4], "big")
            data = hello[at + 4:at + 4 + length]
            at += 4 + length
            if kind == ALPN_EXTENSION:
                names, i = [], 2
                while i < len(data):
                    names.append(data[i + 1:i + 1 + data[i]])
                    i += 1 + data[i]
                return names
    except IndexError:
        pass
    return None


def refusal(context, h2_only):
    """Why the OpenSSL of this host cannot speak what `context` was set to
    speak, or None: a handshake with a client that takes anything, in memory.
    Some builds of OpenSSL lack an algorithm (or a distribution's patches take
    one out), and a server without it cannot stand for its row."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        client.check_hostname = False
        client.verify_mode = ssl.CERT_NONE
        client.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
        client.set_ciphers("ALL:@SECLEVEL=0")
    if h2_only:
        client.set_alpn_protocols(["h2"])
    # Each side's incoming and outgoing bytes; what one sends, the other gets.
    pipes = [(ssl.MemoryBIO(), ssl.MemoryBIO()) for _ in range(2)]
    sides = [client.wrap_bio(*pipes[0]), context.wrap_bio(*pipes[1], server_side=True)]
    done = [False, False]
    try:
        for _ in range(8):
            for i, side in enumerate(sides):
                if not done[i]:
                    try:
                        side.do_handshake()
                        done[i] = True
                    except ssl.SSLWantReadError:
                        pass
                pipes[1 - i][0].write(pipes[i][1].read())
            if all(done):
                return None
    except ssl.SSLError as error:
        return error.reason or str(error)
    return "the handshake did not finish"


def split_fault(path):
    parts = path.split("/", 2)
    if len(parts) == 3 and parts[1].startswith("_"):
        return parts[1][1:], "/" + parts[2]
    return None, path


class UpdateServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, root, context, log, stall_handshake=False, h2_only=False):
        super().__init__(("127.0.0.1", port), Handler)
        self.root = os.path.realpath(root)
        self.context = context
        self.log = log
        self.log_lock = threading.Lock()
        self.stall_handshake = stall_handshake
        self.h2_only = h2_only

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that
        # never finishes it holds up nobody else.
        if self.stall_handshake:
            time.sleep(STALL_SECONDS)
            return
        if self.h2_only:
            offered = offered_protocols(request)
            if offered is not None and b"h2" not in offered:
                # Read first: a close with unread bytes would be a reset,
                # which could reach the client before the alert.
                request.recv(1 << 16)
                request.sendall(NO_APPLICATION_PROTOCOL)
                return
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        if self.h2_only:
            # An HTTP/1.1 request is no HTTP/2 connection preface.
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
    parser.add_argument("--tls12", metavar="CIPHERS", help="speak TLS 1.2 at most, with these suites only")
    parser.add_argument("--group", help="the one group for key agreement, such as prime256v1")
    parser.add_argument("--stall-handshake", action="store_true", help="never answer a handshake")
    parser.add_argument("--h2-only", action="store_true", help="speak HTTP/2 alone, as far as ALPN tells")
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
    try:
        if args.tls12:
            context.maximum_version = ssl.TLSVersion.TLSv1_2
            context.set_ciphers(args.tls12)
            context.load_dh_params(os.path.join(pki, "dh.pem"))
        if args.group:
            context.set_ecdh_curve(args.group)
    except (ssl.SSLError, ValueError) as error:
        print(f"unsupported: {error.args[-1] if error.args else error}", flush=True)
        return 0
    context.load_cert_chain(os.path.join(pki, args.cert + ".pem"), os.path.join(pki, args.cert + ".key"))
    if args.h2_only:
        context.set_alpn_protocols(["h2"])
    reason = refusal(context, args.h2_only)
    if reason is not None:
        print(f"unsupported: {reason}", flush=True)
        return 0
    server = UpdateServer(args.port, args.root, context, args.log, args.stall_handshake, args.h2_only)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
