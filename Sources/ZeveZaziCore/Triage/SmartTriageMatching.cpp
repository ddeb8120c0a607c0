#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "ReruVaz/Text/Text.h"

namespace zevezazi::SmartTriageEngine::detail {

std::string_view characterPrefix(std::string_view text, std::size_t count)
{
    return text.substr(0, reruvaz::text::graphemePrefixLength(text, count));
}

namespace {

bool startsWithEntryOfTwoBytesOrMore(std::string_view rest, std::span<const std::string_view> entries)
{
    for (const auto entry : entries) {
        if (entry.size() >= 2 && entry[0] == rest[0] && entry[1] == rest[1] && rest.starts_with(entry))
            return true;
    }
    return false;
}

// The walk over `text` from `from` on with a filter of the first two bytes of the entries, each
// pair hashed to one of 4,096 bits.
bool containsAnyFromHashedPairs(std::string_view text, std::size_t from, std::span<const std::string_view> entries)
{
    const auto pairKey = [](char first, char second) {
        return ((static_cast<std::size_t>(static_cast<unsigned char>(first)) << 4) ^ static_cast<unsigned char>(second))
            & 0xFFF;
    };
    std::bitset<0x1000> pairs;
    for (const auto entry : entries) {
        if (entry.size() >= 2)
            pairs.set(pairKey(entry[0], entry[1]));
    }
    for (std::size_t i = from; i + 1 < text.size(); ++i) {
        if (pairs.test(pairKey(text[i], text[i + 1])) && startsWithEntryOfTwoBytesOrMore(text.substr(i), entries))
            return true;
    }
    return false;
}

#if defined(__SSE2__)
// The same, sixteen places a step, where the entries begin with at most `maxPairs` different
// pairs of bytes: every place is compared with each pair at once, and only a place that holds one
// is compared with the entries. None is skipped over, so the first place found is the first.
// Returns none when the entries begin with more pairs.
constexpr std::size_t maxPairs = 8;

std::optional<bool> containsAnyByPairs(std::string_view text, std::span<const std::string_view> entries)
{
    __m128i firsts[maxPairs];
    __m128i seconds[maxPairs];
    std::array<std::uint16_t, maxPairs> seen {};
    std::size_t pairCount = 0;
    for (const auto entry : entries) {
        if (entry.size() < 2)
            continue;
        const auto pair = static_cast<std::uint16_t>(
            (static_cast<unsigned>(static_cast<unsigned char>(entry[0])) << 8) | static_cast<unsigned char>(entry[1]));
        if (std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(pairCount), pair)
            != seen.begin() + static_cast<std::ptrdiff_t>(pairCount))
            continue;
        if (pairCount == maxPairs)
            return std::nullopt;
        seen[pairCount] = pair;
        firsts[pairCount] = _mm_set1_epi8(entry[0]);
        seconds[pairCount] = _mm_set1_epi8(entry[1]);
        ++pairCount;
    }
    constexpr std::size_t step = 16;
    const char* const data = text.data();
    std::size_t i = 0;
    // Each step reads the byte after its sixteen places too.
    for (; i + step + 1 <= text.size(); i += step) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        __m128i found = _mm_setzero_si128();
        for (std::size_t p = 0; p < pairCount; ++p) {
            found
                = _mm_or_si128(found, _mm_and_si128(_mm_cmpeq_epi8(here, firsts[p]), _mm_cmpeq_epi8(next, seconds[p])));
        }
        for (auto places = static_cast<unsigned>(_mm_movemask_epi8(found)); places != 0; places &= places - 1) {
            if (startsWithEntryOfTwoBytesOrMore(
                    text.substr(i + static_cast<std::size_t>(std::countr_zero(places))), entries))
                return true;
        }
    }
    return containsAnyFromHashedPairs(text, i, entries);
}
#endif

} // namespace

bool containsAny(std::string_view text, std::span<const std::string_view> entries)
{
    // A search per entry walks the text once per entry and stops at every byte that starts one;
    // over the start of a mail body and a long list of phrases that was most of a classification.
    // A long text is walked once instead, and a position is compared with the entries only when
    // its first two bytes may begin one of them. Entries of fewer than two bytes are searched on
    // their own.
    constexpr std::size_t shortestTextWalkedOnce = 64;
    if (text.size() < shortestTextWalkedOnce) {
        for (const auto entry : entries) {
            if (text.find(entry) != std::string_view::npos)
                return true;
        }
        return false;
    }
    for (const auto entry : entries) {
        if (entry.size() < 2 && text.find(entry) != std::string_view::npos)
            return true;
    }
#if defined(__SSE2__)
    if (const std::optional<bool> found = containsAnyByPairs(text, entries))
        return *found;
#endif
    return containsAnyFromHashedPairs(text, 0, entries);
}

std::size_t findDigit(std::string_view text, std::size_t from)
{
    // Most of the start of a mail body holds no digit: the detectors that look beside digits
    // passed over it a byte at a time.
    std::size_t at = from;
#if defined(__SSE2__)
    // As signed bytes, the digits lie between '0' - 1 and '9' + 1; bytes from 0x80 are negative.
    const __m128i belowZero = _mm_set1_epi8('0' - 1);
    const __m128i aboveNine = _mm_set1_epi8('9' + 1);
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const auto digits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(bytes, belowZero), _mm_cmplt_epi8(bytes, aboveNine))));
        if (digits != 0)
            return at + static_cast<std::size_t>(std::countr_zero(digits));
    }
#endif
    for (; at < text.size(); ++at) {
        if (text[at] >= '0' && text[at] <= '9')
            return at;
    }
    return text.size();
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
