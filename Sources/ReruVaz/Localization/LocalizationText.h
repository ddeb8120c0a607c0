#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "ReruVaz/Utilities/Text.h"

// Character-level helpers for catalog keys and templates. Nearly every interface text is plain
// ASCII, where each byte is its own user-perceived character (CR LF being the one pair that
// joins) and the text is already in NFC, so those skip the ICU round trip that the chooser
// would otherwise pay on every redraw.
namespace reruvaz::localization_text {

inline bool isSimpleAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && byte != '\r';
    });
}

inline std::string nfc(std::string_view text)
{
    return isSimpleAscii(text) ? std::string(text) : text::normalizedNFC(text);
}

inline std::size_t characterCount(std::string_view text)
{
    return isSimpleAscii(text) ? text.size() : text::graphemeCount(text);
}

inline std::string characterPrefix(std::string_view text, std::size_t count)
{
    return isSimpleAscii(text) ? std::string(text.substr(0, count)) : text::graphemePrefix(text, count);
}

inline std::string characterSuffix(std::string_view text, std::size_t count)
{
    if (!isSimpleAscii(text))
        return text::graphemeSuffix(text, count);
    return std::string(text.substr(text.size() - std::min(count, text.size())));
}

} // namespace reruvaz::localization_text
