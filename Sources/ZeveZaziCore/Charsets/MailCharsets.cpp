#include "ZeveZaziCore/Charsets/MailCharsets.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ReruVaz/Text/Text.h"

namespace zevezazi::MIMEParserEngine {

namespace {

enum class Charset { utf8, latin5, windows1254, latin1, windows1252, ascii, other };

std::string normalizedLabel(std::string_view label)
{
    std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(label);
    std::size_t begin = 0;
    std::size_t end = trimmed.size();
    const auto strip = [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && strip(trimmed[begin]))
        ++begin;
    while (end > begin && strip(trimmed[end - 1]))
        --end;
    std::string result = trimmed.substr(begin, end - begin);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

Charset knownCharset(std::string_view label)
{
    if (label == "utf-8" || label == "utf8")
        return Charset::utf8;
    if (label == "iso-8859-9" || label == "latin5" || label == "latin-5" || label == "csisolatin5")
        return Charset::latin5;
    if (label == "windows-1254" || label == "cp1254" || label == "x-cp1254")
        return Charset::windows1254;
    if (label == "iso-8859-1" || label == "latin1" || label == "latin-1")
        return Charset::latin1;
    if (label == "windows-1252" || label == "cp1252")
        return Charset::windows1252;
    if (label == "us-ascii" || label == "ascii")
        return Charset::ascii;
    return Charset::other;
}

std::string latin1ToUtf8(std::string_view data)
{
    std::string out;
    out.reserve(data.size() + data.size() / 4);
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter for a label ICU knows, or none. An empty label would make ICU hand out the
// process's default converter, and an embedded NUL would shorten the name, so both are refused.
Converter openConverter(std::string_view label)
{
    if (label.empty() || label.find('\0') != std::string_view::npos)
        return nullptr;
    const std::string name(label);
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

// Strict decoding: a byte sequence the charset does not define fails the whole text rather than
// turning into U+FFFD, so the caller can try the next charset of the fallback chain.
std::optional<std::string> convertStrictly(UConverter* converter, std::string_view data)
{
    if (data.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_reset(converter);
    // No charset ICU knows yields more than two UTF-16 units per input byte (a single byte that
    // maps to a base letter plus a combining mark); a longer result fails rather than truncates.
    icu::UnicodeString text;
    const auto capacity = static_cast<int32_t>(data.size()) * 2 + 2;
    char16_t* buffer = text.getBuffer(capacity);
    if (buffer == nullptr)
        return std::nullopt;
    const int32_t length
        = ucnv_toUChars(converter, buffer, capacity, data.data(), static_cast<int32_t>(data.size()), &status);
    text.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU maps the bytes Windows code pages leave undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D in
// Windows-1252; also 0x8E, 0x9E in Windows-1254) to C1 controls instead of failing. Text holding
// them was not written in that code page, so they count as invalid and the fallback chain goes
// on to ISO 8859-1.
bool holdsC1Control(std::string_view utf8)
{
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i)
        if (static_cast<unsigned char>(utf8[i]) == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) >= 0x80
            && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
            return true;
    return false;
}

bool isWindowsCodePage(std::string_view label)
{
    return label.starts_with("windows-") || label.starts_with("cp125") || label.starts_with("x-cp125");
}

std::optional<std::string> convertWithName(std::string_view name, std::string_view data)
{
    const Converter converter = openConverter(name);
    if (!converter)
        return std::nullopt;
    auto text = convertStrictly(converter.get(), data);
    if (text && isWindowsCodePage(name) && holdsC1Control(*text))
        return std::nullopt;
    return text;
}

std::optional<std::string> decodeAs(Charset charset, std::string_view label, std::string_view data)
{
    switch (charset) {
    case Charset::utf8:
        if (reruvaz::text::isValidUtf8(data))
            return std::string(data);
        return std::nullopt;
    case Charset::latin1:
        return latin1ToUtf8(data);
    case Charset::ascii:
        for (const char c : data)
            if (static_cast<unsigned char>(c) >= 0x80)
                return std::nullopt;
        return std::string(data);
    case Charset::latin5:
        return convertWithName("iso-8859-9", data);
    case Charset::windows1254:
        return convertWithName("windows-1254", data);
    case Charset::windows1252:
        return convertWithName("windows-1252", data);
    case Charset::other:
        return convertWithName(label, data);
    }
    return std::nullopt;
}

} // namespace

std::string decodeString(std::string_view data, std::optional<std::string_view> charset)
{
    const std::string label = normalizedLabel(charset.value_or("utf-8"));
    if (auto text = decodeAs(knownCharset(label), label, data))
        return std::move(*text);
    if (auto text = decodeAs(Charset::utf8, {}, data))
        return std::move(*text);
    if (auto text = decodeAs(Charset::windows1254, {}, data))
        return std::move(*text);
    return latin1ToUtf8(data);
}

std::string decodeUnlabelledBytes(std::string_view data)
{
    if (reruvaz::text::isValidUtf8(data))
        return std::string(data);
    return latin1ToUtf8(data);
}

} // namespace zevezazi::MIMEParserEngine
