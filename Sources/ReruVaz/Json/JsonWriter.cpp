#include "ReruVaz/Json/JsonWriter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace reruvaz {

namespace {

using nlohmann::json;

// The default object type is a std::map ordered by std::string's operator<, which compares
// as unsigned char: that is UTF-8 byte order, so iterating an object already gives sorted keys.
static_assert(std::is_same_v<json::object_comparator_t, std::less<>>, "object keys must iterate in byte order");

// Length of the well-formed UTF-8 sequence starting at text[i], or 0 (overlong forms,
// surrogates and code points above U+10FFFF are ill-formed, as in Unicode's table 3-7).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t remaining = text.size() - i;
    const auto continuation = [&](std::size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return byte(k) >= low && byte(k) <= high;
    };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return remaining >= 2 && continuation(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (remaining < 3)
            return 0;
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(i + 1, low, high) && continuation(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (remaining < 4)
            return 0;
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(i + 1, low, high) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
    }
    return 0;
}

// The escaped form of each ASCII byte that JSON text cannot hold as it is; empty for the others.
// Eight bytes each, so that the writer can store an escape with one fixed-size copy.
struct Escape {
    char text[8] = {};
    std::size_t length = 0;
};

constexpr std::array<Escape, 128> kEscapes = [] {
    constexpr char hex[] = "0123456789abcdef";
    std::array<Escape, 128> escapes {};
    for (unsigned code = 0; code < 0x20; ++code)
        escapes[code] = { { '\\', 'u', '0', '0', hex[code >> 4], hex[code & 0x0F] }, 6 };
    escapes['"'] = { "\\\"", 2 };
    escapes['\\'] = { "\\\\", 2 };
    escapes['/'] = { "\\/", 2 };
    escapes['\n'] = { "\\n", 2 };
    escapes['\r'] = { "\\r", 2 };
    escapes['\t'] = { "\\t", 2 };
    escapes['\b'] = { "\\b", 2 };
    escapes['\f'] = { "\\f", 2 };
    return escapes;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

[[gnu::always_inline]] inline std::uint64_t zeroBytes(std::uint64_t value) { return (value - kOnes) & ~value; }

// Marks, in the high bit of each byte, the bytes of a word that need a look of their own: a
// control character, '"', '\\', '/' or a byte of a multi-byte UTF-8 sequence. The tests are the
// classic "has zero byte" and "has byte less than n" word tricks: a borrow can also mark bytes
// after a marked one, but the first mark in memory order is always a real one. Forced inline:
// in mail HTML nearly every word holds such a byte, so a call per word costs a third of the time.
[[gnu::always_inline]] inline std::uint64_t attentionMarks(std::uint64_t word)
{
    const std::uint64_t marks = word | ((word - kOnes * 0x20) & ~word) | zeroBytes(word ^ (kOnes * '"'))
        | zeroBytes(word ^ (kOnes * '\\')) | zeroBytes(word ^ (kOnes * '/'));
    return marks & 0x8080808080808080ull;
}

// Index of the first marked byte of a word with marks, in memory order.
std::size_t firstMarkedByte(std::uint64_t marks)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

bool needsAttention(unsigned char code) { return code >= 0x80 || kEscapes[code].length != 0; }

std::size_t checkedSequenceLength(std::string_view text, std::size_t i)
{
    const std::size_t length = utf8SequenceLength(text, i);
    // Writing the bytes through would give a document that strict readers reject, and
    // replacing them would silently change a stored value.
    if (length == 0)
        throw std::invalid_argument("JSON text contains invalid UTF-8 at byte " + std::to_string(i));
    return length;
}

// The writer makes two passes over the value with the same code: the first only adds up the
// length of the text (and finds every value that cannot be written), the second writes into a
// buffer allocated once at that length. Growing a buffer of hundreds of megabytes step by step
// cost more in copies and page faults than writing it.
class LengthSink {
public:
    void raw(std::string_view text) { m_length += text.size(); }
    void character(char) { ++m_length; }
    void spaces(std::size_t count) { m_length += count; }
    void string(std::string_view text)
    {
        const char* const data = text.data();
        const std::size_t size = text.size();
        m_length += size + 2;
        std::size_t i = 0;
        while (i < size) {
            // Plain bytes eight at a time: stored message bodies are tens of kilobytes of text.
            if (std::uint64_t word; i + sizeof word <= size) {
                std::memcpy(&word, data + i, sizeof word);
                const auto marks = attentionMarks(word);
                if (marks == 0) {
                    i += sizeof word;
                    continue;
                }
                i += firstMarkedByte(marks);
            } else if (!needsAttention(static_cast<unsigned char>(data[i]))) {
                ++i;
                continue;
            }
            const auto code = static_cast<unsigned char>(data[i]);
            if (code >= 0x80) {
                i += checkedSequenceLength(text, i);
            } else {
                m_length += kEscapes[code].length - 1;
                ++i;
            }
        }
    }
    std::size_t length() const { return m_length; }

private:
    std::size_t m_length = 0;
};

#if defined(__SSE2__)
// The bytes of `bytes` (one bit each) that belong to a well-formed two-byte UTF-8 sequence lying
// wholly inside them: a lead from C2 to DF followed by a continuation byte. They are written as
// they are, like ASCII: Turkish and other Latin letters come every few words in mail, and a look
// of its own for each cost most of the time of escaping such a text. A lead whose continuation lies
// in the next sixteen bytes is left to that look, as are all longer sequences and every ill-formed
// byte, so what is refused is refused as before, at the same byte.
[[gnu::always_inline]] inline unsigned wholeTwoByteForms(__m128i bytes)
{
    // Compared as signed: C2-DF are -62 to -33, continuation bytes 80-BF are -128 to -65.
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32)))));
    const auto continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
    const unsigned pairs = leads & (continuations >> 1);
    return pairs | (pairs << 1);
}
#endif

