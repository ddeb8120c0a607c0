#include "ZeveZaziCore/Charsets/MailCharsets.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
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

// ISO 8859-1 and US-ASCII as browsers read them (the WHATWG Encoding Standard maps both labels
// to windows-1252): bytes 0x80 to 0x9F are the quotes, dashes and euro sign of Windows text that
// was labelled Latin-1, not invisible C1 controls. The five bytes windows-1252 leaves undefined
// stay the controls, as there.
std::string windows1252ToUtf8(std::string_view data)
{
    static constexpr std::array<char16_t, 32> high { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };
    std::string out;
    out.reserve(data.size() + data.size() / 4);
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        const char16_t unit = byte >= 0x80 && byte <= 0x9F ? high[byte - 0x80] : byte;
        if (unit < 0x80) {
            out.push_back(c);
        } else if (unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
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

// The text in `converter`'s charset as UTF-8, converted straight through a small pivot buffer
// with the converter's own callbacks; none when a callback stopped the conversion. Through a
// whole UTF-16 copy instead, a 64 KiB body faulted in some fifty fresh pages for the copy and
// the UTF-8 grown from it, which cost eight times the conversion itself.
std::optional<std::string> convertToUtf8(UConverter* converter, std::string_view data)
{
    if (data.empty())
        return std::string();
    UErrorCode status = U_ZERO_ERROR;
    const Converter utf8(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_reset(converter);
    // Most text in a legacy charset is mostly ASCII; the rest grows the string as needed.
    std::string out(data.size() + data.size() / 2 + 16, '\0');
    char* target = out.data();
    const char* source = data.data();
    UChar pivot[1024];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    for (;;) {
        ucnv_convertEx(utf8.get(), converter, &target, out.data() + out.size(), &source, data.data() + data.size(),
            pivot, &pivotSource, &pivotTarget, pivot + std::size(pivot), false, true, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        status = U_ZERO_ERROR;
        const auto written = static_cast<std::size_t>(target - out.data());
        out.resize(out.size() * 2);
        target = out.data() + written;
    }
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

// Strict decoding: a byte sequence the charset does not define fails the whole text rather than
// turning into U+FFFD, so the caller can try the next charset of the fallback chain.
std::optional<std::string> convertStrictly(UConverter* converter, std::string_view data)
{
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return convertToUtf8(converter, data);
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

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Text in its labelled charset with a damaged byte here and there (at most one byte in ten) is
// read in that charset; more than that, and the label is wrong rather than the bytes.
bool isFewBadSequences(std::size_t bad, std::size_t bytes) { return bad * 10 <= bytes; }

// Decodes with U+FFFD for each sequence (or single byte) the charset does not define, so one
// damaged byte costs one character and not the whole text, as other readers do; none when ICU
// does not know the name or too much is damaged (unless `anyDamage`).
std::optional<std::string> convertReplacing(std::string_view name, std::string_view data, bool anyDamage = false)
{
    const Converter converter = openConverter(name);
    if (!converter)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    auto converted = convertToUtf8(converter.get(), data);
    if (!converted)
        return std::nullopt;
    std::string out = std::move(*converted);
    // Some code pages substitute their own SUB control (U+001A) for a byte they leave undefined;
    // unless the text really held that control, it stands for such a byte.
    if (data.find('\x1A') == std::string_view::npos) {
        for (std::size_t at = out.find('\x1A'); at != std::string::npos; at = out.find('\x1A', at + 3))
            out.replace(at, 1, "\xEF\xBF\xBD");
    }
    // A byte a Windows code page leaves undefined comes out as a C1 control (see holdsC1Control).
    if (isWindowsCodePage(name)) {
        for (std::size_t at = out.find('\xC2'); at != std::string::npos; at = out.find('\xC2', at + 1)) {
            const auto next = at + 1 < out.size() ? static_cast<unsigned char>(out[at + 1]) : 0;
            if (next >= 0x80 && next <= 0x9F)
                out.replace(at, 2, replacementCharacter);
        }
    }
    std::size_t replaced = 0;
    for (std::size_t at = out.find(replacementCharacter); at != std::string::npos;
         at = out.find(replacementCharacter, at + replacementCharacter.size()))
        ++replaced;
    if (!anyDamage && !isFewBadSequences(replaced, data.size()))
        return std::nullopt;
    return out;
}

// ISO-2022 and UTF-7 text is 7-bit: it always passes as UTF-8, which would show its escape
// sequences ("+AOk-").
bool isSevenBitStateful(std::string_view label, std::string_view data)
{
    const bool utf7 = label == "utf-7" || label == "unicode-1-1-utf-7" || label == "csunicode11utf7";
    if (!utf7 && !label.starts_with("iso-2022") && !label.starts_with("csiso2022"))
        return false;
    for (const char c : data)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// UTF-8 with U+FFFD for each byte that is no part of a valid sequence (the maximal-subpart rule
// of Unicode section 3.9 would merge some; one per byte is what readers show), provided the text
// holds at least one valid multi-byte sequence and few bad bytes: otherwise it was never UTF-8
// and the legacy fallbacks read it better.
std::optional<std::string> utf8Replacing(std::string_view data)
{
    std::string out;
    out.reserve(data.size() + 16);
    bool sawMultiByte = false;
    std::size_t replaced = 0;
    std::size_t i = 0;
    while (i < data.size()) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte < 0x80) {
            out.push_back(data[i++]);
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        if (length > 0 && i + length <= data.size() && reruvaz::text::isValidUtf8(data.substr(i, length))) {
            out.append(data, i, length);
            i += length;
            sawMultiByte = true;
            continue;
        }
        out.append(replacementCharacter);
        ++i;
        ++replaced;
    }
    if (!sawMultiByte || !isFewBadSequences(replaced, data.size()))
        return std::nullopt;
    return out;
}

// Whether most non-ASCII characters of a UTF-8 text stand right beside an ASCII letter. Turkish,
// German or Czech in capitals ("TEŞEKKÜR") read as GB18030 or Big5 pairs each accented
// letter with the ASCII letter after it into one ideograph inside a Latin word, and ICU rates that
// 70 to 100; real Chinese, Japanese or Korean text, even with Latin words in it, rarely does so.
bool isMostlyInsideLatinWords(std::string_view text)
{
    const auto isAsciiLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::size_t nonAscii = 0;
    std::size_t besideLetter = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        ++nonAscii;
        if ((at > 0 && isAsciiLetter(text[at - 1])) || (end < text.size() && isAsciiLetter(text[end])))
            ++besideLetter;
        at = end;
    }
    return besideLetter * 2 > nonAscii;
}

// Chinese, Japanese and Korean mail of older mailers often names no charset, or only US-ASCII
// (relays label every text that has no MIME header so), and read as Latin-1 it is mojibake. Their
// multi-byte charsets are told apart by ICU's detector with a confidence of 90 and more even in a
// sentence. Below that, short Cyrillic, Greek and Turkish capitals reach 50 to 85 as GB18030 or
// EUC-KR, and became ideographs; a guess between single-byte charsets is little better than
// chance, so only these are taken.
std::optional<std::string> decodeDetectedMultiByte(std::string_view data)
{
    constexpr std::size_t maxDetectedBytes = 64 * 1024; // the detector reads no further anyway
    constexpr int32_t minimumConfidence = 90;
    struct DetectorCloser {
        void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
    };
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucsdet_setText(detector.get(), data.data(), static_cast<int32_t>(std::min(data.size(), maxDetectedBytes)), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || match == nullptr)
        return std::nullopt;
    const char* name = ucsdet_getName(match, &status);
    const int32_t confidence = ucsdet_getConfidence(match, &status);
    if (U_FAILURE(status) || name == nullptr || confidence < minimumConfidence)
        return std::nullopt;
    const std::string_view detected(name);
    if (detected != "Big5" && detected != "GB18030" && detected != "Shift_JIS" && detected != "EUC-JP"
        && detected != "EUC-KR")
        return std::nullopt;
    std::optional<std::string> text = convertReplacing(detected, data);
    if (text && isMostlyInsideLatinWords(*text))
        return std::nullopt;
    return text;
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
        return windows1252ToUtf8(data);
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

// The ICU name of a charset whose strict decoding can fail, for reading it with replacements.
std::optional<std::string_view> converterName(Charset charset, std::string_view label)
{
    switch (charset) {
    case Charset::windows1254:
        return "windows-1254";
    case Charset::windows1252:
        return "windows-1252";
    case Charset::other:
        return label;
    case Charset::utf8:
    case Charset::latin5:
    case Charset::latin1:
    case Charset::ascii:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::string decodeString(std::string_view data, std::optional<std::string_view> charset)
{
    std::string label = normalizedLabel(charset.value_or("utf-8"));
    // GB2312 text in mail is nearly always GBK, its superset, as mail readers assume: read
    // strictly as GB2312, one GBK-only character would send the whole text to the fallbacks.
    if (label == "gb2312" || label == "csgb2312" || label == "gb_2312-80" || label == "euc-cn" || label == "x-euc-cn")
        label = "gbk";
    const Charset known = knownCharset(label);
    if (auto text = decodeAs(known, label, data))
        return std::move(*text);
    if (known == Charset::utf8) {
        if (auto text = utf8Replacing(data))
            return std::move(*text);
        if (!charset) {
            if (auto text = decodeDetectedMultiByte(data))
                return std::move(*text);
        }
    }
    if (known == Charset::other && isSevenBitStateful(label, data)) {
        if (auto text = convertReplacing(label, data, true))
            return std::move(*text);
    }
    if (auto text = decodeAs(Charset::utf8, {}, data))
        return std::move(*text);
    if (known == Charset::ascii) {
        if (auto text = decodeDetectedMultiByte(data))
            return std::move(*text);
        return windows1252ToUtf8(data);
    }
    if (const auto name = converterName(known, label)) {
        if (auto text = convertReplacing(*name, data))
            return std::move(*text);
    }
    if (auto text = decodeAs(Charset::windows1254, {}, data))
        return std::move(*text);
    return latin1ToUtf8(data);
}

bool readsValidUtf8AsItIs(std::optional<std::string_view> charset)
{
    if (!charset)
        return true;
    const Charset known = knownCharset(normalizedLabel(*charset));
    return known == Charset::utf8 || known == Charset::ascii;
}

std::string decodeUnlabelledBytes(std::string_view data)
{
    if (reruvaz::text::isValidUtf8(data))
        return std::string(data);
    return latin1ToUtf8(data);
}

} // namespace zevezazi::MIMEParserEngine
