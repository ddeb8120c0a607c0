#include "ReruVaz/Text/Text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ReruVaz/Text/IcuSupport.h"
#include "ReruVaz/Text/TextDetail.h"

namespace reruvaz::text {

namespace {

using icusupport::requireIndexable;
using icusupport::throwIfFailed;

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Calls visit(begin, end, codePoint) for every code point; an ill-formed sequence (overlong,
// surrogate, above U+10FFFF, truncated) arrives as one negative code point per maximal subpart,
// the same split ICU's converters use when they substitute U+FFFD.
template <class Visit> void forEachCodePoint(std::string_view text, Visit&& visit)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t index = 0;
    while (index < length) {
        const std::size_t begin = index;
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (!visit(begin, index, c))
            return;
    }
}

// Case mapping and normalisation write ill-formed input through unchanged, which would hand
// invalid UTF-8 on to JSON writers and the wire; repairing first keeps every output well-formed.
std::string_view wellFormed(std::string_view text, std::string& storage)
{
    if (isValidUtf8(text))
        return text;
    storage.reserve(text.size() + text.size() / 2);
    forEachCodePoint(text, [&](std::size_t begin, std::size_t end, UChar32 c) {
        if (c < 0)
            storage.append(replacementCharacter);
        else
            storage.append(text.substr(begin, end - begin));
        return true;
    });
    return storage;
}

icu::StringPiece utf8Piece(std::string_view text)
{
    requireIndexable(text);
    return icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()));
}

// Where the text is left once trimmed, as [first, last); [0, 0) when it is all blank.
template <class IsBlank> std::pair<std::size_t, std::size_t> trimmedBounds(std::string_view text, IsBlank&& isBlank)
{
    // Forward only where bytes may be ill-formed: decoding them backwards can split them differently.
    std::size_t first = std::string_view::npos;
    forEachCodePoint(text, [&](std::size_t begin, std::size_t, UChar32 c) {
        if (c >= 0 && isBlank(c))
            return true;
        first = begin;
        return false;
    });
    if (first == std::string_view::npos)
        return { 0, 0 };
    // The end is found walking back from it, without walking a whole mail body. Forward decoding
    // starts a code point or an ill-formed piece at every byte that is no continuation byte (it
    // never takes one in), so the code point before `last` begins at the nearest such byte, at
    // most three continuation bytes back, and reads from there as it does from `first`; stray
    // continuation bytes are ill-formed and end the walk as any other character that is kept.
    const auto isContinuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U; };
    std::size_t last = text.size();
    while (last > first) {
        const auto byte = static_cast<unsigned char>(text[last - 1]);
        if (byte < 0x80) {
            if (!isBlank(static_cast<UChar32>(byte)))
                break;
            --last;
            continue;
        }
        std::size_t start = last - 1;
        while (start > first && last - start < 4 && isContinuation(start))
            --start;
        if (isContinuation(start))
            break;
        std::size_t end = start;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), end, last, c);
        if (c < 0 || end != last || !isBlank(c))
            break;
        last = start;
    }
    return { first, last };
}

template <class IsBlank> std::string trimmed(std::string_view text, IsBlank&& isBlank)
{
    const auto [first, last] = trimmedBounds(text, isBlank);
    return std::string(text.substr(first, last - first));
}

// Grapheme rules are the same in every locale; one iterator per thread avoids rebuilding the rule
// tables on every call. The iterator reads the UTF-8 directly, so its offsets are byte offsets.
class GraphemeBreaks {
public:
    explicit GraphemeBreaks(std::string_view text)
    {
        requireIndexable(text);
        thread_local std::unique_ptr<icu::BreakIterator> iterator;
        UErrorCode status = U_ZERO_ERROR;
        if (!iterator) {
            iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            throwIfFailed(status, "grapheme break iterator");
        }
        m_iterator = iterator.get();
        utext_openUTF8(&m_text, text.empty() ? "" : text.data(), static_cast<std::int64_t>(text.size()), &status);
        m_iterator->setText(&m_text, status);
        throwIfFailed(status, "grapheme break iterator");
    }
    ~GraphemeBreaks() { utext_close(&m_text); }
    GraphemeBreaks(const GraphemeBreaks&) = delete;
    GraphemeBreaks& operator=(const GraphemeBreaks&) = delete;

    // Byte offset after the first `count` graphemes (the end when there are fewer).
    std::size_t afterFirst(std::size_t count)
    {
        std::int32_t offset = m_iterator->first();
        for (std::size_t n = 0; n < count; ++n) {
            const std::int32_t next = m_iterator->next();
            if (next == icu::BreakIterator::DONE)
                break;
            offset = next;
        }
        return static_cast<std::size_t>(offset);
    }

