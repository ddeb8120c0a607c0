#include <charconv>
#include <map>
#include <string>

#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi::MIMEParserEngine {

namespace {

// More pieces than any real file name needs; numbers past it are ignored rather than letting a
// hostile header make us order millions of keys.
constexpr unsigned maxContinuationPieces = 1000;

struct Piece {
    std::string value;
    bool extended = false;
};

struct ParameterName {
    std::string base;
    std::optional<unsigned> section; // RFC 2231 continuation number
    bool extended = false; // trailing "*": charset'language'percent-encoded
};

ParameterName splitName(const std::string& key)
{
    ParameterName name { key, std::nullopt, false };
    std::string_view rest = key;
    if (rest.ends_with('*')) {
        name.extended = true;
        rest.remove_suffix(1);
    }
    const std::size_t star = rest.rfind('*');
    if (star != std::string_view::npos && star + 1 < rest.size()) {
        unsigned number = 0;
        const char* first = rest.data() + star + 1;
        const char* last = rest.data() + rest.size();
        const auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc() && end == last && number < maxContinuationPieces) {
            name.base = std::string(rest.substr(0, star));
            name.section = number;
            return name;
        }
    }
    name.base = std::string(rest);
    return name;
}

// "charset'language'value" splits into the charset and the still-encoded value; a value without
// the two apostrophes has no charset and is left as written.
std::optional<std::pair<std::string, std::string_view>> splitCharsetPrefix(std::string_view value)
{
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    return std::pair { std::string(value.substr(0, first)), value.substr(second + 1) };
}

// A quoted-string loses its quotes and its quoted-pairs are undone ("a\\";b" is a";b, RFC 5322
// section 3.2.4); other values stay as written.
std::string unquoted(std::string value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return value;
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        out.push_back(value[i]);
    }
    return out;
}

// A quoted value followed by comments ("b" (comment), RFC 2045 allows them around a value) is
// the quoted string alone. Bare values keep what follows: a file name such as report(1).pdf is
// common even though "(" has no place in a token.
std::string withoutCommentsAfterQuotes(std::string value)
{
    if (value.empty() || value.front() != '"')
        return value;
    std::size_t close = 1;
    while (close < value.size() && value[close] != '"')
        close += value[close] == '\\' ? 2 : 1;
    if (close >= value.size())
        return value;
    int depth = 0;
    for (std::size_t i = close + 1; i < value.size(); ++i) {
        const char c = value[i];
        if (depth > 0 && c == '\\')
            ++i;
        else if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0 && !detail::isBlank(c))
            return value;
    }
    value.resize(close + 1);
    return value;
}

// The main value without comments ("Text/HTML (html body)") or blanks around it.
std::string mainValueOf(std::string_view segment)
{
    std::string out;
    int depth = 0;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        const char c = segment[i];
        if (c == '\\' && depth > 0)
            ++i;
        else if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0)
            out.push_back(c);
    }
    return reruvaz::text::trimWhitespaceAndNewlines(out);
}

// Joins the numbered pieces of one parameter from section 0 up to the first gap (RFC 2231
// section 3) and decodes the extended ones with the charset named by the first piece.
std::optional<std::string> joinedSections(const std::map<unsigned, Piece>& pieces)
{
    auto it = pieces.find(0);
    if (it == pieces.end())
        return std::nullopt;
    std::string charset;
    std::string bytes;
    for (unsigned expected = 0; it != pieces.end() && it->first == expected; ++it, ++expected) {
        std::string_view value = it->second.value;
        if (!it->second.extended) {
            bytes += value;
            continue;
        }
        if (expected == 0) {
            if (auto prefix = splitCharsetPrefix(value)) {
                charset = std::move(prefix->first);
                value = prefix->second;
            }
        }
        auto decoded = reruvaz::urlquery::percentDecoded(value);
        bytes += decoded ? *decoded : std::string(value);
    }
    return decodeString(
        bytes, charset.empty() ? std::optional<std::string_view> {} : std::optional<std::string_view> { charset });
}

} // namespace

HeaderParameters parseHeaderParameters(std::string_view value)
{
    std::vector<std::string_view> segments;
    bool inQuotes = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && inQuotes)
            ++i;
        else if (value[i] == '"')
            inQuotes = !inQuotes;
        else if (value[i] == ';' && !inQuotes) {
            segments.push_back(detail::slice(value, start, i));
            start = i + 1;
        }
    }
    if (start < value.size())
        segments.push_back(value.substr(start));

    HeaderParameters result;
    if (!segments.empty())
        result.mainValue = mainValueOf(segments.front());
    std::map<std::string, std::map<unsigned, Piece>> continued;
    std::map<std::string, std::string> extended;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const std::size_t equals = segments[i].find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string key
            = detail::asciiLowercased(reruvaz::text::trimWhitespaceAndNewlines(segments[i].substr(0, equals)));
        std::string text = unquoted(
            withoutCommentsAfterQuotes(reruvaz::text::trimWhitespaceAndNewlines(segments[i].substr(equals + 1))));
        const ParameterName name = splitName(key);
        if (name.section) {
            continued[name.base][*name.section] = Piece { std::move(text), name.extended };
            continue;
        }
        if (name.extended) {
            if (auto prefix = splitCharsetPrefix(text)) {
                if (auto bytes = reruvaz::urlquery::percentDecoded(prefix->second)) {
                    const std::string& charset = prefix->first;
                    text = decodeString(*bytes,
                        charset.empty() ? std::optional<std::string_view> {}
                                        : std::optional<std::string_view> { charset });
                }
            }
            extended[name.base] = std::move(text);
            continue;
        }
        result.params[key] = std::move(text);
    }
    // The extended and continued forms say the same as a plain parameter of the name, only
    // better (RFC 2231 sections 3 and 4): where a sender wrote both, for readers that know one
    // form only, they win.
    for (auto& [base, text] : extended)
        result.params[base] = std::move(text);
    for (const auto& [base, pieces] : continued) {
        if (extended.contains(base))
            continue;
        if (auto joined = joinedSections(pieces))
            result.params[base] = std::move(*joined);
    }
    return result;
}

} // namespace zevezazi::MIMEParserEngine
