#include "ZeveZaziCore/IMAP/IMAPResponseText.h"

#include <charconv>

namespace zevezazi::imapText {

namespace {

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view withoutBlanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Dovecot ends each tagged answer with the time the command took: " (0.001 + 0.000 secs)." or,
// having waited for a lock, " (0.001 + 0.000 + 0.002 secs).". It says nothing to a person.
std::string withoutDovecotTiming(std::string_view text)
{
    constexpr std::string_view unit = " secs)";
    std::string_view body = text;
    const bool fullStop = body.ends_with('.');
    if (fullStop)
        body.remove_suffix(1);
    const std::size_t open = body.rfind('(');
    if (!body.ends_with(unit) || open == std::string_view::npos)
        return std::string(text);
    const std::string_view time = body.substr(open + 1, body.size() - open - 1 - unit.size());
    const bool isTime = !time.empty() && time.find_first_not_of("0123456789.+ ") == std::string_view::npos;
    if (!isTime)
        return std::string(text);
    std::string words(withoutBlanks(body.substr(0, open)));
    if (fullStop && !words.empty())
        words.push_back('.');
    return words;
}

} // namespace

bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string_view> splitBlanks(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        auto end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        pieces.push_back(text.substr(start, end - start));
        at = end;
    }
    return pieces;
}

std::optional<std::uint64_t> parseUInt64(std::string_view digits)
{
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc {} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> parseUInt32(std::string_view digits)
{
    const auto value = parseUInt64(digits);
    if (!value || *value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::string withoutTag(std::string_view taggedLine)
{
    const auto blank = taggedLine.find(' ');
    if (blank == std::string_view::npos) {
        return std::string(taggedLine);
    }
    const auto text = taggedLine.find_first_not_of(' ', blank);
    return std::string(text == std::string_view::npos ? std::string_view() : taggedLine.substr(text));
}

std::string spokenText(std::string_view statusResponse)
{
    std::string_view rest = withoutBlanks(statusResponse);
    for (const std::string_view status : { std::string_view("NO"), std::string_view("BAD") }) {
        if (startsWithIgnoringCase(rest, status)
            && (rest.size() == status.size() || rest[status.size()] == ' ' || rest[status.size()] == '[')) {
            rest = withoutBlanks(rest.substr(status.size()));
            break;
        }
    }
    std::string_view code;
    if (rest.starts_with('[')) {
        if (const std::size_t close = rest.find(']'); close != std::string_view::npos) {
            code = withoutBlanks(rest.substr(1, close - 1));
            rest = withoutBlanks(rest.substr(close + 1));
        }
    }
    std::string words = withoutDovecotTiming(rest);
    return words.empty() ? std::string(code) : words;
}

namespace {

// What stands between the code's name and the closing bracket of an untagged OK line; none when
// the line carries no such code with a value.
std::optional<std::string_view> responseCodeValue(std::string_view line, std::string_view code)
{
    if (!startsWithIgnoringCase(line, "* OK [")) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(6);
    if (!startsWithIgnoringCase(rest, code) || rest.size() <= code.size() || rest[code.size()] != ' ') {
        return std::nullopt;
    }
    rest.remove_prefix(code.size() + 1);
    const auto close = rest.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return rest.substr(0, close);
}

} // namespace

std::optional<std::uint32_t> responseCodeNumber(std::string_view line, std::string_view code)
{
    const auto value = responseCodeValue(line, code);
    return value ? parseUInt32(*value) : std::nullopt;
}

std::optional<std::uint64_t> responseCodeNumber64(std::string_view line, std::string_view code)
{
    const auto value = responseCodeValue(line, code);
    return value ? parseUInt64(*value) : std::nullopt;
}

bool hasResponseCode(std::string_view line, std::string_view code)
{
    if (!startsWithIgnoringCase(line, "* OK [")) {
        return false;
    }
    const std::string_view rest = line.substr(6);
    return startsWithIgnoringCase(rest, code) && rest.size() > code.size() && rest[code.size()] == ']';
}

} // namespace zevezazi::imapText
