#!/usr/bin/python3
"""A TCP peer on 127.0.0.1 that plays a mail server from a script, for transport and protocol tests.

Usage: scripted_mail_peer.py SCRIPT.json [--cert PEM --key PEM]

SCRIPT.json: {"implicitTLS": bool, "connections": [[step, ...], ...]}
Connection n (counted from 0 as they are accepted) runs connections[n]; later connections run the
last script. Steps, one key each:
  {"send": "<base64>"}                    send these bytes
  {"sendRepeated": "<base64>", "times": n} send them n times (a flood; a closed peer ends it)
  {"expect": "<base64>"}                  read a line; it must equal these bytes (line end removed)
  {"expectRegex": "<pattern>"}            read a line; it must fully match (Python re, text decoded
                                          as UTF-8 with surrogate escapes)
  {"readLine": true}                      read a line, whatever it holds
  {"expectBytes": n}                      read exactly n bytes (recorded as one item)
  {"startTLS": true}                      wrap the connection in TLS as the server (--cert/--key)
  {"pauseMs": n}                          wait (stalls the client's reads)
  {"drain": true}                         read until the client closes
  {"close": true}                         close now (also what happens after the last step)

Standard output, one event per line, flushed at once (bytes in base64):
  PORT <port>                  listening
  RECV <conn> <base64>         a line (without CR LF / LF) or a counted read that arrived
  MISMATCH <conn> <base64>     an expectation failed: what was wanted; the connection is closed
  ERROR <conn> <base64>        the connection failed on our side (e.g. the client refused our
                               certificate, or reset); the connection is closed
  DONE <conn>                  the connection's script ended and it was closed
"""

import base64
import json
import re
import socket
import ssl
import sys
import threading
import time

MAX_LINE = 8 << 20

output_lock = threading.Lock()


def emit(*parts):
    with output_lock:
        sys.stdout.write(" ".join(str(part) for part in parts) + "\n")
        sys.stdout.flush()


def b64(data):
    return base64.b64encode(data).decode("ascii")


class Mismatch(Exception):
    pass


class Connection:
    def __init__(self, sock, index, context):
        self.sock = sock
        self.index = index
        self.context = context
        self.pending = b""

    def recv_more(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("the client closed the connection")
        self.pending += chunk

    def read_line(self):
        while b"\n" not in self.pending:
            if len(self.pending) > MAX_LINE:
                raise Mismatch(b"a line of reasonable length")
            self.recv_more()
        line, _, self.pending = self.pending.partition(b"\n")
        if line.endswith(b"\r"):
            line = line[:-1]
        emit("RECV", self.index, b64(line))
        return line

    def read_bytes(self, count):
        while len(self.pending) < count:
            self.recv_more()
        data, self.pending = self.pending[:count], self.pending[count:]
        emit("RECV", self.index, b64(data))
        return data

    def run(self, steps):
        for step in steps:
            if "send" in step:
                self.sock.sendall(base64.b64decode(step["send"]))
            elif "sendRepeated" in step:
                data = base64.b64decode(step["sendRepeated"])
                for _ in range(int(step["times"])):
                    self.sock.sendall(data)
            elif "expect" in step:
                wanted = base64.b64decode(step["expect"])
                if self.read_line() != wanted:
                    raise Mismatch(wanted)
            elif "expectRegex" in step:
                line = self.read_line().decode("utf-8", "surrogateescape")
                if not re.fullmatch(step["expectRegex"], line):
                    raise Mismatch(step["expectRegex"].encode("utf-8"))
            elif "readLine" in step:
                self.read_line()
            elif "expectBytes" in step:
                self.read_bytes(int(step["expectBytes"]))
            elif "startTLS" in step:
                # What the client sent before its handshake would be clear text; nothing should be.
                self.pending = b""
                self.sock = self.context.wrap_socket(self.sock, server_side=True)
            elif "pauseMs" in step:
                time.sleep(int(step["pauseMs"]) / 1000.0)
            elif "drain" in step:
                try:
                    while True:
                        self.recv_more()
                except EOFError:
                    pass
            elif "close" in step:
                return
            else:
                raise ValueError("unknown step: " + json.dumps(step))


def serve(sock, index, steps, context, implicit_tls):
    connection = None
    try:
        if implicit_tls:
            sock = context.wrap_socket(sock, server_side=True)
        connection = Connection(sock, index, context)
        connection.run(steps)
    except Mismatch as mismatch:
        emit("MISMATCH", index, b64(mismatch.args[0]))
    except Exception as error:  # noqa: BLE001 - every failure is reported to the test
        emit("ERROR", index, b64(("%s: %s" % (type(error).__name__, error)).encode("utf-8")))
    finally:
        try:
            (connection.sock if connection else sock).close()
        except OSError:
            pass
        emit("DONE", index)


def main():
    arguments = sys.argv[1:]
    with open(arguments[0], "r", encoding="utf-8") as handle:
        script = json.load(handle)
    cert = key = None
    if "--cert" in arguments:
        cert = arguments[arguments.index("--cert") + 1]
        key = arguments[arguments.index("--key") + 1]
    context = None
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    scripts = script.get("connections") or [[]]
    implicit_tls = bool(script.get("implicitTLS"))

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    emit("PORT", listener.getsockname()[1])
    index = 0
    while True:
        sock, _ = listener.accept()
        steps = scripts[min(index, len(scripts) - 1)]
        threading.Thread(target=serve, args=(sock, index, steps, context, implicit_tls), daemon=True).start()
        index += 1


if __name__ == "__main__":
    main()
