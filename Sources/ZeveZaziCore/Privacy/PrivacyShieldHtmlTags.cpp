#include "ZeveZaziCore/Privacy/PrivacyShieldHtmlTags.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace zevezazi::PrivacyShieldEngine::html {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

enum class StepKind { attribute, tagEnd, unfinished };

struct AttributeStep {
    StepKind kind = StepKind::unfinished;
    Attribute attribute;
    std::size_t next = 0; // past the attribute; at the ">" for tagEnd
};

// One step of the tokenizer's attribute states from `pos`: the next attribute or the ">" that
// ends the tag (a ">" inside a quoted value does not). `separator` is where the white space or
// "/" before `pos` began, npos when none did. Unfinished when the text ends first.
AttributeStep stepAttributes(std::string_view text, std::size_t pos, std::size_t separator)
{
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '>')
            return { StepKind::tagEnd, {}, pos };
        if (isSpace(c) || c == '/') {
            if (separator == npos)
                separator = pos;
            ++pos;
            continue;
        }
        Attribute attribute;
        attribute.separatorBegin = separator == npos ? pos : separator;
        attribute.name.begin = pos;
        ++pos; // a leading "=" belongs to the name
        while (pos < text.size() && !isSpace(text[pos]) && text[pos] != '/' && text[pos] != '>' && text[pos] != '=')
            ++pos;
        attribute.name.end = pos;
        std::size_t look = pos;
        while (look < text.size() && isSpace(text[look]))
            ++look;
        if (look < text.size() && text[look] == '=') {
            attribute.hasValue = true;
            pos = look + 1;
            while (pos < text.size() && isSpace(text[pos]))
                ++pos;
            if (pos >= text.size())
                return {};
            if (text[pos] == '"' || text[pos] == '\'') {
                attribute.quote = text[pos];
                const std::size_t close = text.find(attribute.quote, pos + 1);
                if (close == npos)
                    return {};
                attribute.value = { pos + 1, close };
                pos = close + 1;
            } else {
                attribute.value.begin = pos;
                while (pos < text.size() && !isSpace(text[pos]) && text[pos] != '>')
                    ++pos;
                attribute.value.end = pos;
            }
        } else {
            attribute.value = { pos, pos };
        }
        attribute.end = pos;
        return { StepKind::attribute, attribute, pos };
    }
    return {};
}

// Reads a tag whose name starts at `pos` (just past "<" or "</") up to its ">". None when the
// text ends first. Its attributes are read again by whoever needs them (AttributeCursor): a tag
// may hold a million of them, and keeping them all took far longer than reading them twice.
std::optional<StartTag> readTag(
    std::string_view text, std::size_t lt, std::size_t pos, const AttributeVisitor* visitAttribute = nullptr)
{
    StartTag tag;
    tag.whole.begin = lt;
    tag.name.begin = pos;
    while (pos < text.size() && !isSpace(text[pos]) && text[pos] != '/' && text[pos] != '>')
        ++pos;
    tag.name.end = pos;
    std::size_t separator = pos;
    while (true) {
        const AttributeStep step = stepAttributes(text, pos, separator);
        switch (step.kind) {
        case StepKind::tagEnd:
            tag.whole.end = step.next + 1;
            tag.rawTextEnd = tag.whole.end;
            return tag;
        case StepKind::unfinished:
            return std::nullopt;
        case StepKind::attribute:
            if (visitAttribute)
                (*visitAttribute)(step.attribute);
            pos = step.next;
            separator = npos;
            break;
        }
    }
}

std::size_t findIgnoringCase(std::string_view text, std::string_view lowerNeedle, std::size_t from)
{
    while (from < text.size()) {
        const std::size_t lt = text.find('<', from);
        if (lt == npos || lt + lowerNeedle.size() > text.size())
            return npos;
        if (equalsAsciiLower(text.substr(lt, lowerNeedle.size()), lowerNeedle))
            return lt;
        from = lt + 1;
    }
    return npos;
}

// The raw-text end tag "</name" followed by white space, "/" or ">" (or the end of the text).
std::size_t findRawTextEnd(std::string_view text, std::string_view lowerName, std::size_t from)
{
    std::string closing = "</";
    closing += lowerName;
    for (std::size_t at = findIgnoringCase(text, closing, from); at != npos;
         at = findIgnoringCase(text, closing, at + 1)) {
        const std::size_t after = at + closing.size();
        if (after >= text.size() || isSpace(text[after]) || text[after] == '/' || text[after] == '>')
            return at;
    }
    return text.size();
}

