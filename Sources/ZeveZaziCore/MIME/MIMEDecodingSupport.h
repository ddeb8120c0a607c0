#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Shared by the parser's sources only; not part of the engine's interface.
namespace zevezazi::MIMEParserEngine::detail {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

inline std::string asciiLowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline std::string_view asText(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

// field = field-name ":" (RFC 5322 section 3.6.8): printable ASCII but ":" for the name, and
// the obsolete syntax's blanks before the colon (section 4.5.8).
inline bool isFieldLine(std::string_view line)
{
    std::size_t nameEnd = 0;
    while (nameEnd < line.size() && line[nameEnd] > ' ' && line[nameEnd] < 0x7F && line[nameEnd] != ':')
        ++nameEnd;
    if (nameEnd == 0)
        return false;
    while (nameEnd < line.size() && (line[nameEnd] == ' ' || line[nameEnd] == '\t'))
        ++nameEnd;
    return nameEnd < line.size() && line[nameEnd] == ':';
}

inline std::string_view slice(std::string_view text, std::size_t begin, std::size_t end)
{
    return text.substr(begin, end - begin);
}

} // namespace zevezazi::MIMEParserEngine::detail