    // Byte offset before the last `count` graphemes (zero when there are fewer).
    std::size_t beforeLast(std::size_t count)
    {
        std::int32_t offset = m_iterator->last();
        for (std::size_t n = 0; n < count; ++n) {
            const std::int32_t previous = m_iterator->previous();
            if (previous == icu::BreakIterator::DONE)
                break;
            offset = previous;
        }
        return static_cast<std::size_t>(offset);
    }

    std::size_t count()
    {
        std::size_t graphemes = 0;
        m_iterator->first();
        while (m_iterator->next() != icu::BreakIterator::DONE)
            ++graphemes;
        return graphemes;
    }

private:
    icu::BreakIterator* m_iterator = nullptr;
    UText m_text = UTEXT_INITIALIZER;
};

const icu::Normalizer2& normalizer(const icu::Normalizer2* (*instance)(UErrorCode&))
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* result = instance(status);
    throwIfFailed(status, "normalizer");
    return *result;
}

void requireNotBogus(const icu::UnicodeString& text)
{
    // ICU marks a string bogus when it could not allocate.
    if (text.isBogus())
        throw std::bad_alloc();
}

icu::UnicodeString toUnicode(std::string_view text)
{
    // fromUTF8 substitutes U+FFFD for ill-formed sequences itself.
    icu::UnicodeString result = icu::UnicodeString::fromUTF8(utf8Piece(text));
    requireNotBogus(result);
    return result;
}

// Comparing thousands of names while sorting a list opens the collator once per thread and locale.
const UCollator* secondaryStrengthCollator(std::string_view locale)
{
    struct Cached {
        std::string locale;
        UCollator* collator = nullptr;
        ~Cached() { ucol_close(collator); }
    };
    thread_local Cached cached;
    if (cached.collator && cached.locale == locale)
        return cached.collator;

    // Never null: ucol_open(nullptr) would follow the process locale, "" is the root collation.
    const std::string id(locale);
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(id.c_str(), &status);
    ucol_setStrength(collator, UCOL_SECONDARY);
    // Without it, text that is not already in a composed or decomposed canonical form may sort apart
    // from its canonical equivalent.
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        throwIfFailed(status, "collator");
    }
    ucol_close(cached.collator);
    cached.collator = collator;
    cached.locale = id;
    return collator;
}

} // namespace

// Most texts the mail core handles (addresses, Message-IDs, interface strings, many subjects) are
// plain ASCII. There every byte is one user-perceived character, except that CR LF joins; the text
// is already in NFC; and case mapping and the search fold are A-Z to a-z (the Turkic fold's I to ı
// lands on i again). These skip ICU's round trip through UTF-16.
bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

namespace {

bool isAsciiWithoutCarriageReturn(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && byte != '\r';
    });
}

void appendAsciiMapped(std::string_view text, char from, char to, std::string& out)
{
    // Written by index into room made first: appending byte by byte checks the capacity each time
    // and keeps the compiler from doing several bytes at once.
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* write = out.data() + start;
    for (const char c : text)
        *write++ = c >= from && c <= static_cast<char>(from + 25) ? static_cast<char>(c - from + to) : c;
}

std::string asciiMapped(std::string_view text, char from, char to)
{
    std::string result;
    result.reserve(text.size());
    appendAsciiMapped(text, from, to, result);
    return result;
}

} // namespace

namespace {

// The White_Space property; in ASCII that is tab, line feed, vertical tab, form feed, carriage
// return and space, told apart without asking ICU, as most trimmed texts start and end in ASCII.
bool isWhiteSpace(UChar32 c)
{
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

} // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) { return trimmed(text, isWhiteSpace); }

void trimWhitespaceAndNewlinesInPlace(std::string& text)
{
    const auto [first, last] = trimmedBounds(text, isWhiteSpace);
    text.resize(last);
    text.erase(0, first);
}

std::string trimWhitespace(std::string_view text)
{
    // In ASCII only the tab and the space; the test skips ICU for them.
    return trimmed(
        text, [](UChar32 c) { return c < 0x80 ? c == U'\t' || c == U' ' : u_charType(c) == U_SPACE_SEPARATOR; });
}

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
bool breakClassBreaksOnBothSides(char32_t codePoint)
{
    const auto kind = static_cast<UGraphemeClusterBreak>(
        u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK));
    return kind == U_GCB_OTHER || kind == U_GCB_CONTROL;
}

// The answer for every code point of the Basic Multilingual Plane, asked of ICU once: a property
// look-up per character was a third of counting the first few thousand characters of a Cyrillic
// or Japanese body, which the triage passes do three times per message.
bool breaksOnBothSides(char32_t codePoint)
{
    static const std::vector<bool> table = [] {
        std::vector<bool> plain(0x10000, false);
        for (char32_t c = firstJoiningCodePoint; c < 0x10000; ++c)
            plain[c] = breakClassBreaksOnBothSides(c);
        return plain;
    }();
    return codePoint < 0x10000 ? table[codePoint] : breakClassBreaksOnBothSides(codePoint);
}

