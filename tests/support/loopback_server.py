#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The HTTP(S) server of the network tests (tests/support/loopback_server.h drives it).
#
# Usage: loopback_server.py [--cert CERT --key KEY] [--lifetime SECONDS]
# Listens on 127.0.0.1 at a port the system picks and prints {"port": N} as its first line. It
# then reads commands from standard input, one JSON object a line, and answers each with one
# JSON line:
#   {"op": "answer", "path": P, "reply": R}  plan the reply R for the request target P -> {"ok": true}
#   {"op": "requests"}                       -> {"requests": [{"method", "path", "headers": [[n, v]...],
#                                               "body": hex}, ...]} in arrival order
#   {"op": "clear"}                          forget the recorded requests -> {"ok": true}
# A reply R: "status" (200), "headers" [[name, value]...], "body" (hex), "bodyFile" (a path whose
# bytes are the body), "chunked" (no Content-Length), "stallAfter" n (send n body bytes, then
# nothing until the server ends), "cutAfter" n (send n body bytes, then close the connection),
# "noAnswer" (read the request, send nothing). A target without a plan is answered 404.
# A request is looked up by its whole target, then by its path without the query. CONNECT is
# recorded and refused with 403 (the server is no proxy). The server ends when standard input
# closes, or after the lifetime (120 s by default).
import argparse
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PIECE = 65536

plan = {}
recorded = []
lock = threading.Lock()
output_lock = threading.Lock()
ending = threading.Event()


def emit(obj):
    with output_lock:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def setup(self):
        super().setup()
        self.broken = False
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError):
                self.broken = True  # the client refused the certificate, or went away

    def handle(self):
        if not self.broken:
            super().handle()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body):
        with lock:
            recorded.append({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.hex(),
            })

    def lookup(self):
        with lock:
            reply = plan.get(self.path)
            if reply is None:
                reply = plan.get(self.path.split("?", 1)[0])
        if reply is None:
            reply = {"status": 404, "body": b"not found".hex()}
        return reply

    def do_CONNECT(self):
        self.record(b"")
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def serve(self):
        body = self.read_body()
        self.record(body)
        reply = self.lookup()
        if reply.get("noAnswer"):
            ending.wait()
            self.close_connection = True
            return
        path = reply.get("bodyFile")
        if path:
            length = os.path.getsize(path)
            source = open(path, "rb")
        else:
            data = bytes.fromhex(reply.get("body", ""))
            length = len(data)
            source = None
        chunked = reply.get("chunked", False)
        self.send_response(reply.get("status", 200))
        for name, value in reply.get("headers", []):
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if self.command == "HEAD":
            return
        stall = reply.get("stallAfter", -1)
        cut = reply.get("cutAfter", -1)
        limit = length
        for n in (stall, cut):
            if 0 <= n < limit:
                limit = n
        sent = 0
        try:
            while sent < limit:
                count = min(PIECE, limit - sent)
                piece = source.read(count) if source else data[sent:sent + count]
                if not piece:
                    break
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                sent += len(piece)
            if sent == length and chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            self.close_connection = True
            return
        finally:
            if source:
                source.close()
        if 0 <= stall < length:
            ending.wait()
            self.close_connection = True
        elif 0 <= cut < length:
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = serve


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that went away mid-answer is part of the tests


def commands():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command = json.loads(line)
        op = command.get("op")
        if op == "answer":
            with lock:
                plan[command["path"]] = command["reply"]
            emit({"ok": True})
        elif op == "requests":
            with lock:
                emit({"requests": list(recorded)})
        elif op == "clear":
            with lock:
                recorded.clear()
            emit({"ok": True})
        else:
            emit({"error": "unknown op"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    emit({"port": server.server_address[1]})
    try:
        commands()
    finally:
        ending.set()
        os._exit(0)


if __name__ == "__main__":
    main()
