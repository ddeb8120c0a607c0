#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi::MIMEParserEngine {

namespace {

constexpr std::size_t maxNameCharacters = 160;
constexpr std::size_t keptStemCharacters = 140;
constexpr std::size_t keptExtensionCharacters = 16;
constexpr std::string_view fallbackName = "attachment.bin";

// Control (Cc) and format (Cf) characters go: besides line breaks and escapes, Cf holds the
// right-to-left override that makes "invoice\u202Efdp.exe" display as "invoiceexe.pdf".
std::string withoutControlCharacters(std::string_view text, bool& hasLetterOrDigit)
{
    std::string out;
    out.reserve(text.size());
    hasLetterOrDigit = false;
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        const int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        if (c < 0) {
            out += "\uFFFD";
            continue;
        }
        const int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            continue;
        const auto category = U_GET_GC_MASK(c);
        if ((category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            hasLetterOrDigit = true;
        out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    return out;
}

std::string lastPathComponent(std::string_view path)
{
    const std::size_t last = path.find_last_not_of('/');
    if (last == std::string_view::npos)
        return std::string(path.substr(0, 1));
    const std::string_view withoutTrailing = path.substr(0, last + 1);
    const std::size_t slash = withoutTrailing.rfind('/');
    return std::string(slash == std::string_view::npos ? withoutTrailing : withoutTrailing.substr(slash + 1));
}

std::string trimmedOfBlanksAndDots(std::string_view text)
{
    std::string out = reruvaz::text::trimWhitespaceAndNewlines(text);
    while (!out.empty() && (out.front() == '.' || detail::isBlank(out.front()))) {
        out.erase(0, 1);
        out = reruvaz::text::trimWhitespaceAndNewlines(out);
    }
    while (!out.empty() && (out.back() == '.' || detail::isBlank(out.back()))) {
        out.pop_back();
        out = reruvaz::text::trimWhitespaceAndNewlines(out);
    }
    return out;
}

} // namespace

std::string sanitizeFilename(std::string_view name)
{
    std::string text = decodeRFC2047(name);
    std::erase(text, '\0');
    std::replace(text.begin(), text.end(), '\\', '/');
    text = lastPathComponent(text);
    text = reruvaz::text::replacingAll(text, "..", "_");
    text = reruvaz::text::replacingAll(text, "/", "_");
    text = reruvaz::text::replacingAll(text, ":", "_");
    bool hasLetterOrDigit = false;
    text = trimmedOfBlanksAndDots(withoutControlCharacters(text, hasLetterOrDigit));
    if (text.empty() || !hasLetterOrDigit)
        return std::string(fallbackName);
    if (reruvaz::text::graphemeCount(text) <= maxNameCharacters)
        return text;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos)
        return reruvaz::text::graphemePrefix(text, keptStemCharacters);
    return reruvaz::text::graphemePrefix(std::string_view(text).substr(0, dot), keptStemCharacters) + "."
        + reruvaz::text::graphemePrefix(std::string_view(text).substr(dot + 1), keptExtensionCharacters);
}

} // namespace zevezazi::MIMEParserEngine
