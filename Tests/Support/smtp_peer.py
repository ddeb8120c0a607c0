#!/usr/bin/python3
"""A real SMTP server for the tests: aiosmtpd on three loopback ports.

  IMPLICIT <port>  TLS from the first byte
  STARTTLS <port>  plain, STARTTLS required before anything else
  PLAIN <port>     plain, no TLS at all (a local bridge)

AUTH PLAIN and LOGIN check one user name and password; AUTH XOAUTH2 checks the SASL string for
one access token and answers a wrong one the way large providers do: 334 with a base64 JSON
error, then 535 after the client's empty line.

A test holds the server's greeting, or its 250 to a message, while the file "hold-greeting" or
"hold-reply" lies in --folder (or for the milliseconds the file holds): the greeting waits, and so
does the answer to a message the server has already recorded (as a server that stored it and then
lost the connection would have). Each wait is an event ("greeting-held", "reply-held").

Everything the server sees is written below --folder, each file atomically:
  messages/<n>.eml   the message bytes as received (dot-stuffing undone)
  messages/<n>.json  envelope, session facts and the message as Python's email package reads it
  events.jsonl       one line per EHLO and per AUTH attempt (the secret itself is never written)
Started by Tests/Support/SmtpTestServer.cpp, which stops it by its process group.
"""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import re
import socket
import ssl
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

ENCODED_WORD = re.compile(rb"=\?[^?\s]+\?[bBqQ]\?[^?\s]*\?=")


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.count = 0
        os.makedirs(os.path.join(folder, "messages"), exist_ok=True)

    def write_atomically(self, path, data):
        temporary = path + ".tmp"
        with open(temporary, "wb") as out:
            out.write(data)
        os.replace(temporary, path)

    def event(self, record):
        with self.lock:
            with open(os.path.join(self.folder, "events.jsonl"), "a", encoding="utf-8") as out:
                out.write(json.dumps(record, sort_keys=True) + "\n")

    def message(self, raw, record):
        with self.lock:
            self.count += 1
            number = self.count
        base = os.path.join(self.folder, "messages", "%06d" % number)
        self.write_atomically(base + ".eml", raw)
        # The email package reads 8-bit header bytes as surrogate escapes (RFC 6532 headers of an
        # SMTPUTF8 message); they go back to the bytes they stand for.
        text = json.dumps(record, sort_keys=True, ensure_ascii=False)
        self.write_atomically(base + ".json", text.encode("utf-8", "surrogateescape"))


def addresses(message, name):
    header = message.get(name)
    if header is None:
        return None
    return [{"name": a.display_name, "address": a.addr_spec} for a in header.addresses]


def describe(raw):
    """What Python's email package makes of the message, for comparison with the draft."""
    message = email.message_from_bytes(raw, policy=email.policy.default)
    head = raw.split(b"\r\n\r\n", 1)[0]
    physical = head.split(b"\r\n")
    defects = [type(d).__name__ for d in message.defects]
    for name, value in message.items():
        defects += ["%s: %s" % (name, type(d).__name__) for d in getattr(value, "defects", [])]
    result = {
        "headerNames": [name for name, _ in message.items()],
        "longestHeaderLine": max(len(line) for line in physical),
        "longestEncodedWord": max([len(w) for w in ENCODED_WORD.findall(head)] or [0]),
        "from": addresses(message, "From"),
        "to": addresses(message, "To"),
        "cc": addresses(message, "Cc"),
        "subject": str(message.get("Subject", "")),
        "messageID": str(message.get("Message-ID", "")),
        "contentType": message.get_content_type(),
        "attachments": [],
    }
    for kind in ("plain", "html"):
        part = message.get_body(preferencelist=(kind,))
        result["text" if kind == "plain" else "html"] = part.get_content() if part is not None else None
    for part in message.walk():
        defects += [type(d).__name__ for d in part.defects if part is not message]
    for part in message.iter_attachments():
        payload = part.get_payload(decode=True) or b""
        result["attachments"].append({
            "filename": part.get_filename(),
            "contentType": part.get_content_type(),
            "base64": base64.b64encode(payload).decode("ascii"),
        })
    result["defects"] = defects
    return result


class Holds:
    """The waits a test asks for by putting a file into the folder."""

    def __init__(self, folder, recorder):
        self.folder = folder
        self.recorder = recorder

    async def wait(self, name, event):
        """While the file lies there, or for the milliseconds it holds, if any."""
        path = os.path.join(self.folder, name)
        try:
            with open(path, encoding="ascii") as held:
                text = held.read().strip()
        except OSError:
            return
        end = time.monotonic() + int(text) / 1000 if text else None
        self.recorder.event({"event": event})
        while os.path.exists(path) and (end is None or time.monotonic() < end):
            await asyncio.sleep(0.02)


