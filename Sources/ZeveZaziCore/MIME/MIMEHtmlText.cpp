#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <string>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi::MIMEParserEngine {

namespace {

struct Entity {
    std::string_view name;
    std::string_view text;
};

// Order matters: "&amp;" comes second, so "&amp;lt;" ends as "<" (kept for compatibility).
constexpr std::array<Entity, 14> namedEntities = { {
    { "&nbsp;", " " },
    { "&amp;", "&" },
    { "&lt;", "<" },
    { "&gt;", ">" },
    { "&quot;", "\"" },
    { "&#39;", "'" },
    { "&apos;", "'" },
    { "&mdash;", "\u2014" },
    { "&ndash;", "\u2013" },
    { "&hellip;", "\u2026" },
    { "&copy;", "\u00A9" },
    { "&euro;", "\u20AC" },
    { "&pound;", "\u00A3" },
    { "&#8378;", "\u20BA" },
} };

void replaceEvery(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t position = text.find(from);
    if (position == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (position != std::string::npos) {
        out.append(text, copied, position - copied);
        out += to;
        copied = position + from.size();
        position = text.find(from, copied);
    }
    out.append(text, copied);
    text = std::move(out);
}

std::string utf8Of(UChar32 codePoint)
{
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, codePoint, error);
    return error ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> numericReference(std::string_view group)
{
    std::uint32_t value = 0;
    const bool hex = group.starts_with('x');
    const std::string_view digits = hex ? group.substr(1) : group;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return utf8Of(static_cast<UChar32>(value));
}

bool isLineBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::string decodeHTMLEntities(std::string_view html)
{
    std::string text(html);
    for (const Entity& entity : namedEntities)
        replaceEvery(text, entity.name, entity.text);
    static const reruvaz::RegularExpression numeric = detail::compiledPattern("&#(x?[0-9A-Fa-f]+);");
    const auto matches = numeric.allMatches(text);
    if (matches.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& match : matches) {
        out.append(text, copied, match.whole.begin - copied);
        const auto character = numericReference(detail::slice(text, match.groups[0]->begin, match.groups[0]->end));
        out += character ? std::string_view(*character) : detail::slice(text, match.whole.begin, match.whole.end);
        copied = match.whole.end;
    }
    out.append(text, copied);
    return out;
}

std::string htmlToPlainText(std::string_view html)
{
    static const std::array<std::pair<reruvaz::RegularExpression, std::string_view>, 7> passes = { {
        { detail::compiledPattern(R"((?is)<script\b[^>]*>.*?</script>)"), "" },
        { detail::compiledPattern(R"((?is)<style\b[^>]*>.*?</style>)"), "" },
        { detail::compiledPattern(R"((?is)<head\b[^>]*>.*?</head>)"), "" },
        { detail::compiledPattern(R"((?i)<br\s*/?>)"), "\n" },
        { detail::compiledPattern(R"((?i)</(p|div|tr|li|h[1-6]|blockquote)>)"), "\n" },
        { detail::compiledPattern(R"((?i)<li\b[^>]*>)"), "\u2022 " },
        { detail::compiledPattern(R"((?is)<[^>]+>)"), "" },
    } };
    std::string text(html);
    for (const auto& [pattern, replacement] : passes)
        text = pattern.replaceAll(text, replacement);
    text = decodeHTMLEntities(text);
    replaceEvery(text, "\r\n", "\n");

    std::string out;
    out.reserve(text.size());
    bool previousNonEmpty = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && isLineBlank(text[first]))
            ++first;
        while (last > first && isLineBlank(text[last - 1]))
            --last;
        const bool empty = first == last;
        if (!empty || previousNonEmpty) {
            if (!out.empty() || !empty)
                out.append(text, first, last - first).push_back('\n');
        }
        previousNonEmpty = !empty;
        start = end + 1;
    }
    return reruvaz::text::trimWhitespaceAndNewlines(out);
}

} // namespace zevezazi::MIMEParserEngine