// The code point starting at `index` when it never joins a neighbour (see above), and the length
// of its encoding; none for anything else, ill-formed bytes included.
bool neverJoiningCodePointAt(std::string_view text, std::size_t index, char32_t& codePoint, std::size_t& length)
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

#if defined(__SSE2__)
// Sixteen bytes as masks of one bit a byte: ASCII, continuation bytes, and the lead bytes of
// two-byte forms from C2 up to `lastLead`. Compared as signed bytes: ASCII is from 0 up,
// continuation bytes from -128 to -65, the leads from C2 (-62) up.
struct SixteenByteKinds {
    unsigned ascii;
    unsigned continuation;
    unsigned lead;

    SixteenByteKinds(__m128i block, unsigned char lastLead)
        : ascii(bitsOf(_mm_cmpgt_epi8(block, _mm_set1_epi8(-1))))
        , continuation(bitsOf(_mm_cmplt_epi8(block, _mm_set1_epi8(-64))))
        , lead(bitsOf(_mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(-63)),
              _mm_cmplt_epi8(block, _mm_set1_epi8(static_cast<char>(lastLead + 1))))))
    {
    }

    // Whether every byte is one of the three and each continuation byte follows a lead and each
    // lead but the last byte is followed by one.
    bool onlyWholePairs() const
    {
        constexpr unsigned all = 0xFFFF;
        return (ascii | continuation | lead) == all && continuation == ((lead << 1) & all);
    }

    static unsigned bitsOf(__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }
};

// The characters of the sixteen bytes at `index` when each is one by itself or a CR LF, and the
// byte after them starts a character of its own: every byte there is ASCII or belongs to a
// well-formed two-byte form below U+0300 (Latin letters, Turkish ones included), a CR LF is not
// split by the step's end, and the byte after is ASCII or such a form. Most lines of Latin mail
// are that, where counting a code point at a time took as long as the rest of a triage pass over
// them. None when the bytes are anything else; the caller needs `index + 17` bytes at least.
std::optional<std::size_t> plainCharactersInSixteen(std::string_view text, std::size_t index)
{
    const char* const at = text.data() + index;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    // Two-byte forms below U+0300: the leads C2 to CB.
    const SixteenByteKinds kinds(bytes, 0xCB);
    const __m128i continuation = _mm_cmplt_epi8(bytes, _mm_set1_epi8(-64));
    const __m128i carriageReturn = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
    constexpr unsigned lastByte = 0x8000;
    if (!kinds.onlyWholePairs() || ((kinds.lead | SixteenByteKinds::bitsOf(carriageReturn)) & lastByte) != 0)
        return std::nullopt;
    const auto next = static_cast<unsigned char>(at[16]);
    if (next >= 0x80) {
        const bool twoByteForm = next >= 0xC2 && next < 0xCC && index + 17 < text.size()
            && (static_cast<unsigned char>(at[17]) & 0xC0U) == 0x80U;
        if (!twoByteForm)
            return std::nullopt;
    }
    // The bytes that start no character: continuation bytes and the LF of each CR LF, summed as
    // ones (no population count instruction is assumed).
    const __m128i joined = _mm_and_si128(carriageReturn, _mm_cmpeq_epi8(following, _mm_set1_epi8('\n')));
    const __m128i notStarting = _mm_and_si128(_mm_or_si128(continuation, joined), _mm_set1_epi8(1));
    const __m128i sums = _mm_sad_epu8(notStarting, _mm_setzero_si128());
    const auto skipped = static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    return 16 - skipped;
}
#endif

} // namespace

std::size_t graphemePrefixLength(std::string_view text, std::size_t count)
{
    // Every character takes at least one byte, so a text no longer than `count` bytes is its own
    // prefix: most mail bodies are shorter than the few thousand characters the triage passes read.
    if (text.size() <= count)
        return text.size();
    // A break-iterator pass over the whole prefix cost more than the rest of classifying a
    // message, so simple runs are counted here and ICU only sees the text from the first other
    // character. The code point after each one is read to see whether CR LF joins there, and is
    // kept for the next step rather than read again.
    std::size_t index = 0;
    std::size_t characters = 0;
    char32_t current = 0;
    std::size_t length = 0;
    bool currentRead = false;
    while (index < text.size() && characters < count) {
#if defined(__SSE2__)
        constexpr std::size_t sixteen = 16;
        if (characters + sixteen <= count && index + sixteen < text.size()) {
            if (const std::optional<std::size_t> plain = plainCharactersInSixteen(text, index)) {
                index += sixteen;
                characters += *plain;
                currentRead = false;
                continue;
            }
        }
#endif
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
                currentRead = false;
                continue;
            }
        }
        if (!currentRead && !neverJoiningCodePointAt(text, index, current, length))
            break;
        const std::size_t next = index + length;
        currentRead = false;
        if (next < text.size()) {
            char32_t following = 0;
            std::size_t followingLength = 0;
            if (!neverJoiningCodePointAt(text, next, following, followingLength))
                break;
            if (current == U'\r' && following == U'\n') {
                index = next + followingLength;
                ++characters;
                continue;
            }
            current = following;
            length = followingLength;
            currentRead = true;
        }
        index = next;
        ++characters;
    }
    if (characters == count || index == text.size())
        return index;
    return index + GraphemeBreaks(text.substr(index)).afterFirst(count - characters);
}

