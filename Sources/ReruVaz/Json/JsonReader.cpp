#include "ReruVaz/Json/JsonReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz {

namespace {

using nlohmann::json;
using Reason = JsonReadError::Reason;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first byte at or after `p` that ends a plain run of string text: '"', '\\', a control
// character or the first byte of a non-ASCII sequence; `end` if there is none.
const char* scanPlainRun(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A signed comparison: bytes 0x80..0xFF are negative, so one test finds both the
        // control characters and the non-ASCII bytes.
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), _mm_cmplt_epi8(bytes, space));
        if (const int mask = _mm_movemask_epi8(hits))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
            return p;
    }
    return end;
}

// The length of the well-formed UTF-8 sequence at `p` (RFC 3629, section 4: no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8SequenceLength(const char* p, const char* end)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto within = [&](std::size_t i, unsigned low, unsigned high) {
        return static_cast<std::size_t>(end - p) > i && byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF)
        return within(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Stores the UTF-8 form of `codePoint` at `out`; returns its length (at most 4).
std::size_t encodeUtf8(char* out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// The power of ten of a well-formed number's leading digit plus one ("123" → 3, "0.05" → -1,
// "1e400" → 401), saturated far beyond any double, so that an out-of-range number can be told
// apart as too large (positive) or too small (zero or below).
long decimalMagnitude(const char* p, const char* end)
{
    constexpr long saturation = 1'000'000;
    if (p != end && *p == '-')
        ++p;
    long magnitude = 0;
    while (p != end && *p == '0')
        ++p;
    bool seenDigit = false;
    while (p != end && *p >= '0' && *p <= '9') {
        seenDigit = true;
        magnitude = std::min(magnitude + 1, saturation);
        ++p;
    }
    if (p != end && *p == '.') {
        ++p;
        while (p != end && *p >= '0' && *p <= '9') {
            if (!seenDigit && *p == '0')
                magnitude = std::max(magnitude - 1, -saturation);
            else
                seenDigit = true;
            ++p;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        long exponent = 0;
        while (p != end && *p >= '0' && *p <= '9') {
            exponent = std::min(exponent * 10 + (*p - '0'), saturation);
            ++p;
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

// JSON-text = ws value ws (RFC 8259, section 2), read without recursion: open arrays and objects
// are kept on an explicit stack of bounded depth.
class Reader {
public:
    // `atDocumentStart`: the text is the start of the document, where a byte order mark may stand.
    explicit Reader(std::string_view text, bool atDocumentStart = true)
        : m_begin(text.data())
        , m_pos(text.data())
        , m_end(text.data() + text.size())
    {
        // nlohmann::json skips a UTF-8 byte order mark at the start; so do we, to accept the same files.
        if (atDocumentStart && text.starts_with("\xEF\xBB\xBF"))
            m_pos += 3;
    }

    const JsonReadError& error() const { return m_error; }
    std::size_t offset() const { return offsetOf(m_pos); }
    std::size_t size() const { return offsetOf(m_end); }
    bool atEnd() const { return m_pos == m_end; }
    char peek() const { return *m_pos; }
    void advance() { ++m_pos; }
    void seek(std::size_t offset) { m_pos = m_begin + offset; }

    void skipSpace()
    {
        while (m_pos != m_end && isSpace(*m_pos))
            ++m_pos;
    }

    bool fail(Reason reason, const char* at)
    {
        m_error = { reason, offsetOf(at) };
        return false;
    }

    // Reads the one value of the whole text: nothing but white space may follow it.
    bool readDocument(json& out)
    {
        if (!readValue(out, 0))
            return false;
        skipSpace();
        return atEnd() || fail(Reason::trailingText, m_pos);
    }

    // Reads one value into `out`, with `depth` arrays and objects already open around it.
    bool readValue(json& out, std::size_t depth)
    {
        m_stack.clear();
        json* target = &out;
        for (;;) {
            skipSpace();
            if (m_pos == m_end)
                return fail(Reason::unexpectedEnd, m_pos);
            const char* start = m_pos;
            switch (*m_pos) {
            case '{':
            case '[': {
                const bool isObject = *m_pos == '{';
                if (depth + m_stack.size() >= maxJsonNestingDepth)
                    return fail(Reason::tooDeep, start);
                ++m_pos;
                skipSpace();
                if (m_pos != m_end && *m_pos == (isObject ? '}' : ']')) {
                    ++m_pos;
                    *target = isObject ? json::object() : json::array();
                    break;
                }
                *target = isObject ? json::object() : json::array();
                m_stack.push_back({ target, isObject });
                target = isObject ? readMemberName(*target) : &target->get_ref<json::array_t&>().emplace_back();
                if (!target)
                    return false;
                continue;
            }
            case '"':
                *target = json::string_t();
                if (!readString(target->get_ref<json::string_t&>()))
                    return false;
                break;
            case 't':
                if (!readLiteral("true"))
                    return false;
                *target = true;
                break;
            case 'f':
                if (!readLiteral("false"))
                    return false;
                *target = false;
                break;
            case 'n':
                if (!readLiteral("null"))
                    return false;
                *target = nullptr;
                break;
            default:
                if (*m_pos != '-' && !isDigit(*m_pos))
                    return fail(Reason::unexpectedCharacter, m_pos);
                if (!readNumber(*target))
                    return false;
                break;
            }
            // The value is complete: close what ends after it, or find where the next one goes.
            for (target = nullptr; !target;) {
                if (m_stack.empty())
                    return true;
                skipSpace();
                if (m_pos == m_end)
                    return fail(Reason::unexpectedEnd, m_pos);
                const Frame& open = m_stack.back();
                if (*m_pos == ',') {
                    ++m_pos;
                    target = open.isObject ? readMemberName(*open.container)
                                           : &open.container->get_ref<json::array_t&>().emplace_back();
                    if (!target)
                        return false;
                } else if (*m_pos == (open.isObject ? '}' : ']')) {
                    ++m_pos;
                    m_stack.pop_back();
                } else {
                    return fail(Reason::unexpectedCharacter, m_pos);
                }
            }
        }
    }

    // Reads the string that starts at the current quotation mark; `out` views its text, valid
    // until the next string is read.
    bool readStringValue(std::string_view& out) { return readStringPiece(out); }
    // The same, copied into `out` (a member's name).
    bool readStringCopy(std::string& out) { return readString(out); }

    enum class StringPart { ended, goesOn, failed };
    // Reads on in the text of a string from the current position (inside it, after its opening
    // quotation mark or a part read before), checking it as readString does but keeping nothing:
    // adds the length of what it stands for to `decoded`. `ended`: past its closing quotation
    // mark. `goesOn`: the text ran out; unless `final`, the position is before an escape or a
    // UTF-8 sequence that may be cut, to be read again with the text that follows.
    StringPart readStringPart(bool final, std::size_t& decoded)
    {
        const char* p = m_pos;
        for (;;) {
            const char* plain = scanPlainRun(p, m_end);
            decoded += static_cast<std::size_t>(plain - p);
            p = plain;
            if (p == m_end) {
                m_pos = p;
                return final ? (fail(Reason::unexpectedEnd, p), StringPart::failed) : StringPart::goesOn;
            }
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                m_pos = p + 1;
                return StringPart::ended;
            }
            // The longest escape is a surrogate pair, twelve bytes; a UTF-8 sequence is four.
            if (!final && m_end - p < 12) {
                m_pos = p;
                return StringPart::goesOn;
            }
            if (c == '\\') {
                char out[4];
                const auto written = readEscape(p, out);
                if (written == 0)
                    return StringPart::failed;
                decoded += written;
                continue;
            }
            if (c < 0x20)
                return fail(Reason::controlCharacter, p), StringPart::failed;
            const auto length = utf8SequenceLength(p, m_end);
            if (length == 0)
                return fail(Reason::invalidUtf8, p), StringPart::failed;
            p += length;
            decoded += length;
        }
    }

    // Reads the object that starts at the current "{", calling `onMember(name)` after each
    // member's name-separator; the callback reads the value (false when that failed).
    template <class OnMember> bool readMembers(OnMember&& onMember)
    {
        ++m_pos;
        skipSpace();
        if (m_pos != m_end && *m_pos == '}') {
            ++m_pos;
            return true;
        }
        std::string name; // keeps its room from member to member unless the callback takes it
        for (;;) {
            skipSpace();
            if (m_pos == m_end)
                return fail(Reason::unexpectedEnd, m_pos);
            if (*m_pos != '"')
                return fail(Reason::unexpectedCharacter, m_pos);
            if (!readString(name))
                return false;
            skipSpace();
            if (m_pos == m_end)
                return fail(Reason::unexpectedEnd, m_pos);
            if (*m_pos != ':')
                return fail(Reason::unexpectedCharacter, m_pos);
            ++m_pos;
            if (!onMember(std::move(name)))
                return false;
            skipSpace();
            if (m_pos == m_end)
                return fail(Reason::unexpectedEnd, m_pos);
            const char next = *m_pos++;
            if (next == '}')
                return true;
            if (next != ',')
                return fail(Reason::unexpectedCharacter, m_pos - 1);
        }
    }

private:
    struct Frame {
        json* container;
        bool isObject;
    };

    std::size_t offsetOf(const char* at) const { return static_cast<std::size_t>(at - m_begin); }

    // member = string name-separator value: reads up to the value and returns its slot in
    // `object`. A repeated name reuses its slot, so the last value wins as in nlohmann::json.
    json* readMemberName(json& object)
    {
        skipSpace();
        if (m_pos == m_end)
            return fail(Reason::unexpectedEnd, m_pos), nullptr;
        if (*m_pos != '"')
            return fail(Reason::unexpectedCharacter, m_pos), nullptr;
        std::string name;
        if (!readString(name))
            return nullptr;
        skipSpace();
        if (m_pos == m_end)
            return fail(Reason::unexpectedEnd, m_pos), nullptr;
        if (*m_pos != ':')
            return fail(Reason::unexpectedCharacter, m_pos), nullptr;
        ++m_pos;
        // The store writes its keys sorted, so the end is nearly always the right place.
        auto& members = object.get_ref<json::object_t&>();
        return &members.emplace_hint(members.end(), std::move(name), nullptr)->second;
    }

    bool readLiteral(std::string_view word)
    {
        const auto available = static_cast<std::size_t>(m_end - m_pos);
        if (available >= word.size() && std::memcmp(m_pos, word.data(), word.size()) == 0) {
            m_pos += word.size();
            return true;
        }
        std::size_t same = 0;
        while (same < available && same < word.size() && m_pos[same] == word[same])
            ++same;
        return fail(same == available ? Reason::unexpectedEnd : Reason::unexpectedCharacter, m_pos + same);
    }

    // string = quotation-mark *char quotation-mark (RFC 8259, section 7). A string without escapes
    // is copied once, at its final size. Mail bodies are full of escapes (every line break, quote
    // and "/"), so a string with escapes is decoded into a scratch buffer that keeps its room from
    // string to string, sixteen bytes at a time where the machine allows, then copied at its final
    // size: a long body is neither grown step by step nor left with more room than it needs.
    bool readString(std::string& out)
    {
        std::string_view piece;
        if (!readStringPiece(piece))
            return false;
        out.assign(piece);
        return true;
    }

    // The same, `out` viewing the string's text in the text read or in the scratch buffer.
    bool readStringPiece(std::string_view& out)
    {
        const char* const start = m_pos + 1;
        const char* p = start;
        for (;;) {
            p = scanPlainRun(p, m_end);
            if (p == m_end)
                return fail(Reason::unexpectedEnd, p);
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(p - start));
                m_pos = p + 1;
                return true;
            }
            if (c == '\\')
                break;
            if (c < 0x20)
                return fail(Reason::controlCharacter, p);
            const auto length = utf8SequenceLength(p, m_end);
            if (length == 0)
                return fail(Reason::invalidUtf8, p);
            p += length;
        }

        std::size_t used = static_cast<std::size_t>(p - start);
        reserveScratch(used + scratchSlack);
        std::memcpy(m_scratch.get(), start, used);
        for (;;) {
            // Output never outgrows the input (an escape is at least as long as what it stands
            // for), but the block stores below write sixteen bytes at a time.
            if (m_scratchCapacity - used < scratchSlack)
                reserveScratch(used + scratchSlack);
            char* const next = m_scratch.get() + used;
#if defined(__SSE2__)
            if (m_end - p >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(next), bytes);
                const __m128i hits = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                    _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
                const int mask = _mm_movemask_epi8(hits);
                if (mask == 0) {
                    p += 16;
                    used += 16;
                    continue;
                }
                const auto plain = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                p += plain;
                used += plain;
            } else
#endif
            {
                if (p == m_end)
                    return fail(Reason::unexpectedEnd, p);
                const auto c = static_cast<unsigned char>(*p);
                if (c != '"' && c != '\\' && c >= 0x20 && c < 0x80) {
                    *next = static_cast<char>(c);
                    ++p;
                    ++used;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                out = std::string_view(m_scratch.get(), used);
                m_pos = p + 1;
                return true;
            }
            if (c == '\\') {
                const auto written = readEscape(p, m_scratch.get() + used);
                if (written == 0)
                    return false;
                used += written;
                continue;
            }
            if (c < 0x20)
                return fail(Reason::controlCharacter, p);
            const auto length = utf8SequenceLength(p, m_end);
            if (length == 0)
                return fail(Reason::invalidUtf8, p);
            std::memcpy(m_scratch.get() + used, p, length);
            p += length;
            used += length;
        }
    }

    // Room for `size` bytes in the scratch buffer, keeping what it holds.
    void reserveScratch(std::size_t size)
    {
        if (size <= m_scratchCapacity)
            return;
        const std::size_t capacity = std::max(size, 2 * m_scratchCapacity);
        auto larger = std::make_unique_for_overwrite<char[]>(capacity);
        if (m_scratchCapacity > 0)
            std::memcpy(larger.get(), m_scratch.get(), m_scratchCapacity);
        m_scratch = std::move(larger);
        m_scratchCapacity = capacity;
    }

    // Decodes the escape at `p` into `out` (room for four bytes) and moves `p` past it; returns
    // the length of what it stored, 0 on failure.
    std::size_t readEscape(const char*& p, char* out)
    {
        const char* start = p;
        if (m_end - p < 2)
            return fail(Reason::unexpectedEnd, m_end), 0;
        char simple = 0;
        switch (p[1]) {
        case '"':
        case '\\':
        case '/':
            simple = p[1];
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            return fail(Reason::invalidEscape, start), 0;
        }
        if (simple) {
            *out = simple;
            p += 2;
            return 1;
        }
        std::uint32_t codePoint = 0;
        if (!readHexEscape(p, codePoint))
            return 0;
        if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
            return fail(Reason::invalidSurrogate, start), 0;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            // A high surrogate counts only with a low one escaped right after it (RFC 8259, section 7).
            std::uint32_t low = 0;
            if (m_end - p < 2 || p[0] != '\\' || p[1] != 'u')
                return fail(Reason::invalidSurrogate, start), 0;
            if (!readHexEscape(p, low))
                return 0;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail(Reason::invalidSurrogate, start), 0;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        }
        return encodeUtf8(out, codePoint);
    }

    // "\u" and four hex digits at `p`.
    bool readHexEscape(const char*& p, std::uint32_t& codePoint)
    {
        if (m_end - p < 6) {
            for (const char* digit = p + 2; digit < m_end; ++digit)
                if (number::hexDigitValue(*digit) < 0)
                    return fail(Reason::invalidEscape, p);
            return fail(Reason::unexpectedEnd, m_end);
        }
        codePoint = 0;
        for (int i = 2; i < 6; ++i) {
            const int value = number::hexDigitValue(p[i]);
            if (value < 0)
                return fail(Reason::invalidEscape, p);
            codePoint = codePoint << 4 | static_cast<std::uint32_t>(value);
        }
        p += 6;
        return true;
    }

    // number = [ minus ] int [ frac ] [ exp ] (RFC 8259, section 6). Integers keep the types
    // nlohmann::json gives them; the rest, and integers outside 64 bits, become doubles.
    bool readNumber(json& out)
    {
        const char* start = m_pos;
        const char* p = start;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        if (p == m_end)
            return fail(Reason::unexpectedEnd, p);
        if (*p == '0') {
            ++p;
            if (p != m_end && isDigit(*p))
                return fail(Reason::invalidNumber, start);
        } else if (isDigit(*p)) {
            while (p != m_end && isDigit(*p))
                ++p;
        } else {
            return fail(Reason::invalidNumber, start);
        }
        const char* integerEnd = p;
        bool isIntegral = true;
        // The digits a fraction or an exponent must have: at least one.
        const auto skipDigitRun = [&] {
            if (p == m_end || !isDigit(*p))
                return false;
            while (p != m_end && isDigit(*p))
                ++p;
            return true;
        };
        if (p != m_end && *p == '.') {
            ++p;
            if (!skipDigitRun())
                return fail(p == m_end ? Reason::unexpectedEnd : Reason::invalidNumber, start);
            isIntegral = false;
        }
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (!skipDigitRun())
                return fail(p == m_end ? Reason::unexpectedEnd : Reason::invalidNumber, start);
            isIntegral = false;
        }
        m_pos = p;

        if (isIntegral) {
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (const char* digit = start + (negative ? 1 : 0); digit != integerEnd && fits; ++digit)
                fits = !__builtin_mul_overflow(magnitude, 10u, &magnitude)
                    && !__builtin_add_overflow(magnitude, static_cast<unsigned>(*digit - '0'), &magnitude);
            constexpr std::uint64_t smallestMagnitude = std::uint64_t { 1 } << 63;
            if (fits && !negative) {
                out = static_cast<json::number_unsigned_t>(magnitude);
                return true;
            }
            if (fits && magnitude <= smallestMagnitude) {
                out = magnitude == smallestMagnitude ? std::numeric_limits<json::number_integer_t>::min()
                                                     : -static_cast<json::number_integer_t>(magnitude);
                return true;
            }
        }

        double value = 0;
        const auto [end, problem] = std::from_chars(start, p, value);
        if (problem == std::errc::result_out_of_range) {
            // Underflow reads as zero and is accepted, as by nlohmann::json; overflow would be
            // infinity, which JSON cannot hold.
            if (decimalMagnitude(start, p) > 0)
                return fail(Reason::numberOutOfRange, start);
            value = *start == '-' ? -0.0 : 0.0;
        } else if (problem != std::errc() || end != p) {
            return fail(Reason::invalidNumber, start);
        }
        out = static_cast<json::number_float_t>(value);
        return true;
    }

    const char* m_begin;
    const char* m_pos;
    const char* m_end;
    // Sixteen for a block store, four for an escape's bytes, and some to spare.
    static constexpr std::size_t scratchSlack = 32;

    std::vector<Frame> m_stack;
    std::unique_ptr<char[]> m_scratch;
    std::size_t m_scratchCapacity = 0;
    JsonReadError m_error;
};

} // namespace

