#include <algorithm>
#include <string>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"

namespace zevezazi::MIMEParserEngine {

namespace {

using reruvaz::text::trimWhitespaceAndNewlines;

bool isFoldingBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A token of one mailbox (RFC 5322 section 3.4) taken apart in a single pass: the text outside
// comments before the address (quoted strings with their quoted-pairs undone), the first comment,
// and the content of the angle brackets.
//
// The address is the last one the mailbox holds, as in the grammar, where it ends the mailbox:
// name-addr is a display name and then the angle-addr. Whatever stands before it is name, an
// earlier "<…>" included, so that a name carrying another address around escaped quotes or
// parentheses ("\(<ceo@bank.example>\) attacker@evil.example") never stands in for the address
// the mail is from. Text after the last angle-addr is dropped unless it holds a bare address.
struct MailboxParts {
    std::string phrase; // display name, or the bare address when there are no angle brackets
    std::string bareAddress; // the whole text with quoted strings as written, for a bare address
    std::optional<std::string> comment; // the first comment's text, quoted-pairs undone
    std::optional<std::string> angle; // the last angle-addr's content with comments and blanks removed
    bool addressAfterAngle = false; // an "@" outside quotes and comments after the last angle-addr
    bool unclosed = false; // a quoted string, comment or angle bracket that never closed
};

// Reads a comment starting at the "(" at `i`; comments nest and a backslash quotes the next
// character. Leaves `i` after the closing ")" and returns the text inside.
std::string readComment(std::string_view text, std::size_t& i, bool& unclosed)
{
    std::string inside;
    int depth = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            if (depth > 0)
                inside.push_back(text[i + 1]);
            ++i;
            continue;
        }
        if (c == '(') {
            if (depth++ > 0)
                inside.push_back(c);
        } else if (c == ')') {
            if (--depth == 0) {
                ++i;
                return inside;
            }
            inside.push_back(c);
        } else {
            inside.push_back(c);
        }
    }
    unclosed = true;
    return inside;
}

// Reads a quoted string starting at the '"' at `i`; leaves `i` after the closing quote. `raw`
// receives it as written (for a quoted local part), `unescaped` its content.
void readQuoted(std::string_view text, std::size_t& i, std::string& raw, std::string& unescaped, bool& unclosed)
{
    raw.push_back('"');
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            raw.push_back(c);
            raw.push_back(text[i + 1]);
            unescaped.push_back(text[i + 1]);
            ++i;
            continue;
        }
        raw.push_back(c);
        if (c == '"') {
            ++i;
            return;
        }
        unescaped.push_back(c);
    }
    unclosed = true;
}

// A bare address (local part "@" domain), with the comments and folding white space that the obsolete
// syntax allows around its parts removed (RFC 5322 section 4.4), and an obs-route
// ("@a.example,@b.example:") in front dropped.
std::string readAngleContent(std::string_view text, std::size_t& i, bool& unclosed)
{
    std::string address;
    for (++i; i < text.size();) {
        const char c = text[i];
        if (c == '>') {
            ++i;
            if (address.starts_with('@')) {
                const std::size_t colon = address.find(':');
                address = colon == std::string::npos ? std::string() : address.substr(colon + 1);
            }
            return address;
        }
        if (c == '(') {
            bool ignored = false;
            readComment(text, i, ignored);
            if (ignored)
                break;
        } else if (c == '"') {
            std::string unescaped;
            bool open = false;
            readQuoted(text, i, address, unescaped, open);
            if (open)
                break;
        } else {
            if (!isFoldingBlank(c))
                address.push_back(c);
            ++i;
        }
    }
    unclosed = true;
    return {};
}