// Writes the escaped form of the items of `text` that start at `i` and before `end` to `to`, and
// returns where it ends; `i` is left after the last item, past `end` when a word or a UTF-8 sequence
// runs over it. Plain bytes are copied sixteen or eight at a time and escapes and UTF-8 sequences
// with fixed-size copies, each store landing where the text goes on: the output of an item is at
// most sixteen bytes, six a byte of input, and stores reach up to sixteen bytes past what counts.
// Writes the escaped form of the item at `i` (a byte that needs a look of its own) to `to`, and
// returns where it ends; `i` is left after it.
[[gnu::always_inline]] inline char* escapeItem(char* to, std::string_view text, std::size_t& i)
{
    const auto code = static_cast<unsigned char>(text[i]);
    if (code >= 0x80) {
        const auto length = checkedSequenceLength(text, i);
        std::memcpy(to, text.data() + i, 4 <= text.size() - i ? 4 : length);
        i += length;
        return to + length;
    }
    const Escape& escape = kEscapes[code];
    std::memcpy(to, escape.text, sizeof escape.text);
    ++i;
    return to + escape.length;
}

char* escapeInto(char* to, std::string_view text, std::size_t& i, std::size_t end)
{
    const char* const data = text.data();
    const std::size_t size = text.size();
    while (i < end) {
#if defined(__SSE2__)
        if (i + 16 <= size) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
            // Sixteen bytes a step on every x86-64 processor: a 2.9 KB Turkish body, a letter or a
            // line end every few words, took 1.7-1.8 µs against 2.3-3.8 eight bytes a step.
            // Compared as signed, a byte from 0x80 up is below 0x20 too.
            const __m128i marks = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                    _mm_or_si128(
                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')))));
            auto marked = static_cast<unsigned>(_mm_movemask_epi8(marks));
            if (marked != 0 && (marked & static_cast<unsigned>(_mm_movemask_epi8(bytes))) != 0)
                marked &= ~wholeTwoByteForms(bytes);
            // The marked items of the step are taken one after the other from its marks, the rest
            // of the step stored again after each: looking at the step anew after each item made
            // each wait for the load and compares before it.
            const std::size_t step = i;
            std::size_t done = 0; // bytes of the step written
            bool goOnFromItem = false; // an item ran past the step, or its rest was not stored again
            while (marked != 0) {
                const auto at = static_cast<std::size_t>(std::countr_zero(marked));
                to += at - done;
                i = step + at;
                if (i >= end)
                    return to;
                to = escapeItem(to, text, i);
                done = i - step;
                if (done >= 16 || i + 16 > size) {
                    goOnFromItem = true;
                    break;
                }
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
                marked &= ~0u << done;
            }
            if (!goOnFromItem) {
                i = step + 16;
                to += 16 - done;
            }
            continue;
        }
#endif
        if (std::uint64_t word; i + sizeof word <= size) {
            std::memcpy(&word, data + i, sizeof word);
            std::memcpy(to, &word, sizeof word);
            const auto marks = attentionMarks(word);
            if (marks == 0) {
                i += sizeof word;
                to += sizeof word;
                continue;
            }
            const auto plain = firstMarkedByte(marks);
            i += plain;
            to += plain;
        } else if (!needsAttention(static_cast<unsigned char>(data[i]))) {
            *to++ = data[i++];
            continue;
        }
        to = escapeItem(to, text, i);
    }
    return to;
}

