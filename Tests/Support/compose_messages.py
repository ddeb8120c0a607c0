#!/usr/bin/env python3
"""Composes a varied set of .eml files with Python's email package and writes manifest.json with
what the same package reads back from each file, so another parser can be checked against it.

usage: compose_messages.py OUTPUT_DIR [--count N] [--seed S] [--no-manifest]

The default count gives one message per combination the cross-check cares about; the benchmark
asks for thousands (and no manifest) to get a mixed corpus with attachments.
"""
import argparse
import email
import hashlib
import json
import os
import random
import sys
from email import policy
from email.header import Header
from email.headerregistry import Address
from email.message import EmailMessage
from email.utils import format_datetime
from datetime import datetime, timedelta, timezone

# (language, display name, subject, body text, body charsets the text fits in)
LANGUAGES = [
    ("tr", "Ayşe Yılmaz", "Aralık faturası: ödeme hatırlatması (İstanbul)",
     "Merhaba Çağrı,\nAralık ayı faturanız ektedir. Toplam tutar 1.234,50 TL.\nİyi günler, ışıklı şöyle.",
     ["utf-8", "iso-8859-9", "windows-1254"]),
    ("ru", "Иван Петров", "Отчёт за декабрь: проверьте, пожалуйста",
     "Здравствуйте!\nВо вложении отчёт за декабрь. Ёлка, щука, съезд.\nС уважением, Иван.",
     ["utf-8", "koi8-r", "windows-1251", "iso-8859-5"]),
    ("ja", "山田 太郎", "会議の議事録と次回の予定について",
     "お疲れ様です。\n会議の議事録を添付します。\n次回は金曜日です。",
     ["utf-8", "iso-2022-jp", "shift_jis", "euc-jp"]),
    ("zh", "王小明", "项目进度报告（第三季度）",
     "你好，\n附件是第三季度的项目进度报告。\n谢谢！",
     ["utf-8", "gb2312", "gb18030"]),
    ("en", "Jane O'Neil", "Quarterly report, final version",
     "Hi Bob,\nPlease find the report attached. Line with trailing spaces   \n=Equals at start and a very long line "
     + "that goes well past seventy-six characters so that quoted-printable must soft-break it somewhere.",
     ["utf-8", "us-ascii", "iso-8859-1"]),
]
# A header charset other than UTF-8, per language, for a few subjects written by hand.
HEADER_CHARSETS = {"tr": "iso-8859-9", "ru": "koi8-r", "ja": "iso-2022-jp", "zh": "gb18030", "en": "iso-8859-1"}
ATTACHMENT_NAMES = [
    ("application", "pdf", "Fatura_Aralık 2024.pdf"),
    ("application", "vnd.openxmlformats-officedocument.wordprocessingml.document", "отчёт за декабрь.docx"),
    ("application", "vnd.ms-excel", "報告書.xls"),
    ("image", "jpeg", "çiçek ve ağaç.jpg"),
    ("application", "zip", "archive-2024.zip"),
    ("application", "octet-stream",
     "a very long attachment name that needs parameter continuations ğüşiöç " + "x" * 40 + ".bin"),
]
STRUCTURES = ["plain", "alternative", "mixed", "related", "html", "attachments-only-text"]
CTES = ["quoted-printable", "base64", "8bit"]


def html_of(text):
    lines = "".join(f"<p>{line}</p>" for line in text.split("\n"))
    return f"<html><body>{lines}<img src=\"cid:logo\"></body></html>"