std::string JsonReadError::message() const
{
    const char* what = "";
    switch (reason) {
    case Reason::unexpectedEnd:
        what = "unexpected end of the text";
        break;
    case Reason::unexpectedCharacter:
        what = "unexpected character";
        break;
    case Reason::invalidNumber:
        what = "invalid number";
        break;
    case Reason::numberOutOfRange:
        what = "number out of range";
        break;
    case Reason::invalidEscape:
        what = "invalid escape in a string";
        break;
    case Reason::invalidSurrogate:
        what = "unpaired UTF-16 surrogate escape in a string";
        break;
    case Reason::invalidUtf8:
        what = "invalid UTF-8 in a string";
        break;
    case Reason::controlCharacter:
        what = "unescaped control character in a string";
        break;
    case Reason::tooDeep:
        what = "arrays and objects nested too deeply";
        break;
    case Reason::trailingText:
        what = "text after the value";
        break;
    case Reason::notAnArray:
        what = "not a JSON array";
        break;
    case Reason::notAnObject:
        what = "not a JSON object";
        break;
    }
    return std::string(what) + " at byte " + std::to_string(offset);
}

Result<json, JsonReadError> readJson(std::string_view text)
{
    Reader reader(text);
    json value;
    if (!reader.readDocument(value))
        return fail(reader.error());
    return Result<json, JsonReadError>(std::move(value));
}