// The length of the start of `text` that is written as it is, up to the first byte that needs a
// look of its own.
std::size_t plainPrefixLength(std::string_view text)
{
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (std::uint64_t word; i + sizeof word <= size; i += sizeof word) {
        std::memcpy(&word, data + i, sizeof word);
        if (const auto marks = attentionMarks(word))
            return i + firstMarkedByte(marks);
    }
    while (i < size && !needsAttention(static_cast<unsigned char>(data[i])))
        ++i;
    return i;
}

// Writes into a buffer sized by LengthSink plus `slack` bytes; bytes stored past what counts are
// overwritten next or lie in the slack.
class BufferSink {
public:
    static constexpr std::size_t slack = 16;

    explicit BufferSink(char* begin)
        : m_next(begin)
    {
    }

    void raw(std::string_view text)
    {
        std::memcpy(m_next, text.data(), text.size());
        m_next += text.size();
    }
    void character(char c) { *m_next++ = c; }
    void spaces(std::size_t count)
    {
        std::memset(m_next, ' ', count);
        m_next += count;
    }
    void string(std::string_view text)
    {
        *m_next++ = '"';
        std::size_t i = 0;
        m_next = escapeInto(m_next, text, i, text.size());
        *m_next++ = '"';
    }
    char* next() const { return m_next; }

private:
    char* m_next;
};

template <class Sink, class Number> void writeNumber(Sink& sink, Number value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    sink.raw(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

template <class Sink> void writeScalar(Sink& sink, const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        sink.raw("null");
        return;
    case json::value_t::boolean:
        sink.raw(value.get<bool>() ? "true" : "false");
        return;
    case json::value_t::string:
        sink.string(value.get_ref<const json::string_t&>());
        return;
    case json::value_t::number_integer:
        writeNumber(sink, value.get<json::number_integer_t>());
        return;
    case json::value_t::number_unsigned:
        writeNumber(sink, value.get<json::number_unsigned_t>());
        return;
    case json::value_t::number_float: {
        const double number = value.get<double>();
        // JSON has no spelling for these; "null" or a string would corrupt the record's meaning.
        if (!std::isfinite(number))
            throw std::invalid_argument("JSON cannot hold NaN or infinity");
        writeNumber(sink, number);
        return;
    }
    case json::value_t::binary:
        throw std::invalid_argument("JSON binary values cannot be written");
    case json::value_t::discarded:
        throw std::invalid_argument("a discarded JSON value cannot be written");
    case json::value_t::object:
    case json::value_t::array:
        break;
    }
    throw std::logic_error("containers are written by writeValue");
}

struct Frame {
    const json* container;
    json::const_iterator next;
};

// Iterative rather than recursive: documents read from outside can nest deeply enough to
// exhaust the stack.
// `level` is the depth at which the value stands in a pretty document, for the indentation of its
// inner lines.
template <class Sink> void writeValue(Sink& sink, const json& value, bool pretty, std::size_t level = 0)
{
    std::vector<Frame> stack;
    const auto lineBreak = [&] {
        if (pretty) {
            sink.character('\n');
            sink.spaces(2 * (level + stack.size()));
        }
    };
    const auto begin = [&](const json& element) {
        if (!element.is_object() && !element.is_array()) {
            writeScalar(sink, element);
            return;
        }
        if (element.empty()) {
            sink.raw(element.is_object() ? "{}" : "[]");
            return;
        }
        sink.character(element.is_object() ? '{' : '[');
        stack.push_back({ &element, element.cbegin() });
    };

    begin(value);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const bool isObject = frame.container->is_object();
        if (frame.next == frame.container->cend()) {
            stack.pop_back();
            lineBreak();
            sink.character(isObject ? '}' : ']');
            continue;
        }
        if (frame.next != frame.container->cbegin())
            sink.character(',');
        lineBreak();
        const auto element = frame.next++;
        if (isObject) {
            sink.string(element.key());
            sink.raw(pretty ? " : " : ":");
        }
        begin(*element); // may grow the stack; `frame` is not used after this
    }
}

// Appends `text` as a JSON string, a block at a time: each block is escaped into room on the stack
// for its longest escaped form (six bytes a byte, "\u001f") and appended from there, so the text is
// read once and `out` only ever receives what it keeps. Making room for the whole text at once
// cleared six times its size for every string a save writes, and a hostile text could claim six
// times its size in memory; making room in `out` for one block ahead cleared it first, on the
// fresh pages of a save's text. A refusal (text that is not UTF-8) leaves `out` as it was.
//
// The bytes before the first that needs a look of its own are appended as they are: most texts
// (names, ids, dates, ordinary prose) need no escape at all, and making room for six times their
// length, cleared, cost more than a log line's whole text.
void appendEscaped(std::string& out, std::string_view text)
{
    constexpr std::size_t blockBytes = 1024;
    constexpr std::size_t overrun = 16; // an item's output past six bytes a byte, and stores beyond it
    std::size_t i = plainPrefixLength(text);
    out.append(text.data(), i);
    if (i < text.size()) {
        std::array<char, 6 * blockBytes + overrun> block;
        while (i < text.size()) {
            const std::size_t end = std::min(text.size(), i + blockBytes);
            const char* const escaped = escapeInto(block.data(), text, i, end);
            out.append(block.data(), static_cast<std::size_t>(escaped - block.data()));
        }
    }
}

