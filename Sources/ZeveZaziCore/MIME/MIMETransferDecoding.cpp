#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ZeveZaziCore/MIME/MIMEByteBuffers.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"

namespace zevezazi::MIMEParserEngine {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The kit's base64 alphabet as a table: one load per character instead of an out-of-line call,
// which was a third of the time spent decoding large attachments.
const std::array<std::int8_t, 256>& sextetTable()
{
    static const std::array<std::int8_t, 256> table = [] {
        std::array<std::int8_t, 256> values {};
        for (int c = 0; c < 256; ++c)
            values[static_cast<std::size_t>(c)]
                = static_cast<std::int8_t>(reruvaz::base64::sextetValue(static_cast<char>(c)));
        return values;
    }();
    return table;
}

// The same alphabet for each place of a group of four, the sextet already shifted to its place,
// so that a group is four loads and three ORs; a character outside the alphabet sets bits above
// the group's 24, and one test sees it.
using GroupTables = std::array<std::array<std::uint32_t, 256>, 4>;

const GroupTables& groupTables()
{
    static const GroupTables tables = [] {
        GroupTables values {};
        const auto& sextets = sextetTable();
        for (std::size_t place = 0; place < 4; ++place) {
            for (std::size_t c = 0; c < 256; ++c) {
                const int sextet = sextets[c];
                values[place][c] = sextet < 0 ? 0xFF000000U : static_cast<std::uint32_t>(sextet) << (18 - 6 * place);
            }
        }
        return values;
    }();
    return tables;
}

#if defined(__x86_64__)
// The character classes of the alphabet, looked up by each byte's high and low four bits, the way
// Wojciech Muła's vector base64 decoders find them. For each low nibble the high nibbles that make
// a character of the alphabet with it, one bit per high nibble from 0 to 7: "+" and "/" with 2,
// digits with 3, letters with 4 to 7.
alignas(16) constexpr std::uint8_t highNibblesAllowed[16]
    = { 0xA8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF0, 0x54, 0x50, 0x50, 0x50, 0x54 };
alignas(16) constexpr std::uint8_t highNibbleBits[16] = { 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80 };
// What each class adds to its characters to make their sextets: "+" 19, digits 4, "A"-"Z" -65,
// "a"-"z" -71, and "/" (which shares "+"'s high nibble) 16.
alignas(16) constexpr std::int8_t sextetOffsets[16] = { 0, 0, 19, 4, -65, -65, -71, -71 };
// Each group's three bytes, in order, from the 24 bits in the low bytes of its 32.
alignas(16) constexpr std::int8_t groupBytes[16] = { 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1 };

// The line break (or other blanks) after `index`, skipped; false when none is there. Blanks
// between groups change nothing, so a vector step goes on with the next line without a return to
// the character-by-character reading.
bool skipBlanks(const char* text, std::size_t size, std::size_t& index)
{
    const std::size_t from = index;
    while (index < size && isAsciiSpace(text[index]))
        ++index;
    return index != from;
}

// Where a vector step of `width` characters goes next, from the characters of its run outside
// the alphabet (`outside`, one bit each): on by a whole run, past the line break of a line as
// long as the last one, or past the whole groups before a blank and the blanks; false where the
// run holds anything else (padding, junk, a group split by a line break), `index` and `write`
// then after the last group decoded. Inlined into each step: a call kept the places in memory.
class VectorStepPlace {
public:
    [[gnu::always_inline]] inline bool advance(std::uint32_t outside, std::size_t width, const char* text,
        std::size_t size, std::size_t& index, std::uint8_t*& write)
    {
        if (outside == 0) {
            index += width;
            write += width / 4 * 3;
            return true;
        }
        // Where the last line ended, two characters outside the alphabet: the line break of a
        // line as long as the last one, passed without waiting for where the first of them is.
        // Any two there are passed alike: between groups, padding and junk change nothing.
        if (outside == m_lineBreakMarks) {
            index += m_lineRest + 2;
            write += m_lineRest / 4 * 3;
            return true;
        }
        // The groups before the first other character are whole and their bytes right.
        const auto clean = static_cast<std::size_t>(std::countr_zero(outside));
        if (clean % 4 != 0)
            return false;
        index += clean;
        write += clean / 4 * 3;
        if (text[index] == '\r' && text[index + 1] == '\n') {
            m_lineRest = clean;
            m_lineBreakMarks = 3U << clean;
        }
        return skipBlanks(text, size, index);
    }

private:
    // The characters before the line break in the last run a line break cut, and where that
    // break's two characters lay in the run: a line as long follows. Each line's place computed
    // from the one before waited for the whole vector step and twice the time went by.
    std::size_t m_lineRest = 0;
    std::uint32_t m_lineBreakMarks = 0;
};

// Decodes whole groups from `index` sixteen characters at a time, writing twelve bytes at `write`
// for each run of sixteen (sixteen stored, the last four to be written over). A run cut by a line
// break after a whole group decodes up to it, and the step goes on after the break: wrapped at 76
// characters a line holds four runs and three groups, and leaving the vector step for those three
// and the break cost as much as the runs. Stops at the first other character (padding, junk, a
// group split by a line break) or eight characters before the end, with `index` after the last
// group decoded; gives the write position.
__attribute__((target("ssse3,sse4.1"))) std::uint8_t* decodeRunsOfSixteen(
    const char* text, std::size_t size, std::size_t& at, std::uint8_t* write)
{
    // A copy of the place: the bytes written could be the caller's counter as far as the compiler
    // knows, and keeping it in memory took a quarter of the time.
    std::size_t index = at;
    const auto table = [](const void* bytes) { return _mm_load_si128(static_cast<const __m128i*>(bytes)); };
    const __m128i allowedHighNibbles = table(highNibblesAllowed);
    const __m128i highNibbleBit = table(highNibbleBits);
    const __m128i offsets = table(sextetOffsets);
    const __m128i order = table(groupBytes);
    VectorStepPlace place;
    // Each store writes sixteen bytes for at most twelve, so it only goes while eight more
    // characters follow: the room has three bytes past the bytes of every whole group.
    while (index + 24 <= size) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + index));
        const __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(input, 4), _mm_set1_epi8(0x0F));
        const __m128i lowNibbles = _mm_and_si128(input, _mm_set1_epi8(0x0F));
        const __m128i allowed = _mm_and_si128(
            _mm_shuffle_epi8(allowedHighNibbles, lowNibbles), _mm_shuffle_epi8(highNibbleBit, highNibbles));
        const auto outside
            = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(allowed, _mm_setzero_si128())));
        const __m128i offset = _mm_blendv_epi8(
            _mm_shuffle_epi8(offsets, highNibbles), _mm_set1_epi8(16), _mm_cmpeq_epi8(input, _mm_set1_epi8('/')));
        const __m128i sextets = _mm_add_epi8(input, offset);
        // Two sextets to twelve bits, two of those to a group's 24, then each group's bytes in order.
        const __m128i pairs = _mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(write), _mm_shuffle_epi8(groups, order));
        if (!place.advance(outside, 16, text, size, index, write))
            break;
    }
    at = index;
    return write;
}

