#!/usr/bin/env python3
"""The web browser of a private test desktop: xdg-open hands it http and https links (the test
names it the default handler for both), and it fetches each page as a browser would, following
redirects, so that a local peer playing the site sees the request a person's click caused.

    browser_stub.py CONFIG_FILE URL

CONFIG_FILE is JSON:
  {"record": "/path/pages.txt", "cafile": "/path/ca.pem", "hosts": {"devpulse.example": 12345}}
A host named in "hosts" is reached on 127.0.0.1 at that port, as if its name resolved there:
https over TLS with only "cafile" trusted and the certificate checked for the host's own name,
http in the clear. 127.0.0.1 and localhost are reached as they are; no other host is contacted.
Appends one line per page to "record": "<status> <url>", status 0 when the page was not fetched.
"""

import http.client
import json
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


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        config = json.load(source)
    address = sys.argv[2]
    for _ in range(MAX_REDIRECTS + 1):
        status, location = fetch(address, config)
        with open(config["record"], "a", encoding="utf-8") as record:
            record.write("%d %s\n" % (status, address))
        if not location:
            return
        address = urllib.parse.urljoin(address, location)


if __name__ == "__main__":
    main()
