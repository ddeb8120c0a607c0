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

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The ";" that ends a numeric reference whose digits ("x" and hexadecimal digits, or decimal
// digits read in base 10 later) start at `at`; npos when none does.
std::size_t numericReferenceEnd(std::string_view text, std::size_t at)
{
    std::size_t end = at < text.size() && text[at] == 'x' ? at + 1 : at;
    const std::size_t first = end;
    while (end < text.size() && isHexDigit(text[end]))
        ++end;
    return end > first && end < text.size() && text[end] == ';' ? end : std::string::npos;
}

bool isLineBlank(char c) { return c == ' ' || c == '\t'; }

bool isAsciiWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view lowerB)
{
    if (a.size() != lowerB.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerB[i])
            return false;
    }
    return true;
}

// `tag` (what stands between "<" and ">") opens the element `name`: the name, then the end of the
// word ("<scripts>" is another element).
bool opensElement(std::string_view tag, std::string_view name)
{
    return tag.size() >= name.size() && equalsIgnoringAsciiCase(tag.substr(0, name.size()), name)
        && (tag.size() == name.size() || !isAsciiWordCharacter(tag[name.size()]));
}

// Where `lowerNeedle` (lower case, starting with "<") first stands in `text` at or after `from`,
// letters compared without regard to ASCII case; npos when nowhere.
std::size_t findTagIgnoringAsciiCase(std::string_view text, std::string_view lowerNeedle, std::size_t from)
{
    for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (text.size() - at < lowerNeedle.size())
            return std::string_view::npos;
        if (equalsIgnoringAsciiCase(text.substr(at, lowerNeedle.size()), lowerNeedle))
            return at;
    }
    return std::string_view::npos;
}

// Drops every "<name ...>...</name>" with its content. Each search moves forward only: once no
// closing tag is left, no later opening tag can have one either, so hostile input ("<script>"
// repeated without an end) costs one pass. The tags are found in `text` as it is, without a
// lower-cased copy of it, and `text` is written anew only when it holds such an element: most
// mail holds no script, and a newsletter's head once.
void dropElements(std::string& text, std::string_view name)
{
    const std::string opening = "<" + std::string(name);
    const std::string closing = "</" + std::string(name) + ">";
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = findTagIgnoringAsciiCase(text, opening, from);
        if (start == std::string::npos)
            break;
        const std::size_t after = start + opening.size();
        if (after < text.size() && isAsciiWordCharacter(text[after])) {
            from = after;
            continue;
        }
        const std::size_t tagEnd = text.find('>', after);
        if (tagEnd == std::string::npos)
            break;
        const std::size_t end = findTagIgnoringAsciiCase(text, closing, tagEnd + 1);
        if (end == std::string::npos)
            break;
        out.append(text, copied, start - copied);
        copied = end + closing.size();
        from = copied;
    }
    if (copied == 0)
        return;
    out.append(text, copied);
    text = std::move(out);
}

bool isBlockEnd(std::string_view tag)
{
    static constexpr std::array<std::string_view, 11> blocks
        = { "/p", "/div", "/tr", "/li", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6", "/blockquote" };
    for (const std::string_view block : blocks)
        if (equalsIgnoringAsciiCase(tag, block))
            return true;
    return false;
}

// "<br>" and "<br/>" as one line break.
bool isLineBreak(std::string_view tag)
{
    if (tag.size() < 2 || !equalsIgnoringAsciiCase(tag.substr(0, 2), "br"))
        return false;
    std::size_t i = 2;
    while (i < tag.size() && detail::isBlank(tag[i]))
        ++i;
    if (i < tag.size() && tag[i] == '/')
        ++i;
    return i == tag.size();
}

// Every tag out in one pass: line breaks and block ends become line breaks, list items a bullet,
// everything else nothing. A "<" without a ">" after it is text, and so is everything after it.
std::string withTagsReplaced(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (true) {
        const std::size_t open = text.find('<', copied);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        out.append(text, copied, open - copied);
        copied = close + 1;
        if (close == open + 1) {
            out.append("<>");
            continue;
        }
        std::string_view tag = text.substr(open + 1, close - open - 1);
        if (const std::size_t inner = tag.rfind('<'); inner != std::string_view::npos)
            tag.remove_prefix(inner + 1);
        if (isLineBreak(tag) || isBlockEnd(tag))
            out.push_back('\n');
        else if (opensElement(tag, "li"))
            out.append("\u2022 ");
    }
    out.append(text, copied);
    return out;
}

} // namespace

std::string decodeHTMLEntities(std::string_view html)
{
    std::string text(html);
    for (const Entity& entity : namedEntities)
        replaceEvery(text, entity.name, entity.text);
    if (text.find("&#") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at)) {
        const std::size_t digits = at + 2;
        const std::size_t end = numericReferenceEnd(text, digits);
        if (end == std::string::npos) {
            at = digits;
            continue;
        }
        out.append(text, copied, at - copied);
        const auto character = numericReference(detail::slice(text, digits, end));
        out += character ? std::string_view(*character) : detail::slice(text, at, end + 1);
        copied = end + 1;
        at = copied;
    }
    out.append(text, copied);
    return out;
}

std::string htmlToPlainText(std::string_view html)
{
    std::string text(html);
    for (const std::string_view element :
        { std::string_view("script"), std::string_view("style"), std::string_view("head") })
        dropElements(text, element);
    text = withTagsReplaced(text);
    // Every entity starts with "&": a text without one is its own decoding.
    if (text.find('&') != std::string::npos)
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
    reruvaz::text::trimWhitespaceAndNewlinesInPlace(out);
    return out;
}

} // namespace zevezazi::MIMEParserEngine
