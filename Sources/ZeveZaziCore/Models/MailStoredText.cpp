#include "ZeveZaziCore/Models/MailStoredText.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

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
    text.m_file = std::move(file);
    text.m_offset = offset;
    text.m_length = length;
    text.m_size = size;
    text.m_present = true;
    return text;
}

std::string MailStoredText::value() const
{
    if (!m_file)
        return m_text;
    auto text = decodeEscapedJsonText(m_file->readEscaped(m_offset, m_length));
    if (text.size() != m_size)
        throw MailStoredTextError("a stored text read back is not the one loaded");
    return text;
}

std::optional<std::string> MailStoredText::optional() const
{
    if (!m_present)
        return std::nullopt;
    return value();
}

std::optional<std::string> MailStoredText::escapedInFile() const
{
    if (!m_file)
        return std::nullopt;
    return m_file->readEscaped(m_offset, m_length);
}

bool operator==(const MailStoredText& a, const MailStoredText& b)
{
    if (a.m_present != b.m_present)
        return false;
    if (!a.m_present)
        return true;
    if (a.m_file && a.m_file == b.m_file && a.m_offset == b.m_offset && a.m_length == b.m_length)
        return true;
    if (a.size() != b.size())
        return false;
    if (!a.m_file && !b.m_file)
        return a.m_text == b.m_text;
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
    if (!a.m_file)
        return a.m_text == *b;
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
    const char* const begin = escaped.data();
    const char* const end = begin + escaped.size();
    std::size_t escapedSlashes = 0;
    for (const char* p = begin;;) {
        const auto* found = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
        if (!found)
            break;
        if (end - found < 2)
            return false;
        switch (found[1]) {
        case '/':
            ++escapedSlashes;
            [[fallthrough]];
        case '"':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            p = found + 2;
            continue;
        case 'u': {
            if (end - found < 6 || found[2] != '0' || found[3] != '0')
                return false;
            const auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                return -1; // upper-case digits are not the writer's
            };
            const int high = hex(found[4]);
            const int low = hex(found[5]);
            if (high < 0 || high > 1 || low < 0)
                return false;
            const int code = high * 16 + low;
            if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t')
                return false;
            p = found + 6;
            continue;
        }
        default:
            return false;
        }
    }
    return static_cast<std::size_t>(std::count(begin, end, '/')) == escapedSlashes;
}

} // namespace zevezazi
