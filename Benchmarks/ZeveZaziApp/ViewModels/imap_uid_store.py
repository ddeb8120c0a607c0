#!/usr/bin/python3
"""The anchor of the view model's write-back benchmark: one imaplib session that sets or clears
\\Flagged on a UID set, as a person would type it: connect, LOGIN, SELECT, UID STORE with
+FLAGS.SILENT (or -FLAGS.SILENT), LOGOUT. The set is read from a file, one sequence set a line:
the fewest commands whose lines stay below Dovecot's 64 KiB bound (one for most sets). Prints the
times on CLOCK_MONOTONIC (the clock of the benchmark's steady_clock), in seconds:

    started=<before connecting, the set already read>
    stored=<when the last UID STORE was answered OK>
    ended=<after LOGOUT>

usage: imap_uid_store.py HOST PORT USER PASSWORD FOLDER SETFILE +|-
"""
import imaplib
import sys
import time


def main():
    host, port, user, password, folder, set_file, mode = sys.argv[1:8]
    if mode not in ("+", "-"):
        raise SystemExit("the mode is + or -")
    with open(set_file, encoding="ascii") as sets:
        uid_sets = [line.strip() for line in sets if line.strip()]
    started = time.monotonic()
    client = imaplib.IMAP4(host, int(port))
    client.login(user, password)
    typ, data = client.select('"' + folder + '"')
    if typ != "OK":
        raise SystemExit(f"cannot select {folder}: {data!r}")
    for uid_set in uid_sets:
        typ, data = client.uid("STORE", uid_set, mode + "FLAGS.SILENT", "(\\Flagged)")
        if typ != "OK":
            raise SystemExit(f"UID STORE failed: {data!r}")
    stored = time.monotonic()
    client.logout()
    ended = time.monotonic()
    print(f"started={started:.6f}")
    print(f"stored={stored:.6f}")
    print(f"ended={ended:.6f}")


if __name__ == "__main__":
    main()