MailboxParts readMailbox(std::string_view text)
{
    MailboxParts parts;
    std::string phrase; // everything outside comments so far, read as name
    for (std::size_t i = 0; i < text.size() && !parts.unclosed;) {
        const char c = text[i];
        if (c == '(') {
            std::string inside = readComment(text, i, parts.unclosed);
            if (!parts.comment)
                parts.comment = std::move(inside);
        } else if (c == '"') {
            readQuoted(text, i, parts.bareAddress, phrase, parts.unclosed);
        } else if (c == '<') {
            const std::size_t start = i;
            std::string address = readAngleContent(text, i, parts.unclosed);
            if (parts.unclosed)
                break;
            parts.angle = std::move(address);
            parts.phrase = phrase;
            parts.addressAfterAngle = false;
            phrase.append(text.substr(start, i - start));
            parts.bareAddress.append(text.substr(start, i - start));
        } else if (c == '\\' && i + 1 < text.size()) {
            // A quoted-pair outside quotes is no valid syntax, but readers take the character
            // after it literally: "\<ceo@bank.example>" is a name, never the address, and "\@"
            // no "@".
            phrase.push_back(text[i + 1]);
            parts.bareAddress.append(text.substr(i, 2));
            i += 2;
        } else {
            phrase.push_back(c);
            parts.bareAddress.push_back(c);
            parts.addressAfterAngle = parts.addressAfterAngle || c == '@';
            ++i;
        }
    }
    if (!parts.angle)
        parts.phrase = std::move(phrase);
    return parts;
}

// A bare address: folding white space around "@" and "." is dropped (obsolete syntax); when
// words remain apart, the address starts at the last word holding "@" and the words before it
// are a name. A quoted string is one piece of a word, blanks and "@" inside it included
// ("john doe"@example.com).
std::optional<MailAddress> bareAddress(std::string_view written, const std::optional<std::string>& comment)
{
    std::string compact;
    std::size_t lastBreak = std::string::npos; // the last blank between words so far
    std::size_t at = std::string::npos; // the last "@" outside quotes
    std::size_t wordStart = std::string::npos; // the blank before the word of that "@"
    for (std::size_t i = 0; i < written.size();) {
        // A quoted-pair outside quotes (a broken mailer's \"Bob) is one character of a word: its
        // quote opens nothing, or it would swallow the address after it.
        if (written[i] == '\\' && i + 1 < written.size()) {
            compact.push_back(written[i++]);
            compact.push_back(written[i++]);
            continue;
        }
        if (written[i] == '"') {
            // `written` holds quoted strings closed and with their quoted-pairs as written.
            compact.push_back(written[i++]);
            while (i < written.size() && written[i] != '"') {
                if (written[i] == '\\' && i + 1 < written.size())
                    compact.push_back(written[i++]);
                compact.push_back(written[i++]);
            }
            if (i < written.size())
                compact.push_back(written[i++]);
            continue;
        }
        if (!isFoldingBlank(written[i])) {
            if (written[i] == '@') {
                at = compact.size();
                wordStart = lastBreak;
            }
            compact.push_back(written[i++]);
            continue;
        }
        while (i < written.size() && isFoldingBlank(written[i]))
            ++i;
        const bool afterSeparator = !compact.empty() && (compact.back() == '@' || compact.back() == '.');
        const bool beforeSeparator = i < written.size() && (written[i] == '@' || written[i] == '.');
        if (!compact.empty() && i < written.size() && !afterSeparator && !beforeSeparator) {
            lastBreak = compact.size();
            compact.push_back(' ');
        }
    }
    if (at == std::string::npos)
        return std::nullopt;
    if (compact.starts_with('@')) {
        const std::size_t colon = compact.find(':');
        if (colon != std::string::npos) {
            if (at < colon)
                return std::nullopt; // the route's "@" alone
            compact.erase(0, colon + 1);
            wordStart
                = wordStart == std::string::npos || wordStart < colon ? std::string::npos : wordStart - (colon + 1);
        }
    }
    // Text after the address stays with it ("a@x.example> NOTIFY=NEVER"): it is no part of a
    // name, and whoever sends to the address must see it whole to refuse it.
    std::string email = wordStart == std::string::npos ? compact : compact.substr(wordStart + 1);
    std::string name = wordStart == std::string::npos ? std::string() : compact.substr(0, wordStart);
    if (name.empty() && comment)
        name = *comment;
    return MailAddress(trimWhitespaceAndNewlines(decodeRFC2047(name)), std::move(email));
}

