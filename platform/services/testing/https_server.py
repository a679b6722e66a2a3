#!/usr/bin/env python3
"""A local HTTPS server for tests on 127.0.0.1 (Python standard library only).

    https_server.py --cert SERVER.pem --key SERVER.key --script SCRIPT.json --log REQUESTS.jsonl

Prints the port, then serves until terminated. The script is read for every request:
{"routes": {"/path": {"status": 200, "body": "text", "delay": seconds}}}; a path without a route
answers 404. Each request is appended to the log as {"path", "query"}; a POST also logs
"method": "POST" and its "body".
"""
import argparse
import http.server
import json
import ssl
import sys
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *unused):
            pass

        def do_GET(self, extra=None):
            url = urllib.parse.urlsplit(self.path)
            entry = {"path": url.path, "query": url.query}
            entry.update(extra or {})
            with open(args.log, "a") as log:
                log.write(json.dumps(entry) + "\n")
            try:
                with open(args.script) as f:
                    routes = json.load(f).get("routes", {})
            except (OSError, ValueError):
                routes = {}
            route = routes.get(url.path, {"status": 404, "body": "not found"})
            time.sleep(float(route.get("delay", 0)))
            body = route.get("body", "")
            data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
            self.send_response(int(route.get("status", 200)))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", 0))
            body = self.rfile.read(length).decode("utf-8", "replace") if length > 0 else ""
            self.do_GET({"method": "POST", "body": body})

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
