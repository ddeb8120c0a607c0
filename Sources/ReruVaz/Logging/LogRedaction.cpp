#include "ReruVaz/Logging/LogRedaction.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

namespace reruvaz {

namespace {

// One pass over the message, left to right. At a byte that can start a secret's context the
// rules are tried in turn; a rule that matches copies what it keeps, writes the placeholder and
// moves the scan past what it hid. A rule that does not match looks only a bounded distance
// ahead, except where the region it looked at cannot start another match or what it found there
// is kept for the looks that start inside it (see each rule), so the whole scan stays linear in
// the message. Regular expressions were slower by a factor of twenty
// and gave up on long values, leaving the secret in the text.

constexpr std::string_view redacted = "[REDACTED]";
constexpr std::string_view redactedKey = "[REDACTED_KEY]";
constexpr std::size_t npos = std::string_view::npos;

// SASL mechanism names are at most 20 characters (RFC 4422, section 3.1).
constexpr std::size_t maxMechanismLength = 20;

// An IMAP tag is any string of atom characters (RFC 9051, section 9); clients use a letter or two
// and a counter.
constexpr std::size_t maxTagLength = 32;

// A key-shaped value after a key-like word ("Incorrect API key provided: xai-…", a provider's
// error about a key whose prefix is known nowhere here): how far after the word it may stand, in
// words and in bytes, and how long a word between them may be. The bounds keep each look short,
// so the scan stays linear whatever the text.
constexpr std::size_t maxWordsBeforeShapedValue = 4;
constexpr std::size_t maxBytesBeforeShapedValue = 96;
constexpr std::size_t maxWordBeforeShapedValue = 32;
// Random keys are long and mix letters and digits; ordinary words, numbers, short codes and host
// names do not.
constexpr std::size_t minShapedValueLength = 20;
// A value may stand on a later line than its name ("password:\n  hunter2", YAML's way), past at
// most this many line breaks.
constexpr std::size_t maxLineBreaksBeforeValue = 2;
// A JSON Web Token (RFC 7519): base64url segments parted by dots, three of them (a JWS, its
// signature empty when unsecured) or five (a JWE). Its header is JSON, so its first segment
// starts with "eyJ" ('{"'); "e30" ("{}") is the shortest payload.
constexpr std::size_t minTokenHeaderLength = 10;
constexpr std::size_t minTokenPayloadLength = 3;
constexpr std::size_t maxTokenSegments = 5;
// The label of a PEM armour line ("ENCRYPTED PRIVATE KEY"); the longest RFC 7468 and OpenPGP
// name is under half this.
constexpr std::size_t maxPemLabelLength = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isDigit(c) || isAsciiLetter(c); }
bool isWordChar(char c) { return isAlnum(c) || c == '_'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isBase64(char c) { return isAlnum(c) || c == '+' || c == '/'; }
// token68 of HTTP authentication (RFC 9110, section 11.2), without its '=' padding.
bool isToken68(char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/'; }
bool isKeyChar(char c) { return isWordChar(c) || c == '-'; }
bool isBase64Url(char c) { return isAlnum(c) || c == '-' || c == '_'; }
// What a key written as a word is made of: base64, base64url, dotted tokens (JWT).
bool isShapedValueChar(char c) { return isKeyChar(c) || c == '.' || c == '+' || c == '/'; }
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes at which some rule may start; every other byte is copied without a look.
constexpr std::array<bool, 256> triggerTable()
{
    std::array<bool, 256> table {};
    for (const char c : std::string_view("aAbBeklKLpPsStTx\x01:\n\xC5"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr auto triggers = triggerTable();

class Scanner {
public:
    // `out` is written only once something is hidden: most messages hold no secret and are
    // passed on as they came, without a copy.
    Scanner(std::string_view text, std::string& out)
        : m_text(text)
        , m_out(out)
    {
    }

    std::string_view run()
    {
        std::size_t at = 0;
        bool atLineStart = true;
        while (at < m_text.size()) {
            if (atLineStart) {
                atLineStart = false;
                at = m_inSaslExchange ? saslAnswerLine(at) : saslChallengeLine(at);
                continue;
            }
            at = nextTrigger(at, std::min(m_pendingBegin, m_text.size()));
            if (at == m_pendingBegin) {
                hide(m_pendingBegin, m_pendingEnd, vendorPrefix(at) ? redactedKey : redacted);
                at = m_pendingEnd;
                m_pendingBegin = npos;
                continue;
            }
            if (at == m_text.size())
                break;
            const char c = m_text[at];
            if (c == '\n') {
                ++at;
                atLineStart = true;
                continue;
            }
            at = mayStartRule(at) ? tryRules(at) : at + 1;
            // Another rule hid the text the pending value stands in.
            if (m_pendingBegin != npos && at > m_pendingBegin)
                m_pendingBegin = npos;
        }
        if (!m_hidSomething)
            return m_text;
        m_out.append(m_text, m_copied, npos);
        return m_out;
    }

private:
    // The first byte at or after `at` where some rule may start, or `size`. From copies held
    // here: reading the text through the members again at every byte, as writes to the output
    // might have changed them, cost more than the test itself.
    std::size_t nextTrigger(std::size_t at, std::size_t size) const
    {
        const char* const data = m_text.data();
        while (at < size && !triggers[static_cast<unsigned char>(data[at])])
            ++at;
        return at;
    }

    // Writes everything up to `from`, then `placeholder` in place of [from, to).
    void hide(std::size_t from, std::size_t to, std::string_view placeholder = redacted)
    {
        if (!m_hidSomething) {
            m_hidSomething = true;
            m_out.clear();
            m_out.reserve(m_text.size() + 64);
        }
        m_out.append(m_text, m_copied, from - m_copied);
        m_out += placeholder;
        m_copied = to;
    }

    char byteAt(std::size_t at) const { return at < m_text.size() ? m_text[at] : '\0'; }
    bool startsWith(std::size_t at, std::string_view word) const { return m_text.substr(at).starts_with(word); }
    // ASCII letters in any case; `word` is lower-case.
    bool startsWithFolded(std::size_t at, std::string_view word) const
    {
        if (m_text.size() - at < word.size())
            return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (folded(m_text[at + k]) != word[k])
                return false;
        return true;
    }
    std::size_t skipBlanks(std::size_t at) const
    {
        while (at < m_text.size() && isBlank(m_text[at]))
            ++at;
        return at;
    }
    std::size_t lineEnd(std::size_t at) const
    {
        while (at < m_text.size() && !isLineEnd(m_text[at]))
            ++at;
        return at;
    }
    bool endsLine(std::size_t at) const { return at >= m_text.size() || isLineEnd(m_text[at]); }
    bool wordBoundaryBefore(std::size_t at) const { return at == 0 || !isWordChar(m_text[at - 1]); }

    // Whether the byte after the one at `at` can be the second of a rule that starts there. The
    // letters rules start with are common in ordinary words ("messages", "data", "INBOX: 42"), and
    // this turns most of them down before any rule looks; it may let through more than a rule
    // takes, never less.
    bool mayStartRule(std::size_t at) const
    {
        const char next = byteAt(at + 1);
        switch (folded(m_text[at])) {
        case 'a':
            return folded(next) == 'u' || folded(next) == 'p' || next == 'I'; // auth…, api…, AIza
        case 'b':
        case 'k':
            return folded(next) == 'e'; // bearer, key
        case 'e':
            return next == 'y'; // eyJ…, a JSON Web Token
        case 'l':
            return folded(next) == 'o'; // login, in any case
        case 'p':
            return folded(next) == 'a' || folded(next) == 'w'; // pass…, parola, pwd
        case 's':
            return folded(next) == 'e' || next == 'k'; // secret, sk-
        case 't':
            return folded(next) == 'o'; // token
        case 'x':
            return next == 'a'; // xai-
        case ':':
            return next == '/'; // ://
        default:
            return true;
        }
    }

    // Returns where the scan goes on; always past `at`. Only the rules that can start with the
    // byte are tried.
    std::size_t tryRules(std::size_t at)
    {
        std::size_t next = npos;
        switch (m_text[at]) {
        case ':':
            next = urlPassword(at);
            break;
        case '\x01':
            next = saslXoauth2(at);
            break;
        case 'l':
        case 'L':
            next = imapLogin(at);
            break;
        case 'a':
        case 'A':
            next = namedSecret(at);
            if (next == npos)
                next = saslCommand(at);
            if (next == npos)
                next = vendorKey(at);
            break;
        case 'b':
            next = bearer(at);
            break;
        case 'B':
            next = bearer(at);
            if (next == npos)
                next = pemPrivateKey(at);
            break;
        case 'e':
            next = jsonWebToken(at);
            break;
        case 'k':
        case 'K':
            next = keyNamedSecret(at);
            break;
        case 's':
            next = namedSecret(at);
            if (next == npos)
                next = vendorKey(at);
            break;
        case 'x':
            next = vendorKey(at);
            break;
        default: // p, P, S, t, T and the lead byte of ş/Ş
            next = namedSecret(at);
            break;
        }
        return next == npos ? at + 1 : next;
    }

    // ---- named secrets: name, separator, value ----

    // The length of the secret's name at `at`, or 0. No word boundary in front of most names on
    // purpose, so that "access_token", "refresh_token" and "client_secret" are caught too; the
    // short ones need one ("bypass", "compass"). The names are grouped by their first letter, so
    // that a letter is turned down after a name or two rather than all of them; within a group the
    // longer names come first, as "pass" would otherwise take "password".
    std::size_t secretNameLength(std::size_t at) const
    {
        const auto firstOf = [&](std::initializer_list<std::string_view> names) -> std::size_t {
            for (const auto name : names)
                if (startsWithFolded(at, name))
                    return name.size();
            return 0;
        };
        switch (folded(m_text[at])) {
        case 'a':
            return firstOf({ "authorization", "apikey", "api_key", "api-key" });
        case 'p':
            if (const std::size_t length = firstOf({ "passphrase", "password", "passwd", "parola" }))
                return length;
            if (at > 0 && isAlnum(m_text[at - 1]))
                return 0;
            return firstOf({ "pass", "pwd" });
        case 's':
            return firstOf({ "secret" });
        case 't':
            return firstOf({ "token" });
        default:
            return turkishPasswordLength(at);
        }
    }

    // "şifre" with ş/Ş, i/I/İ/ı and the ASCII letters in any case.
    std::size_t turkishPasswordLength(std::size_t at) const
    {
        if (byteAt(at) != '\xC5' || (byteAt(at + 1) != '\x9F' && byteAt(at + 1) != '\x9E'))
            return 0;
        std::size_t next = at + 2;
        if (folded(byteAt(next)) == 'i')
            next += 1;
        else if (byteAt(next) == '\xC4' && (byteAt(next + 1) == '\xB0' || byteAt(next + 1) == '\xB1'))
            next += 2;
        else
            return 0;
        return startsWithFolded(next, "fre") ? next + 3 - at : 0;
    }

    // The value after a name: an optional quote closing a quoted name, blanks, '=' or ':',
    // blanks. Returns where the value starts, or npos. Where nothing follows on the name's line,
    // the value is the first text of the next lines (blank ones passed over), else none: the
    // line's end is returned.
    std::size_t valueStart(std::size_t afterName) const
    {
        std::size_t at = afterName;
        if (byteAt(at) == '"' || byteAt(at) == '\'')
            ++at;
        else if (startsWith(at, "\\\""))
            at += 2;
        at = skipBlanks(at);
        if (byteAt(at) != '=' && byteAt(at) != ':')
            return npos;
        const std::size_t start = skipBlanks(at + 1);
        std::size_t later = start;
        for (std::size_t breaks = 0; breaks < maxLineBreaksBeforeValue && later < m_text.size() && endsLine(later);
             ++breaks)
            later = skipBlanks(skipLineBreak(later));
        return endsLine(later) ? start : later;
    }

    // Past the line break at `at` ("\r\n", "\n" or "\r").
    std::size_t skipLineBreak(std::size_t at) const
    {
        if (byteAt(at) == '\r')
            ++at;
        if (byteAt(at) == '\n')
            ++at;
        return at;
    }

    struct Value {
        std::size_t begin; // first byte of the content (after an opening quote)
        std::size_t end; // one past the content (at the closing quote, if any)
    };

    // A value in double quotes or apostrophes runs to the closing quote (an escaped quote does
    // not close it), JSON escaped into a text to the next \" ; an unterminated one to the end,
    // so that it is hidden rather than shown. An unquoted value runs to the end of the line:
    // passwords hold blanks, commas and semicolons, and where such a value ends cannot be told.
    Value valueAt(std::size_t at) const
    {
        const char first = byteAt(at);
        if (first == '"' || first == '\'') {
            std::size_t end = at + 1;
            while (end < m_text.size() && m_text[end] != first)
                end += m_text[end] == '\\' ? 2 : 1;
            return { at + 1, std::min(end, m_text.size()) };
        }
        if (startsWith(at, "\\\"")) {
            std::size_t end = at + 2;
            while (end < m_text.size() && m_text[end] != '"') {
                if (m_text[end] == '\\') {
                    if (byteAt(end + 1) == '"')
                        break;
                    ++end;
                }
                ++end;
            }
            return { at + 2, std::min(end, m_text.size()) };
        }
        return { at, lineEnd(at) };
    }

    // The word before `at` (letters only, blanks between), folded, or empty.
    std::string wordBefore(std::size_t at) const
    {
        std::size_t end = at;
        while (end > 0 && isBlank(m_text[end - 1]))
            --end;
        std::size_t begin = end;
        while (begin > 0 && isAsciiLetter(m_text[begin - 1]) && end - begin < 8)
            --begin;
        if (end == at || (begin > 0 && isWordChar(m_text[begin - 1])))
            return {};
        std::string word;
        for (std::size_t k = begin; k < end; ++k)
            word.push_back(folded(m_text[k]));
        return word;
    }

    // A password in prose, without "=" or ":": "… with password hunter2", "using passphrase …",
    // "password is hunter2". Where the value ends cannot be told, so the rest of the line goes.
    // "password reset requested" stays: only these phrasings say that a password follows.
    std::size_t proseValueStart(std::size_t at, std::size_t nameLength) const
    {
        const bool passwordWord
            = startsWithFolded(at, "password") || startsWithFolded(at, "passphrase") || startsWithFolded(at, "passwd");
        if (!passwordWord || !wordBoundaryBefore(at) || !isBlank(byteAt(at + nameLength)))
            return npos;
        std::size_t start = skipBlanks(at + nameLength);
        for (const std::string_view verb : { "is", "was" }) {
            if (startsWithFolded(start, verb) && isBlank(byteAt(start + verb.size()))) {
                start = skipBlanks(start + verb.size());
                return endsLine(start) ? npos : start;
            }
        }
        const std::string before = wordBefore(at);
        if (before != "with" && before != "using" && before != "by")
            return npos;
        return endsLine(start) ? npos : start;
    }

    std::size_t namedSecret(std::size_t at)
    {
        const std::size_t nameLength = secretNameLength(at);
        if (nameLength == 0)
            return npos;
        if (const std::size_t plural = pluralArray(at + nameLength); plural != npos)
            return plural;
        std::size_t start = valueStart(at + nameLength);
        if (opensArray(start))
            return hideArray(start);
        if (start == npos)
            start = proseValueStart(at, nameLength);
        if (start == npos)
            return shapedValueAfter(at + nameLength);
        return hideValue(at, nameLength, start);
    }

    // A name that ends in "key" as a word of its own or a part of one: "key", "access_key",
    // "x-api-key", "privateKey" (a vendor's key with no prefix of its own to know it by). "hotkey"
    // and "monkey" are other words.
    std::size_t keyNamedSecret(std::size_t at)
    {
        if (!startsWithFolded(at, "key"))
            return npos;
        const bool plural = folded(byteAt(at + 3)) == 's';
        const std::size_t nameEnd = at + (plural ? 4 : 3);
        if (isWordChar(byteAt(nameEnd)) || byteAt(nameEnd) == '-')
            return npos;
        // The placeholder's own "KEY" names nothing.
        if (at >= 9 && m_text.substr(at - 9, 9) == "REDACTED_")
            return npos;
        const char before = at > 0 ? m_text[at - 1] : ' ';
        const bool wholeWord = !isWordChar(before) && before != '-';
        const bool joined = before == '_' || before == '-';
        const bool camelCase = m_text[at] == 'K' && before >= 'a' && before <= 'z';
        if (!wholeWord && !joined && !camelCase)
            return npos;
        if (plural)
            return pluralArray(at + 3);
        const std::size_t start = valueStart(at + 3);
        if (start == npos)
            return shapedValueAfter(at + 3);
        if (opensArray(start))
            return hideArray(start);
        if (startsWith(start, redactedKey))
            return npos;
        // A vendor's key keeps the placeholder that says so.
        if (const std::size_t vendor = vendorKey(start); vendor != npos)
            return vendor;
        return hideValue(at, 3, start);
    }

    // ---- arrays of secrets ----

    // A secret's name in the plural ("tokens", "passwords", "api_keys") names a list of them: its
    // value goes when it is an array. Anything else stays ("max_tokens": 4096 counts tokens).
    std::size_t pluralArray(std::size_t afterName)
    {
        if (folded(byteAt(afterName)) != 's' || isWordChar(byteAt(afterName + 1)) || byteAt(afterName + 1) == '-')
            return npos;
        const std::size_t start = valueStart(afterName + 1);
        return opensArray(start) ? hideArray(start) : npos;
    }

    // A placeholder written before opens no array.
    bool opensArray(std::size_t at) const
    {
        return byteAt(at) == '[' && !startsWith(at, redacted) && !startsWith(at, redactedKey);
    }

    // The members of the array that opens at `open`, arrays and objects inside it included, up to
    // its closing bracket (to the end of the text when it has none): every string's content and
    // every other value goes; brackets, commas, blanks, quotes and the keys of objects stay.
    // Returns where the scan goes on.
    std::size_t hideArray(std::size_t open)
    {
        std::size_t depth = 0;
        std::size_t at = open;
        while (at < m_text.size()) {
            const char c = m_text[at];
            if (startsWith(at, redacted) || startsWith(at, redactedKey)) {
                at += startsWith(at, redacted) ? redacted.size() : redactedKey.size(); // hidden before
            } else if (c == '[' || c == '{') {
                ++depth;
                ++at;
            } else if (c == ']' || c == '}') {
                ++at;
                if (--depth == 0)
                    return at;
            } else if (c == '"' || c == '\'' || startsWith(at, "\\\"")) {
                const Value value = valueAt(at);
                const std::size_t closed = std::min(value.end + (c == '\\' ? 2 : 1), m_text.size());
                if (byteAt(skipBlanks(closed)) != ':')
                    hide(value.begin, value.end);
                at = closed;
            } else if (c == ',' || c == ':' || c == '\\' || isBlank(c) || isLineEnd(c)) {
                ++at;
            } else {
                std::size_t end = at;
                while (end < m_text.size() && !isArrayDelimiter(m_text[end]))
                    ++end;
                hide(at, end);
                at = end;
            }
        }
        return at;
    }

    static bool isArrayDelimiter(char c)
    {
        return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"' || c == '\''
            || c == '\\' || isBlank(c) || isLineEnd(c);
    }

    // ---- key-shaped values after a key-like word, in prose ----

    // The end of the word of shaped-value characters at `at`, and whether it looks like a key: it
    // starts with a letter or digit, holds both, and has minShapedValueLength characters and more
    // without the dots or hyphens that end a sentence. Base64 padding belongs to it.
    struct ShapedWord {
        std::size_t end;
        bool isKey;
    };
    ShapedWord shapedWordAt(std::size_t at)
    {
        const ShapedRun& run = shapedRunAround(at);
        const std::size_t contentEnd = std::max(run.contentEnd, at);
        const std::size_t end = run.contentEnd == run.end ? run.paddedEnd : contentEnd;
        const bool hasDigit = run.lastDigit != npos && run.lastDigit >= at;
        const bool hasLetter = run.lastLetter != npos && run.lastLetter >= at;
        const bool isKey = isAlnum(byteAt(at)) && hasDigit && hasLetter && contentEnd - at >= minShapedValueLength;
        return { end, isKey };
    }

    // A run of shaped-value characters, and what a word that starts anywhere inside it ends with.
    // Key-like words repeated inside one run ("token.token.…", "key/key/…") each start a word in
    // it; each walking the rest of the run made the scan quadratic, so the run is walked once.
    struct ShapedRun {
        std::size_t begin = npos;
        std::size_t end = 0; // one past its last shaped-value character
        std::size_t contentEnd = 0; // without the dots or hyphens that end a sentence
        std::size_t paddedEnd = 0; // with up to two '=' of base64 padding after it
        std::size_t lastDigit = npos;
        std::size_t lastLetter = npos;
    };
    const ShapedRun& shapedRunAround(std::size_t at)
    {
        if (m_shapedRun.begin != npos && at >= m_shapedRun.begin && at < m_shapedRun.end)
            return m_shapedRun;
        ShapedRun run;
        run.begin = at;
        run.end = at;
        while (run.end < m_text.size() && isShapedValueChar(m_text[run.end])) {
            if (isDigit(m_text[run.end]))
                run.lastDigit = run.end;
            else if (isAsciiLetter(m_text[run.end]))
                run.lastLetter = run.end;
            ++run.end;
        }
        run.contentEnd = run.end;
        while (run.contentEnd > at && (m_text[run.contentEnd - 1] == '.' || m_text[run.contentEnd - 1] == '-'))
            --run.contentEnd;
        run.paddedEnd = run.end;
        while (run.paddedEnd < m_text.size() && m_text[run.paddedEnd] == '=' && run.paddedEnd - run.end < 2)
            ++run.paddedEnd;
        m_shapedRun = run;
        return m_shapedRun;
    }

    // After a key-like word that ends at `after` ("API key provided: …", "invalid token
    // '…'", "secret for bob was …"): the first key-shaped word on the same line within a few short
    // words goes. Ordinary words, numbers and short values stay, and so does a key-like word
    // inside a longer one ("tokenizer", "key-value"). The word is hidden once the scan reaches it,
    // not at once: the words in between may hold a secret of another form ("token for
    // password=hunter2 …"), and jumping over them would show it.
    std::size_t shapedValueAfter(std::size_t after)
    {
        if (isWordChar(byteAt(after)) || byteAt(after) == '-')
            return npos;
        std::size_t at = after;
        std::size_t lineBreaks = 0;
        for (std::size_t words = 0; words <= maxWordsBeforeShapedValue;) {
            while (at < m_text.size() && at - after <= maxBytesBeforeShapedValue && !isShapedValueChar(m_text[at])
                && !isLineEnd(m_text[at]))
                ++at;
            // A key-like word that ends its line ("the new key\n…") may have its key on a later
            // one, past blank lines, as a named value may.
            if (words == 0 && lineBreaks < maxLineBreaksBeforeValue && at < m_text.size() && isLineEnd(m_text[at])) {
                at = skipLineBreak(at);
                ++lineBreaks;
                continue;
            }
            if (endsLine(at) || at - after > maxBytesBeforeShapedValue)
                return npos;
            const ShapedWord word = shapedWordAt(at);
            if (word.isKey) {
                // A later key-like word before it comes to the same word: the words up to it
                // were looked at and are no keys.
                m_pendingBegin = at;
                m_pendingEnd = word.end;
                return npos;
            }
            if (word.end - at > maxWordBeforeShapedValue)
                return npos;
            at = word.end;
            ++words;
        }
        return npos;
    }

    // Hides the value of the named secret at `at` that starts at `start`.
    std::size_t hideValue(std::size_t at, std::size_t nameLength, std::size_t start)
    {
        // A PEM block as the value ("private key: -----BEGIN …") runs over many lines, where an
        // unquoted value ends with its first: the line rule would hide the armour line and show the
        // key. Its name says it is secret, so its body goes whatever its label.
        if (startsWith(start, "-----BEGIN "))
            if (const std::size_t end = pemBody(start + 5, false); end != npos)
                return end;
        auto value = valueAt(start);
        const bool quoted = value.begin != start;
        if (nameLength == std::string_view("authorization").size() && startsWithFolded(at, "authorization")) {
            // "Authorization: Basic …": the scheme stays, its credentials go.
            std::size_t scheme = value.begin;
            while (scheme < value.end && (isAlnum(m_text[scheme]) || m_text[scheme] == '-'))
                ++scheme;
            const std::size_t credentials = skipBlanks(scheme);
            if (scheme > value.begin && credentials > scheme && credentials < value.end)
                value.begin = credentials;
        }
        if (value.begin == value.end && !quoted)
            return npos;
        hide(value.begin, value.end);
        return value.end > at ? value.end : at + 1;
    }

    // ---- URLs: the password in the user information ----

    // scheme://user:password@host (RFC 3986, section 3.2.1). The password may hold '@' but not
    // '/', '?' or '#', so the authority ends at the first of those and the user information at
    // its last '@'. The authority of the last look is kept: "://" repeated inside one authority
    // is answered from it instead of scanning the same bytes again.
    std::size_t urlPassword(std::size_t at)
    {
        if (m_text[at] != ':' || !startsWith(at, "://") || at == 0 || !isAlnum(m_text[at - 1]))
            return npos;
        const std::size_t begin = at + 3;
        if (begin >= m_authorityEnd) {
            m_authorityEnd = begin;
            m_authorityLastAt = npos;
            for (; m_authorityEnd < m_text.size(); ++m_authorityEnd) {
                const char c = m_text[m_authorityEnd];
                if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || isBlank(c)
                    || isLineEnd(c))
                    break;
                if (c == '@')
                    m_authorityLastAt = m_authorityEnd;
            }
        }
        if (m_authorityLastAt == npos || m_authorityLastAt < begin)
            return npos;
        const auto userInfo = m_text.substr(begin, m_authorityLastAt - begin);
        const auto colon = userInfo.find(':');
        if (colon == npos || colon + 1 == userInfo.size())
            return npos;
        hide(begin + colon + 1, m_authorityLastAt);
        return m_authorityLastAt;
    }

    // ---- SASL ----

    // Raw XOAUTH2, "user=…^Aauth=Bearer <token>^A^A" (the token may hold '/', '+' and '='):
    // everything up to the next ^A goes.
    std::size_t saslXoauth2(std::size_t at)
    {
        if (m_text[at] != '\x01' || !startsWithFolded(at + 1, "auth="))
            return npos;
        std::size_t begin = at + 6;
        if (startsWithFolded(begin, "bearer") && isBlank(byteAt(begin + 6)))
            begin = skipBlanks(begin + 6);
        std::size_t end = begin;
        while (end < m_text.size() && m_text[end] != '\x01')
            ++end;
        if (end == begin)
            return npos;
        hide(begin, end);
        return end;
    }

    // Base64 with its padding from `at`: returns one past it and sets `length` to the length
    // without the padding.
    std::size_t base64End(std::size_t at, std::size_t& length) const
    {
        std::size_t end = at;
        while (end < m_text.size() && isBase64(m_text[end]))
            ++end;
        length = end - at;
        while (end < m_text.size() && m_text[end] == '=' && end - at - length < 2)
            ++end;
        return end;
    }

    // "AUTH <mechanism> [initial response]" (SMTP, RFC 4954) and "AUTHENTICATE <mechanism>
    // [initial response]" (IMAP, RFC 9051): the initial response goes (PLAIN carries the
    // password, XOAUTH2 the token), and the lines that answer the server's challenges after it.
    std::size_t saslCommand(std::size_t at)
    {
        if (!wordBoundaryBefore(at) || !startsWithFolded(at, "auth"))
            return npos;
        std::size_t mechanism = at + 4;
        if (startsWithFolded(mechanism, "enticate"))
            mechanism += 8;
        if (!isBlank(byteAt(mechanism)))
            return npos;
        mechanism = skipBlanks(mechanism);
        std::size_t mechanismEnd = mechanism;
        while (mechanismEnd < m_text.size() && mechanismEnd - mechanism <= maxMechanismLength
            && isKeyChar(m_text[mechanismEnd]))
            ++mechanismEnd;
        if (mechanismEnd == mechanism || mechanismEnd - mechanism > maxMechanismLength)
            return npos;
        const std::size_t response = skipBlanks(mechanismEnd);
        if (endsLine(response)) {
            // The responses follow on lines of their own. Mechanism names are upper case
            // (RFC 4422, section 3.1), which tells "AUTH PLAIN" from "auth failed".
            bool upperCase = true;
            for (std::size_t k = mechanism; k < mechanismEnd; ++k)
                upperCase = upperCase && !(m_text[k] >= 'a' && m_text[k] <= 'z');
            if (!upperCase)
                return npos;
            m_inSaslExchange = true;
            return response;
        }
        if (response == mechanismEnd)
            return npos;
        std::size_t length = 0;
        const std::size_t end = base64End(response, length);
        // Eight characters at least, or the whole rest of the line: "AUTH PLAIN not offered"
        // is prose, "AUTH PLAIN AGFsaWNlAHNlY3JldA==" a command.
        if (length == 0 || (length < 8 && !endsLine(skipBlanks(end))))
            return npos;
        hide(response, end);
        m_inSaslExchange = true;
        return end;
    }

    // Where the text of the line at `at` starts, past an optional transcript mark such as "C: ".
    std::size_t afterTranscriptMark(std::size_t at) const
    {
        const std::size_t content = skipBlanks(at);
        for (const std::string_view mark : { "C:", "S:", ">>", "<<", ">", "<" })
            if (startsWith(content, mark))
                return skipBlanks(content + mark.size());
        return content;
    }

    // A line outside an exchange: an SMTP server's challenge ("334 UGFzc3dvcmQ6", RFC 4954,
    // section 4) begins one, also where the AUTH command before it is not in the message, so
    // that the answer lines after it go. The challenge itself stays: it is the server's prompt
    // ("Password:"), no secret. 334 is no other reply's code.
    std::size_t saslChallengeLine(std::size_t at)
    {
        const std::size_t content = afterTranscriptMark(at);
        if (startsWith(content, "334") && (isBlank(byteAt(content + 3)) || endsLine(content + 3)))
            m_inSaslExchange = true;
        return at;
    }

    // A line while a SASL exchange is under way: a client answer (base64 alone on its line,
    // after an optional transcript mark such as "C: ") goes; a server challenge ("334 …",
    // "+ …") keeps the exchange going; any other line ends it.
    std::size_t saslAnswerLine(std::size_t at)
    {
        const std::size_t content = afterTranscriptMark(at);
        if (startsWith(content, "334") || startsWith(content, "+"))
            return at;
        std::size_t length = 0;
        const std::size_t end = base64End(content, length);
        if (end > content && endsLine(skipBlanks(end))) {
            hide(content, end);
            return end;
        }
        m_inSaslExchange = false;
        return at;
    }

    // "<tag> LOGIN <user> <password>" (RFC 9051, section 6.2.3): everything after the user name
    // on the line goes. A user name or a password sent as a literal ("{11+}", RFC 7888) puts the
    // password on later lines, so all that follows the literal goes. Commands are case-insensitive (section 2.2.1), but
    // "login" in prose
    // ("IMAP login failed for bob") is no command: written other than in capitals, it needs a tag
    // before it, and tags as clients make them hold a digit ("a5 login", "A1 Login").
    std::size_t imapLogin(std::size_t at)
    {
        if (!startsWithFolded(at, "login") || !(at == 0 || isBlank(m_text[at - 1]) || isLineEnd(m_text[at - 1]))
            || !isBlank(byteAt(at + 5)) || (!startsWith(at, "LOGIN") && !digitTagBefore(at)))
            return npos;
        const std::size_t user = skipBlanks(at + 5);
        std::size_t userEnd = user;
        if (byteAt(user) == '{') {
            hide(user, m_text.size());
            return m_text.size();
        }
        if (byteAt(user) == '"') {
            // A quoted string ends on its line (RFC 9051, section 4.3). One that does not is no
            // user name to keep, and what follows it on the line may be the password.
            userEnd = user + 1;
            while (!endsLine(userEnd) && m_text[userEnd] != '"')
                userEnd += m_text[userEnd] == '\\' && !endsLine(userEnd + 1) ? 2 : 1;
            if (endsLine(userEnd)) {
                const std::size_t end = std::min(userEnd, m_text.size());
                hide(user, end);
                return end;
            }
            ++userEnd; // the closing quote
        } else {
            while (userEnd < m_text.size() && !isBlank(m_text[userEnd]) && !isLineEnd(m_text[userEnd]))
                ++userEnd;
        }
        const std::size_t password = skipBlanks(userEnd);
        if (password == userEnd || endsLine(password))
            return npos;
        if (byteAt(password) == '{') {
            hide(password, m_text.size());
            return m_text.size();
        }
        const std::size_t end = lineEnd(password);
        hide(password, end);
        return end;
    }

    // Whether a word with a digit in it, as an IMAP tag, stands before the blanks before `at`. The
    // look back ends at a tag's greatest length, so that "login" repeated stays linear.
    bool digitTagBefore(std::size_t at) const
    {
        std::size_t end = at;
        while (end > 0 && isBlank(m_text[end - 1]))
            --end;
        bool hasDigit = false;
        std::size_t begin = end;
        for (; begin > 0 && !isBlank(m_text[begin - 1]) && !isLineEnd(m_text[begin - 1]); --begin) {
            if (end - begin == maxTagLength)
                return false;
            hasDigit = hasDigit || isDigit(m_text[begin - 1]);
        }
        return hasDigit;
    }

    // ---- tokens and keys that name themselves ----

    // "Bearer <token68>", 8 characters and more: the word and its blanks stay.
    std::size_t bearer(std::size_t at)
    {
        if (!startsWithFolded(at, "bearer") || !isBlank(byteAt(at + 6)))
            return npos;
        const std::size_t token = skipBlanks(at + 6);
        std::size_t end = token;
        while (end < m_text.size() && isToken68(m_text[end]))
            ++end;
        if (end - token < 8)
            return npos;
        while (end < m_text.size() && m_text[end] == '=')
            ++end;
        hide(token, end);
        return end;
    }

    // A JSON Web Token wherever it starts a word or follows a separator ("refresh failed for
    // eyJhbGciOi…", "/cb/eyJ…", "id-eyJ…", "jwt_eyJ…"): all of its segments go. One followed by "@"
    // is part of a message id or an address, and stays.
    std::size_t jsonWebToken(std::size_t at)
    {
        if (!startsWith(at, "eyJ") || (at > 0 && isAlnum(m_text[at - 1])))
            return npos;
        const JsonWebTokenLook& look = jsonWebTokenLookFrom(at);
        if (look.segments < 3 || look.headerEnd - at < minTokenHeaderLength
            || look.payloadLength < minTokenPayloadLength || byteAt(look.end) == '@')
            return npos;
        hide(at, look.end);
        return look.end;
    }

    // The segments of base64url after a header that starts at `at`. Headers starting inside the
    // same run ("eyJ-eyJ-…", as "-" is base64url) share its end and every segment after it, so
    // the run and its segments are looked at once, and each later start inside it is answered
    // from that look.
    struct JsonWebTokenLook {
        std::size_t headerBegin = npos;
        std::size_t headerEnd = 0;
        std::size_t segments = 0;
        std::size_t payloadLength = 0;
        std::size_t end = 0;
    };
    const JsonWebTokenLook& jsonWebTokenLookFrom(std::size_t at)
    {
        if (m_tokenLook.headerBegin != npos && at >= m_tokenLook.headerBegin && at < m_tokenLook.headerEnd)
            return m_tokenLook;
        JsonWebTokenLook look;
        look.headerBegin = at;
        std::size_t end = at;
        while (end < m_text.size() && isBase64Url(m_text[end]))
            ++end;
        look.headerEnd = end;
        look.segments = 1;
        while (look.segments < maxTokenSegments && byteAt(end) == '.'
            && (look.segments < 3 || isBase64Url(byteAt(end + 1)))) {
            const std::size_t begin = ++end;
            while (end < m_text.size() && isBase64Url(m_text[end]))
                ++end;
            if (++look.segments == 2)
                look.payloadLength = end - begin;
        }
        look.end = end;
        m_tokenLook = look;
        return m_tokenLook;
    }

    // A PEM private key (RFC 7468: "-----BEGIN RSA PRIVATE KEY-----", "… OPENSSH PRIVATE KEY…",
    // "… ENCRYPTED PRIVATE KEY…", OpenPGP's "… PRIVATE KEY BLOCK…"): its armour lines stay and all
    // between them goes, to the end of the text when no "-----END" follows. Its lines may be
    // parted by line breaks, by blanks, or by "\n" escapes in JSON.
    std::size_t pemPrivateKey(std::size_t at)
    {
        if (at < 5 || m_text.substr(at - 5, 5) != "-----")
            return npos;
        return pemBody(at, true);
    }

    // Hides the body of the PEM block whose BEGIN armour line has its "BEGIN" at `at`; npos where
    // no armour line starts there, or where only private keys are asked for and its label names
    // none. Returns where the scan goes on: at the END armour line, or the end of the text.
    std::size_t pemBody(std::size_t at, bool privateKeysOnly)
    {
        if (!startsWith(at, "BEGIN "))
            return npos;
        const std::size_t label = at + 6;
        const std::size_t labelEnd = m_text.substr(label, maxPemLabelLength + 5).find("-----");
        if (labelEnd == npos || (privateKeysOnly && m_text.substr(label, labelEnd).find("PRIVATE KEY") == npos))
            return npos;
        const std::size_t begin = skipArmourGap(label + labelEnd + 5);
        std::size_t end = std::min(m_text.find("-----END", begin), m_text.size());
        if (end < m_text.size())
            end = armourGapBefore(end, begin);
        if (end > begin)
            hide(begin, end);
        return std::max(end, at + 1);
    }

    // Past the blanks and line breaks, real or escaped, that part an armour line from the key.
    std::size_t skipArmourGap(std::size_t at) const
    {
        while (at < m_text.size()) {
            if (isBlank(m_text[at]) || isLineEnd(m_text[at]))
                ++at;
            else if (startsWith(at, "\\n") || startsWith(at, "\\r"))
                at += 2;
            else
                break;
        }
        return at;
    }
    // The same before `at`, back to `floor` at most.
    std::size_t armourGapBefore(std::size_t at, std::size_t floor) const
    {
        while (at > floor) {
            if (isBlank(m_text[at - 1]) || isLineEnd(m_text[at - 1]))
                --at;
            else if (at - floor >= 2 && m_text[at - 2] == '\\' && (m_text[at - 1] == 'n' || m_text[at - 1] == 'r'))
                at -= 2;
            else
                break;
        }
        return at;
    }

    // OpenAI-style secret keys ("sk-…", "sk-proj-…", 10 characters after "sk-" at least), Google
    // API keys ("AIza…", 16 after it) and xAI keys ("xai-…"), as whole words.
    struct VendorPrefix {
        std::size_t length;
        std::size_t minLength; // of the rest
    };
    std::optional<VendorPrefix> vendorPrefix(std::size_t at) const
    {
        if (startsWith(at, "sk-"))
            return VendorPrefix { 3, 10 };
        if (startsWith(at, "AIza"))
            return VendorPrefix { 4, 16 };
        // xAI's keys: 80 characters after the prefix; its model names are short.
        if (startsWith(at, "xai-"))
            return VendorPrefix { 4, 32 };
        return std::nullopt;
    }

    std::size_t vendorKey(std::size_t at)
    {
        if (!wordBoundaryBefore(at))
            return npos;
        const auto vendor = vendorPrefix(at);
        if (!vendor)
            return npos;
        const std::size_t prefix = vendor->length;
        const std::size_t minLength = vendor->minLength;
        std::size_t end = at + prefix;
        while (end < m_text.size() && isKeyChar(m_text[end]))
            ++end;
        while (end > at + prefix && m_text[end - 1] == '-')
            --end; // a key ends on a word character
        if (end - at - prefix < minLength)
            return npos;
        hide(at, end, redactedKey);
        return end;
    }

    std::string_view m_text;
    std::string& m_out;
    bool m_hidSomething = false;
    std::size_t m_copied = 0;
    bool m_inSaslExchange = false;
    std::size_t m_authorityEnd = 0;
    std::size_t m_authorityLastAt = npos;
    ShapedRun m_shapedRun;
    // The key-shaped word found ahead, to hide when the scan reaches it; npos when none.
    std::size_t m_pendingBegin = npos;
    std::size_t m_pendingEnd = 0;
    JsonWebTokenLook m_tokenLook;
};

} // namespace

std::string_view redactLogSecrets(std::string_view message, std::string& storage)
{
    return Scanner(message, storage).run();
}

std::string redactLogSecrets(std::string_view message)
{
    std::string storage;
    const std::string_view redacted = redactLogSecrets(message, storage);
    if (redacted.data() == storage.data())
        return storage;
    return std::string(redacted);
}

} // namespace reruvaz