void graphemePrefixLengths(std::string_view text, std::span<const std::size_t> counts, std::span<std::size_t> lengths)
{
    std::size_t length = 0;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < counts.size() && i < lengths.size(); ++i) {
        length += graphemePrefixLength(text.substr(length), counts[i] - std::min(characters, counts[i]));
        characters = std::max(characters, counts[i]);
        lengths[i] = length;
    }
}

std::size_t graphemeCount(std::string_view text)
{
    if (text.empty())
        return 0;
    if (isAsciiWithoutCarriageReturn(text))
        return text.size();
    return GraphemeBreaks(text).count();
}

std::string graphemePrefix(std::string_view text, std::size_t count)
{
    return std::string(text.substr(0, graphemePrefixLength(text, count)));
}

std::string graphemeSuffix(std::string_view text, std::size_t count)
{
    if (text.empty() || count == 0)
        return {};
    if (isAsciiWithoutCarriageReturn(text))
        return std::string(text.substr(text.size() - std::min(count, text.size())));
    return std::string(text.substr(GraphemeBreaks(text).beforeLast(count)));
}

std::string dropGraphemes(std::string_view text, std::size_t fromStart, std::size_t fromEnd)
{
    if (text.empty())
        return {};
    GraphemeBreaks breaks(text);
    const std::size_t begin = breaks.afterFirst(fromStart);
    const std::size_t end = breaks.beforeLast(fromEnd);
    if (begin >= end)
        return {};
    return std::string(text.substr(begin, end - begin));
}

namespace {

using Utf8CaseMapping
    = void (*)(const char*, std::uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*, UErrorCode&);

std::string caseMapped(std::string_view text, Utf8CaseMapping map, const char* what)
{
    std::string storage;
    const std::string_view source = wellFormed(text, storage);
    std::string result;
    result.reserve(source.size());
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    map("", 0, utf8Piece(source), sink, nullptr, status);
    throwIfFailed(status, what);
    return result;
}

} // namespace

std::string lowercased(std::string_view text)
{
    if (isAscii(text))
        return asciiMapped(text, 'A', 'a');
    return caseMapped(text, &icu::CaseMap::utf8ToLower, "lower-case mapping");
}

std::string uppercased(std::string_view text)
{
    if (isAscii(text))
        return asciiMapped(text, 'a', 'A');
    return caseMapped(text, &icu::CaseMap::utf8ToUpper, "upper-case mapping");
}

std::string normalizedNFC(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    std::string storage;
    const std::string_view source = wellFormed(text, storage);
    const icu::Normalizer2& nfc = normalizer(icu::Normalizer2::getNFCInstance);
    UErrorCode status = U_ZERO_ERROR;
    if (nfc.isNormalizedUTF8(utf8Piece(source), status) && U_SUCCESS(status))
        return std::string(source);
    status = U_ZERO_ERROR;
    std::string result;
    result.reserve(source.size());
    icu::StringByteSink<std::string> sink(&result);
    nfc.normalizeUTF8(0, utf8Piece(source), sink, nullptr, status);
    throwIfFailed(status, "NFC normalisation");
    return result;
}