constexpr std::array<std::string_view, 9> rawTextElements {
    "style",
    "textarea",
    "title",
    "xmp",
    "noembed",
    "noframes",
    "script",
    "iframe",
    "plaintext",
};

std::size_t commentEnd(std::string_view text, std::size_t lt)
{
    const std::size_t body = lt + 4;
    if (text.substr(body, 1) == ">")
        return body + 1;
    if (text.substr(body, 2) == "->")
        return body + 2;
    const std::size_t plain = text.find("-->", body);
    const std::size_t bang = text.find("--!>", body);
    if (plain == npos && bang == npos)
        return text.size();
    return plain <= bang ? plain + 3 : bang + 4;
}

} // namespace

AttributeCursor::AttributeCursor(std::string_view text, const StartTag& tag)
    : m_text(text.substr(0, tag.whole.end))
    , m_pos(tag.name.end)
    , m_separator(tag.name.end)
{
}

std::optional<Attribute> AttributeCursor::next()
{
    const AttributeStep step = stepAttributes(m_text, m_pos, m_separator);
    if (step.kind != StepKind::attribute)
        return std::nullopt;
    m_pos = step.next;
    m_separator = npos;
    return step.attribute;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void lowerAsciiInPlace(std::string& text)
{
    // Eight bytes at a time (the sanitizer lowers whole documents several times): per byte, an
    // ASCII byte from 'A' to 'Z' gains 0x20, every other byte stays.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highBits = 0x80 * ones;
    char* bytes = text.data();
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        const std::uint64_t low7 = word & ~highBits;
        const std::uint64_t aboveZ = low7 + (0x7F - 'Z') * ones;
        const std::uint64_t fromA = low7 + (0x80 - 'A') * ones;
        const std::uint64_t upper = (fromA ^ aboveZ) & ~word & highBits;
        word |= upper >> 2;
        std::memcpy(bytes + at, &word, 8);
    }
    for (; at < text.size(); ++at)
        bytes[at] = lowerAscii(bytes[at]);
}

std::string lowerAsciiCopy(std::string_view text)
{
    std::string out(text);
    lowerAsciiInPlace(out);
    return out;
}

bool equalsAsciiLower(std::string_view text, std::string_view lowerName)
{
    return text.size() == lowerName.size()
        && std::equal(text.begin(), text.end(), lowerName.begin(), [](char a, char b) { return lowerAscii(a) == b; });
}

void forEachStartTag(std::string_view text, const std::function<void(const StartTag&)>& visit)
{
    forEachStartTag(text, visit, nullptr);
}

void forEachStartTag(
    std::string_view text, const std::function<void(const StartTag&)>& visit, const AttributeVisitor* visitAttribute)
{
    int foreignDepth = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lt = text.find('<', pos);
        if (lt == npos || lt + 1 >= text.size())
            return;
        const char next = text[lt + 1];
        if (text.substr(lt, 4) == "<!--") {
            pos = commentEnd(text, lt);
        } else if (next == '!' || next == '?') {
            const std::size_t gt = text.find('>', lt);
            pos = gt == npos ? text.size() : gt + 1;
        } else if (next == '/' && lt + 2 < text.size() && isAsciiAlpha(text[lt + 2])) {
            const auto tag = readTag(text, lt, lt + 2);
            if (!tag)
                return;
            const auto name = tag->name.of(text);
            if ((equalsAsciiLower(name, "svg") || equalsAsciiLower(name, "math")) && foreignDepth > 0)
                --foreignDepth;
            pos = tag->whole.end;
        } else if (next == '/') {
            const std::size_t gt = text.find('>', lt);
            pos = gt == npos ? text.size() : gt + 1;
        } else if (isAsciiAlpha(next)) {
            auto tag = readTag(text, lt, lt + 1, visitAttribute);
            if (!tag)
                return;
            const auto name = tag->name.of(text);
            const bool selfClosing = text[tag->whole.end - 2] == '/';
            if ((equalsAsciiLower(name, "svg") || equalsAsciiLower(name, "math")) && !selfClosing)
                ++foreignDepth;
            pos = tag->whole.end;
            if (foreignDepth == 0) {
                for (const auto raw : rawTextElements) {
                    if (equalsAsciiLower(name, raw)) {
                        tag->rawTextEnd = raw == "plaintext" ? text.size() : findRawTextEnd(text, raw, pos);
                        pos = tag->rawTextEnd;
                        break;
                    }
                }
            }
            visit(*tag);
        } else {
            pos = lt + 1;
        }
    }
}

} // namespace zevezazi::PrivacyShieldEngine::html
