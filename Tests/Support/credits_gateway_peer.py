#!/usr/bin/env python3
"""Plays the maker's credit gateway and its account portal for the browser sign-in tests.

Usage: credits_gateway_peer.py

Binds 127.0.0.1 on a free port and prints "PORT <n>". Records every request except the control
calls, like http_peer.py.

  GET  /baglan?redirect_uri=&code_challenge=&code_challenge_method=S256&state=&client=
       answers 302 to <redirect_uri>/?code=<new code>&state=<state>, or, when the control call
       set a portal error, to <redirect_uri>/?error=<error>&state=<state>
  POST /v1/connect/token {"code", "code_verifier"}
       redeems a code once, and only when base64url(SHA-256(code_verifier)) equals the
       challenge /baglan received with it: 200 {"access_token"}; otherwise 400
       {"error": "invalid_grant"}
  GET  /v1/me              with "Authorization: Bearer <a token issued here>": 200 and a small
                           profile whose portal is this peer; otherwise 401
  GET  /v1/ai/models       the same check: 200 and one provider
  POST /v1/ai/chat/completions
                           the same check: bills the call (1.75 USD) from the account's balance
                           (5 USD at start) and answers a chat reply carrying the balance left,
                           as "davovav_billing": {"available_usd"}; /v1/me reports it from then on
  POST /v1/logout          204
Control API:
  POST /__control/config   {"portalError": text or null, "refuseCodes": bool}
  GET  /__control/requests every recorded request: {method, path, headers, body}
  GET  /__control/tokens   the tokens issued so far
  POST /__control/issue    issues a token as the portal shows one to copy: {"token"}
"""

import base64
import hashlib
import http.server
import json
import secrets
import threading
import urllib.parse

LOCK = threading.Lock()
STATE = {"requests": [], "codes": {}, "tokens": [], "portalError": None, "refuseCodes": False,
         "balanceMicros": 5000000}
CHAT_PRICE_MICROS = 1750000


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("utf-8")).digest()
    return base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def send_json(self, status, value, extra=()):
        data = json.dumps(value).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, text in extra:
            self.send_header(name, text)
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/__control/"):
            return self.control(url.path, body)
        with LOCK:
            STATE["requests"].append({"method": self.command, "path": self.path,
                                      "headers": [[k, v] for k, v in self.headers.items()],
                                      "body": body.decode("utf-8", errors="replace")})
        if self.command == "GET" and url.path == "/baglan":
            return self.portal(urllib.parse.parse_qs(url.query))
        if self.command == "POST" and url.path == "/v1/connect/token":
            return self.redeem(body)
        if self.command == "GET" and url.path in ("/v1/me", "/v1/ai/models"):
            return self.account(url.path)
        if self.command == "POST" and url.path == "/v1/ai/chat/completions":
            return self.chat()
        if self.command == "POST" and url.path == "/v1/logout":
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        return self.send_json(404, {"error": "no route"})

    def portal(self, query):
        redirect = query.get("redirect_uri", [""])[0]
        state = query.get("state", [""])[0]
        with LOCK:
            error = STATE["portalError"]
            if error is None:
                code = "code-" + secrets.token_urlsafe(8)
                STATE["codes"][code] = {"challenge": query.get("code_challenge", [""])[0],
                                        "method": query.get("code_challenge_method", [""])[0]}
        if error is None:
            items = {"code": code, "state": state}
        else:
            items = {"error": error, "state": state}
        location = redirect + "/?" + urllib.parse.urlencode(items)
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def redeem(self, body):
        try:
            request = json.loads(body)
        except ValueError:
            return self.send_json(400, {"error": "invalid_request"})
        with LOCK:
            entry = STATE["codes"].pop(request.get("code"), None)
            refuse = STATE["refuseCodes"]
        if (refuse or entry is None or entry["method"] != "S256"
                or s256(request.get("code_verifier", "")) != entry["challenge"]):
            return self.send_json(400, {"error": "invalid_grant"})
        token = "tok-" + secrets.token_urlsafe(16)
        with LOCK:
            STATE["tokens"].append(token)
        return self.send_json(200, {"access_token": token, "token_type": "Bearer"})

    def known_token(self):
        bearer = self.headers.get("Authorization") or ""
        with LOCK:
            return bearer.startswith("Bearer ") and bearer[len("Bearer "):] in STATE["tokens"]

    def account(self, path):
        if not self.known_token():
            return self.send_json(401, {"error": "unauthorized"})
        if path == "/v1/me":
            portal = "http://127.0.0.1:%d" % self.server.server_address[1]
            with LOCK:
                balance = STATE["balanceMicros"]
            return self.send_json(200, {"email": "user@example.test", "balance_micros": balance,
                                        "available_micros": balance, "low_balance": False,
                                        "portal_url": portal})
        return self.send_json(200, {"credit_unit_micros": 1000, "aliases": [], "providers": [
            {"id": "openai", "name": "OpenAI", "description": "GPT models", "status": "active",
             "price_multiplier": 1.2, "hold_usd": 0.05, "models": ["gpt-4o-mini"]}]})

    def chat(self):
        if not self.known_token():
            return self.send_json(401, {"error": "unauthorized"})
        with LOCK:
            STATE["balanceMicros"] -= CHAT_PRICE_MICROS
            balance = STATE["balanceMicros"]
        content = "- The trip is on\n- Tickets follow\n- Nothing to do yet"
        return self.send_json(200, {"choices": [{"message": {"role": "assistant", "content": content}}],
                                    "davovav_billing": {"available_usd": "%.2f" % (balance / 1000000)}})

    def control(self, path, body):
        if self.command == "POST" and path == "/__control/config":
            config = json.loads(body)
            with LOCK:
                for key in ("portalError", "refuseCodes"):
                    if key in config:
                        STATE[key] = config[key]
            return self.send_json(200, {"ok": True})
        if self.command == "GET" and path == "/__control/requests":
            with LOCK:
                return self.send_json(200, list(STATE["requests"]))
        if self.command == "POST" and path == "/__control/issue":
            token = "tok-" + secrets.token_urlsafe(16)
            with LOCK:
                STATE["tokens"].append(token)
            return self.send_json(200, {"token": token})
        if self.command == "GET" and path == "/__control/tokens":
            with LOCK:
                return self.send_json(200, list(STATE["tokens"]))
        return self.send_json(404, {"error": "unknown control request"})

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
