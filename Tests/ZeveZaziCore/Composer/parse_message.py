#!/usr/bin/python3
"""Reads one RFC 5322 message with Python's own e-mail package and prints what it found as JSON.

Usage: parse_message.py MESSAGE_FILE

The composer's tests use it as a parser that shares no code with ours.
"""

import base64
import email
import email.policy
import json
import re
import sys

ENCODED_WORD = re.compile(rb"=\?([^?\s]+)\?([bBqQ])\?([^?\s]*)\?=")


def addresses(header):
    if header is None:
        return None
    return [{"name": a.display_name, "email": a.addr_spec} for a in header.addresses]


def encoded_words(header_block):
    words = []
    matches = list(ENCODED_WORD.finditer(header_block))
    for index, match in enumerate(matches):
        entry = {"length": len(match.group(0)), "utf8": True}
        # Padding inside a run of adjacent words: readers that join the run before decoding
        # (GMime) stop there.
        following = matches[index + 1] if index + 1 < len(matches) else None
        entry["paddedBeforeAnother"] = (
            match.group(3).endswith(b"=")
            and following is not None
            and header_block[match.end():following.start()].strip(b" \t\r\n") == b""
        )
        try:
            base64.b64decode(match.group(3), validate=True).decode("utf-8")
        except (ValueError, UnicodeDecodeError):
            entry["utf8"] = False
        words.append(entry)
    return words


def main():
    with open(sys.argv[1], "rb") as handle:
        raw = handle.read()
    end = raw.find(b"\r\n\r\n")
    header_block = raw[:end] if end >= 0 else raw
    message = email.message_from_bytes(raw, policy=email.policy.default)

    defects = [type(d).__name__ + ": " + str(d) for d in message.defects]
    for part in message.walk():
        defects += [type(d).__name__ + ": " + str(d) for d in part.defects]
        for name, value in part.items():
            defects += [name + ": " + type(d).__name__ + ": " + str(d) for d in getattr(value, "defects", ())]

    body = message.get_body(preferencelist=("plain",))
    html = message.get_body(preferencelist=("html",))
    attachments = []
    for part in message.iter_attachments():
        attachments.append({
            "filename": part.get_filename(),
            "contentType": part.get_content_type(),
            "base64": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
        })

    header_lines = header_block.split(b"\r\n")
    result = {
        "headerNames": [name for name, _ in message.items()],
        "headers": {name.lower(): str(value) for name, value in message.items()},
        "from": addresses(message["from"]),
        "to": addresses(message["to"]),
        "cc": addresses(message["cc"]),
        "subject": str(message["subject"]) if message["subject"] is not None else None,
        "contentType": message.get_content_type(),
        "text": body.get_content() if body is not None else None,
        "html": html.get_content() if html is not None else None,
        "attachments": attachments,
        "defects": defects,
        "headerBlock": header_block.decode("utf-8", "replace"),
        "longestHeaderLine": max(len(line) for line in header_lines),
        "headerBlockIsASCII": all(b < 128 for b in header_block),
        "encodedWords": encoded_words(header_block),
        "bareLineBreaks": len(re.findall(rb"(?<!\r)\n|\r(?!\n)", raw)),
    }
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
