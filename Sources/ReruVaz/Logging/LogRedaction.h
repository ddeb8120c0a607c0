#pragma once

#include <string>
#include <string_view>

namespace reruvaz {

// Hides credentials in a log message (and a log category) before it reaches the system log or
// the log file. Names, blanks, separators and quotes stay; only the secret becomes "[REDACTED]"
// ("[REDACTED_KEY]" for a vendor key):
// - named secrets (password, passwd, pass, pwd, passphrase, secret, token, api key, şifre,
//   parola, authorization; any case, "access_token" and the like included) written as
//   name=value or name: value, the name bare, quoted or escaped JSON: a quoted value up to its
//   closing quote, an unquoted one up to the end of the line; Authorization keeps its scheme. A
//   value on a later line ("password:\n  hunter2") goes the same way;
// - keys named by a name ending in "key" ("key", "access_key", "x-api-key", "privateKey") in the
//   same forms;
// - the members of a JSON array under such a name or its plural ("tokens": ["…", "…"]), the keys
//   of objects inside it kept;
// - a password in prose ("… with password hunter2", "password is hunter2"): the rest of the line;
// - the password in a URL's user information (imaps://bob:[REDACTED]@host);
// - a key-shaped value (20 characters and more of letters and digits both, as base64 or a token
//   writes them) a few words after a key-like word of those above or "key" in prose: "Incorrect
//   API key provided: xai-…" in a provider's error, whatever the key's prefix; or first on one
//   of the next two lines (the first blank) after a key-like word that ends its line;
// - JSON Web Tokens ("eyJ…", three dotted base64url segments or more) wherever they start a word
//   or follow a separator: in a URL's path, after "-" or "_";
// - the body of a PEM private key ("-----BEGIN … PRIVATE KEY-----" … "-----END …-----"), and
//   of any PEM block that is a named secret's value ("private key: -----BEGIN …"), its armour
//   lines kept;
// - bearer credentials of 8 or more characters, OpenAI-style ("sk-…"), Google ("AIza…") and xAI
//   ("xai-…") keys;
// - an IMAP LOGIN command's password ("login" in any case after a tag with a digit: "a5 login"),
//   and all that follows a user name or password sent as a literal ("a5 login bob {7+}", the
//   password on the next line); SASL initial responses (AUTH, AUTHENTICATE) and the base64 answer
//   lines that follow them or an SMTP server's challenge line ("334 UGFzc3dvcmQ6"); raw XOAUTH2
//   strings.
// One hand-written pass, linear in the message whatever it holds; never throws but for memory.
std::string redactLogSecrets(std::string_view message);
// The same without a copy where nothing is hidden: `message` itself, else a view of `storage`,
// which then holds the redacted text (its capacity is reused from record to record).
std::string_view redactLogSecrets(std::string_view message, std::string& storage);

} // namespace reruvaz
