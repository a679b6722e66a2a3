#!/usr/bin/env python3
"""A local account server for tests: XML-RPC over TLS on 127.0.0.1 (Python standard library only).

    account_server.py --cert SERVER.pem --key SERVER.key --script SCRIPT.json --log REQUESTS.jsonl

Prints the port it listens on, then serves until it is terminated. The script (JSON) is read
again for every request, so a test can change the server's behaviour between calls:

    {
      "accounts": {"ann@example.com": {"password": "pw", "encDsId": "D1", "altDSID": "A1", "qyToken": "T1"}},
      "replies":  {"<verb>": {members merged into the default reply struct}},
      "results":  {"<verb>": any JSON value sent as the whole result instead of a struct},
      "faults":   {"<verb>": {"code": -20101, "string": "text"}},
      "delays":   {"<verb>": seconds to wait before answering},
      "http":     {"<verb>": {"status": 500, "headers": {"Location": "..."}, "body": "raw text"}}
    }

Every request is appended to the log as one JSON line: {"method", "verb", "path", "headers",
"params"}; dates are kept as the text that was sent, data as {"$base64": "..."}.

Verbs: authenticate, findPerson, getMyInfo, createCert, fetchCert, downloadCertComplete,
revokeCert, fetchBreadcrumbEk, saveBreadcrumbEk. "authenticate" checks "pwdHash" against the
account's password when both are present (fault -20101 otherwise); asked for "ServiceTokens"
it answers with the account's "altDSID" and {service: qyToken}, else with "encDsId" and a new
"dsSession".
"""
import argparse
import base64
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import xmlrpc.client

PREFIX = "com.vornik.qor.zub.web.collaboration.PersonService."


def keep_date_text(unmarshaller, data):
    unmarshaller.append(data)
    unmarshaller._value = 0


xmlrpc.client.Unmarshaller.dispatch["dateTime.iso8601"] = keep_date_text


def jsonable(value):
    if isinstance(value, (bytes, bytearray)):
        return {"$base64": base64.b64encode(bytes(value)).decode()}
    if isinstance(value, dict):
        return {k: jsonable(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [jsonable(v) for v in value]
    return value


class State:
    lock = threading.Lock()
    sessions = 0
    breadcrumbs = {}


def default_reply(verb, params, script):
    accounts = script.get("accounts", {})
    name = params.get("tamberlo")
    account = accounts.get(name, {}) if name else next(iter(accounts.values()), {})
    if verb == "authenticate":
        if name not in accounts:
            raise xmlrpc.client.Fault(-20101, "Unknown account")
        if "pwdHash" in params and "password" in account and params["pwdHash"] != account["password"]:
            raise xmlrpc.client.Fault(-20101, "Wrong password")
        if "ServiceTokens" in params:
            return {"altDSID": account.get("altDSID", "A-" + name),
                    "ServiceTokens": {service: account.get("qyToken", "T-" + name) for service in params["ServiceTokens"]}}
        with State.lock:
            State.sessions += 1
            session = "S-%d" % State.sessions
        return {"encDsId": account.get("encDsId", "D-" + name), "dsSession": session, "Version": 1}
    if verb == "findPerson":
        return {"matches": []}
    if verb == "getMyInfo":
        return {"encDsId": account.get("encDsId", "D1"), "firstNm": "Ann", "lastNm": "Example", "VornikID": name or "ann"}
    if verb == "createCert":
        return {"CertificateToken": "CT-1", "Delay": 5}
    if verb == "fetchCert":
        return {"dsCert": {"Certificate": "-----BEGIN CERTIFICATE-----\nMA==\n-----END CERTIFICATE-----\n",
                           "SerialNumber": "01", "CertStatus": "CERT_ISSUED", "CertType": "AUTH",
                           "Expires": "20300101T00:00:00Z"}}
    if verb == "saveBreadcrumbEk":
        with State.lock:
            State.breadcrumbs[params.get("breadcrumbKey")] = params.get("ek")
        return {}
    if verb == "fetchBreadcrumbEk":
        with State.lock:
            ek = State.breadcrumbs.get(params.get("breadcrumbKey"))
        return {"ek": ek} if ek is not None else {}
    if verb in ("downloadCertComplete", "revokeCert"):
        return {}
    raise xmlrpc.client.Fault(-32601, "Unknown method " + verb)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers=None):
        data = body.encode()
        self.send_response(status)
        for name, value in (headers or {"Content-Type": "text/xml"}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        try:
            params, method = xmlrpc.client.loads(body, use_builtin_types=True)
        except Exception as error:
            self.send_body(400, "unreadable request: %s" % error, {"Content-Type": "text/plain"})
            return
        with open(self.server.script_path) as file:
            script = json.load(file)
        verb = method[len(PREFIX):] if method and method.startswith(PREFIX) else (method or "")
        parameter = params[0] if params and isinstance(params[0], dict) else {}
        entry = {"method": method, "verb": verb, "path": self.path, "headers": dict(self.headers.items()),
                 "params": jsonable(parameter), "paramCount": len(params)}
        with State.lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")
        delay = script.get("delays", {}).get(verb)
        if delay:
            time.sleep(delay)
        override = script.get("http", {}).get(verb)
        if override:
            self.send_body(override.get("status", 200), override.get("body", ""), override.get("headers"))
            return
        try:
            fault = script.get("faults", {}).get(verb)
            if fault:
                raise xmlrpc.client.Fault(fault.get("code", -1), fault.get("string", "fault"))
            if verb in script.get("results", {}):
                result = script["results"][verb]
            else:
                result = default_reply(verb, parameter, script)
                result.update(script.get("replies", {}).get(verb, {}))
            response = xmlrpc.client.dumps((result,), methodresponse=True, allow_none=True)
        except xmlrpc.client.Fault as fault:
            response = xmlrpc.client.dumps(fault, methodresponse=True, allow_none=True)
        self.send_body(200, response)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()
    server = Server(("127.0.0.1", arguments.port), Handler)
    server.script_path = arguments.script
    server.log_path = arguments.log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    # One write: the test reads the line and closes its end of the pipe.
    os.write(1, b"%d\n" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