class Handler:
    def __init__(self, recorder, user, password, token, reject, parse, holds):
        self.recorder = recorder
        self.holds = holds
        self.parse = parse
        self.user = user.encode("utf-8")
        self.password = password.encode("utf-8")
        self.token = token
        self.reject = set(reject)

    def authenticator(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == self.user \
            and auth_data.password == self.password
        login = auth_data.login.decode("utf-8", "replace") if isinstance(auth_data, LoginPassword) else ""
        self.recorder.event({"event": "auth", "mechanism": mechanism, "login": login, "success": ok,
                             "tls": is_tls(server, session)})
        if ok:
            return AuthResult(success=True, auth_data={"mechanism": mechanism, "login": login})
        return AuthResult(success=False, handled=False)

    # SASL XOAUTH2 as Gmail and Outlook speak it: the initial response on the command line.
    async def auth_XOAUTH2(self, server, args):
        if len(args) < 2:
            await server.push("501 5.5.2 Initial response required")
            return AuthResult(success=False, handled=True)
        try:
            decoded = base64.b64decode(args[1], validate=True).decode("utf-8")
        except Exception:
            await server.push("501 5.5.2 Can't decode base64")
            return AuthResult(success=False, handled=True)
        fields = decoded.split("\x01")
        login = fields[0][len("user="):] if fields[0].startswith("user=") else ""
        ok = (len(fields) == 4 and fields[2:] == ["", ""] and login == self.user.decode("utf-8")
              and fields[1] == "auth=Bearer " + self.token)
        self.recorder.event({"event": "auth", "mechanism": "XOAUTH2", "login": login, "success": ok,
                             "tls": is_tls(server, server.session)})
        if ok:
            return AuthResult(success=True, auth_data={"mechanism": "XOAUTH2", "login": login})
        error = json.dumps({"status": "401", "schemes": "Bearer", "scope": "https://mail.google.com/"})
        await server.challenge_auth(error.encode("utf-8"))
        return AuthResult(success=False, handled=False, message="535 5.7.8 Username and Password not accepted")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.recorder.event({"event": "ehlo", "hostname": hostname, "tls": is_tls(server, session)})
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.reject:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        auth = session.auth_data if isinstance(session.auth_data, dict) else {}
        record = {
            "mailFrom": envelope.mail_from,
            "mailOptions": list(envelope.mail_options),
            "rcptTos": list(envelope.rcpt_tos),
            "authMechanism": auth.get("mechanism", ""),
            "authLogin": auth.get("login", ""),
            "tls": is_tls(server, session),
        }
        try:
            if self.parse:
                record["parsed"] = describe(raw)
        except Exception as error:  # the test reports it; the message is still recorded
            record["parseError"] = "%s: %s" % (type(error).__name__, error)
        self.recorder.message(raw, record)
        await self.holds.wait("hold-reply", "reply-held")
        return "250 2.0.0 OK queued"


def is_tls(server, session):
    if session is not None and getattr(session, "ssl", None) is not None:
        return True
    transport = server.transport
    return transport is not None and transport.get_extra_info("ssl_object") is not None


class HoldingSMTP(SMTP):
    """Holds the greeting, the first 220 of a connection, while the test asks for it."""

    def __init__(self, handler, **kwargs):
        super().__init__(handler, **kwargs)
        self.greeted = False

    async def push(self, status):
        if not self.greeted and status.startswith("220 "):
            self.greeted = True
            await self.event_handler.holds.wait("hold-greeting", "greeting-held")
        return await super().push(status)


class PeerController(Controller):
    """A controller on a free port: the socket is bound before start, so no port is guessed."""

    def __init__(self, handler, server_kwargs, **kwargs):
        self.server_kwargs = server_kwargs
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        super().__init__(handler, hostname="127.0.0.1", port=self.listener.getsockname()[1], **kwargs)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self.listener, ssl=self.ssl_context)

    def factory(self):
        return HoldingSMTP(self.handler, **self.server_kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--exclude-mechanism", action="append", default=[])
    parser.add_argument("--reject-rcpt", action="append", default=[])
    parser.add_argument("--data-size-limit", type=int, default=256 * 1024 * 1024)
    # Benchmarks time the client, not Python's parser.
    parser.add_argument("--no-parse", action="store_true")
    parser.add_argument("--smtputf8", action="store_true")
    options = parser.parse_args()

    recorder = Recorder(options.folder)
    handler = Handler(recorder, options.user, options.password, options.token, options.reject_rcpt,
                      not options.no_parse, Holds(options.folder, recorder))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(options.cert, options.key)

    common = {
        "hostname": "smtp.test.localhost",
        "authenticator": handler.authenticator,
        "auth_exclude_mechanism": options.exclude_mechanism,
        "data_size_limit": options.data_size_limit,
        "ident": "ZeveZazi test peer",
        "enable_SMTPUTF8": options.smtputf8,
    }
    listeners = [
        # aiosmtpd only knows TLS that came through STARTTLS; this listener is TLS throughout.
        ("IMPLICIT", {"ssl_context": context}, dict(common, auth_require_tls=False)),
        ("STARTTLS", {}, dict(common, tls_context=context, require_starttls=True)),
        ("PLAIN", {}, dict(common, auth_require_tls=False)),
    ]
    controllers = []
    for label, controller_kwargs, server_kwargs in listeners:
        controller = PeerController(handler, server_kwargs, **controller_kwargs)
        controller.start()
        controllers.append(controller)
        print("%s %d" % (label, controller.port), flush=True)
    print("READY", flush=True)
    try:
        # A test program that dies without its destructors (a signal) must not leave the server
        # running for good: once the parent is gone, so is the server.
        parent = os.getppid()
        while os.getppid() == parent:
            time.sleep(0.5)
    finally:
        for controller in controllers:
            controller.stop()


if __name__ == "__main__":
    sys.exit(main())