// The same thirty-two characters at a time, twenty-four bytes for each run (thirty-two stored):
// with AVX2 a wrapped line is two runs and a cut one instead of four and a cut one.
__attribute__((target("avx2"))) std::uint8_t* decodeRunsOfThirtyTwo(
    const char* text, std::size_t size, std::size_t& at, std::uint8_t* write)
{
    std::size_t index = at; // a copy, as in decodeRunsOfSixteen
    // A lambda would not take this function's target, so each table is loaded here.
    const __m256i allowedHighNibbles
        = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(highNibblesAllowed)));
    const __m256i highNibbleBit
        = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(highNibbleBits)));
    const __m256i offsets
        = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(sextetOffsets)));
    const __m256i order = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(groupBytes)));
    // The twelve bytes at the front of each half, side by side.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    VectorStepPlace place;
    // Thirty-two bytes stored for twenty-four: sixteen more characters must follow.
    while (index + 48 <= size) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + index));
        const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(input, 4), _mm256_set1_epi8(0x0F));
        const __m256i lowNibbles = _mm256_and_si256(input, _mm256_set1_epi8(0x0F));
        const __m256i allowed = _mm256_and_si256(
            _mm256_shuffle_epi8(allowedHighNibbles, lowNibbles), _mm256_shuffle_epi8(highNibbleBit, highNibbles));
        const auto outside
            = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(allowed, _mm256_setzero_si256())));
        const __m256i offset = _mm256_blendv_epi8(_mm256_shuffle_epi8(offsets, highNibbles), _mm256_set1_epi8(16),
            _mm256_cmpeq_epi8(input, _mm256_set1_epi8('/')));
        const __m256i sextets = _mm256_add_epi8(input, offset);
        const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(write), _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), halves));
        if (!place.advance(outside, 32, text, size, index, write))
            break;
    }
    at = index;
    return write;
}
#endif

