#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ReruVaz/Logging/LogRedaction.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"

namespace reruvaz {
namespace {

struct RedactionCase {
    const char* name;
    std::string_view in;
    std::string_view out;
};

constexpr RedactionCase kRedactionCases[] = {
    // Bearer credentials: 8 characters and more are hidden, the word and its blank stay.
    { "bearer-any-case-tab", "BEARER\tabc.def_gh-1", "BEARER\t[REDACTED]" },
    { "bearer-exactly-8", "bearer 12345678", "bearer [REDACTED]" },
    { "bearer-short-kept", "Bearer abc1234", "Bearer abc1234" },
    { "bearer-token68-slash-plus-equals", "sent Bearer ab/cd+ef/gh== to x", "sent Bearer [REDACTED] to x" },
    // The Authorization header keeps its scheme, whatever it is.
    { "authorization-bearer", "Authorization: Bearer abcdefgh12", "Authorization: Bearer [REDACTED]" },
    { "authorization-basic", "Authorization: Basic Ym9iOmh1bnRlcjI=", "Authorization: Basic [REDACTED]" },
    { "authorization-short-basic", "authorization: basic Ym9i", "authorization: basic [REDACTED]" },
    { "proxy-authorization-no-scheme", "Proxy-Authorization: Ym9iOmh1bnRlcjI=", "Proxy-Authorization: [REDACTED]" },
    { "authorization-json", R"({"Authorization":"Basic Ym9i Omh","x":1})",
        R"({"Authorization":"Basic [REDACTED]","x":1})" },
    // Vendor keys.
    { "openai-key", "using sk-abcdefghij1234 now", "using [REDACTED_KEY] now" },
    { "openai-project-key", "sk-proj-AbC_123-xyz7890", "[REDACTED_KEY]" },
    { "openai-key-too-short", "sk-123456789", "sk-123456789" },
    { "openai-prefix-inside-word", "task-1234567890abcdef", "task-1234567890abcdef" },
    { "google-key", "key=AIzaSyA1234567890abcdefgh", "key=[REDACTED_KEY]" },
    { "google-key-too-short", "AIza123456789012345", "AIza123456789012345" },
    // Named secrets keep the name, the blanks and the separator. An unquoted value runs to the
    // end of its line: commas, semicolons and blanks may be part of it.
    { "named-equals", "password=hunter2", "password=[REDACTED]" },
    { "named-blanks-kept", "password = hunter2", "password = [REDACTED]" },
    { "named-value-with-comma-semicolon-blank", "password=hun,ter;2 x\nnext line", "password=[REDACTED]\nnext line" },
    { "named-crlf-ends-value", "api_key: abc, next\r\nok", "api_key: [REDACTED]\r\nok" },
    { "named-api-key-forms", "API-KEY=a\napikey=b\nApi_Key:c",
        "API-KEY=[REDACTED]\napikey=[REDACTED]\nApi_Key:[REDACTED]" },
    { "named-suffix-token", "access_token=abc;refresh", "access_token=[REDACTED]" },
    { "pass-and-pwd", "pass=a1\npwd: b2\nPASSWD=c3\npassphrase=d4",
        "pass=[REDACTED]\npwd: [REDACTED]\nPASSWD=[REDACTED]\npassphrase=[REDACTED]" },
    { "pass-inside-word-kept", "bypass=on compass: north", "bypass=on compass: north" },
    // Every name in capitals and inside longer names: names are looked up by their first letter.
    { "names-in-capitals", "SECRET=a\nTOKEN=b\nPASSPHRASE=c\nPWD=d\nAPIKEY=e\nAUTHORIZATION: f\nPAROLA=g",
        "SECRET=[REDACTED]\nTOKEN=[REDACTED]\nPASSPHRASE=[REDACTED]\nPWD=[REDACTED]\nAPIKEY=[REDACTED]\n"
        "AUTHORIZATION: [REDACTED]\nPAROLA=[REDACTED]" },
    { "names-inside-longer-names", "mypassword=a\nclient_secret=b\nid_token=c\nxpwd=d\nxpass=e",
        "mypassword=[REDACTED]\nclient_secret=[REDACTED]\nid_token=[REDACTED]\nxpwd=d\nxpass=e" },
    { "user-pass-key", "user_pass=x", "user_pass=[REDACTED]" },
    { "turkish-keys", "şifre=gizli 1\nŞİFRE: gizli\nParola = gizli",
        "şifre=[REDACTED]\nŞİFRE: [REDACTED]\nParola = [REDACTED]" },
    { "turkish-key-in-json", R"({"şifre":"çok gizli","ad":"Ada"})", R"({"şifre":"[REDACTED]","ad":"Ada"})" },
    { "named-non-ascii-around", "şifre password=çok gizli", "şifre password=[REDACTED]" },
    // Quoted and JSON forms run to the closing quote.
    { "json-password", R"({"password":"hunter2","user":"bob"})", R"({"password":"[REDACTED]","user":"bob"})" },
    { "json-pass", R"({"pass":"a, b; c","user":"bob"})", R"({"pass":"[REDACTED]","user":"bob"})" },
    { "json-blanks", R"({"access_token": "ya29.a0-b/c"})", R"({"access_token": "[REDACTED]"})" },
    { "json-number", R"({"token":12345})", R"({"token":[REDACTED])" },
    { "json-key-with-blank-before-colon", R"({"api_key" : "x"})", R"({"api_key" : "[REDACTED]"})" },
    { "json-empty-value", R"({"password":"","a":1})", R"({"password":"[REDACTED]","a":1})" },
    { "single-quoted", "password='hunter 2' next", "password='[REDACTED]' next" },
    { "single-quoted-key", "{'secret': 'abc'}", "{'secret': '[REDACTED]'}" },
    { "double-quoted-blank", R"(token="x y", user=bob)", R"(token="[REDACTED]", user=bob)" },
    { "escaped-quote-inside", R"(secret="a\"b" next)", R"(secret="[REDACTED]" next)" },
    { "unterminated-quote", R"(password="abc def)", R"(password="[REDACTED])" },
    { "escaped-json", R"(body={\"password\":\"hunter2\"})", R"(body={\"password\":\"[REDACTED]\"})" },
    { "escaped-value", R"(password=\"hunter2\")", R"(password=\"[REDACTED]\")" },
    // The password in a URL's user information; the user and the host stay.
    { "url-user-info", "connecting to imaps://bob:hunter2@mail.example.com:993/INBOX",
        "connecting to imaps://bob:[REDACTED]@mail.example.com:993/INBOX" },
    { "url-password-with-at", "https://bob:p@ss@host.example/x", "https://bob:[REDACTED]@host.example/x" },
    { "url-user-only", "https://bob@host.example/a:b@c", "https://bob@host.example/a:b@c" },
    { "url-no-user-info", "see https://host.example:8443/path?q=1", "see https://host.example:8443/path?q=1" },
    // IMAP LOGIN: the user name stays, the rest of the line goes.
    { "imap-login-atoms", "C: A0001 LOGIN bob hunter2\r\nS: A0001 OK", "C: A0001 LOGIN bob [REDACTED]\r\nS: A0001 OK" },
    { "imap-login-quoted", R"(A1 LOGIN "bob smith" "hunter 2")", R"(A1 LOGIN "bob smith" [REDACTED])" },
    { "imap-login-literal", "A1 LOGIN {3}\r\nbob {7}\r\nhunter2\r\n", "A1 LOGIN [REDACTED]" },
    { "imap-capability-kept", "* CAPABILITY IMAP4rev1 AUTH=PLAIN LOGINDISABLED",
        "* CAPABILITY IMAP4rev1 AUTH=PLAIN LOGINDISABLED" },
    { "imap-login-lower-case", "C: a5 login bob hunter2\r\nS: a5 OK", "C: a5 login bob [REDACTED]\r\nS: a5 OK" },
    { "imap-login-mixed-case", R"(A1 Login "bob" "hunter 2")", R"(A1 Login "bob" [REDACTED])" },
    { "login-in-prose-stays", "IMAP login failed for bob at imap.example.com",
        "IMAP login failed for bob at imap.example.com" },
    { "imap-login-unclosed-quote", "A1 LOGIN \"bob\\\" hunter2\r\nA2 NOOP", "A1 LOGIN [REDACTED]\r\nA2 NOOP" },
    // A password sent as a literal stands on the line after its count, whatever the case of the
    // command and however the user name is written.
    { "imap-login-password-literal-lower-case", "C: a7 login bob {11+}\r\nC: hunter2 abc\r\nS: a7 OK",
        "C: a7 login bob [REDACTED]" },
    { "imap-login-password-literal", "A1 LOGIN \"bob\" {7}\r\n+ go ahead\r\nhunter2\r\n",
        "A1 LOGIN \"bob\" [REDACTED]" },
    // SASL: initial responses and the answer lines that follow the command.
    { "xoauth2-raw",
        "user=a@b.com\x01"
        "auth=Bearer ya29.a0/b+c=\x01\x01",
        "user=a@b.com\x01"
        "auth=Bearer [REDACTED]\x01\x01" },
    { "xoauth2-imap-base64",
        "A1 AUTHENTICATE XOAUTH2 dXNlcj1hQGIuY29tAWF1dGg9QmVhcmVyIHlhMjkAAQE=", "A1 AUTHENTICATE XOAUTH2 [REDACTED]" },
    { "xoauth2-smtp-base64", "AUTH XOAUTH2 dXNlcj1hQGIuY29tAWF1dGg9", "AUTH XOAUTH2 [REDACTED]" },
    { "plain-smtp-base64", "auth plain AGFsaWNlAHNlY3JldA==", "auth plain [REDACTED]" },
    { "auth-login-answer-lines",
        "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: Ym9i\nS: 334 UGFzc3dvcmQ6\nC: aHVudGVyMg==\nS: 235 ok\nC: QUIT",
        "C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: [REDACTED]\nS: 334 UGFzc3dvcmQ6\nC: [REDACTED]\nS: 235 ok\nC: QUIT" },
    { "auth-plain-answer-line", "AUTH PLAIN\r\n334 \r\nAGJvYgBodW50ZXIy\r\n235 2.7.0 Accepted",
        "AUTH PLAIN\r\n334 \r\n[REDACTED]\r\n235 2.7.0 Accepted" },
    { "imap-authenticate-plain-continuation", "A2 AUTHENTICATE PLAIN\n+ \nAGJvYgBodW50ZXIy\nA2 OK",
        "A2 AUTHENTICATE PLAIN\n+ \n[REDACTED]\nA2 OK" },
    { "exchange-ends-at-other-line", "AUTH PLAIN\n535 failed\nBase64Looking", "AUTH PLAIN\n535 failed\nBase64Looking" },
    // An SMTP server's LOGIN challenges without the AUTH command before them in the message: the
    // answers after each go, the challenges ("Username:", "Password:") stay.
    { "smtp-password-challenge-alone", "334 UGFzc3dvcmQ6\r\naHVudGVyMg==\r\n235 2.7.0 Accepted",
        "334 UGFzc3dvcmQ6\r\n[REDACTED]\r\n235 2.7.0 Accepted" },
    { "smtp-login-challenges-in-a-transcript", "S: 334 VXNlcm5hbWU6\nC: Ym9i\nS: 334 UGFzc3dvcmQ6\nC: aHVudGVyMg==",
        "S: 334 VXNlcm5hbWU6\nC: [REDACTED]\nS: 334 UGFzc3dvcmQ6\nC: [REDACTED]" },
    { "smtp-challenge-after-other-lines", "connected\n250 OK\n334 UGFzc3dvcmQ6\n  aHVudGVyMg  \nQUIT now",
        "connected\n250 OK\n334 UGFzc3dvcmQ6\n  [REDACTED]  \nQUIT now" },
    { "numbers-like-the-code-stay", "3345 messages\nhunter2\nsaw 334 UGFzc3dvcmQ6\nhunter2",
        "3345 messages\nhunter2\nsaw 334 UGFzc3dvcmQ6\nhunter2" },
    // Ordinary text stays as it is.
    // Keys without a prefix of their own, named by a word that ends in "key".
    { "named-key-forms", "key=k1\naccess_key: k2\nx-api-key: k3\n{\"privateKey\": \"k 4\"}",
        "key=[REDACTED]\naccess_key: [REDACTED]\nx-api-key: [REDACTED]\n{\"privateKey\": \"[REDACTED]\"}" },
    { "named-key-then-vendor-key", "secret_key=sk-abcdefghij1234", "secret_key=[REDACTED_KEY]" },
    { "key-inside-word-kept", "hotkey=Ctrl+K monkey: 3 keyboard=us", "hotkey=Ctrl+K monkey: 3 keyboard=us" },
    // A password in prose: only the phrasings that say one follows.
    { "prose-with-password", "login as bob with password hunter 2\nnext",
        "login as bob with password [REDACTED]\nnext" },
    { "prose-password-is", "Password is hunter2", "Password is [REDACTED]" },
    { "prose-using-passphrase", "unlocked using passphrase correct horse", "unlocked using passphrase [REDACTED]" },
    { "prose", "password reset requested; tokenizer ready; secretary: Bob",
        "password reset requested; tokenizer ready; secretary: Bob" },
    { "prose-auth", "auth failed\nRetrying", "auth failed\nRetrying" },
    // A key-shaped value a few words after a key-like word goes, whatever its prefix: xAI's error
    // quotes the key it refused.
    { "provider-error-unknown-prefix",
        R"({"error":"Incorrect API key provided: xai-Q7fk29LmZp0aB3cD4eF5. You can obtain an API key from https://console.x.ai."})",
        R"({"error":"Incorrect API key provided: [REDACTED_KEY]. You can obtain an API key from https://console.x.ai."})" },
    { "prefix-known-nowhere", "Invalid token zq9-Xk2LmP8vRt5YwB7nQ3sD for bob", "Invalid token [REDACTED] for bob" },
    { "quoted-in-prose", "invalid api key 'AbC123dEf456GhI789jKl0'", "invalid api key '[REDACTED]'" },
    { "escaped-json-prose", R"(body={\"message\":\"token aB3dE5fG7hJ9kL1mN3pQ5r expired\"})",
        R"(body={\"message\":\"token [REDACTED] expired\"})" },
    { "four-words-between", "client secret for app 42 is Zx8Yw7Vu6Ts5Rq4Po3Nm2",
        "client secret for app 42 is [REDACTED]" },
    { "base64-with-padding", "password hash was dGhpcyBpcyBhIHRlc3Qga2V5MQ== then",
        "password hash was [REDACTED] then" },
    { "sentence-dot-stays", "The API key was aB3dE5fG7hJ9kL1mN3pQ5r.", "The API key was [REDACTED]." },
    { "secret-of-another-form-in-between", "token for password=hunter2 then aB3dE5fG7hJ9kL1mN3pQ5r",
        "token for password=[REDACTED]" },
    { "xai-key-alone", "upstream said xai-Q7fk29LmZp0aB3cD4eF5gH6iJ7kL8mN9oP0qR1sT2 twice",
        "upstream said [REDACTED_KEY] twice" },
    // What only looks near a key-like word stays.
    { "ordinary-words-after-key", "the API key you gave is not valid; key rotation scheduled for 2026-12-15T10:00:00Z",
        "the API key you gave is not valid; key rotation scheduled for 2026-12-15T10:00:00Z" },
    { "short-values-after-key", "token abc123 expired; key k-42 rotated", "token abc123 expired; key k-42 rotated" },
    { "digits-only-after-key", "key fingerprint 12345678901234567890123", "key fingerprint 12345678901234567890123" },
    { "letters-only-after-key", "token internationalizationAndLocalization",
        "token internationalizationAndLocalization" },
    { "key-word-inside-longer-word", "tokenizer loaded aB3dE5fG7hJ9kL1mN3pQ5r; keyring aB3dE5fG7hJ9kL1mN3pQ5r",
        "tokenizer loaded aB3dE5fG7hJ9kL1mN3pQ5r; keyring aB3dE5fG7hJ9kL1mN3pQ5r" },
    { "value-too-far", "token was not found in a b c d aB3dE5fG7hJ9kL1mN3pQ5r",
        "token was not found in a b c d aB3dE5fG7hJ9kL1mN3pQ5r" },
    { "path-after-key", "key file /home/bob/.config/x86_64-linux-gnu/id_ed25519 missing",
        "key file /home/bob/.config/x86_64-linux-gnu/id_ed25519 missing" },
    { "auth-prose-after-mechanism", "AUTH PLAIN not offered", "AUTH PLAIN not offered" },
    // A value on a later line than its name: YAML, a pretty-printed JSON, a key-like word ending
    // its line.
    { "value-on-the-next-line", "password:\n  hunter2\nnext", "password:\n  [REDACTED]\nnext" },
    { "vendor-key-on-the-next-line", "access_key =\n sk-abcdefghij1234", "access_key =\n [REDACTED_KEY]" },
    { "value-past-a-blank-line", "token:\r\n\r\n  abc def\r\nok", "token:\r\n\r\n  [REDACTED]\r\nok" },
    { "json-value-on-the-next-line", "{\"password\":\n  \"hunter 2\",\n  \"user\": \"bob\"}",
        "{\"password\":\n  \"[REDACTED]\",\n  \"user\": \"bob\"}" },
    { "shaped-value-after-a-key-word-ending-its-line", "rotated key\naB3dE5fG7hJ9kL1mN3pQ5r",
        "rotated key\n[REDACTED]" },
    { "name-ending-the-text", "password:", "password:" },
    { "key-word-then-prose-on-the-next-line", "rotated key\nnext: the inbox", "rotated key\nnext: the inbox" },
    { "shaped-value-past-a-blank-line", "rotated key\n\naB3dE5fG7hJ9kL1mN3pQ5r", "rotated key\n\n[REDACTED]" },
    { "shaped-value-past-a-blank-line-crlf", "API key\r\n  \r\n  xai-Q7fk29LmZp0aB3cD4eF5",
        "API key\r\n  \r\n  [REDACTED_KEY]" },
    { "shaped-value-three-lines-below", "rotated key\n\n\naB3dE5fG7hJ9kL1mN3pQ5r",
        "rotated key\n\n\naB3dE5fG7hJ9kL1mN3pQ5r" },
    // JSON Web Tokens wherever they stand.
    { "jwt-in-prose",
        "refresh failed for eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9P (expired)",
        "refresh failed for [REDACTED] (expired)" },
    { "jwt-in-a-query", "GET /cb?state=x&code=eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJhIn0.c2lnbmF0dXJl HTTP/1.1",
        "GET /cb?state=x&code=[REDACTED] HTTP/1.1" },
    { "unsecured-jwt", "saw eyJhbGciOiJub25lIn0.eyJzdWIiOiJhIn0. then", "saw [REDACTED] then" },
    { "jwe-five-segments", "eyJhbGciOiJSU0EtT0FFUCJ9.ZW5jcnlwdGVka2V5.aXY.Y2lwaGVy.dGFn", "[REDACTED]" },
    { "jwt-ending-a-sentence", "Got eyJhbGciOiJIUzI1NiJ9.e30.c2ln.", "Got [REDACTED]." },
    { "message-id-with-jwt-shape", "<eyJhbGciOiJIUzI1NiJ9.e30.c2ln@mail.example>",
        "<eyJhbGciOiJIUzI1NiJ9.e30.c2ln@mail.example>" },
    { "message-id-of-a-provider", "Message-ID: <CAEyJx7a.b.c@mail.gmail.com>",
        "Message-ID: <CAEyJx7a.b.c@mail.gmail.com>" },
    { "jwt-shape-inside-a-word", "heyJudeheyJude.example.com", "heyJudeheyJude.example.com" },
    { "header-and-payload-only", "eyJhbGciOiJIUzI1NiJ9.e30", "eyJhbGciOiJIUzI1NiJ9.e30" },
    { "header-too-short", "eyJhbG.e30.c2ln", "eyJhbG.e30.c2ln" },
    { "jwt-in-a-path", "GET /api/session/eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl HTTP/1.1",
        "GET /api/session/[REDACTED] HTTP/1.1" },
    { "jwt-after-a-hyphen", "session-eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl expired",
        "session-[REDACTED] expired" },
    { "jwt-after-a-dot", "cache.eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "cache.[REDACTED]" },
    { "jwt-after-an-underscore", "jwt_eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "jwt_[REDACTED]" },
    { "jwt-shape-after-a-letter", "xeyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl",
        "xeyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl" },
    // PEM private keys: the armour lines stay, the key between them goes.
    { "pem-rsa-private-key",
        "loaded -----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA1b2\nQk9n+Xy/Zw==\n-----END RSA PRIVATE "
        "KEY-----\nnext",
        "loaded -----BEGIN RSA PRIVATE KEY-----\n[REDACTED]\n-----END RSA PRIVATE KEY-----\nnext" },
    { "pem-openssh-crlf",
        "-----BEGIN OPENSSH PRIVATE KEY-----\r\nb3BlbnNzaC1rZXktdjE=\r\n-----END OPENSSH PRIVATE KEY-----",
        "-----BEGIN OPENSSH PRIVATE KEY-----\r\n[REDACTED]\r\n-----END OPENSSH PRIVATE KEY-----" },
    { "pem-encrypted-with-headers",
        "-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0A1B\n\nMHcCAQEE\n-----END EC "
        "PRIVATE KEY-----",
        "-----BEGIN EC PRIVATE KEY-----\n[REDACTED]\n-----END EC PRIVATE KEY-----" },
    { "pem-pgp-private-key-block",
        "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQdGBF4x\n=a1B2\n-----END PGP PRIVATE KEY BLOCK-----",
        "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\n[REDACTED]\n-----END PGP PRIVATE KEY BLOCK-----" },
    { "pem-in-escaped-json", R"({"pem":"-----BEGIN PRIVATE KEY-----\nMIIEvQIB\nAbC=\n-----END PRIVATE KEY-----\n"})",
        R"({"pem":"-----BEGIN PRIVATE KEY-----\n[REDACTED]\n-----END PRIVATE KEY-----\n"})" },
    { "pem-on-one-line", "key -----BEGIN PRIVATE KEY----- MIIEvQIBADAN -----END PRIVATE KEY----- end",
        "key -----BEGIN PRIVATE KEY----- [REDACTED] -----END PRIVATE KEY----- end" },
    { "pem-unterminated", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADAN\nAbC", "-----BEGIN PRIVATE KEY-----\n[REDACTED]" },
    // A PEM block as a named secret's value: the line rule took its first line, and the key went on
    // in the clear.
    { "pem-after-a-key-name",
        "loaded key: -----BEGIN PRIVATE KEY-----\nMIIEvQIBADAN\nAbC=\n-----END PRIVATE KEY-----\nnext",
        "loaded key: -----BEGIN PRIVATE KEY-----\n[REDACTED]\n-----END PRIVATE KEY-----\nnext" },
    { "pem-after-private-key",
        "private key:\n-----BEGIN EC PRIVATE KEY-----\r\nMHcCAQEE\r\n-----END EC PRIVATE KEY-----",
        "private key:\n-----BEGIN EC PRIVATE KEY-----\r\n[REDACTED]\r\n-----END EC PRIVATE KEY-----" },
    { "pem-after-secret-unterminated", "secret=-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNz\nAAAA",
        "secret=-----BEGIN OPENSSH PRIVATE KEY-----\n[REDACTED]" },
    { "pem-of-any-label-after-a-secret-name", "token: -----BEGIN SECRET-----\nc2VjcmV0\n-----END SECRET-----",
        "token: -----BEGIN SECRET-----\n[REDACTED]\n-----END SECRET-----" },
    { "pem-certificate-stays", "-----BEGIN CERTIFICATE-----\nMIIDdzCCAl+gAwIBAgIE\n-----END CERTIFICATE-----",
        "-----BEGIN CERTIFICATE-----\nMIIDdzCCAl+gAwIBAgIE\n-----END CERTIFICATE-----" },
    { "pem-public-key-stays", "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQY\n-----END PUBLIC KEY-----",
        "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQY\n-----END PUBLIC KEY-----" },
    // Arrays named by a key-like word, its plural included.
    { "json-array-of-tokens", R"({"tokens": ["abc", "def"], "n": 2})",
        R"({"tokens": ["[REDACTED]", "[REDACTED]"], "n": 2})" },
    { "array-under-a-singular-name", R"({"api_key": ["k1","k2"]})", R"({"api_key": ["[REDACTED]","[REDACTED]"]})" },
    { "array-over-lines", "\"passwords\": [\n  \"a\",\n  \"b\"\n]\nnext: ok",
        "\"passwords\": [\n  \"[REDACTED]\",\n  \"[REDACTED]\"\n]\nnext: ok" },
    { "array-of-numbers-and-objects", R"({"secrets": [12, {"id": "x", "value": true}], "ok": 1})",
        R"({"secrets": [[REDACTED], {"id": "[REDACTED]", "value": [REDACTED]}], "ok": 1})" },
    { "keys-in-camel-case", R"(apiKeys=["k1"]; keys: ['k2'])", R"(apiKeys=["[REDACTED]"]; keys: ['[REDACTED]'])" },
    { "escaped-json-array", R"(body={\"tokens\":[\"abc\"]})", R"(body={\"tokens\":[\"[REDACTED]\"]})" },
    { "unterminated-array", R"("tokens": ["abc", "de)", R"("tokens": ["[REDACTED]", "[REDACTED])" },
    { "token-counts", R"({"max_tokens": 4096, "prompt_tokens": 12, "tokens": 7})",
        R"({"max_tokens": 4096, "prompt_tokens": 12, "tokens": 7})" },
    { "plural-in-prose", "tokens used: 12, secrets rotated", "tokens used: 12, secrets rotated" },
    { "array-of-another-name", R"({"ids": ["a", "b"]})", R"({"ids": ["a", "b"]})" },
    { "empty", "", "" },
};

TEST(LogRedaction, RedactsEveryFormAndLeavesTheRest)
{
    for (const auto& c : kRedactionCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnAppLogger::redactSecrets(c.in), c.out);
    }
}

// A message may be logged again after redaction (a line quoted in an error); the output must
// be a fixed point, or a second pass could mangle or reveal text.
TEST(LogRedaction, RedactedTextIsLeftAlone)
{
    for (const auto& c : kRedactionCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnAppLogger::redactSecrets(c.out), c.out);
    }
}

// The logger passes one storage from record to record: a message without a secret comes back as
// it was given, and nothing of an earlier message shows through into a later one.
TEST(LogRedaction, StorageReusedAcrossMessagesGivesTheSameResults)
{
    std::string storage = "left over from before";
    for (const auto& c : kRedactionCases) {
        SCOPED_TRACE(c.name);
        const std::string_view redacted = redactLogSecrets(c.in, storage);
        EXPECT_EQ(redacted, c.out);
        if (c.in == c.out) {
            EXPECT_EQ(redacted.data(), c.in.data()) << "no secret: the message itself, not a copy";
        }
    }
}

// Long values are hidden whole; the scan neither gives up nor slows down on them (a search
// that gives up leaves the secret in the text).
TEST(LogRedaction, RedactsValuesFarLongerThanUsual)
{
    struct Case {
        const char* prefix;
        char filler;
        const char* expected;
    };
    const Case cases[] = {
        { "Authorization: Bearer ", 'a', "Authorization: Bearer [REDACTED]" },
        { "sent Bearer ", 'a', "sent Bearer [REDACTED] end" },
        { "key sk-", 'a', "key [REDACTED_KEY] end" },
        { "password=", 'a', "password=[REDACTED]" },
        { "imaps://bob:", 'a', "imaps://bob:[REDACTED]@host end" },
        { "token=\"", 'a', "token=\"[REDACTED]\" end" },
        { "AUTH PLAIN ", 'A', "AUTH PLAIN [REDACTED] end" },
        { "API key provided: 7", 'a', "API key provided: [REDACTED] end" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const std::string_view prefix = c.prefix;
        const std::string closing = prefix.back() == '"' ? "\" end" : prefix.ends_with(":") ? "@host end" : " end";
        const std::string message = c.prefix + std::string(512 * 1024, c.filler) + closing;
        EXPECT_EQ(ZirnAppLogger::redactSecrets(message), c.expected);
    }
}

} // namespace
} // namespace reruvaz