namespace {

// Appends the search fold of `text` to `out`, every character through ICU.
void appendFoldedThroughIcu(std::string_view text, std::string& out)
{
    const icu::Normalizer2& nfd = normalizer(icu::Normalizer2::getNFDInstance);
    const icu::Normalizer2& nfc = normalizer(icu::Normalizer2::getNFCInstance);
    UErrorCode status = U_ZERO_ERROR;

    // Canonical caseless form NFD(fold(NFD(x))): folding can produce precomposed letters and marks
    // out of canonical order, so it is decomposed again before the marks are dropped. Full folding
    // (not lower-casing) lets "STRASSE" find "Straße". The Turkic fold turns I into ı and İ into i.
    icu::UnicodeString folded = nfd.normalize(toUnicode(text), status);
    folded.foldCase(U_FOLD_CASE_EXCLUDE_SPECIAL_I);
    folded = nfd.normalize(folded, status);
    throwIfFailed(status, "search folding");
    requireNotBogus(folded);

    icu::UnicodeString plain;
    for (std::int32_t index = 0; index < folded.length();) {
        const UChar32 c = folded.char32At(index);
        index += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        // Dotless ı joins i, so English text found under Turkish rules still matches "invoice".
        plain.append(c == 0x0131 ? static_cast<UChar32>(u'i') : c);
    }
    requireNotBogus(plain);
    icu::UnicodeString composed = nfc.normalize(plain, status);
    throwIfFailed(status, "search folding");
    requireNotBogus(composed);
    composed.toUTF8String(out);
}

// Below U+0300 no code point has a combining class other than 0, none is the second half of a
// canonical composition, and none folds into something that starts with a mark: such a code point
// never combines with the one before it, so the text may be cut before it. These are ASCII and the
// two-byte forms with lead bytes C2 to CB; the Latin letters of most European mail, Turkish
// included, are all among them.
constexpr char32_t firstCombiningCodePoint = 0x300;

// The code points from U+0300 to U+FFFF that never combine with what comes before them, in the
// text or in its fold: a starter (combining class 0, and so is the first code point of its
// decomposition) that no canonical composition ends with and not a mark, whose fold on its own is
// not empty and again begins with such a starter. The text may be cut before each of them, and
// each folds on its own, so the fold of each is taken from ICU once. Most letters of scripts
// without case (CJK, kana, Arabic, Hebrew, Thai) fold to themselves; Greek and Cyrillic capitals
// fold to their small letters, and "й" or "ё" lose their marks, which once sent nearly every word
// of a Cyrillic text through ICU.
struct LaterFolds {
    static constexpr std::uint16_t needsNeighbours = 0;
    static constexpr std::uint16_t itself = 1;
    static constexpr std::uint16_t firstTabled = 2;
    // Per code point: needsNeighbours, itself, or firstTabled plus the index of its fold in `folds`.
    std::vector<std::uint16_t> kind;
    std::vector<std::string> folds;
};

bool isPlainStarter(UChar32 c)
{
    return u_getCombiningClass(c) == 0 && u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) == 0
        && u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) == UNORM_YES && u_charType(c) != U_NON_SPACING_MARK
        && u_charType(c) != U_ENCLOSING_MARK;
}

void appendUtf8(char32_t c, std::string& out)
{
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

const LaterFolds& laterFolds()
{
    static const LaterFolds table = [] {
        LaterFolds built;
        built.kind.assign(0x10000, LaterFolds::needsNeighbours);
        for (UChar32 c = firstCombiningCodePoint; c < 0x10000; ++c) {
            if (U_IS_SURROGATE(c) || !isPlainStarter(c))
                continue;
            const auto index = static_cast<std::size_t>(c);
            // A Hangul syllable decomposes into jamo, which have no case and no marks, and composes
            // again: it folds to itself, which asking ICU for each of the 11,172 would take most
            // of the time this table takes to build.
            const bool hangulSyllable = c >= 0xAC00 && c <= 0xD7A3;
            if (hangulSyllable
                || (u_getIntPropertyValue(c, UCHAR_NFD_QUICK_CHECK) == UNORM_YES
                    && !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED))) {
                built.kind[index] = LaterFolds::itself;
                continue;
            }
            std::string character;
            appendUtf8(static_cast<char32_t>(c), character);
            std::string fold;
            appendFoldedThroughIcu(character, fold);
            if (fold.empty())
                continue;
            std::size_t end = 0;
            UChar32 first = 0;
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(fold.data()), end, fold.size(), first);
            if (first < 0 || !isPlainStarter(first))
                continue;
            if (fold == character) {
                built.kind[index] = LaterFolds::itself;
                continue;
            }
            built.kind[index] = static_cast<std::uint16_t>(LaterFolds::firstTabled + built.folds.size());
            built.folds.push_back(std::move(fold));
        }
        return built;
    }();
    return table;
}

// The table, built when a text first needs it: text in Latin letters alone never does, and a
// program that only ever folds such text pays nothing for it.
class LaterFoldsOnDemand {
public:
    const LaterFolds& get()
    {
        if (m_table == nullptr)
            m_table = &laterFolds();
        return *m_table;
    }

private:
    const LaterFolds* m_table = nullptr;
};

// The code point of two or three bytes at `index`, which is well-formed.
char32_t laterCodePointAt(std::string_view text, std::size_t index)
{
    const auto byte = [&](std::size_t at) { return static_cast<char32_t>(static_cast<unsigned char>(text[at])); };
    if (byte(index) < 0xE0)
        return ((byte(index) & 0x1F) << 6) | (byte(index + 1) & 0x3F);
    return ((byte(index) & 0x0F) << 12) | ((byte(index + 1) & 0x3F) << 6) | (byte(index + 2) & 0x3F);
}

