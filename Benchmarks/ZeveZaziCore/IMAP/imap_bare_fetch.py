#!/usr/bin/python3
"""The bare-protocol baseline of the IMAP fetch benchmark: Python's imaplib pulls every message of
a folder above a UID with UID FETCH (UID FLAGS INTERNALDATE BODY.PEEK[]) in steps of a fixed
number of UIDs, over one plain connection, and parses nothing. Prints key=value lines:

    imaplib_seconds=<wall time from connect to logout>
    imaplib_messages=<messages received>
    imaplib_bytes=<message bytes received>

usage: imap_bare_fetch.py HOST PORT USER PASSWORD FOLDER [--since UID] [--step N]
"""
import argparse
import imaplib
import time

imaplib._MAXLINE = 10_000_000


def main():
    parser = argparse.ArgumentParser()
    for name in ("host", "port", "user", "password", "folder"):
        parser.add_argument(name)
    parser.add_argument("--since", type=int, default=0)
    parser.add_argument("--step", type=int, default=200)
    args = parser.parse_args()

    started = time.perf_counter()
    client = imaplib.IMAP4(args.host, int(args.port))
    client.login(args.user, args.password)
    typ, _ = client.select('"' + args.folder + '"', readonly=True)
    if typ != "OK":
        raise SystemExit(f"cannot select {args.folder}")
    typ, data = client.uid("SEARCH", "UID", f"{args.since + 1}:*")
    uids = sorted(int(uid) for uid in data[0].split() if int(uid) > args.since)
    messages = 0
    size = 0
    for at in range(0, len(uids), args.step):
        uid_set = ",".join(str(uid) for uid in uids[at:at + args.step])
        typ, data = client.uid("FETCH", uid_set, "(UID FLAGS INTERNALDATE BODY.PEEK[])")
        if typ != "OK":
            raise SystemExit(f"UID FETCH failed: {data!r}")
        for item in data:
            if isinstance(item, tuple):
                messages += 1
                size += len(item[1])
    client.logout()
    elapsed = time.perf_counter() - started
    print(f"imaplib_seconds={elapsed:.6f}")
    print(f"imaplib_messages={messages}")
    print(f"imaplib_bytes={size}")


if __name__ == "__main__":
    main()
