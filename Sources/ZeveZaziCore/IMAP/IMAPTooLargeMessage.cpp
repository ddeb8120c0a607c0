#include "ZeveZaziCore/IMAP/IMAPTooLargeMessage.h"

#include <string>
#include <string_view>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi {

namespace {

// A size in MB with one decimal, "71.3" or "71,3".
std::string megabytes(std::uint64_t bytes, reruvaz::ZirnLanguage language)
{
    const std::uint64_t tenths = (bytes * 10 + (1u << 19)) >> 20;
    const char separator = language == reruvaz::ZirnLanguage::tr ? ',' : '.';
    return reruvaz::number::formatInteger(static_cast<std::int64_t>(tenths / 10)) + separator
        + reruvaz::number::formatInteger(static_cast<std::int64_t>(tenths % 10));
}

bool isMIMEField(std::string_view line)
{
    for (const std::string_view name : { "content-type:", "content-transfer-encoding:", "mime-version:" }) {
        if (imapText::startsWithIgnoringCase(line, name)) {
            return true;
        }
    }
    return false;
}

// The header lines of `headers`, without the MIME fields and their continuation lines, each ended
// by CR LF.
std::string headerFieldsWithoutMIME(std::string_view headers)
{
    std::string kept;
    bool skipping = false;
    while (!headers.empty()) {
        const auto end = headers.find('\n');
        std::string_view line = headers.substr(0, end);
        headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (!continuation) {
            skipping = isMIMEField(line);
        }
        if (!skipping && !line.empty()) {
            kept.append(line).append("\r\n");
        }
    }
    return kept;
}

} // namespace

std::vector<std::uint8_t> tooLargeMessageStandIn(
    std::span<const std::uint8_t> beginning, std::uint64_t size, reruvaz::ZirnLanguage language)
{
    const std::string_view text(reinterpret_cast<const char*>(beginning.data()), beginning.size());
    const auto split = MIMEParserEngine::splitHeadersAndBody(text);
    std::string_view headers = split.headers;
    if (!split.hasSeparator) {
        // The header block goes on past what was read: keep its whole lines only.
        const auto lastLineEnd = text.rfind('\n');
        headers = lastLineEnd == std::string_view::npos ? std::string_view() : text.substr(0, lastLineEnd + 1);
    }
    const std::string sizeText = megabytes(size, language);
    const std::string limitText = megabytes(static_cast<std::uint64_t>(kMailMaxLiteralBytes), language);
    const std::string note = reruvaz::zirnText("This message is too large to download (" + sizeText
            + " MB; the limit is " + limitText
            + " MB). Only its header was kept. Read it in your mail provider's web mail.",
        "Bu ileti indirilemeyecek kadar büyük (" + sizeText + " MB; sınır " + limitText
            + " MB). Yalnızca üst bilgisi alındı. İletiyi e-posta sağlayıcınızın web postasında okuyun.",
        language);
    const std::string message = headerFieldsWithoutMIME(headers)
        + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        + note + "\r\n";
    return { message.begin(), message.end() };
}

} // namespace zevezazi