// The kind of the code point of a lead byte from CC up and the length of its form, apart so that
// the common case of simpleCodePointLength stays small enough to be inlined into the loops that ask
// it at every character. Two- and three-byte forms are read here as U8_NEXT would read them (no
// overlong form, no surrogate); anything else goes to ICU with its neighbours.
std::uint16_t laterKindAt(std::string_view text, std::size_t index, LaterFoldsOnDemand& later, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(text[index]);
    const auto isContinuation
        = [&](std::size_t at) { return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    length = 0;
    if (lead < 0xE0)
        length = isContinuation(index + 1) ? 2 : 0;
    else if (lead < 0xF0)
        length = isContinuation(index + 1) && isContinuation(index + 2) ? 3 : 0;
    if (length == 0)
        return LaterFolds::needsNeighbours;
    const char32_t c = laterCodePointAt(text, index);
    if (length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)))
        return LaterFolds::needsNeighbours;
    return later.get().kind[c];
}

std::size_t laterCodePointLength(std::string_view text, std::size_t index, LaterFoldsOnDemand& later)
{
    std::size_t length = 0;
    return laterKindAt(text, index, later, length) == LaterFolds::needsNeighbours ? 0 : length;
}

// The length of the well-formed code point at `index` that may be folded without ICU (below U+0300,
// or one of those above), or 0 when another code point or an ill-formed byte starts there.
std::size_t simpleCodePointLength(std::string_view text, std::size_t index, LaterFoldsOnDemand& later)
{
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC0 + (firstCombiningCodePoint >> 6))
        return laterCodePointLength(text, index, later);
    if (lead < 0xC2 || index + 1 >= text.size())
        return 0;
    return (static_cast<unsigned char>(text[index + 1]) & 0xC0) == 0x80 ? 2 : 0;
}

// The search fold of each code point from U+0080 to U+02FF on its own, taken from ICU once. Each
// is also kept in a slot of eight bytes, copied whole and counted by its size: copying a string of
// one or two bytes was a call of its own for every Turkish letter.
struct TwoByteFolds {
    struct Slot {
        std::array<char, 8> bytes {};
        std::size_t size = 0;
    };
    static constexpr std::size_t count = firstCombiningCodePoint - 0x80;
    std::array<std::string, count> folds;
    std::array<Slot, count> slots; // a fold too long for its slot has size 0 there
};

const TwoByteFolds& twoByteFolds()
{
    static const auto table = [] {
        TwoByteFolds built;
        for (char32_t c = 0x80; c < firstCombiningCodePoint; ++c) {
            const char bytes[2] = { static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)) };
            std::string& fold = built.folds[c - 0x80];
            appendFoldedThroughIcu(std::string_view(bytes, 2), fold);
            TwoByteFolds::Slot& slot = built.slots[c - 0x80];
            if (!fold.empty() && fold.size() <= slot.bytes.size()) {
                std::memcpy(slot.bytes.data(), fold.data(), fold.size());
                slot.size = fold.size();
            }
        }
        return built;
    }();
    return table;
}

// The end of the run of such code points that starts at `index`.
std::size_t simpleRunEnd(std::string_view text, std::size_t index, LaterFoldsOnDemand& later)
{
    while (index < text.size()) {
        const std::size_t length = simpleCodePointLength(text, index, later);
        if (length == 0)
            break;
        index += length;
    }
    return index;
}

// A short stretch of such code points between others (a space, a short word) stays with them,
// sparing an ICU round trip per word.
constexpr std::size_t shortestSimpleStretchLeftToIcu = 16;

} // namespace

namespace detail {

std::string foldForSearchThroughIcu(std::string_view text)
{
    std::string result;
    appendFoldedThroughIcu(text, result);
    return result;
}

std::size_t graphemePrefixLengthThroughIcu(std::string_view text, std::size_t count)
{
    if (text.empty() || count == 0)
        return 0;
    return GraphemeBreaks(text).afterFirst(count);
}

} // namespace detail

