#!/usr/bin/env python3
"""Parses every .eml file of a folder with Python's email package, doing the work the C++ parser
does per message (headers decoded, addresses and date read, every leaf transfer-decoded, text
parts charset-decoded), and prints the throughput as key=value lines:

    python_email_mb_per_s=<decimal megabytes per second>
    python_email_messages_per_s=<messages per second>

usage: python_email_baseline.py FOLDER [--rounds N]   (best of N rounds, default 2)
"""
import argparse
import email
import os
import sys
import time
from email import policy


def parse_one(raw):
    msg = email.message_from_bytes(raw, policy=policy.default)
    str(msg["subject"] or "")
    for name in ("from", "to", "cc", "reply-to"):
        header = msg[name]
        if header is not None:
            header.addresses
    if msg["date"] is not None:
        msg["date"].datetime
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_content_maintype() == "text" and part.get_content_disposition() != "attachment":
            part.get_content()
        else:
            part.get_filename()
            part.get_payload(decode=True)
    return msg


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    messages = []
    for name in sorted(os.listdir(args.folder)):
        if name.endswith(".eml"):
            with open(os.path.join(args.folder, name), "rb") as f:
                messages.append(f.read())
    if not messages:
        print("no .eml files in " + args.folder, file=sys.stderr)
        return 1
    total = sum(len(m) for m in messages)
    best = None
    for _ in range(max(1, args.rounds)):
        start = time.perf_counter()
        for raw in messages:
            parse_one(raw)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"python_email_mb_per_s={total / best / 1e6:.3f}")
    print(f"python_email_messages_per_s={len(messages) / best:.1f}")
    print(f"python_email_corpus_bytes={total}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