// Control characters (NUL above all) never belong in an address: a NUL would cut it short
// wherever it is handed on as a C string. A tab is white space that folding left behind
// (Exchange folds "Brandeburg,\r\n\tJesse" inside the quotes): it stays a blank, or the name
// read "Brandeburg,Jesse".
std::string withoutControls(std::string text)
{
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return text;
}

} // namespace

// The structure is found on the text as received and only the display name is decoded
// afterwards (RFC 2047 section 5): decoding first would let an encoded-word that spells
// "<ceo@bank.example>" stand in for the real address after the angle brackets. A "<" inside a
// comment or a quoted string is no angle bracket, so a comment cannot supply the address either.
std::optional<MailAddress> parseSingleAddress(std::string_view text)
{
    const std::string cleaned = withoutControls(std::string(text));
    const MailboxParts parts = readMailbox(cleaned);
    if (parts.unclosed)
        return std::nullopt;
    if (parts.angle && !parts.addressAfterAngle) {
        if (parts.angle->empty())
            return std::nullopt;
        std::string name = trimWhitespaceAndNewlines(parts.phrase);
        if (name.empty() && parts.comment)
            name = *parts.comment;
        return MailAddress(trimWhitespaceAndNewlines(decodeRFC2047(name)), *parts.angle);
    }
    return bareAddress(parts.bareAddress, parts.comment);
}

namespace {

// Mailman 2's archives (pipermail) hide each sender's address as "bob at example.org (Bob)":
// exactly a local part, "at" and a domain with a dot. The address is not rebuilt from it: a From
// with no real address escapes the receiving server's check of the sender's domain, so mail
// written "security at paypal.com (PayPal)" would be shown from an address nobody checked.
bool isArchiveHiddenAddress(std::string_view phrase)
{
    const std::string_view separator = " at ";
    const std::size_t at = phrase.find(separator);
    if (at == std::string_view::npos || at == 0)
        return false;
    const std::string_view local = phrase.substr(0, at);
    const std::string_view domain = phrase.substr(at + separator.size());
    const auto isWord = [](std::string_view word) {
        return !word.empty() && word.find_first_of(" \t@\"<>()") == std::string_view::npos;
    };
    return isWord(local) && isWord(domain) && domain.find('.') != std::string_view::npos;
}

} // namespace

std::optional<MailAddress> parseSender(std::string_view text)
{
    std::vector<MailAddress> addresses = parseAddressList(text);
    if (!addresses.empty())
        return std::move(addresses.front());
    // A From without a usable address still says who sent it: the null sender of bounces
    // ("Mail Delivery System <>"), a bare name ("From: ClamAV"), an encoded-word alone, an
    // archive's "bob at example.org (Bob)". That name is what the reader knows the sender by;
    // "Unknown" over all of them lost it.
    const MailboxParts parts = readMailbox(withoutControls(std::string(text)));
    if (parts.unclosed || (parts.angle && !parts.angle->empty()))
        return std::nullopt;
    const std::string phrase = trimWhitespaceAndNewlines(parts.phrase);
    const std::string comment = parts.comment ? trimWhitespaceAndNewlines(decodeRFC2047(*parts.comment)) : "";
    // An archive's hidden address is known by the name beside it, when there is one.
    std::string name = !parts.angle && !comment.empty() && isArchiveHiddenAddress(phrase)
        ? comment
        : trimWhitespaceAndNewlines(decodeRFC2047(phrase));
    if (name.empty())
        name = comment;
    if (name.empty())
        return std::nullopt;
    return MailAddress(name, engineconstants::unknownSenderAddress);
}

