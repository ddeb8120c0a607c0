#!/usr/bin/python3
"""Server-side helper for the IMAP tests: an independent client (Python's imaplib) that prepares
and inspects mailboxes on the test Dovecot, so tests never check our client with our client.

    imap_tool.py

Binds 127.0.0.1 on a free port, prints "PORT <n>" and serves requests until it is ended with a
signal, so a test pays for starting Python once and not for every request. A connection carries
one request: its length in bytes as a decimal line, then the request, and gets the reply back
before the tool closes it. The request is {"host", "port", "user", "password", "ops": [...]};
every op runs in one login session, in order, over plain IMAP with LOGIN. The reply is
{"results": [...]}, one result per op, or {"error": "..."}. Bytes travel as base64. Folder names
are given and returned as UTF-8 text; this tool converts to and from modified UTF-7 itself.

Ops:
  {"op": "create", "folder"}                    -> null
  {"op": "delete", "folder"}                    -> null
  {"op": "list"}                                -> [{"name", "delimiter", "attributes"}]
  {"op": "append", "folder", "messageBase64", "flags": [...], "internalDate": unix seconds}
                                                -> the new UID (APPENDUID), or null
  {"op": "messages", "folder"}                  -> [{"uid", "flags"}] ascending by UID (no \Recent)
  {"op": "messageIDs", "folder"}                -> [{"uid", "flags", "messageID"}] the same with each Message-ID
  {"op": "move", "folder", "uid", "to"}         -> null (UID MOVE, as another mail program moves mail)
  {"op": "fetch", "folder", "uid"}              -> base64 of BODY.PEEK[], or null if absent
  {"op": "status", "folder"}                    -> {"uidValidity", "uidNext", "messages"}
  {"op": "store", "folder", "uid", "mode": "+"|"-"|"", "flags": [...]} -> null
  {"op": "expunge", "folder"}                   -> null
  {"op": "capabilities"}                        -> the capabilities after login
"""

import base64
import imaplib
import json
import re
import socketserver
import sys
import threading

imaplib._MAXLINE = 10_000_000


def encode_mutf7(text):
    """UTF-8 text to IMAP modified UTF-7 (RFC 3501 section 5.1.3)."""
    out = []
    pending = []

    def flush():
        if pending:
            utf16 = "".join(pending).encode("utf-16-be")
            out.append("&" + base64.b64encode(utf16).decode("ascii").rstrip("=").replace("/", ",") + "-")
            pending.clear()

    for ch in text:
        if 0x20 <= ord(ch) <= 0x7E:
            flush()
            out.append("&-" if ch == "&" else ch)
        else:
            pending.append(ch)
    flush()
    return "".join(out)


def decode_mutf7(text):
    def replace(match):
        body = match.group(1)
        if not body:
            return "&"
        data = body.replace(",", "/")
        data += "=" * (-len(data) % 4)
        return base64.b64decode(data).decode("utf-16-be")

    return re.sub(r"&([^-]*)-", replace, text)


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def mailbox(folder):
    return quoted(encode_mutf7(folder))


def check(response, what):
    typ, data = response
    if typ != "OK":
        raise RuntimeError(f"{what}: {typ} {data!r}")
    return data


def unquote(text):
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        return re.sub(r'\\(.)', r"\1", text[1:-1])
    return text


LIST_LINE = re.compile(rb'^\((?P<attributes>[^)]*)\) (?P<delimiter>"(?:[^"\\]|\\.)*"|NIL) (?P<name>.*)$')


def list_folders(client):
    folders = []
    data = check(client.list('""', '"*"'), "LIST")
    for item in data:
        if item is None:
            continue
        if isinstance(item, tuple):  # a name sent as a literal
            head, literal = item
            match = LIST_LINE.match(head.rstrip() + b" X")
            name = literal.decode("utf-8", "replace")
        else:
            match = LIST_LINE.match(item)
            name = unquote(match.group("name").decode("utf-8", "replace")) if match else None
        if not match:
            raise RuntimeError(f"unexpected LIST line {item!r}")
        delimiter = match.group("delimiter").decode("ascii")
        folders.append({
            "name": decode_mutf7(name),
            "delimiter": None if delimiter == "NIL" else unquote(delimiter),
            "attributes": match.group("attributes").decode("ascii").split(),
        })
    return folders


def select(client, folder, readonly=True):
    check(client.select(mailbox(folder), readonly=readonly), f"SELECT {folder}")


def append(client, op):
    message = base64.b64decode(op["messageBase64"])
    flags = op.get("flags") or []
    args = [mailbox(op["folder"])]
    if flags:
        args.append("(" + " ".join(flags) + ")")
    if op.get("internalDate") is not None:
        args.append(imaplib.Time2Internaldate(int(op["internalDate"])))
    # The literal goes out exactly as given: imaplib.append would rewrite line ends.
    client.literal = message
    typ, data = client._command_complete("APPEND", client._command("APPEND", *args))
    if typ != "OK":
        raise RuntimeError(f"APPEND {op['folder']}: {typ} {data!r}")
    text = b" ".join(d for d in data if isinstance(d, bytes)).decode("ascii", "replace")
    match = re.search(r"\[APPENDUID \d+ (\d+)\]", text)
    return int(match.group(1)) if match else None


