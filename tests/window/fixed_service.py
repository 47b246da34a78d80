#!/usr/bin/env python3
"""A stand-in service for the window tests: on a Unix socket it answers every
request line with the same reply, read from a file, so that a test can show
the panel a catalogue the simulated service does not have.

usage: fixed_service.py SOCKET REPLY_FILE LOG_FILE
Each request is appended to LOG_FILE as received, one line each.
"""

import os
import signal
import socketserver
import sys


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(1 << 20)
        if not line:
            return
        with open(self.server.log, "ab") as log:
            log.write(line if line.endswith(b"\n") else line + b"\n")
        self.wfile.write(self.server.reply)


class Service(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def stop(signum, frame):
    raise KeyboardInterrupt


def main():
    socket_path, reply_file, log = sys.argv[1:4]
    with open(reply_file, "rb") as reply:
        body = reply.read().rstrip(b"\n")
    signal.signal(signal.SIGTERM, stop)
    os.makedirs(os.path.dirname(socket_path) or ".", exist_ok=True)
    if os.path.exists(socket_path):
        os.unlink(socket_path)
    server = Service(socket_path, Handler)
    server.reply = body + b"\n"
    server.log = log
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        os.unlink(socket_path)


if __name__ == "__main__":
    sys.exit(main())
