#!/usr/bin/env python3
"""A small update server for the update page's tests: serves FOLDER on 127.0.0.1, prints its
port on the first line of standard output, and misbehaves on request:
  --truncate NAME   sends half the bytes it announces, then closes the connection
  --stall NAME      sends the headers and half the body, then nothing more
  --endless NAME    sends a body without end and without a length, until the client goes
  --oversize NAME   announces a body of 1 GiB and sends until the client goes
"""
import argparse
import http.server
import os
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("folder")
parser.add_argument("--truncate", action="append", default=[])
parser.add_argument("--stall", action="append", default=[])
parser.add_argument("--endless", action="append", default=[])
parser.add_argument("--oversize", action="append", default=[])
options = parser.parse_args()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = os.path.basename(self.path)
        path = os.path.join(options.folder, name)
        if not name or not os.path.isfile(path):
            body = b"<html>not here</html>"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        body = open(path, "rb").read()
        self.send_response(200)
        if name in options.endless or name in options.oversize:
            if name in options.oversize:
                self.send_header("Content-Length", str(1 << 30))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = (body or b"x") * (65536 // max(len(body), 1) + 1)
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        if name in options.truncate:
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if name in options.stall:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(3600)
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
