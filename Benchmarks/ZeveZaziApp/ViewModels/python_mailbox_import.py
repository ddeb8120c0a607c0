#!/usr/bin/env python3
"""Reads an mbox archive with Python's mailbox package and parses every message with its email
package (the same work per message as python_email_baseline.py), keeping the parsed messages as
an import keeps its records, and prints the time as a key=value line:

    python_mailbox_ms=<milliseconds>
    python_mailbox_messages=<count>

usage: python_mailbox_import.py ARCHIVE
"""
import mailbox
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ZeveZaziCore", "MIME"))
from python_email_baseline import parse_one  # noqa: E402


def main():
    if len(sys.argv) != 2:
        print("usage: python_mailbox_import.py ARCHIVE", file=sys.stderr)
        return 2
    start = time.perf_counter()
    box = mailbox.mbox(sys.argv[1], create=False)
    kept = []
    for key in box.iterkeys():
        raw = box.get_bytes(key)
        kept.append(parse_one(raw))
    elapsed = time.perf_counter() - start
    print(f"python_mailbox_ms={elapsed * 1000:.1f}")
    print(f"python_mailbox_messages={len(kept)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