void appendString(std::string& out, std::string_view text)
{
    const auto start = out.size();
    try {
        out += '"';
        appendEscaped(out, text);
        out += '"';
    } catch (...) {
        out.resize(start); // rethrown: the refusal leaves nothing half-written
        throw;
    }
}

} // namespace

void JsonPrettyWriter::beginElement()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasElements.empty())
        return;
    if (m_hasElements.back())
        m_out += ',';
    m_hasElements.back() = true;
    m_out += '\n';
    m_out.append(2 * m_hasElements.size(), ' ');
}

void JsonPrettyWriter::beginObject()
{
    beginElement();
    m_out += '{';
    m_hasElements.push_back(false);
}

void JsonPrettyWriter::beginArray()
{
    beginElement();
    m_out += '[';
    m_hasElements.push_back(false);
}

void JsonPrettyWriter::endObject()
{
    const bool any = m_hasElements.back();
    m_hasElements.pop_back();
    if (any) {
        m_out += '\n';
        m_out.append(2 * m_hasElements.size(), ' ');
    }
    m_out += '}';
}

void JsonPrettyWriter::endArray()
{
    const bool any = m_hasElements.back();
    m_hasElements.pop_back();
    if (any) {
        m_out += '\n';
        m_out.append(2 * m_hasElements.size(), ' ');
    }
    m_out += ']';
}

void JsonPrettyWriter::key(std::string_view name)
{
    beginElement();
    appendString(m_out, name);
    m_out += " : ";
    m_afterKey = true;
}

void JsonPrettyWriter::string(std::string_view text)
{
    beginElement();
    const std::size_t start = m_out.size();
    appendString(m_out, text);
    m_lastString = { start + 1, m_out.size() - 1 };
}

void JsonPrettyWriter::escapedString(std::string_view escaped)
{
    beginElement();
    m_out += '"';
    const std::size_t start = m_out.size();
    m_out += escaped;
    m_lastString = { start, m_out.size() };
    m_out += '"';
}

void JsonPrettyWriter::stringWithPiece(
    std::string_view text, std::size_t pieceOffset, std::size_t pieceSize, Written piece)
{
    beginElement();
    const std::size_t start = m_out.size();
    try {
        m_out += '"';
        appendEscaped(m_out, text.substr(0, pieceOffset));
        // Room first: the bytes are copied from the output itself, which must not move meanwhile.
        const std::size_t pieceBytes = piece.end - piece.begin;
        m_out.reserve(m_out.size() + pieceBytes);
        m_out.append(m_out.data() + piece.begin, pieceBytes);
        appendEscaped(m_out, text.substr(pieceOffset + pieceSize));
        m_out += '"';
    } catch (...) {
        m_out.resize(start); // rethrown, as string() does
        throw;
    }
    m_lastString = { start + 1, m_out.size() - 1 };
}

void JsonPrettyWriter::writtenValue(std::string_view text)
{
    beginElement();
    m_out += text;
}

JsonPrettyWriter JsonPrettyWriter::valueAtDepth(std::size_t depth)
{
    beginElement();
    JsonPrettyWriter writer(m_out);
    writer.m_hasElements.assign(depth, true);
    writer.m_afterKey = true; // the value follows what this writer wrote before it, as after a key
    return writer;
}

void JsonPrettyWriter::integer(std::int64_t number)
{
    beginElement();
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    m_out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void JsonPrettyWriter::boolean(bool value)
{
    beginElement();
    m_out += value ? "true" : "false";
}

void JsonPrettyWriter::value(const json& json)
{
    beginElement();
    const std::size_t level = m_hasElements.size();
    LengthSink measure;
    writeValue(measure, json, true, level);
    const auto start = m_out.size();
    m_out.resize(start + measure.length() + BufferSink::slack);
    BufferSink sink(m_out.data() + start);
    writeValue(sink, json, true, level);
    m_out.resize(start + measure.length());
}

std::string writeJson(const json& value, JsonStyle style)
{
    const bool pretty = style == JsonStyle::pretty;
    LengthSink measure;
    writeValue(measure, value, pretty);
    std::string out(measure.length() + BufferSink::slack, '\0');
    BufferSink sink(out.data());
    writeValue(sink, value, pretty);
    if (sink.next() != out.data() + measure.length())
        throw std::logic_error("JSON writer passes disagree on the length");
    out.resize(measure.length());
    return out;
}

} // namespace reruvaz
