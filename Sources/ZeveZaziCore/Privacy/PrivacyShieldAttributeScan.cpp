#include "ZeveZaziCore/Privacy/PrivacyShieldAttributeScan.h"

#include <array>

namespace zevezazi::PrivacyShieldEngine::attributeScan {

namespace {

constexpr std::size_t npos = std::string_view::npos;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes from 0x80 up belong to letters of other scripts far more often than not.
bool isWordByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool hasWordAt(std::string_view text, std::size_t at, std::string_view lowerWord)
{
    if (at > text.size() || text.size() - at < lowerWord.size())
        return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i) {
        if (lowerAscii(text[at + i]) != lowerWord[i])
            return false;
    }
    return true;
}

std::size_t skipBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// From just past a name: blanks, "=", blanks. The position of the value, none without "=".
std::optional<std::size_t> valueAfterEquals(std::string_view text, std::size_t at)
{
    at = skipBlanks(text, at);
    if (at >= text.size() || text[at] != '=')
        return std::nullopt;
    return skipBlanks(text, at + 1);
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// The end of a script scheme at `at` ("javascript", "vbscript", each with blanks and an optional
// ":" after it, or "data:text/html"), none when none starts there.
std::optional<std::size_t> scriptSchemeEnd(std::string_view text, std::size_t at)
{
    for (const std::string_view scheme : { std::string_view("javascript"), std::string_view("vbscript") }) {
        if (hasWordAt(text, at, scheme)) {
            std::size_t end = skipBlanks(text, at + scheme.size());
            if (end < text.size() && text[end] == ':')
                ++end;
            return end;
        }
    }
    if (hasWordAt(text, at, "data:text/html"))
        return at + std::string_view("data:text/html").size();
    return std::nullopt;
}

std::optional<ScriptAddress> scriptAddressAt(std::string_view text, std::size_t at)
{
    static constexpr std::array<std::string_view, 3> names { "href", "src", "action" };
    for (const std::string_view name : names) {
        if (!hasWordAt(text, at, name))
            continue;
        const auto value = valueAfterEquals(text, at + name.size());
        if (!value || *value >= text.size())
            return std::nullopt;
        ScriptAddress address { at, at + name.size(), 0, 0 };
        if (isQuote(text[*value])) {
            address.quote = text[*value];
            const auto schemeEnd = scriptSchemeEnd(text, skipBlanks(text, *value + 1));
            if (!schemeEnd)
                return std::nullopt;
            const std::size_t close = text.find(address.quote, *schemeEnd);
            address.end = close == npos ? text.size() : close + 1;
            return address;
        }
        const auto schemeEnd = scriptSchemeEnd(text, *value);
        if (!schemeEnd)
            return std::nullopt;
        std::size_t end = *schemeEnd;
        while (end < text.size() && !isQuote(text[end]) && !isBlank(text[end]) && text[end] != '>')
            ++end;
        address.end = end;
        return address;
    }
    return std::nullopt;
}

std::optional<QuotedWebLink> quotedWebLinkAt(std::string_view text, std::size_t at)
{
    if (!hasWordAt(text, at, "href"))
        return std::nullopt;
    const auto value = valueAfterEquals(text, at + 4);
    if (!value || *value >= text.size() || !isQuote(text[*value]))
        return std::nullopt;
    QuotedWebLink link { at, 0, text[*value], *value + 1, 0 };
    std::size_t scheme = link.addressBegin;
    if (!hasWordAt(text, scheme, "http"))
        return std::nullopt;
    scheme += 4;
    if (hasWordAt(text, scheme, "s"))
        ++scheme;
    if (!hasWordAt(text, scheme, "://"))
        return std::nullopt;
    scheme += 3;
    // By hand: find_first_of asks memchr over its set of two at every byte of the address.
    std::size_t close = scheme;
    while (close < text.size() && !isQuote(text[close]))
        ++close;
    if (close == text.size() || close == scheme || text[close] != link.quote)
        return std::nullopt;
    link.addressEnd = close;
    link.end = close + 1;
    return link;
}

// Every match of `matchAt` in order, the next one searched from the end of the last. `mayStart`
// passes over the bytes no match can begin with, so `matchAt` is asked only where one might.
template <typename Match, typename MayStart>
std::vector<Match> everyMatch(
    std::string_view text, std::optional<Match> (*matchAt)(std::string_view, std::size_t), MayStart mayStart)
{
    std::vector<Match> found;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!mayStart(lowerAscii(text[at]))) {
            ++at;
            continue;
        }
        if (const auto match = matchAt(text, at)) {
            found.push_back(*match);
            at = match->end;
        } else {
            ++at;
        }
    }
    return found;
}

} // namespace

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

