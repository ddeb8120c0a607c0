#include "ReruVaz/Utilities/JsonWriter.h"

#include <charconv>
#include <cmath>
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

void appendString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, i);
            // Writing the bytes through would give a document that strict readers reject, and
            // replacing them would silently change a stored value.
            if (length == 0)
                throw std::invalid_argument("JSON text contains invalid UTF-8 at byte " + std::to_string(i));
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (code < 0x20) {
                out += "\\u00";
                out.push_back(hex[code >> 4]);
                out.push_back(hex[code & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
        ++i;
    }
    out.push_back('"');
}

template <class Number> void appendNumber(std::string& out, Number value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendScalar(std::string& out, const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        out += "null";
        return;
    case json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case json::value_t::string:
        appendString(out, value.get_ref<const json::string_t&>());
        return;
    case json::value_t::number_integer:
        appendNumber(out, value.get<json::number_integer_t>());
        return;
    case json::value_t::number_unsigned:
        appendNumber(out, value.get<json::number_unsigned_t>());
        return;
    case json::value_t::number_float: {
        const double number = value.get<double>();
        // JSON has no spelling for these; "null" or a string would corrupt the record's meaning.
        if (!std::isfinite(number))
            throw std::invalid_argument("JSON cannot hold NaN or infinity");
        appendNumber(out, number);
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
    throw std::logic_error("containers are written by writeJson");
}

struct Frame {
    const json* container;
    json::const_iterator next;
};

} // namespace

// Iterative rather than recursive: documents read from outside can nest deeply enough to
// exhaust the stack.
std::string writeJson(const json& value, JsonStyle style)
{
    const bool pretty = style == JsonStyle::pretty;
    std::string out;
    std::vector<Frame> stack;
    const auto lineBreak = [&] {
        if (pretty) {
            out.push_back('\n');
            out.append(2 * stack.size(), ' ');
        }
    };
    const auto begin = [&](const json& element) {
        if (!element.is_object() && !element.is_array()) {
            appendScalar(out, element);
            return;
        }
        if (element.empty()) {
            out += element.is_object() ? "{}" : "[]";
            return;
        }
        out.push_back(element.is_object() ? '{' : '[');
        stack.push_back({ &element, element.cbegin() });
    };

    begin(value);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const bool isObject = frame.container->is_object();
        if (frame.next == frame.container->cend()) {
            stack.pop_back();
            lineBreak();
            out.push_back(isObject ? '}' : ']');
            continue;
        }
        if (frame.next != frame.container->cbegin())
            out.push_back(',');
        lineBreak();
        const auto element = frame.next++;
        if (isObject) {
            appendString(out, element.key());
            out += pretty ? " : " : ":";
        }
        begin(*element); // may grow the stack; `frame` is not used after this
    }
    return out;
}

} // namespace reruvaz