def compose(index, rng, big):
    lang, name, subject, text, charsets = LANGUAGES[index % len(LANGUAGES)]
    structure = STRUCTURES[(index // len(LANGUAGES)) % len(STRUCTURES)]
    charset = charsets[(index // 3) % len(charsets)]
    cte = CTES[index % len(CTES)]
    if charset == "iso-2022-jp" and cte == "8bit":
        cte = "7bit"  # a 7-bit charset; Python refuses 8bit for it
    if charset == "us-ascii":
        cte = "7bit" if cte == "8bit" else cte

    msg = EmailMessage(policy=policy.default)
    msg["From"] = Address(name, f"sender{index}", "example.com")
    msg["To"] = [Address("Bob Öztürk", "bob", "example.org"), Address("", f"team{index}", "example.net")]
    msg["Subject"] = f"{subject} #{index}"
    when = datetime(2024, 1, 1, tzinfo=timezone.utc) + timedelta(minutes=7919 * index)
    offset = timezone(timedelta(hours=[3, -5, 0, 9, 5.5][index % 5]))
    msg["Date"] = format_datetime(when.astimezone(offset))
    msg["Message-ID"] = f"<m{index}@example.com>"

    body = text if not big else (text + "\n") * rng.randint(5, 60)
    html = html_of(body)
    if structure == "html":
        msg.set_content(html, subtype="html", charset=charset, cte=cte)
    else:
        msg.set_content(body, charset=charset, cte=cte)
    if structure in ("alternative", "mixed", "related"):
        msg.add_alternative(html, subtype="html", charset="utf-8", cte=CTES[(index + 1) % 2])
    if structure == "related":
        html_part = msg.get_payload()[1]
        html_part.add_related(rng.randbytes(rng.randint(60, 3000)), "image", "png", cid="<logo>",
                              filename="logo görsel.png", disposition="inline")
    if structure in ("mixed", "related", "attachments-only-text"):
        count = 1 if structure != "attachments-only-text" else 2
        for k in range(count):
            maintype, subtype, filename = ATTACHMENT_NAMES[(index + k) % len(ATTACHMENT_NAMES)]
            size = rng.randint(1, 60_000)
            msg.add_attachment(rng.randbytes(size), maintype, subtype, filename=filename)

    linesep = "\r\n" if index % 2 == 0 else "\n"
    raw = msg.as_bytes(policy=msg.policy.clone(linesep=linesep))
    if index % 4 == 1:
        raw = with_subject_in_charset(raw, f"{subject} #{index}", HEADER_CHARSETS[lang], linesep)
    return raw


def with_subject_in_charset(raw, subject, charset, linesep):
    """Replaces the Subject field with encoded-words in a legacy charset, which Python's own
    generator never writes."""
    head, sep, rest = raw.partition((linesep * 2).encode())
    lines = head.decode("ascii").split(linesep)
    out, skipping = [], False
    for line in lines:
        if line.lower().startswith("subject:"):
            encoded = Header(subject, charset).encode(linesep=linesep)
            out.append("Subject: " + encoded)
            skipping = True
            continue
        if skipping and line[:1] in (" ", "\t"):
            continue
        skipping = False
        out.append(line)
    return linesep.join(out).encode("ascii") + sep + rest


def is_attachment(part, payload):
    ctype = part.get_content_type()
    is_text = ctype.startswith("text/")
    return (part.get_content_disposition() == "attachment" or (part.get_filename() and not is_text)
            or (not is_text and len(payload) > 0))


def read_back(raw):
    msg = email.message_from_bytes(raw, policy=policy.default)
    plain, html, attachments = [], [], []
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        if is_attachment(part, payload):
            attachments.append({"name": part.get_filename() or "", "size": len(payload),
                                "sha256": hashlib.sha256(payload).hexdigest()})
        else:
            content = part.get_content().replace("\r\n", "\n")
            (html if part.get_content_type() == "text/html" else plain).append(content)
    return {
        "subject": str(msg["subject"]),
        "from": [{"name": a.display_name, "email": a.addr_spec} for a in msg["from"].addresses],
        "to": [{"name": a.display_name, "email": a.addr_spec} for a in msg["to"].addresses],
        "date": int(msg["date"].datetime.timestamp()),
        "text": "\n\n".join(plain).strip() if plain else None,
        "html": "\n".join(html) if html else None,
        "attachments": attachments,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--count", type=int, default=len(LANGUAGES) * len(STRUCTURES) * 2)
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--big", action="store_true", help="longer bodies and attachments")
    parser.add_argument("--no-manifest", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    rng = random.Random(args.seed)
    manifest = []
    for index in range(args.count):
        raw = compose(index, rng, args.big)
        name = f"message-{index:05d}.eml"
        with open(os.path.join(args.output, name), "wb") as f:
            f.write(raw)
        if not args.no_manifest:
            entry = read_back(raw)
            entry["file"] = name
            manifest.append(entry)
    if not args.no_manifest:
        with open(os.path.join(args.output, "manifest.json"), "w", encoding="utf-8") as f:
            json.dump(manifest, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
