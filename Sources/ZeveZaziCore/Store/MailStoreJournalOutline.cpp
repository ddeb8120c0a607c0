#include "ZeveZaziCore/Store/MailStoreJournalOutline.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "ReruVaz/Json/JsonReader.h"

namespace zevezazi {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A bare JSON value's letters: numbers, true, false and null.
bool isScalarByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+'
        || c == '.';
}

// Reads through an entry's text one step at a time; every step is false (or none) where the text
// is not what it looks for, and the outline is then given up.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
    }

    std::size_t at() const { return m_at; }

    void skipSpace()
    {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
    }

    bool take(char c)
    {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    bool atEnd()
    {
        skipSpace();
        return m_at == m_text.size();
    }

    // A string without escapes, its text between the quotes.
    std::optional<std::string_view> plainString()
    {
        if (!take('"'))
            return std::nullopt;
        const std::size_t start = m_at;
        const auto end = std::find_if(m_text.begin() + static_cast<std::ptrdiff_t>(start), m_text.end(),
            [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
        if (end == m_text.end() || *end != '"')
            return std::nullopt;
        m_at = static_cast<std::size_t>(end - m_text.begin()) + 1;
        return m_text.substr(start, m_at - 1 - start);
    }

    std::optional<reruvaz::Uuid> id()
    {
        const auto text = plainString();
        return text ? reruvaz::Uuid::parse(*text) : std::nullopt;
    }

    // An integer of digits alone, as the store's reader takes for an index (a fraction or an
    // exponent makes a number it refuses there).
    std::optional<std::size_t> unsignedInteger()
    {
        skipSpace();
        const char* const begin = m_text.data() + m_at;
        const char* const end = m_text.data() + m_text.size();
        std::size_t value = 0;
        const auto [next, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || next == begin || (*begin == '0' && next - begin > 1))
            return std::nullopt;
        if (next != end && (*next == '.' || *next == 'e' || *next == 'E'))
            return std::nullopt;
        m_at += static_cast<std::size_t>(next - begin);
        return value;
    }

    // Passes over one value of any kind, bracket by bracket (never recursing, whatever its depth).
    bool skipValue()
    {
        std::size_t depth = 0;
        do {
            skipSpace();
            if (m_at >= m_text.size())
                return false;
            const char c = m_text[m_at];
            if (c == '"') {
                if (!skipString())
                    return false;
            } else if (c == '{' || c == '[') {
                if (++depth > reruvaz::maxJsonNestingDepth)
                    return false;
                ++m_at;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    return false;
                --depth;
                ++m_at;
            } else if (c == ',' || c == ':') {
                if (depth == 0)
                    return false;
                ++m_at;
            } else if (isScalarByte(c)) {
                while (m_at < m_text.size() && isScalarByte(m_text[m_at]))
                    ++m_at;
            } else {
                return false;
            }
        } while (depth > 0);
        return true;
    }

    // The members of an object, each name handed to `onMember` with the cursor before its value,
    // which it reads; false when a name repeats or `onMember` fails.
    template <class OnMember> bool members(OnMember&& onMember)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        std::vector<std::string_view> names;
        do {
            const auto name = plainString();
            if (!name || std::find(names.begin(), names.end(), *name) != names.end() || !take(':'))
                return false;
            names.push_back(*name);
            if (!onMember(*name))
                return false;
        } while (take(','));
        return take('}');
    }

    // The elements of an array, each read by `onElement`.
    template <class OnElement> bool elements(OnElement&& onElement)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            if (!onElement())
                return false;
        } while (take(','));
        return take(']');
    }

private:
    // A string ends at the first quotation mark after an even run of backslashes (none, or escaped
    // backslashes): found with memchr, the bodies' long texts scanned at its pace.
    bool skipString()
    {
        for (std::size_t from = m_at + 1; from < m_text.size();) {
            const std::size_t quote = m_text.find('"', from);
            if (quote == std::string_view::npos)
                return false;
            std::size_t backslashes = 0;
            while (quote - backslashes > m_at + 1 && m_text[quote - backslashes - 1] == '\\')
                ++backslashes;
            from = quote + 1;
            if (backslashes % 2 == 0) {
                m_at = quote + 1;
                return true;
            }
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

bool readIds(Cursor& cursor, std::vector<reruvaz::Uuid>& ids)
{
    return cursor.elements([&] {
        const auto id = cursor.id();
        if (id)
            ids.push_back(*id);
        return id.has_value();
    });
}

// One record: where its text stands, and its id.
bool readRecord(Cursor& cursor, MailStoreJournalOutline::Put& put)
{
    std::optional<reruvaz::Uuid> id;
    cursor.skipSpace();
    put.offset = cursor.at();
    const bool read = cursor.members([&](std::string_view name) {
        if (name != "id")
            return cursor.skipValue();
        id = cursor.id();
        return id.has_value();
    });
    if (!read || !id)
        return false;
    put.id = *id;
    put.length = cursor.at() - put.offset;
    return true;
}

} // namespace

std::optional<MailStoreJournalOutline> MailStoreJournalOutline::read(std::string_view text)
{
    MailStoreJournalOutline outline;
    Cursor cursor(text);
    bool hasPuts = false;
    bool hasRemovals = false;
    const bool read = cursor.members([&](std::string_view name) {
        if (name == "remove") {
            hasRemovals = true;
            return readIds(cursor, outline.removed);
        }
        if (name == "order")
            return readIds(cursor, outline.order);
        if (name != "put")
            return cursor.skipValue();
        hasPuts = true;
        return cursor.elements([&] {
            Put put;
            std::optional<std::size_t> index;
            bool hasRecord = false;
            const bool whole = cursor.members([&](std::string_view member) {
                if (member == "index") {
                    index = cursor.unsignedInteger();
                    return index.has_value();
                }
                if (member == "message") {
                    hasRecord = readRecord(cursor, put);
                    return hasRecord;
                }
                return cursor.skipValue();
            });
            if (!whole || !index || !hasRecord)
                return false;
            put.index = *index;
            outline.puts.push_back(put);
            return true;
        });
    });
    if (!read || !hasPuts || !hasRemovals || !cursor.atEnd())
        return std::nullopt;
    return outline;
}

} // namespace zevezazi