// Text of code points below U+0300 (mail in English, Turkish and most European languages,
// addresses, links) skips ICU: each of them folds on its own, from a table for the non-ASCII ones;
// so do the code points above that never combine with a neighbour (laterFolds).
// The code point before any other goes to ICU with it: marks that follow a letter belong to that
// letter ("e" + U+0301 folds to "e", "I" + U+0307 to "i"). An ill-formed sequence is never longer
// than its lead byte and the continuation bytes after it, none of which starts a code point below
// U+0300, so the pieces are cut where ICU's own decoding cuts them.
void appendFoldedForSearch(std::string_view text, std::string& result)
{
    // One pass writes each simple code point's fold as it is read; one that needs ICU takes back
    // the fold of the simple one before it. Reading the text once to find the runs and twice more
    // to fold them was most of folding a Cyrillic text. The folds gather on the stack and go into
    // `result` a few hundred bytes at a time: room made there ahead of them is zero-filled first,
    // which cost about what folding an ASCII text does.
    LaterFoldsOnDemand later;
    const auto& folds = twoByteFolds();
    result.reserve(result.size() + text.size());
    std::array<char, 512> staged;
    std::size_t stagedSize = 0;
    const auto flush = [&] {
        result.append(staged.data(), stagedSize);
        stagedSize = 0;
    };
    const auto append = [&](std::string_view bytes) {
        if (stagedSize + bytes.size() > staged.size()) {
            flush();
            if (bytes.size() > staged.size()) {
                result.append(bytes);
                return;
            }
        }
        std::memcpy(staged.data() + stagedSize, bytes.data(), bytes.size());
        stagedSize += bytes.size();
    };
    std::size_t index = 0;
    // The simple code point just before `index`, if any, and how much was written before its fold.
    std::optional<std::size_t> lastStart;
    std::size_t writtenBeforeLast = 0;
    while (index < text.size()) {
#if defined(__SSE2__)
        // The ASCII bytes up to the next other one, of the sixteen from `index`, at once: all
        // sixteen are lowered and stored, and as many as are ASCII count. Taken eight at a time only
        // when all eight were, Turkish text, a letter outside ASCII every few bytes, went a byte at
        // a time through most of its words.
        if (index + 16 <= text.size()) {
            if (stagedSize + 16 > staged.size())
                flush();
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + index));
            const auto outside = static_cast<unsigned>(_mm_movemask_epi8(bytes));
            const std::size_t ascii = outside == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(outside));
            if (ascii > 0) {
                const __m128i upper = _mm_and_si128(
                    _mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(staged.data() + stagedSize),
                    _mm_add_epi8(bytes, _mm_and_si128(upper, _mm_set1_epi8('a' - 'A'))));
                lastStart = index + ascii - 1;
                writtenBeforeLast = result.size() + stagedSize + ascii - 1;
                stagedSize += ascii;
                index += ascii;
                continue;
            }
        }
#endif
        // Eight ASCII bytes at a time, A-Z to a-z: a byte at or past "A" and not past "Z" gains
        // 0x20, computed in each byte's high bit without a carry into the next byte.
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highBits = 0x8080808080808080ULL;
        if (index + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + index, 8);
            if ((word & highBits) == 0) {
                const std::uint64_t fromA = word + ones * (0x80 - 'A');
                const std::uint64_t pastZ = word + ones * (0x80 - 'Z' - 1);
                word |= (fromA & ~pastZ & highBits) >> 2;
                lastStart = index + 7;
                writtenBeforeLast = result.size() + stagedSize + 7;
                append(std::string_view(reinterpret_cast<const char*>(&word), 8));
                index += 8;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(text[index]);
        if (lead >= 0xC0 + (firstCombiningCodePoint >> 6)) {
            std::size_t length = 0;
            const std::uint16_t kind = laterKindAt(text, index, later, length);
            if (kind != LaterFolds::needsNeighbours) {
                lastStart = index;
                writtenBeforeLast = result.size() + stagedSize;
                append(kind == LaterFolds::itself
                        ? text.substr(index, length)
                        : std::string_view(later.get().folds[kind - LaterFolds::firstTabled]));
                index += length;
                continue;
            }
        } else if (const std::size_t length = simpleCodePointLength(text, index, later); length != 0) {
            lastStart = index;
            writtenBeforeLast = result.size() + stagedSize;
            if (lead < 0x80) {
                const char lowered = lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead - 'A' + 'a') : text[index];
                append(std::string_view(&lowered, 1));
            } else {
                const auto trail = static_cast<unsigned char>(text[index + 1]);
                const std::size_t c = ((static_cast<std::size_t>(lead & 0x1F) << 6) | (trail & 0x3F)) - 0x80;
                const TwoByteFolds::Slot& slot = folds.slots[c];
                if (slot.size != 0 && stagedSize + slot.bytes.size() <= staged.size()) {
                    std::memcpy(staged.data() + stagedSize, slot.bytes.data(), slot.bytes.size());
                    stagedSize += slot.size;
                } else {
                    append(folds.folds[c]);
                }
            }
            index += length;
            continue;
        }
        const std::size_t slowBegin = lastStart.value_or(index);
        flush();
        if (lastStart)
            result.resize(writtenBeforeLast);
        std::size_t slowEnd = index;
        while (true) {
            while (slowEnd < text.size() && simpleCodePointLength(text, slowEnd, later) == 0)
                ++slowEnd;
            const std::size_t simpleEnd = simpleRunEnd(text, slowEnd, later);
            if (simpleEnd == text.size() || simpleEnd - slowEnd >= shortestSimpleStretchLeftToIcu)
                break;
            slowEnd = simpleEnd;
        }
        appendFoldedThroughIcu(text.substr(slowBegin, slowEnd - slowBegin), result);
        index = slowEnd;
        lastStart.reset();
    }
    flush();
}

