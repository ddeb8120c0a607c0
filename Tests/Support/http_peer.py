#!/usr/bin/env python3
"""A small HTTP/1.1 server that plays third-party web services in tests.

Usage: http_peer.py [--cert CERT --key KEY]

Binds 127.0.0.1 on a free port and prints "PORT <n>" as its first line. With a certificate it
serves TLS on that port and also prints "CONTROL <n>", a plain-http port for the control API, so
that a test that does not trust the certificate can still steer the server.

Control API (never recorded):
  POST /__control/routes     a JSON route; later routes replace earlier ones of the same
                             method and path (the query is ignored when matching):
                             {method, path, status, headers: [[name, value], ...] or {name: value},
                              body (text) or bodyBase64,
                              chunks: [{data or dataBase64, delayMs, waitFor}],
                              stallAfterHeadersMs, closeAfter}
                             chunks go out with chunked transfer coding, each after its delay and,
                             with waitFor, only once that gate has been opened (or 30 s passed);
                             stallAfterHeadersMs sends the headers, then waits before the body;
                             closeAfter sends only that many bytes of the body as framed on the
                             wire, then drops the connection.
  POST /__control/gates/<name>   opens a gate
  GET  /__control/requests   every recorded request: {method, path (with query), headers
                             [[name, value], ...], body (text), bodyBase64, and for
                             multipart/form-data bodies "multipart": [{name, filename, contentType,
                             bodyBase64}] as parsed by the email package}
  POST /__control/reset      forgets routes, requests and gates
Any other request without a route gets 404 with a JSON body.
"""

import argparse
import base64
import email.parser
import email.policy
import http.server
import json
import ssl
import threading
import time
import urllib.parse

GATE_WAIT_SECONDS = 30
# Test bodies are small; a bound keeps a runaway client from exhausting the machine.
MAX_REQUEST_BODY = 64 * 1024 * 1024


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.requests = []
        self.gates = {}

    def gate(self, name):
        with self.lock:
            return self.gates.setdefault(name, threading.Event())

    def reset(self):
        with self.lock:
            self.routes.clear()
            self.requests.clear()
            for event in self.gates.values():
                event.set()  # nothing waits forever on a gate of a finished test
            self.gates = {}


STATE = State()


def decoded(item, text_key, base64_key):
    if base64_key in item:
        return base64.b64decode(item[base64_key])
    return item.get(text_key, "").encode("utf-8")


def multipart_parts(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return {"error": "not a multipart body", "defects": [str(d) for d in message.defects]}
    parts = []
    for part in message.iter_parts():
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "contentType": None if part.get("Content-Type") is None else str(part.get("Content-Type")),
            "headers": [[k, str(v)] for k, v in part.items()],
            "bodyBase64": base64.b64encode(part.get_payload(decode=True) or b"").decode("ascii"),
        })
    return parts


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    tls_context = None

    def setup(self):
        if self.tls_context is not None:
            self.request = self.tls_context.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        pass

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
                if len(body) > MAX_REQUEST_BODY:
                    raise ValueError("request body too large")
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_REQUEST_BODY:
            raise ValueError("request body too large")
        return self.rfile.read(length) if length else b""

    def send_json(self, status, value):
        data = json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_one(self):
        body = self.read_body()
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/__control/"):
            return self.control(path, body)
        record = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
            "bodyBase64": base64.b64encode(body).decode("ascii"),
        }
        content_type = self.headers.get("Content-Type", "")
        if content_type.lower().startswith("multipart/form-data"):
            try:
                record["multipart"] = multipart_parts(content_type, body)
            except Exception as error:  # the record says why instead of the test hanging
                record["multipart"] = {"error": repr(error)}
        with STATE.lock:
            STATE.requests.append(record)
            route = STATE.routes.get((self.command, path))
        if route is None:
            return self.send_json(404, {"error": "no route", "method": self.command, "path": path})
        self.answer(route)

    def answer(self, route):
        headers = route.get("headers", [])
        if isinstance(headers, dict):
            headers = list(headers.items())
        chunks = route.get("chunks")
        body = decoded(route, "body", "bodyBase64")
        close_after = route.get("closeAfter")
        self.send_response_only(int(route.get("status", 200)))
        for name, value in headers:
            self.send_header(name, value)
        if chunks is not None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        if close_after is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        stall = route.get("stallAfterHeadersMs")
        if stall:
            time.sleep(stall / 1000.0)
        if self.command == "HEAD":
            return
        budget = close_after

        def write(data):
            nonlocal budget
            if budget is not None:
                data = data[:budget]
                budget -= len(data)
            if data:
                self.wfile.write(data)
                self.wfile.flush()
            if budget == 0:
                raise ConnectionAbortedError("closeAfter reached")

        try:
            if chunks is None:
                write(body)
                return
            for chunk in chunks:
                if chunk.get("delayMs"):
                    time.sleep(chunk["delayMs"] / 1000.0)
                if chunk.get("waitFor") and not STATE.gate(chunk["waitFor"]).wait(GATE_WAIT_SECONDS):
                    self.close_connection = True
                    return
                data = decoded(chunk, "data", "dataBase64")
                if data:
                    write(b"%x\r\n" % len(data) + data + b"\r\n")
            write(b"0\r\n\r\n")
        except ConnectionAbortedError:
            self.close_connection = True

    def control(self, path, body):
        if self.command == "POST" and path == "/__control/routes":
            route = json.loads(body)
            with STATE.lock:
                STATE.routes[(route.get("method", "GET"), route["path"])] = route
            return self.send_json(200, {"ok": True})
        if self.command == "POST" and path.startswith("/__control/gates/"):
            STATE.gate(urllib.parse.unquote(path[len("/__control/gates/"):])).set()
            return self.send_json(200, {"ok": True})
        if self.command == "GET" and path == "/__control/requests":
            with STATE.lock:
                requests = list(STATE.requests)
            return self.send_json(200, requests)
        if self.command == "POST" and path == "/__control/reset":
            STATE.reset()
            return self.send_json(200, {"ok": True})
        return self.send_json(404, {"error": "unknown control request", "path": path})

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.handle_one
        raise AttributeError(name)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that drops a connection mid-reply is what several tests do on purpose.
        pass


def serve(handler):
    server = Server(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        tls_handler = type("TlsHandler", (Handler,), {"tls_context": context})
        service = serve(tls_handler)
        control = serve(Handler)
        print("PORT %d" % service.server_address[1], flush=True)
        print("CONTROL %d" % control.server_address[1], flush=True)
    else:
        service = serve(Handler)
        print("PORT %d" % service.server_address[1], flush=True)
    # Runs until the test ends it with a signal.
    threading.Event().wait()


if __name__ == "__main__":
    main()
