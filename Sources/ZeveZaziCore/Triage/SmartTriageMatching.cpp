#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

#include <bitset>
#include <cstdint>
#include <cstring>

#include "ReruVaz/Text/Text.h"

namespace zevezazi::SmartTriageEngine::detail {

std::string_view characterPrefix(std::string_view text, std::size_t count)
{
    return text.substr(0, reruvaz::text::graphemePrefixLength(text, count));
}

bool containsAny(std::string_view text, std::span<const std::string_view> entries)
{
    // A search per entry walks the text once per entry and stops at every byte that starts one;
    // over the start of a mail body and a long list of phrases that was most of a classification.
    // A long text is walked once instead, and a position is compared with the entries only when
    // its first two bytes may begin one of them.
    constexpr std::size_t shortestTextWalkedOnce = 256;
    constexpr std::size_t fewestEntriesWalkedOnce = 4;
    if (text.size() < shortestTextWalkedOnce || entries.size() < fewestEntriesWalkedOnce) {
        for (const auto entry : entries) {
            if (text.find(entry) != std::string_view::npos)
                return true;
        }
        return false;
    }
    const auto pairKey = [](char first, char second) {
        return ((static_cast<std::size_t>(static_cast<unsigned char>(first)) << 4) ^ static_cast<unsigned char>(second))
            & 0xFFF;
    };
    std::bitset<0x1000> pairs;
    for (const auto entry : entries) {
        if (entry.size() < 2) {
            if (text.find(entry) != std::string_view::npos)
                return true;
        } else {
            pairs.set(pairKey(entry[0], entry[1]));
        }
    }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!pairs.test(pairKey(text[i], text[i + 1])))
            continue;
        const std::string_view rest = text.substr(i);
        for (const auto entry : entries) {
            if (entry.size() >= 2 && entry[0] == rest[0] && entry[1] == rest[1] && rest.starts_with(entry))
                return true;
        }
    }
    return false;
}

bool startsWithAny(std::string_view text, std::span<const std::string_view> entries)
{
    for (const auto entry : entries) {
        if (text.starts_with(entry))
            return true;
    }
    return false;
}

std::optional<reruvaz::RegularExpression> compileOrNone(std::string_view pattern, unsigned options)
{
    auto compiled = reruvaz::RegularExpression::compile(pattern, options);
    if (!compiled)
        return std::nullopt;
    return std::move(compiled).value();
}

} // namespace zevezazi::SmartTriageEngine::detail