// Transfer-encoding labels are ASCII tokens; trimming and lower-casing them needs no Unicode rules.
std::string normalizedLabel(std::optional<std::string_view> encoding)
{
    std::string_view label = encoding.value_or("7bit");
    while (!label.empty() && isAsciiSpace(label.front()))
        label.remove_prefix(1);
    while (!label.empty() && isAsciiSpace(label.back()))
        label.remove_suffix(1);
    std::string lowered(label);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

using detail::asText;

// Every group of four alphabet characters makes three bytes and a shorter group fewer, so no
// base64 text of `textBytes` decodes to more.
std::size_t base64DecodedBound(std::size_t textBytes) { return textBytes / 4 * 3 + 3; }

// The bytes of `word` that are "=" or CR, each marked by its high bit: a byte equal to the one
// looked for becomes zero under the XOR, and (x - 1) & ~x sets the high bit of a zero byte. A
// borrow can mark bytes after the first marked one too, so only the first mark is exact.
std::uint64_t equalsOrCRMarks(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highBits = 0x80 * ones;
    const std::uint64_t equals = word ^ ('=' * ones);
    const std::uint64_t cr = word ^ ('\r' * ones);
    return (((equals - ones) & ~equals) | ((cr - ones) & ~cr)) & highBits;
}

// How many bytes of the word, in memory order, come before its first marked one.
std::size_t bytesBeforeFirstMark(std::uint64_t marks, const char* bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else {
        std::size_t clean = 0;
        while (bytes[clean] != '=' && bytes[clean] != '\r')
            ++clean;
        return clean;
    }
}

bool isUuencodeLabel(std::string_view label)
{
    return label == "x-uuencode" || label == "uuencode" || label == "x-uue" || label == "uue";
}

// x-uuencode, which no RFC defines but old mailers sent and other readers decode: a
// "begin <mode> <name>" line, then lines that start with their byte count as a character (the
// count plus 32, "`" for none) followed by four characters for each three bytes, then "end".
// Relays strip the blanks that end a line, so characters missing at a line's end count as zero
// bits. None without a begin line, and none when the bytes would outnumber the encoded text:
// read so, a line of a lone "M" gives 45 bytes, and 10 MB of such lines made 225 MB of
// attachment in memory and on disk.
std::optional<MIMEBytes> decodeUuencode(std::string_view text)
{
    const std::size_t maxBytes = text.size();
    const auto nextLine = [&text]() {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    };
    bool begun = false;
    while (!text.empty() && !begun)
        begun = nextLine().starts_with("begin ");
    if (!begun)
        return std::nullopt;
    MIMEBytes out;
    out.reserve(text.size() / 4 * 3);
    while (!text.empty()) {
        const std::string_view line = nextLine();
        if (line == "end")
            break;
        if (line.empty())
            continue;
        const auto sextet = [&line](std::size_t at) {
            return at < line.size() ? static_cast<unsigned>(static_cast<unsigned char>(line[at]) - 32U) & 63U : 0U;
        };
        const unsigned count = sextet(0);
        if (out.size() + count > maxBytes)
            return std::nullopt;
        for (std::size_t group = 1, made = 0; made < count; group += 4) {
            const unsigned bits
                = sextet(group) << 18 | sextet(group + 1) << 12 | sextet(group + 2) << 6 | sextet(group + 3);
            for (int shift = 16; shift >= 0 && made < count; shift -= 8, ++made)
                out.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xFF));
        }
    }
    return out;
}

} // namespace

