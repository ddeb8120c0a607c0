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
// Up to `blocks` runs of sixteen characters of the alphabet at `from` as twelve bytes each at
// `to` (sixteen stored for each, the last four to be written over), up to the first run with a
// character outside it; gives how many were decoded. The character classes come from table
// look-ups by each byte's high and low four bits, the way Wojciech Muła's vector base64 decoders
// find them: a large attachment decodes in about half the time of four characters at a time. The
// runs go in one call: a call for each added a seventh to decoding an attachment.
__attribute__((target("ssse3,sse4.1"))) std::size_t decodeSixteens(
    const char* from, std::size_t blocks, std::uint8_t* to)
{
    // For each low nibble the high nibbles that make a character of the alphabet with it, one bit
    // per high nibble from 0 to 7: "+" and "/" with 2, digits with 3, letters with 4 to 7.
    const __m128i highNibblesAllowed = _mm_setr_epi8(static_cast<char>(0xA8), static_cast<char>(0xF8),
        static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
        static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
        static_cast<char>(0xF0), 0x54, 0x50, 0x50, 0x50, 0x54);
    const __m128i highNibbleBits
        = _mm_setr_epi8(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, static_cast<char>(0x80), 0, 0, 0, 0, 0, 0, 0, 0);
    // What each class adds to its characters to make their sextets: "+" 19, digits 4, "A"-"Z"
    // -65, "a"-"z" -71, and "/" (which shares "+"'s high nibble) 16.
    const __m128i offsets = _mm_setr_epi8(0, 0, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i groupBytes = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t done = 0;
    for (; done < blocks; ++done) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * done));
        const __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(input, 4), _mm_set1_epi8(0x0F));
        const __m128i lowNibbles = _mm_and_si128(input, _mm_set1_epi8(0x0F));
        const __m128i allowed = _mm_and_si128(
            _mm_shuffle_epi8(highNibblesAllowed, lowNibbles), _mm_shuffle_epi8(highNibbleBits, highNibbles));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(allowed, _mm_setzero_si128())) != 0)
            break;
        const __m128i offset = _mm_blendv_epi8(
            _mm_shuffle_epi8(offsets, highNibbles), _mm_set1_epi8(16), _mm_cmpeq_epi8(input, _mm_set1_epi8('/')));
        const __m128i sextets = _mm_add_epi8(input, offset);
        // Two sextets to twelve bits, two of those to a group's 24, then each group's bytes in order.
        const __m128i pairs = _mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12 * done), _mm_shuffle_epi8(groups, groupBytes));
    }
    return done;
}

bool decodesSixteenAtOnce()
{
    static const bool supported = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
    return supported;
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
        // change nothing there), then sixteen alphabet characters and four at a time make twelve
        // and three bytes at once; anything else goes character by character below. Each store
        // may write past its bytes: by up to four for sixteen characters, which only go while
        // another eight follow them, and by one for four; the room has three bytes past the bytes
        // of every whole group.
        if (count == 0) {
            while (index < size && isAsciiSpace(text[index]))
                ++index;
#if defined(__x86_64__)
            if (decodesSixteenAtOnce() && index + 24 <= size) {
                const std::size_t decoded = decodeSixteens(text.data() + index, (size - index - 8) / 16, write);
                write += 12 * decoded;
                index += 16 * decoded;
                sawAlphabet = sawAlphabet || decoded > 0;
            }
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