namespace {

// The assignment of `lowerName` whose name starts at `at`, if one does.
std::optional<Assignment> assignmentAt(std::string_view text, std::size_t at, std::string_view lowerName)
{
    if (!hasWordAt(text, at, lowerName))
        return std::nullopt;
    if (at > 0 && isWordByte(text[at - 1]))
        return std::nullopt;
    const auto value = valueAfterEquals(text, at + lowerName.size());
    if (!value || *value >= text.size())
        return std::nullopt;
    Assignment assignment { at, *value, *value, *value, *value };
    if (isQuote(text[*value])) {
        const std::size_t close = text.find(text[*value], *value + 1);
        if (close != npos) {
            assignment.valueBegin = *value + 1;
            assignment.valueEnd = close;
            assignment.end = close + 1;
            return assignment;
        }
        // An unclosed quote is read as the start of a bare value.
    }
    std::size_t end = *value;
    while (end < text.size() && !isBlank(text[end]) && text[end] != '>')
        ++end;
    if (end == *value)
        return std::nullopt;
    assignment.valueEnd = end;
    assignment.end = end;
    return assignment;
}

} // namespace

std::optional<Assignment> findAssignment(std::string_view text, std::string_view lowerName)
{
    std::optional<Assignment> found;
    findAssignments(text, { &lowerName, 1 }, { &found, 1 });
    return found;
}

void findAssignments(
    std::string_view text, std::span<const std::string_view> lowerNames, std::span<std::optional<Assignment>> found)
{
    std::array<bool, 256> startsAName {};
    std::size_t missing = 0;
    for (std::size_t i = 0; i < lowerNames.size(); ++i) {
        found[i].reset();
        if (lowerNames[i].empty())
            continue;
        startsAName[static_cast<unsigned char>(lowerNames[i].front())] = true;
        ++missing;
    }
    for (std::size_t at = 0; at < text.size() && missing > 0; ++at) {
        const char c = lowerAscii(text[at]);
        if (!startsAName[static_cast<unsigned char>(c)])
            continue;
        for (std::size_t i = 0; i < lowerNames.size(); ++i) {
            if (found[i] || lowerNames[i].empty() || lowerNames[i].front() != c)
                continue;
            found[i] = assignmentAt(text, at, lowerNames[i]);
            if (found[i])
                --missing;
        }
    }
}

std::vector<ScriptAddress> findScriptAddresses(std::string_view text)
{
    return everyMatch(text, scriptAddressAt, [](char c) { return c == 'h' || c == 's' || c == 'a'; });
}

std::vector<QuotedWebLink> findQuotedWebLinks(std::string_view text, std::string_view lower)
{
    // Every link starts with "href", looked for in the lower-case copy, where asking at every "h"
    // or at every "=" of the text cost more than finding the few places where the name stands. The
    // places come in order, so the matches do too, each searched for from the end of the last as
    // everyMatch does.
    std::vector<QuotedWebLink> found;
    for (std::size_t at = lower.find("href"); at != npos; at = lower.find("href", at)) {
        if (const auto link = quotedWebLinkAt(text, at)) {
            found.push_back(*link);
            at = link->end;
        } else {
            ++at;
        }
    }
    return found;
}

bool holdsRefresh(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!hasWordAt(text, at, "http-equiv"))
            continue;
        auto value = valueAfterEquals(text, at + 10);
        if (!value)
            continue;
        if (*value < text.size() && isQuote(text[*value]))
            ++*value;
        if (hasWordAt(text, *value, "refresh"))
            return true;
    }
    return false;
}

} // namespace zevezazi::PrivacyShieldEngine::attributeScan