std::string foldForSearch(std::string_view text)
{
    std::string result;
    appendFoldedForSearch(text, result);
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    const icu::UnicodeString left = toUnicode(a);
    const icu::UnicodeString right = toUnicode(b);
    UErrorCode status = U_ZERO_ERROR;
    // Canonically equivalent forms ("é" composed or as e + U+0301) are equal too.
    const std::int32_t order = unorm_compare(left.getBuffer(), left.length(), right.getBuffer(), right.length(),
        U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT, &status);
    throwIfFailed(status, "case-insensitive comparison");
    return order == 0;
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, std::string_view locale)
{
    requireIndexable(a);
    requireIndexable(b);
    const UCollator* collator = secondaryStrengthCollator(locale);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order = ucol_strcollUTF8(collator, a.empty() ? "" : a.data(),
        static_cast<std::int32_t>(a.size()), b.empty() ? "" : b.data(), static_cast<std::int32_t>(b.size()), &status);
    throwIfFailed(status, "collation");
    return static_cast<int>(order);
}

#if defined(__SSE2__)
namespace {

// How many of the sixteen bytes at `bytes` are whole characters of ASCII and two-byte forms (lead
// bytes C2 to DF, each followed by one continuation byte): sixteen, or fifteen when the last is
// such a lead, whose continuation byte is the next step's; 0 when they hold anything else.
std::size_t asciiOrTwoByteFormsInSixteen(const std::uint8_t* bytes)
{
    const SixteenByteKinds kinds(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), 0xDF);
    constexpr unsigned lastByte = 0x8000;
    if (!kinds.onlyWholePairs())
        return 0;
    return (kinds.lead & lastByte) != 0 ? 15 : 16;
}

} // namespace
#endif

bool isValidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t index = 0;
    [[maybe_unused]] std::size_t nextStep = 0;
    while (index < length) {
#if defined(__SSE2__)
        // Sixty-four ASCII bytes at once, as in header blocks and encoded attachments; then ASCII
        // and two-byte forms (the letters of most European languages beyond ASCII), sixteen bytes
        // a step, up to four steps before the sixty-four are tried again: a Turkish body has a
        // letter outside ASCII every few bytes, and each sent the word-wise steps below back to a
        // byte at a time. Sixteen bytes that are neither are checked as below before the next
        // step is tried, so that text in other scripts pays for one try per sixteen bytes.
        if (index + 64 <= length) {
            const auto load
                = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + index + at)); };
            const __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(16)), _mm_or_si128(load(32), load(48)));
            if (_mm_movemask_epi8(any) == 0) {
                index += 64;
                continue;
            }
        }
        if (index + 16 <= length && index >= nextStep) {
            std::size_t steps = 0;
            for (; steps < 4 && index + 16 <= length; ++steps) {
                const std::size_t checked = asciiOrTwoByteFormsInSixteen(bytes + index);
                if (checked == 0)
                    break;
                index += checked;
            }
            if (steps > 0)
                continue;
            nextStep = index + 16;
        }
#endif
        // ASCII, most of nearly every mail, thirty-two and then eight bytes at a time.
        constexpr std::uint64_t highBits = 0x8080808080808080ULL;
        std::uint64_t word = 0;
        while (index + 4 * sizeof word <= length) {
            std::uint64_t words[4];
            std::memcpy(words, bytes + index, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & highBits) != 0)
                break;
            index += sizeof words;
        }
        while (index + sizeof word <= length) {
            std::memcpy(&word, bytes + index, sizeof word);
            if (const std::uint64_t high = word & highBits; high != 0) {
                // Straight to the first byte that is not ASCII: going on a byte at a time tried
                // the blocks again at each of the ASCII bytes before it.
                if constexpr (std::endian::native == std::endian::little)
                    index += static_cast<std::size_t>(std::countr_zero(high)) / 8;
                break;
            }
            index += sizeof word;
        }
        if (index == length)
            break;
        if (bytes[index] < 0x80) {
            ++index;
            continue;
        }
        // Two bytes, the letters of most European languages beyond ASCII, checked here.
        if (bytes[index] >= 0xC2 && bytes[index] <= 0xDF && index + 1 < length && (bytes[index + 1] & 0xC0) == 0x80) {
            index += 2;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string repairedUtf8(std::string_view text)
{
    std::string storage;
    return std::string(wellFormed(text, storage));
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
        result.append(text.substr(start, found - start));
        result.append(to);
        start = found + from.size();
    }
    result.append(text.substr(start));
    return result;
}

std::string replacingAll(std::string_view text, std::span<const std::string_view> from, std::string_view to)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto found = std::find_if(from.begin(), from.end(),
            [&](std::string_view piece) { return !piece.empty() && text.substr(at).starts_with(piece); });
        if (found != from.end()) {
            result.append(to);
            at += found->size();
        } else {
            result += text[at++];
        }
    }
    return result;
}

std::string escapedHTML(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        case '\'':
            result += "&#39;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

bool holdsLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace reruvaz::text
