#include "ZeveZaziCore/Models/MailURLCommand.h"

#include <utility>
#include <vector>

#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ReruVaz/Text/Text.h"

namespace zevezazi {

namespace {

// The generic parts of a URL (RFC 3986, section 3), as they stand in the text.
struct UrlParts {
    std::string scheme; // lower-cased
    std::optional<std::string_view> host;
    std::string_view path;
    std::optional<std::string_view> query;
};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )   (RFC 3986, section 3.1)
std::optional<std::string> readScheme(std::string_view& rest)
{
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAsciiLetter(rest[0]))
        return std::nullopt;
    std::string scheme;
    for (const char c : rest.substr(0, colon)) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        scheme += asciiLower(c);
    }
    rest.remove_prefix(colon + 1);
    return scheme;
}

// authority = [ userinfo "@" ] host [ ":" port ]   (RFC 3986, section 3.2)
std::string_view hostOfAuthority(std::string_view authority)
{
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? authority.substr(1) : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

std::optional<UrlParts> splitUrl(std::string_view text)
{
    auto scheme = readScheme(text);
    if (!scheme)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = std::move(*scheme);
    text = text.substr(0, text.find('#'));
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto slash = text.find('/');
        parts.host = hostOfAuthority(text.substr(0, slash));
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    parts.path = text;
    return parts;
}

// Every "%" must begin a two-digit escape and the result must be UTF-8; none otherwise.
// A "+" stays a plus sign: form encoding does not apply to URLs (RFC 6068, section 2).
std::optional<std::string> percentDecoded(std::string_view text)
{
    auto decoded = reruvaz::urlquery::percentDecoded(text);
    if (!decoded || !reruvaz::text::isValidUtf8(*decoded))
        return std::nullopt;
    return decoded;
}

// A part whose escapes cannot be decoded is kept as written rather than dropped.
std::string decodedOrRaw(std::string_view text) { return percentDecoded(text).value_or(std::string(text)); }

struct QueryItem {
    std::string name; // lower-cased
    std::string value; // an item without "=" has the empty value
};

std::vector<QueryItem> queryItems(std::optional<std::string_view> query)
{
    std::vector<QueryItem> items;
    if (!query)
        return items;
    std::string_view rest = *query;
    while (true) {
        const auto amp = rest.find('&');
        const auto item = rest.substr(0, amp);
        const auto equals = item.find('=');
        items.push_back({ reruvaz::text::lowercased(decodedOrRaw(item.substr(0, equals))),
            equals == std::string_view::npos ? std::string() : decodedOrRaw(item.substr(equals + 1)) });
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

// Sets the compose field that `name` names; false for any other name.
bool assignField(MailURLCommand::Compose& fields, std::string_view name, const std::string& value)
{
    std::string* field = name == "to" ? &fields.to
        : name == "cc"                ? &fields.cc
        : name == "bcc"               ? &fields.bcc
        : name == "subject"           ? &fields.subject
        : name == "body"              ? &fields.body
                                      : nullptr;
    if (!field)
        return false;
    *field = value;
    return true;
}

MailURLCommand parseMailto(const UrlParts& parts)
{
    // The address part is decoded twice, so "%2541" gives "A"; a lone "%" left after the
    // first pass empties it instead of passing an undecodable address on.
    std::string address;
    if (auto once = percentDecoded(parts.path)) {
        if (auto twice = percentDecoded(*once))
            address = std::move(*twice);
    }
    MailURLCommand::Compose fields;
    fields.to = reruvaz::text::trimWhitespaceAndNewlines(address);
    for (const auto& item : queryItems(parts.query)) {
        if (item.name == "to") {
            if (item.value.empty())
                continue;
            fields.to = fields.to.empty() ? item.value : fields.to + ", " + item.value;
        } else {
            assignField(fields, item.name, item.value);
        }
    }
    return { fields };
}

std::optional<MailURLCommand> parseAppCommand(const UrlParts& parts)
{
    std::string word;
    if (parts.host && !parts.host->empty()) {
        word = decodedOrRaw(*parts.host);
    } else {
        std::string_view path = parts.path;
        while (path.starts_with('/'))
            path.remove_prefix(1);
        while (path.ends_with('/'))
            path.remove_suffix(1);
        word = decodedOrRaw(path);
    }
    word = reruvaz::text::lowercased(word);
    if (word == "compose" || word == "new") {
        MailURLCommand::Compose fields;
        for (const auto& item : queryItems(parts.query))
            assignField(fields, item.name, item.value);
        return MailURLCommand { fields };
    }
    if (word == "sync" || word == "refresh")
        return MailURLCommand { MailURLCommand::Sync {} };
    if (word == "unread" || word == "inbox")
        return MailURLCommand { MailURLCommand::OpenUnread {} };
    return std::nullopt;
}

} // namespace

std::optional<MailURLCommand> MailURLCommand::parse(std::string_view url)
{
    // A URL handed over by the system is text; bytes that are not UTF-8 are no URL at all.
    if (!reruvaz::text::isValidUtf8(url))
        return std::nullopt;
    const auto parts = splitUrl(url);
    if (!parts)
        return std::nullopt;
    if (parts->scheme == "mailto")
        return parseMailto(*parts);
    if (parts->scheme == "zevezazi")
        return parseAppCommand(*parts);
    return std::nullopt;
}

} // namespace zevezazi
