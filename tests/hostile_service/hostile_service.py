#!/usr/bin/env python3
"""A control service that answers every request with one hostile reply.

    hostile_service.py SOCKET ROW_FILE LOG

The reply is the row of REPLIES named in ROW_FILE when the request arrives;
the test changes rows by rewriting that file. LOG gets one line per request
("request {line}") and one per reply that has ended ("served {row}", and
", cut short by the panel" when the panel closed the connection first).
"""
import json
import os
import socketserver
import sys
import threading
import time

MIB = 1024 * 1024
# One line of 17,000 characters, every one a glyph: more than 65,536
# vertices if a label drew it whole.
LONG = "Сбой—" * 3400


def status(**fields):
    value = {"daemon_version": "0.3.1", "desired_connected": False, "phase": "connected",
             "server_id": "de", "access": "active", "rx_bytes": 1, "tx_bytes": 2}
    value.update(fields)
    return value


def line(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def tiny_servers(count):
    return '{"ok":true,"servers":[' + ",".join(['["","","",true,0,["",0]]'] * count) + "]}"


def empty_capabilities(count):
    return ('{"ok":true,"servers":[["de","x","DE",true,0,["x",1,['
            + ",".join(['""'] * count) + "]]]]}")


REPLIES = {
    "long_error": lambda: line({"ok": False, "error": LONG}),
    "long_version": lambda: line({"ok": True, "status": status(daemon_version=LONG)}),
    "long_server_name": lambda: line({"ok": True, "status": status(server_id="de"), "servers": [
        {"id": "de", "name": LONG, "country": "DE", "available": True,
         "transport": {"protocol": "x", "port": 1}}]}),
    "quoted_in_fault": lambda: line({"ok": True, "status": status(access=LONG)}),
    "quoted_wrong_type": lambda: line({"ok": LONG}),
    "error_of_64_kib": lambda: line({"ok": False, "error": "Служба " + "x" * (64 * 1024 - 13)}),
    "nul_and_escapes": lambda: line({"ok": False, "error":
                                     "до\u0000после \u001b]0;title\u0007 \u001b[31mred\u009b2J"}),
    "controls_in_status": lambda: line({"ok": True, "status": status(
        daemon_version="1\u007f\u0085\u009b2J\u0000\u001b[31m", server_id="«\\x85»\t\n")}),
    "text_over_limit": lambda: line({"ok": False, "error": "x" * MIB}),
    "tiny_servers": lambda: tiny_servers(600_000),
    "empty_capabilities": lambda: empty_capabilities(5_000_000),
    "line_over_cap": lambda: line({"ok": True, "x": " " * (20 * MIB)}),
    "drip": None,  # see Handler.drip
    "ordinary": lambda: line({"ok": True, "status": status(), "servers": [
        {"id": "de", "name": "Германия", "country": "DE", "available": True,
         "transport": {"protocol": "x", "port": 1}}]}),
}

# The rows a reply can be asked of without waiting for ever.
FINITE_ROWS = [row for row in REPLIES if REPLIES[row] is not None]

cache = {}
cache_lock = threading.Lock()
log_lock = threading.Lock()


def reply_bytes(row):
    with cache_lock:
        if row not in cache:
            cache[row] = (REPLIES[row]() + "\n").encode()
        return cache[row]


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        request = self.rfile.readline().decode(errors="replace").rstrip("\n")
        log(f"request {request}")
        row = current_row()
        try:
            if row == "drip":
                self.drip()
            else:
                self.wfile.write(reply_bytes(row))
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            log(f"served {row}, cut short by the panel")
            return
        log(f"served {row}")

    # A byte every half second for as long as the row stays: the panel's
    # worker waits while the window must go on answering.
    def drip(self):
        self.wfile.write(b'{"ok":false,"error":"')
        while current_row() == "drip":
            self.wfile.write(b"x")
            self.wfile.flush()
            time.sleep(0.5)


def current_row():
    with open(ROW_FILE) as f:
        return f.read().strip()


def log(text):
    with log_lock, open(LOG, "a") as f:
        f.write(text + "\n")


class Server(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


if __name__ == "__main__":
    SOCKET, ROW_FILE, LOG = sys.argv[1:4]
    if os.path.exists(SOCKET):
        os.unlink(SOCKET)
    os.makedirs(os.path.dirname(SOCKET), exist_ok=True)
    with Server(SOCKET, Handler) as server:
        server.serve_forever()
