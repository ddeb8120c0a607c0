#include "ZeveZaziCore/Models/MailStoredText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ReruVaz/Json/JsonReader.h"

namespace zevezazi {

MailStoredText::MailStoredText(std::string text)
    : m_text(std::move(text))
    , m_present(true)
{
}

MailStoredText::MailStoredText(const char* text)
    : MailStoredText(std::string(text))
{
}

MailStoredText::MailStoredText(std::optional<std::string> text)
{
    if (text)
        *this = MailStoredText(std::move(*text));
}

MailStoredText MailStoredText::inFile(
    std::shared_ptr<const MailStoredTextFile> file, std::uint64_t offset, std::size_t length, std::size_t size)
{
    MailStoredText text;
    text.m_holder = std::move(file);
    text.m_inFile = true;
    text.m_offset = offset;
    text.m_length = length;
    text.m_size = size;
    text.m_present = true;
    return text;
}

MailStoredText MailStoredText::sharing(std::shared_ptr<const std::string> whole, std::size_t offset, std::size_t size)
{
    MailStoredText text;
    text.m_holder = std::move(whole);
    text.m_offset = offset;
    text.m_size = size;
    text.m_present = true;
    return text;
}

MailStoredText MailStoredText::sharing(std::shared_ptr<const std::string> whole)
{
    const std::size_t size = whole->size();
    return sharing(std::move(whole), 0, size);
}

std::string MailStoredText::value() const
{
    if (!m_inFile)
        return std::string(memoryView());
    auto text = decodeEscapedJsonText(file()->readEscaped(m_offset, m_length));
    if (text.size() != m_size)
        throw MailStoredTextError("a stored text read back is not the one loaded");
    return text;
}

void MailStoredText::readAhead(std::span<const MailStoredText* const> texts)
{
    struct Place {
        const MailStoredTextFile* file;
        std::uint64_t begin;
        std::uint64_t end;
    };
    std::vector<Place> places;
    for (const MailStoredText* text : texts) {
        if (text && text->m_inFile)
            places.push_back({ text->file(), text->m_offset, text->m_offset + text->m_length });
    }
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        return std::less<const MailStoredTextFile*>()(a.file, b.file) || (a.file == b.file && a.begin < b.begin);
    });
    // Texts less than this apart are read as one range: the bytes between cost less than a seek.
    constexpr std::uint64_t joinedGap = std::uint64_t { 256 } << 10;
    for (std::size_t i = 0; i < places.size();) {
        Place range = places[i];
        for (++i; i < places.size() && places[i].file == range.file && places[i].begin <= range.end + joinedGap; ++i)
            range.end = std::max(range.end, places[i].end);
        range.file->readAhead(range.begin, range.end - range.begin);
    }
}

std::string_view MailStoredText::view(std::string& storage) const
{
    if (!m_inFile)
        return memoryView();
    storage = value();
    return storage;
}

std::optional<std::string> MailStoredText::optional() const
{
    if (!m_present)
        return std::nullopt;
    return value();
}

std::optional<std::string> MailStoredText::escapedInFile() const
{
    if (!m_inFile)
        return std::nullopt;
    return file()->readEscaped(m_offset, m_length);
}

std::optional<std::size_t> MailStoredText::offsetWithin(const MailStoredText& whole) const
{
    if (!m_present || !whole.m_present || m_inFile || whole.m_inFile || !m_holder || m_holder != whole.m_holder
        || m_offset < whole.m_offset || m_offset + m_size > whole.m_offset + whole.m_size)
        return std::nullopt;
    return static_cast<std::size_t>(m_offset - whole.m_offset);
}

bool MailStoredText::isKnownSame(const MailStoredText& other) const
{
    if (m_present != other.m_present)
        return false;
    if (!m_present)
        return true;
    if (m_inFile || other.m_inFile)
        return file() == other.file() && m_offset == other.m_offset && m_length == other.m_length;
    return memoryView() == other.memoryView();
}

bool operator==(const MailStoredText& a, const MailStoredText& b)
{
    if (a.m_present != b.m_present)
        return false;
    if (!a.m_present)
        return true;
    if (a.m_inFile && a.file() == b.file() && a.m_offset == b.m_offset && a.m_length == b.m_length)
        return true;
    if (a.size() != b.size())
        return false;
    if (!a.m_inFile && !b.m_inFile)
        return a.memoryView() == b.memoryView();
    try {
        return a.value() == b.value();
    } catch (const MailStoredTextError&) {
        return false; // what cannot be read is not known to be equal
    }
}

bool operator==(const MailStoredText& a, const std::optional<std::string>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!b)
        return true;
    if (!a.m_inFile)
        return a.memoryView() == *b;
    if (a.size() != b->size())
        return false;
    try {
        return a.value() == *b;
    } catch (const MailStoredTextError&) {
        return false;
    }
}

std::string decodeEscapedJsonText(std::string_view escaped)
{
    std::string quoted;
    quoted.reserve(escaped.size() + 2);
    quoted.push_back('"');
    quoted.append(escaped);
    quoted.push_back('"');
    auto parsed = reruvaz::readJson(quoted);
    if (!parsed || !parsed->is_string())
        throw MailStoredTextError("a stored text read back is not a JSON string");
    return std::move(parsed->get_ref<std::string&>());
}

bool isWritersEscapedForm(std::string_view escaped)
{
    // The writer escapes every "/" as "\/", the five control characters with a name by their
    // name, the other control characters as "\u00xx" in lower-case hexadecimal, and nothing else.
    // One pass that stops only at backslashes and slashes: this runs over every body of a large
    // mailbox as it loads.
    const char* p = escaped.data();
    const char* const end = p + escaped.size();
    for (;;) {
#if defined(__SSE2__)
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i slash = _mm_set1_epi8('/');
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int mask
                = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, slash)));
            if (mask != 0) {
                p += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
            p += 16;
        }
#endif
        while (p != end && *p != '\\' && *p != '/')
            ++p;
        if (p == end)
            return true;
        if (*p == '/' || end - p < 2)
            return false; // a "/" the writer would have escaped, or a cut escape
        switch (p[1]) {
        case '/':
        case '"':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            p += 2;
            continue;
        case 'u': {
            if (end - p < 6 || p[2] != '0' || p[3] != '0')
                return false;
            const auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                return -1; // upper-case digits are not the writer's
            };
            const int high = hex(p[4]);
            const int low = hex(p[5]);
            if (high < 0 || high > 1 || low < 0)
                return false;
            const int code = high * 16 + low;
            if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t')
                return false;
            p += 6;
            continue;
        }
        default:
            return false;
        }
    }
}

} // namespace zevezazi