namespace {

// Commas split addresses only outside quoted strings, angle brackets and comments; a backslash
// inside quotes or a comment escapes the next character. A ":" at the top level closes a group's
// display name and a ";" its member list (RFC 5322 section 3.4), so "Team: a@x, b@y;" gives the
// two members and "undisclosed-recipients:;" gives none. `take` gets each piece that is not blank;
// `takeGroup` gets each group's display name as typed.
template <class Take, class TakeGroup>
void forEachAddressPiece(std::string_view text, Take&& take, TakeGroup&& takeGroup)
{
    const std::string trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return;

    std::string token;
    // The display name of the group the addresses stand in, while in one. (Not an optional string:
    // GCC 12 at -O2 takes its reset for a read of a string never made.)
    bool inGroup = false;
    std::string groupName;
    const auto closeToken = [&] {
        if (!trimWhitespaceAndNewlines(token).empty())
            take(token);
        token.clear();
    };
    const auto closeGroup = [&] {
        if (inGroup)
            takeGroup(groupName);
        inGroup = false;
        groupName.clear();
    };
    bool inQuotes = false;
    int angleDepth = 0;
    int commentDepth = 0;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (inQuotes || commentDepth > 0) {
            token.push_back(c);
            if (c == '\\' && i + 1 < trimmed.size())
                token.push_back(trimmed[++i]);
            else if (inQuotes && c == '"')
                inQuotes = false;
            else if (!inQuotes && c == '(')
                ++commentDepth;
            else if (!inQuotes && c == ')')
                --commentDepth;
            continue;
        }
        const bool topLevel = angleDepth == 0;
        if (c == '\\' && i + 1 < trimmed.size()) {
            token.push_back(c);
            token.push_back(trimmed[++i]);
            continue;
        }
        if (c == '"')
            inQuotes = true;
        else if (c == '(')
            ++commentDepth;
        else if (c == '<')
            ++angleDepth;
        else if (c == '>' && angleDepth > 0)
            --angleDepth;
        if (topLevel && (c == ',' || c == ';')) {
            closeToken();
            if (c == ';')
                closeGroup();
            continue;
        }
        if (topLevel && c == ':') {
            closeGroup();
            inGroup = true;
            groupName = trimWhitespaceAndNewlines(token);
            token.clear();
            continue;
        }
        token.push_back(c);
    }
    closeToken();
    closeGroup();
}

template <class Take> void forEachAddressPiece(std::string_view text, Take&& take)
{
    forEachAddressPiece(text, std::forward<Take>(take), [](const std::string&) {});
}

// A name holding "@" is most often a second address typed without a comma in between
// ("bob@x.example carol@x.example" reads as carol, named bob): bob would be dropped without a
// word. A name that is the address itself ("bob@x.example" <bob@x.example>, as address books
// write it) drops no one, nor does a quoted name of more words than the address: mailing lists
// write a sender's address into their own name ("bob@x.example via Team" <team@lists.example>,
// Mailman and Google Groups), and a contact saved from such a message is picked like that.
bool nameHidesAnAddress(std::string_view piece, const MailAddress& address)
{
    if (address.name.find('@') == std::string::npos || reruvaz::text::equalsIgnoringCase(address.name, address.email))
        return false;
    const bool quoted = trimWhitespaceAndNewlines(piece).starts_with('"');
    return !quoted || address.name.find_first_of(" \t") == std::string::npos;
}

} // namespace

std::vector<MailAddress> parseAddressList(std::string_view text)
{
    std::vector<MailAddress> addresses;
    forEachAddressPiece(text, [&](const std::string& piece) {
        if (auto address = parseSingleAddress(piece))
            addresses.push_back(std::move(*address));
    });
    return addresses;
}

std::vector<std::string> unusableAddressPieces(std::string_view text)
{
    std::vector<std::string> unusable;
    // A group's name is no recipient, so one that holds "@" is an address lost before a stray
    // ":". A group without members drops no one ("undisclosed-recipients:;" beside Bcc).
    forEachAddressPiece(
        text,
        [&](const std::string& piece) {
            const auto address = parseSingleAddress(piece);
            if (!address || address->email.find('@') == std::string::npos || nameHidesAnAddress(piece, *address))
                unusable.push_back(trimWhitespaceAndNewlines(piece));
        },
        [&](const std::string& name) {
            if (name.find('@') != std::string::npos)
                unusable.push_back(name + ":");
        });
    return unusable;
}

} // namespace zevezazi::MIMEParserEngine