def messages(client, folder):
    select(client, folder)
    typ, data = client.uid("FETCH", "1:*", "(UID FLAGS)")
    result = []
    if typ != "OK":
        return result
    for item in data:
        if not isinstance(item, bytes):
            continue
        uid = re.search(rb"UID (\d+)", item)
        flags = re.search(rb"FLAGS \(([^)]*)\)", item)
        if uid:
            result.append({
                "uid": int(uid.group(1)),
                # \Recent belongs to whichever session saw the message first; leave it out.
                "flags": [f for f in (flags.group(1).decode("ascii").split() if flags else []) if f != "\\Recent"],
            })
    result.sort(key=lambda entry: entry["uid"])
    return result


def message_ids(client, folder):
    select(client, folder)
    typ, data = client.uid("FETCH", "1:*", "(UID FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])")
    result = []
    if typ != "OK":
        return result
    for item in data:
        if not isinstance(item, tuple):
            continue
        uid = re.search(rb"UID (\d+)", item[0])
        flags = re.search(rb"FLAGS \(([^)]*)\)", item[0])
        header = item[1].decode("latin-1")
        found = re.search(r"<[^>\r\n]*>", header)
        if uid:
            result.append({
                "uid": int(uid.group(1)),
                "flags": [f for f in (flags.group(1).decode("ascii").split() if flags else []) if f != "\\Recent"],
                "messageID": found.group(0) if found else "",
            })
    result.sort(key=lambda entry: entry["uid"])
    return result


def fetch(client, folder, uid):
    select(client, folder)
    typ, data = client.uid("FETCH", str(int(uid)), "(BODY.PEEK[])")
    check((typ, data), "UID FETCH")
    for item in data:
        if isinstance(item, tuple):
            return base64.b64encode(item[1]).decode("ascii")
    return None


def status(client, folder):
    data = check(client.status(mailbox(folder), "(UIDVALIDITY UIDNEXT MESSAGES)"), f"STATUS {folder}")
    text = data[0].decode("ascii", "replace")
    values = {key: int(value) for key, value in re.findall(r"(UIDVALIDITY|UIDNEXT|MESSAGES) (\d+)", text)}
    return {"uidValidity": values["UIDVALIDITY"], "uidNext": values["UIDNEXT"], "messages": values["MESSAGES"]}


def run(client, op):
    kind = op["op"]
    if kind == "create":
        check(client.create(mailbox(op["folder"])), f"CREATE {op['folder']}")
        return None
    if kind == "delete":
        check(client.delete(mailbox(op["folder"])), f"DELETE {op['folder']}")
        return None
    if kind == "list":
        return list_folders(client)
    if kind == "append":
        return append(client, op)
    if kind == "messages":
        return messages(client, op["folder"])
    if kind == "fetch":
        return fetch(client, op["folder"], op["uid"])
    if kind == "messageIDs":
        return message_ids(client, op["folder"])
    if kind == "move":
        select(client, op["folder"], readonly=False)
        check(client.uid("MOVE", str(int(op["uid"])), mailbox(op["to"])), "UID MOVE")
        return None
    if kind == "status":
        return status(client, op["folder"])
    if kind == "store":
        select(client, op["folder"], readonly=False)
        item = {"+": "+FLAGS.SILENT", "-": "-FLAGS.SILENT", "": "FLAGS.SILENT"}[op.get("mode", "+")]
        check(client.uid("STORE", str(int(op["uid"])), item, "(" + " ".join(op["flags"]) + ")"), "UID STORE")
        return None
    if kind == "expunge":
        select(client, op["folder"], readonly=False)
        check(client.expunge(), "EXPUNGE")
        return None
    if kind == "capabilities":
        data = check(client.capability(), "CAPABILITY")
        return data[0].decode("ascii").split()
    raise RuntimeError(f"unknown op {kind!r}")


def answer(request):
    try:
        client = imaplib.IMAP4(request["host"], int(request["port"]), timeout=60)
        try:
            check(client.login(request["user"], request["password"]), "LOGIN")
            results = [run(client, op) for op in request["ops"]]
            client.logout()
        finally:
            try:
                client.shutdown()
            except Exception:
                pass
    except Exception as error:  # reported to the test as text
        return {"error": f"{type(error).__name__}: {error}"}
    return {"results": results}


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        length = int(self.rfile.readline())
        self.wfile.write(json.dumps(answer(json.loads(self.rfile.read(length)))).encode("ascii"))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    if len(sys.argv) > 1:
        # A request file: one request answered on standard output, the way test programs built
        # before the tool served requests still call it; without this they would wait for good.
        with open(sys.argv[1], "rb") as handle:
            reply = answer(json.load(handle))
        json.dump(reply, sys.stdout)
        return 1 if "error" in reply else 0
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    # Runs until the test ends it with a signal.
    threading.Event().wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
