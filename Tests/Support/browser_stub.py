#!/usr/bin/env python3
"""The web browser of a private test desktop: xdg-open hands it http and https links (the test
names it the default handler for both), and it fetches each page as a browser would, following
redirects, so that a local peer playing the site sees the request a person's click caused.

    browser_stub.py CONFIG_FILE URL

CONFIG_FILE is JSON:
  {"record": "/path/pages.txt", "cafile": "/path/ca.pem", "hosts": {"devpulse.example": 12345},
   "commandLines": "/path/command-lines.jsonl"}
A host named in "hosts" is reached on 127.0.0.1 at that port, as if its name resolved there:
https over TLS with only "cafile" trusted and the certificate checked for the host's own name,
http in the clear. 127.0.0.1 and localhost are reached as they are; no other host is contacted.
A local page (a path or a file: URL, as xdg-open hands over an HTML file) is read and its meta
refresh followed, as a browser would.
Appends one line per page to "record": "<status> <url>", status 0 when the page was not fetched,
"file <path>" for a local page. With "commandLines", first appends one JSON line with its own
argv and the command lines of its process and of every ancestor up to the test, as any local
user could read them in /proc, and the mode of a local page it was given.
"""

import html
import http.client
import json
import os
import re
import socket
import ssl
import sys
import urllib.parse

MAX_REDIRECTS = 5
TIMEOUT_SECONDS = 30
LOOPBACK = ("127.0.0.1", "localhost")


class PinnedHTTPSConnection(http.client.HTTPSConnection):
    """An https connection to a name that is reached on a loopback port instead."""

    def __init__(self, name, port, context):
        super().__init__(name, port, timeout=TIMEOUT_SECONDS, context=context)
        self.pinned_port = port
        self.tls_context = context

    def connect(self):
        raw = socket.create_connection(("127.0.0.1", self.pinned_port), TIMEOUT_SECONDS)
        self.sock = self.tls_context.wrap_socket(raw, server_hostname=self.host)


def connection(url, config):
    host = url.hostname or ""
    hosts = config.get("hosts", {})
    if host in hosts:
        port = int(hosts[host])
    elif host in LOOPBACK:
        port = url.port or (443 if url.scheme == "https" else 80)
    else:
        return None
    if url.scheme == "https":
        context = ssl.create_default_context(cafile=config.get("cafile"))
        return PinnedHTTPSConnection(host, port, context)
    if url.scheme == "http":
        return http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT_SECONDS)
    return None


def fetch(address, config):
    """Fetches one page; returns (status, location of a redirect or None)."""
    url = urllib.parse.urlsplit(address)
    link = connection(url, config)
    if link is None:
        return 0, None
    target = url.path or "/"
    if url.query:
        target += "?" + url.query
    try:
        link.request("GET", target, headers={"Host": url.netloc, "User-Agent": "browser_stub",
                                             "Accept": "text/html", "Connection": "close"})
        reply = link.getresponse()
        reply.read()
        location = reply.getheader("Location") if reply.status in (301, 302, 303, 307, 308) else None
        return reply.status, location
    except (OSError, http.client.HTTPException):
        return 0, None
    finally:
        link.close()


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as source:
            return source.read().decode("utf-8", "replace").split("\0")[:-1]
    except OSError:
        return []


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8") as source:
            return int(source.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def local_page_path(address):
    if address.startswith("file:"):
        return urllib.parse.unquote(urllib.parse.urlsplit(address).path)
    if address.startswith("/"):
        return address
    return None


def record_command_lines(config, address):
    lines = []
    pid = os.getpid()
    # Up to the test program that started the sign-in, which is not to be read.
    for _ in range(4):
        if pid <= 1:
            break
        lines.append(command_line(pid))
        pid = parent_of(pid)
    path = local_page_path(address)
    mode = oct(os.stat(path).st_mode & 0o777) if path and os.path.exists(path) else None
    with open(config["commandLines"], "a", encoding="utf-8") as out:
        out.write(json.dumps({"argv": sys.argv, "commandLines": lines, "pageMode": mode}) + "\n")


def followed_page(path):
    """The address a local page sends the browser on to, or None."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    found = re.search(r'<meta http-equiv="refresh" content="0;url=([^"]*)">', text)
    return html.unescape(found.group(1)) if found else None


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        config = json.load(source)
    address = sys.argv[2]
    if "commandLines" in config:
        record_command_lines(config, address)
    path = local_page_path(address)
    if path:
        with open(config["record"], "a", encoding="utf-8") as record:
            record.write("file %s\n" % path)
        address = followed_page(path)
        if not address:
            return
    for _ in range(MAX_REDIRECTS + 1):
        status, location = fetch(address, config)
        with open(config["record"], "a", encoding="utf-8") as record:
            record.write("%d %s\n" % (status, address))
        if not location:
            return
        address = urllib.parse.urljoin(address, location)


if __name__ == "__main__":
    main()