TransferDecoded decodeTransferEncodingReporting(
    std::span<const std::uint8_t> data, std::optional<std::string_view> encoding, MIMEByteBuffers* buffers)
{
    const auto room = [buffers](std::size_t bytes) { return buffers ? buffers->take(bytes) : MIMEBytes(); };
    const auto copied = [&] {
        MIMEBytes bytes = room(data.size());
        bytes.assign(data.begin(), data.end());
        return bytes;
    };
    const std::string label = normalizedLabel(encoding);
    if (label == "base64") {
        if (auto decoded = decodeBase64Flexible(asText(data), room(base64DecodedBound(data.size()))))
            return { std::move(*decoded), false };
        return { copied(), true };
    }
    if (label == "quoted-printable")
        return { decodeQuotedPrintableToData(asText(data), room(data.size())), false };
    if (isUuencodeLabel(label)) {
        if (auto decoded = decodeUuencode(asText(data)))
            return { std::move(*decoded), false };
    }
    return { copied(), false };
}

MIMEBytes decodeTransferEncoding(std::span<const std::uint8_t> data, std::optional<std::string_view> encoding)
{
    return decodeTransferEncodingReporting(data, encoding).bytes;
}

MIMEBytes decodeQuotedPrintableToData(std::string_view text, MIMEBytes room)
{
    // No input byte makes more than one output byte, so the output is written in place into room
    // sized once, the runs between an "=" and a CR copied eight bytes at a time: one append per
    // byte was most of the time spent reading an HTML newsletter, and a copy call per run between
    // two escapes of its markup much of the rest.
    MIMEBytes out = std::move(room);
    out.resize(text.size());
    std::uint8_t* const first = out.data();
    std::uint8_t* write = first;
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight bytes are copied at a time, and the write stays within the room because it never
        // runs ahead of the read.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            std::memcpy(write, &word, 8);
            const std::uint64_t marks = equalsOrCRMarks(word);
            if (marks == 0) {
                i += 8;
                write += 8;
                continue;
            }
            const std::size_t clean = bytesBeforeFirstMark(marks, text.data() + i);
            i += clean;
            write += clean;
            break;
        }
        while (i < size && text[i] != '=' && text[i] != '\r')
            *write++ = static_cast<std::uint8_t>(text[i++]);
        if (i == size)
            break;
        if (text[i] == '\r') {
            if (i + 1 >= size || text[i + 1] != '\n')
                *write++ = '\r';
            ++i; // CR LF reads as LF: the LF starts the next run
            continue;
        }
        // A soft line break: "=" and the line end, with the blanks that encoders and relays
        // leave or add between them (RFC 2045 section 6.7, rule 3).
        std::size_t lineEnd = i + 1;
        while (lineEnd < size && (text[lineEnd] == ' ' || text[lineEnd] == '\t'))
            ++lineEnd;
        if (lineEnd < size && text[lineEnd] == '\n') {
            i = lineEnd + 1;
            continue;
        }
        if (lineEnd + 1 < size && text[lineEnd] == '\r' && text[lineEnd + 1] == '\n') {
            i = lineEnd + 2;
            continue;
        }
        if (i + 2 < size) {
            const int high = reruvaz::number::hexDigitValue(text[i + 1]);
            const int low = reruvaz::number::hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                *write++ = static_cast<std::uint8_t>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        *write++ = '=';
        ++i;
    }
    out.resize(static_cast<std::size_t>(write - first));
    return out;
}

