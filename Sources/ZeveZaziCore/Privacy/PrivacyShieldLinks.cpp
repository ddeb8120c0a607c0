#include "ZeveZaziCore/Privacy/PrivacyShieldLinks.h"

#include <algorithm>
#include <array>
#include <optional>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldHtmlTags.h"

namespace zevezazi::PrivacyShieldEngine {

using html::lowerAscii;

namespace {

constexpr std::array<std::string_view, 21> trackingQueryParams {
    "fbclid",
    "gclid",
    "dclid",
    "msclkid",
    "mc_eid",
    "mc_cid",
    "mkt_tok",
    "yclid",
    "igshid",
    "_hsenc",
    "_hsmi",
    "vero_id",
    "oly_enc_id",
    "oly_anon_id",
    "wickedid",
    "rb_clickid",
    "s_cid",
    "trk",
    "trkcampaign",
    "ref_src",
    "ref_url",
};

bool isSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '.';
}

// RFC 3986 characters plus bytes of UTF-8 text (links in mail are often IRIs). Blanks, quotes,
// angle brackets and the other excluded ASCII characters make the text no URL, as does a "%"
// that does not start an escape.
bool isURLText(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80)
            continue;
        if (byte <= 0x20 || byte == 0x7F)
            return false;
        switch (text[i]) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
            return false;
        case '%':
            if (i + 2 >= text.size() || reruvaz::number::hexDigitValue(text[i + 1]) < 0
                || reruvaz::number::hexDigitValue(text[i + 2]) < 0)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

struct QuerySplit {
    std::size_t queryBegin = 0; // just past "?"
    std::size_t queryEnd = 0; // at "#" or the end
};

// Where the query of a URL reference lies, or none when the text is no URL reference: a bad
// character, a scheme that is not one, or a port that is not a number.
std::optional<QuerySplit> splitQuery(std::string_view url)
{
    if (!isURLText(url))
        return std::nullopt;
    const std::size_t fragment = std::min(url.find('#'), url.size());
    const std::size_t question = url.find('?');
    const std::size_t firstDelimiter = std::min({ url.find('/'), question, fragment });
    const std::size_t colon = url.find(':');
    std::size_t rest = 0;
    if (colon != std::string_view::npos && colon < firstDelimiter) {
        const std::string_view scheme = url.substr(0, colon);
        if (scheme.empty() || !((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))
            || !std::all_of(scheme.begin(), scheme.end(), isSchemeChar))
            return std::nullopt;
        rest = colon + 1;
    }
    if (url.substr(rest, 2) == "//") {
        // By hand: find_first_of asks memchr over its set at every byte.
        std::size_t authorityEnd = rest + 2;
        while (authorityEnd < url.size() && url[authorityEnd] != '/' && url[authorityEnd] != '?'
            && url[authorityEnd] != '#')
            ++authorityEnd;
        const std::string_view authority = url.substr(rest + 2, authorityEnd - rest - 2);
        const std::size_t hostStart = authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1;
        const std::string_view hostPort = authority.substr(hostStart);
        const std::size_t bracket = hostPort.rfind(']');
        const std::size_t portColon = hostPort.rfind(':');
        if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
            const std::string_view port = hostPort.substr(portColon + 1);
            if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
        }
    }
    if (question == std::string_view::npos || question > fragment)
        return QuerySplit { fragment, fragment };
    return QuerySplit { question + 1, fragment };
}

// No listed name is longer than this, so a longer name can only be a "utm_" one.
constexpr std::size_t longestListedName = 16;
static_assert(std::all_of(trackingQueryParams.begin(), trackingQueryParams.end(),
    [](std::string_view name) { return name.size() <= longestListedName; }));

// The name with its percent-escapes decoded and ASCII letters lower-cased, at most
// `longestListedName` bytes of it; `cut` tells whether more followed.
struct DecodedName {
    std::array<char, longestListedName> bytes {};
    std::size_t size = 0;
    bool cut = false;
    std::string_view text() const { return { bytes.data(), size }; }
};

DecodedName decodedLowerName(std::string_view name)
{
    DecodedName out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '%' && i + 2 < name.size() && reruvaz::number::hexDigitValue(name[i + 1]) >= 0
            && reruvaz::number::hexDigitValue(name[i + 2]) >= 0) {
            c = static_cast<char>(
                reruvaz::number::hexDigitValue(name[i + 1]) * 16 + reruvaz::number::hexDigitValue(name[i + 2]));
            i += 2;
        }
        if (out.size == out.bytes.size()) {
            out.cut = true;
            break;
        }
        out.bytes[out.size++] = lowerAscii(c);
    }
    return out;
}

} // namespace

bool isTrackingQueryParameter(std::string_view name)
{
    const DecodedName decoded = decodedLowerName(name);
    const std::string_view lower = decoded.text();
    return lower.starts_with("utm_")
        || (!decoded.cut
            && std::find(trackingQueryParams.begin(), trackingQueryParams.end(), lower) != trackingQueryParams.end());
}

namespace {

// Calls `visit(item, isTracking)` for each "&"-separated item of the query of `url`, empty items
// included, and gives where the query lies; none when `url` has no query to read.
template <typename Visit> std::optional<QuerySplit> forEachQueryItem(std::string_view url, Visit visit)
{
    const auto split = splitQuery(url);
    if (!split || split->queryBegin >= split->queryEnd)
        return std::nullopt;
    const std::string_view query = url.substr(split->queryBegin, split->queryEnd - split->queryBegin);
    std::size_t from = 0;
    while (from <= query.size()) {
        const std::size_t amp = std::min(query.find('&', from), query.size());
        const std::string_view item = query.substr(from, amp - from);
        visit(item, isTrackingQueryParameter(item.substr(0, std::min(item.find('='), item.size()))));
        from = amp + 1;
    }
    return split;
}

} // namespace

CleanedURL cleanTrackingURLWithCount(std::string_view url)
{
    std::string kept;
    std::int64_t removed = 0;
    const auto split = forEachQueryItem(url, [&](std::string_view item, bool isTracking) {
        if (isTracking) {
            ++removed;
        } else if (!item.empty()) {
            // Empty items ("a=1&&b=2") are dropped only when the query is rebuilt anyway.
            if (!kept.empty())
                kept += '&';
            kept.append(item);
        }
    });
    if (removed == 0)
        return { std::string(url), 0 };
    std::string cleaned(url.substr(0, split->queryBegin - 1));
    if (!kept.empty()) {
        cleaned += '?';
        cleaned += kept;
    }
    cleaned.append(url.substr(split->queryEnd));
    return { std::move(cleaned), removed };
}

std::int64_t trackingParameterCount(std::string_view url)
{
    std::int64_t removed = 0;
    forEachQueryItem(url, [&removed](std::string_view, bool isTracking) { removed += isTracking ? 1 : 0; });
    return removed;
}

std::string cleanTrackingURL(std::string_view url) { return cleanTrackingURLWithCount(url).cleanedURL; }

} // namespace zevezazi::PrivacyShieldEngine