const json* optionalMember(const json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

json readJsonOrDiscarded(std::string_view text)
{
    auto parsed = readJson(text);
    if (!parsed)
        return json(json::value_t::discarded);
    return std::move(parsed).value();
}

namespace {

// A text that does not start with the container asked for: of another type (`reason`), unless it
// is not JSON at all, which is the more useful thing to say.
Failure<JsonReadError> wrongDocument(Reader& reader, Reason reason)
{
    const auto valueOffset = reader.offset();
    json value;
    if (!reader.readDocument(value))
        return fail(reader.error());
    return fail(JsonReadError { reason, valueOffset });
}

} // namespace

namespace {

// Where the next element of a top-level array begins at or after `from`, as the pretty writer
// sets it out: a line break, two spaces and the "{" or quotation mark that starts it (the offset
// of that byte). None when there is none; `searched` then says up to where the text holds no
// start, short of a line break at its very end that may begin one.
std::optional<std::size_t> nextElementLine(std::string_view text, std::size_t from, std::size_t& searched)
{
    constexpr std::string_view indent = "\n  ";
    from = std::min(from, text.size());
    for (std::size_t at = from;;) {
        const std::size_t found = text.find(indent, at);
        if (found == std::string_view::npos) {
            const std::size_t lastBreak
                = text.find('\n', text.size() >= indent.size() ? text.size() - indent.size() : 0);
            searched = std::max(from, lastBreak == std::string_view::npos ? text.size() : lastBreak);
            return std::nullopt;
        }
        const std::size_t first = found + indent.size();
        if (first == text.size()) {
            searched = found;
            return std::nullopt;
        }
        if (text[first] == '{' || text[first] == '"')
            return first;
        at = found + 1;
    }
}

} // namespace

Result<std::size_t, JsonReadError> JsonArrayStreamReader::read(
    std::string_view text, bool final, JsonArrayElementSink& sink)
{
    // The reader says unexpectedEnd only where the text runs out (a number or a literal cut in
    // two is named at its start), and an error this close to where the text stops may only mean
    // that it stops there (a UTF-8 sequence, an escape or a surrogate pair cut in two): before the
    // end, such an element is read again once more text has arrived.
    constexpr std::size_t cutMargin = 16;
    const auto mayBeCut = [&](const JsonReadError& error, std::size_t size) {
        return error.reason == Reason::unexpectedEnd || error.offset + cutMargin >= size;
    };
    Reader reader(text, m_offset == 0);
    json value;
    std::size_t consumed = 0;
    const auto fromWholeText = [&](JsonReadError error) {
        error.offset += m_offset;
        return fail(error);
    };
    const auto later = [&]() -> Result<std::size_t, JsonReadError> {
        m_offset += consumed;
        return consumed;
    };
    // A damaged spot (`error`, in this text): fails, or when resynchronising is noted and the next
    // element is looked for from `scanFrom` of this text on.
    const auto damaged = [&](JsonReadError error, std::size_t scanFrom) -> std::optional<Failure<JsonReadError>> {
        if (!m_resynchronising)
            return fromWholeText(error);
        error.offset += m_offset;
        ++m_damagedSpots;
        if (!m_firstDamage)
            m_firstDamage = error;
        m_scanFrom = m_offset + scanFrom;
        m_phase = Phase::resynchronise;
        return std::nullopt;
    };
    for (;;) {
        switch (m_phase) {
        case Phase::start:
            reader.skipSpace();
            if (m_resynchronising && !reader.atEnd() && reader.peek() != '[') {
                damaged({ Reason::notAnArray, reader.offset() }, 0);
                continue;
            }
            if (reader.atEnd() || reader.peek() != '[') {
                // Not an array, or not yet known: only the whole text tells a document of another
                // type from one that is no JSON at all, so nothing is consumed until it is all there.
                if (!final)
                    return later();
                if (auto failure = damaged(wrongDocument(reader, Reason::notAnArray).error, reader.size()))
                    return *failure;
                continue;
            }
            reader.advance();
            consumed = reader.offset();
            m_phase = Phase::firstElement;
            continue;
        case Phase::firstElement:
            reader.skipSpace();
            if (reader.atEnd()) {
                if (!final)
                    return later();
                if (auto failure = damaged({ Reason::unexpectedEnd, reader.offset() }, reader.offset()))
                    return *failure;
                continue;
            }
            if (reader.peek() == ']') {
                reader.advance();
                consumed = reader.offset();
                m_phase = Phase::end;
                continue;
            }
            m_phase = Phase::element;
            continue;
        case Phase::element: {
            reader.skipSpace();
            consumed = reader.offset();
            if (!reader.atEnd() && reader.peek() == '{') {
                m_objectStart = m_offset + consumed;
                sink.beginObject();
                reader.advance();
                consumed = reader.offset();
                m_phase = Phase::firstMember;
                continue;
            }
            value = nullptr;
            bool complete = reader.readValue(value, 1);
            // A number that ends where the text does may go on in the next piece.
            if (complete && !final && value.is_number() && reader.atEnd())
                return later();
            if (complete && m_resynchronising && value.is_array()) {
                damaged({ Reason::unexpectedCharacter, consumed }, consumed + 1);
                continue;
            }
            if (!complete) {
                if (!final && mayBeCut(reader.error(), reader.size()))
                    return later();
                if (auto failure = damaged(reader.error(), consumed + 1))
                    return *failure;
                continue;
            }
            sink.element(std::move(value));
            consumed = reader.offset();
            m_phase = Phase::afterElement;
            continue;
        }
        case Phase::firstMember:
        case Phase::member:
        case Phase::afterMember:
        case Phase::longString: {
            // Damage inside the object: the next element is looked for from just after its "{"
            // when that is still at hand, else from what is (the members before were whole).
            const auto objectDamaged = [&](const JsonReadError& error) {
                const std::size_t scanFrom = m_objectStart + 1 >= m_offset ? m_objectStart + 1 - m_offset : 0;
                return damaged(error, scanFrom);
            };
            // A failure that may only mean the text stops here waits for more.
            const auto failed = [&]() -> std::optional<Result<std::size_t, JsonReadError>> {
                if (!final && mayBeCut(reader.error(), reader.size()))
                    return later();
                if (auto failure = objectDamaged(reader.error()))
                    return Result<std::size_t, JsonReadError>(*failure);
                return std::nullopt;
            };
            if (m_phase == Phase::longString) {
                // Inside the string every byte is text: nothing is skipped.
                switch (reader.readStringPart(final, m_stringDecoded)) {
                case Reader::StringPart::goesOn:
                    consumed = reader.offset();
                    return later();
                case Reader::StringPart::ended: {
                    const std::size_t end = m_offset + reader.offset() - 1;
                    sink.longStringMember(m_memberName, m_stringStart, end - m_stringStart, m_stringDecoded);
                    consumed = reader.offset();
                    m_phase = Phase::afterMember;
                    continue;
                }
                case Reader::StringPart::failed:
                    if (auto failure = objectDamaged(reader.error()))
                        return *failure;
                    continue;
                }
            }
            reader.skipSpace();
            if (reader.atEnd()) {
                if (!final)
                    return later();
                if (auto failure = objectDamaged({ Reason::unexpectedEnd, reader.offset() }))
                    return *failure;
                continue;
            }
            if (m_phase == Phase::firstMember || m_phase == Phase::afterMember) {
                const char next = reader.peek();
                const bool first = m_phase == Phase::firstMember;
                if (next == '}') {
                    reader.advance();
                    sink.endObject();
                    consumed = reader.offset();
                    m_phase = Phase::afterElement;
                } else if (first || next == ',') {
                    if (!first)
                        reader.advance();
                    consumed = reader.offset();
                    m_phase = Phase::member;
                } else if (auto failure = objectDamaged({ Reason::unexpectedCharacter, reader.offset() })) {
                    return *failure;
                }
                continue;
            }
            // member = string name-separator value (RFC 8259, section 4), read whole; a member
            // cut by the end of the text is read again from its name.
            if (reader.peek() != '"') {
                if (auto failure = objectDamaged({ Reason::unexpectedCharacter, reader.offset() }))
                    return *failure;
                continue;
            }
            if (!reader.readStringCopy(m_memberName)) {
                if (auto result = failed())
                    return *result;
                continue;
            }
            reader.skipSpace();
            if (reader.atEnd() || reader.peek() != ':') {
                if (reader.atEnd() && !final)
                    return later();
                if (auto failure = objectDamaged(
                        { reader.atEnd() ? Reason::unexpectedEnd : Reason::unexpectedCharacter, reader.offset() }))
                    return *failure;
                continue;
            }
            reader.advance();
            reader.skipSpace();
            if (!reader.atEnd() && reader.peek() == '"' && sink.wantsStringPlace(m_memberName)) {
                const std::size_t start = reader.offset() + 1;
                std::string_view decoded;
                if (reader.readStringValue(decoded)) {
                    const std::size_t end = reader.offset() - 1;
                    sink.stringMember(m_memberName, text.substr(start, end - start), m_offset + start, decoded);
                } else if (!final && mayBeCut(reader.error(), reader.size())) {
                    // Longer than the text at hand: read on as it streams past, holding none of it.
                    reader.seek(start);
                    m_stringStart = m_offset + start;
                    m_stringDecoded = 0;
                    m_phase = Phase::longString;
                    continue;
                } else {
                    if (auto failure = objectDamaged(reader.error()))
                        return *failure;
                    continue;
                }
            } else {
                value = nullptr;
                if (!reader.readValue(value, 2)) {
                    if (auto result = failed())
                        return *result;
                    continue;
                }
                // A number that ends where the text does may go on in the next piece.
                if (!final && value.is_number() && reader.atEnd())
                    return later();
                sink.member(m_memberName, std::move(value));
            }
            consumed = reader.offset();
            m_phase = Phase::afterMember;
            continue;
        }
        case Phase::afterElement: {
            reader.skipSpace();
            if (reader.atEnd()) {
                if (!final)
                    return later();
                if (auto failure = damaged({ Reason::unexpectedEnd, reader.offset() }, reader.offset()))
                    return *failure;
                continue;
            }
            const char next = reader.peek();
            if (next != ',' && next != ']') {
                // Looked for from the end of the element before, so that the line break before a
                // next element whose comma is missing still counts.
                if (auto failure = damaged({ Reason::unexpectedCharacter, reader.offset() }, consumed))
                    return *failure;
                continue;
            }
            reader.advance();
            consumed = reader.offset();
            m_phase = next == ']' ? Phase::end : Phase::element;
            continue;
        }
        case Phase::end:
            reader.skipSpace();
            if (!reader.atEnd()) {
                if (auto failure = damaged({ Reason::trailingText, reader.offset() }, consumed))
                    return *failure;
                continue;
            }
            consumed = reader.offset();
            return later();
        case Phase::resynchronise: {
            std::size_t searched = 0;
            const auto next = nextElementLine(text, m_scanFrom - m_offset, searched);
            if (next) {
                reader.seek(*next);
                consumed = *next;
                m_phase = Phase::element;
                continue;
            }
            if (final) {
                m_phase = Phase::done;
                continue;
            }
            // What holds no start is dropped; a line break at the very end is kept for the next piece.
            consumed = searched;
            m_scanFrom = m_offset + searched;
            return later();
        }
        case Phase::done:
            consumed = text.size();
            return later();
        }
    }
}

namespace {

// Hands each element over whole, an object assembled from its members. Kept by the reader from
// piece to piece, since an object's members may arrive in several.
class WholeElements final : public JsonArrayElementSink {
public:
    void setReceiver(const std::function<void(json&&)>* onElement) { m_onElement = onElement; }
    void beginObject() override { m_object = json::object(); }
    void member(std::string_view name, json&& value) override
    {
        // A repeated name reuses its slot, so the last value wins as in nlohmann::json.
        auto& members = m_object.get_ref<json::object_t&>();
        members.emplace_hint(members.end(), name, nullptr)->second = std::move(value);
    }
    void endObject() override { (*m_onElement)(std::move(m_object)); }
    void element(json&& value) override { (*m_onElement)(std::move(value)); }

private:
    const std::function<void(json&&)>* m_onElement = nullptr;
    json m_object;
};

} // namespace

Result<std::size_t, JsonReadError> JsonArrayStreamReader::read(
    std::string_view text, bool final, const std::function<void(json&&)>& onElement)
{
    if (!m_wholeElements)
        m_wholeElements = std::make_shared<WholeElements>();
    auto& sink = static_cast<WholeElements&>(*m_wholeElements);
    sink.setReceiver(&onElement);
    return read(text, final, sink);
}

Result<void, JsonReadError> readJsonArrayElements(std::string_view text, const std::function<void(json&&)>& onElement)
{
    JsonArrayStreamReader reader;
    const auto read = reader.read(text, true, onElement);
    if (!read)
        return fail(read.error());
    return {};
}

Result<void, JsonReadError> readJsonObjectMembers(std::string_view text,
    const std::function<bool(std::string_view name)>& streamMembersOf,
    const std::function<void(std::string_view outer, std::string&& name, json&& value)>& onMember)
{
    Reader reader(text);
    reader.skipSpace();
    if (reader.atEnd() || reader.peek() != '{')
        return wrongDocument(reader, Reason::notAnObject);
    json value;
    const bool read = reader.readMembers([&](std::string&& name) {
        reader.skipSpace();
        if (!reader.atEnd() && reader.peek() == '{' && streamMembersOf(name)) {
            return reader.readMembers([&](std::string&& inner) {
                value = nullptr;
                if (!reader.readValue(value, 2))
                    return false;
                onMember(name, std::move(inner), std::move(value));
                return true;
            });
        }
        value = nullptr;
        if (!reader.readValue(value, 1))
            return false;
        onMember({}, std::move(name), std::move(value));
        return true;
    });
    if (!read)
        return fail(reader.error());
    reader.skipSpace();
    if (!reader.atEnd())
        return fail(JsonReadError { Reason::trailingText, reader.offset() });
    return {};
}

} // namespace reruvaz