std::optional<MIMEBytes> decodeBase64Flexible(std::string_view text, MIMEBytes room)
{
    return detail::decodeBase64FlexibleWith(text, detail::widestBase64Step(), std::move(room));
}

detail::Base64Step detail::widestBase64Step()
{
    static const Base64Step widest = [] {
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2"))
            return Base64Step::thirtyTwo;
        if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1"))
            return Base64Step::sixteen;
#endif
        return Base64Step::four;
    }();
    return widest;
}

std::optional<MIMEBytes> detail::decodeBase64FlexibleWith(
    std::string_view text, [[maybe_unused]] Base64Step widest, MIMEBytes room)
{
    // The bytes are written straight into room sized for the bound once: going through a small
    // buffer with a check for room at every group, and copying it on, was most of decoding a
    // large attachment.
    MIMEBytes out = std::move(room);
    out.resize(base64DecodedBound(text.size()));
    std::uint8_t* write = out.data();
    std::uint32_t bits = 0;
    int count = 0;
    bool sawAlphabet = false;
    bool sawOther = false;
    // Closes the current group; a lone character carries only 6 bits, less than one byte, which
    // means the text was cut or is no base64 at all.
    auto closeGroup = [&]() -> bool {
        if (count == 1)
            return false;
        if (count >= 2)
            *write++ = static_cast<std::uint8_t>(bits >> (count == 2 ? 4 : 10));
        if (count == 3)
            *write++ = static_cast<std::uint8_t>((bits >> 2) & 0xFF);
        bits = 0;
        count = 0;
        return true;
    };
    const auto& sextets = sextetTable();
    const auto& groups = groupTables();
    const auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const std::size_t size = text.size();
    std::size_t index = 0;
    while (index < size) {
        // Between groups, as nearly all of a wrapped body is: the line break skipped (blanks
        // change nothing there), then runs of the widest vector step and groups of four make
        // their bytes at once; anything else goes character by character below. A group's store
        // writes one byte past its three; the room has three bytes past the bytes of every whole
        // group.
        if (count == 0) {
            while (index < size && isAsciiSpace(text[index]))
                ++index;
#if defined(__x86_64__)
            std::uint8_t* const before = write;
            if (widest == detail::Base64Step::thirtyTwo)
                write = decodeRunsOfThirtyTwo(text.data(), size, index, write);
            if (widest != detail::Base64Step::four)
                write = decodeRunsOfSixteen(text.data(), size, index, write);
            sawAlphabet = sawAlphabet || write != before;
#endif
            while (index + 4 <= size) {
                const std::uint32_t group = groups[0][byteAt(index)] | groups[1][byteAt(index + 1)]
                    | groups[2][byteAt(index + 2)] | groups[3][byteAt(index + 3)];
                if (group > 0xFFFFFFU)
                    break;
                const std::uint32_t bytes
                    = std::endian::native == std::endian::little ? __builtin_bswap32(group << 8) : group << 8;
                std::memcpy(write, &bytes, sizeof bytes);
                write += 3;
                sawAlphabet = true;
                index += 4;
            }
            if (index == size)
                break;
        }
        const char c = text[index++];
        const int value = sextets[static_cast<unsigned char>(c)];
        if (value >= 0) {
            sawAlphabet = true;
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            if (++count == 4) {
                *write++ = static_cast<std::uint8_t>(bits >> 16);
                *write++ = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
                *write++ = static_cast<std::uint8_t>(bits & 0xFF);
                bits = 0;
                count = 0;
            }
        } else if (c == '=') {
            sawOther = true;
            if (!closeGroup())
                return std::nullopt;
        } else if (!isAsciiSpace(c)) {
            sawOther = true;
        }
    }
    if (!closeGroup())
        return std::nullopt;
    if (!sawAlphabet && sawOther)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(write - out.data()));
    return out;
}

std::string sha256Hex(std::span<const std::uint8_t> data) { return reruvaz::ZirnChecksum::sha256(data); }

} // namespace zevezazi::MIMEParserEngine
