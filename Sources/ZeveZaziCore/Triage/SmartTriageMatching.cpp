#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

#include <bitset>
#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ReruVaz/Text/Text.h"

namespace zevezazi::SmartTriageEngine::detail {

namespace {

// Below U+0300 every code point is CR, LF, a control or an ordinary letter or sign: none extends,
// prepends to or joins a neighbour, so between two of them there is always a character boundary,
// except inside CR LF. Latin text, Turkish letters included, stays entirely in that range.
constexpr char32_t firstJoiningCodePoint = 0x300;

// Above it, a code point whose grapheme cluster break class is Other (most letters of other
// scripts: Greek, Cyrillic, Hebrew and Arabic letters, CJK ideographs, kana) or Control is just as
// plain: no rule of UAX #29 joins two such neighbours (marks, joiners, spacing marks, prepended
// signs, Hangul jamo and syllables, regional indicators all have classes of their own), so the
// break iterator is needed only around those others.
bool breaksOnBothSides(char32_t codePoint)
{
    const auto kind = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(
        static_cast<UChar32>(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK));
    return kind == U_GCB_OTHER || kind == U_GCB_CONTROL;
}

// The code point starting at `index` when it never joins a neighbour (see above), and the length
// of its encoding; none for anything else, ill-formed bytes included.
bool simpleCodePointAt(std::string_view text, std::size_t index, char32_t& codePoint, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) {
        codePoint = lead;
        length = 1;
        return true;
    }
    UChar32 decoded = 0;
    std::size_t end = index;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), end, text.size(), decoded);
    if (decoded < 0)
        return false;
    codePoint = static_cast<char32_t>(decoded);
    length = end - index;
    return codePoint < firstJoiningCodePoint || breaksOnBothSides(codePoint);
}

} // namespace

std::string_view characterPrefix(std::string_view text, std::size_t count)
{
    // A break-iterator pass over the whole prefix dominates the cost of classifying a message,
    // so simple runs are counted here and ICU only sees the text from the first other character.
    std::size_t index = 0;
    std::size_t characters = 0;
    while (index < text.size() && characters < count) {
        // Eight ASCII bytes without CR, followed by another ASCII byte, are eight characters.
        constexpr std::size_t word = 8;
        if (characters + word <= count && index + word < text.size()) {
            std::uint64_t bytes = 0;
            std::memcpy(&bytes, text.data() + index, word);
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            constexpr std::uint64_t highBits = 0x8080808080808080ULL;
            const std::uint64_t carriageReturns = bytes ^ (ones * '\r');
            const bool hasCarriageReturn = ((carriageReturns - ones) & ~carriageReturns & highBits) != 0;
            if ((bytes & highBits) == 0 && !hasCarriageReturn
                && static_cast<unsigned char>(text[index + word]) < 0x80) {
                index += word;
                characters += word;
                continue;
            }
        }
        char32_t current = 0;
        std::size_t length = 0;
        if (!simpleCodePointAt(text, index, current, length))
            break;
        const std::size_t next = index + length;
        if (next < text.size()) {
            char32_t following = 0;
            std::size_t followingLength = 0;
            if (!simpleCodePointAt(text, next, following, followingLength))
                break;
            if (current == U'\r' && following == U'\n') {
                index = next + followingLength;
                ++characters;
                continue;
            }
        }
        index = next;
        ++characters;
    }
    if (characters == count || index == text.size())
        return text.substr(0, index);
    const std::string rest = reruvaz::text::graphemePrefix(text.substr(index), count - characters);
    return text.substr(0, index + rest.size());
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
        return ((static_cast<std::size_t>(static_cast<unsigned char>(first)) << 4)
                   ^ static_cast<unsigned char>(second))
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
