#include "ZeveZaziCore/MIME/MIMEStandInMessage.h"

#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

namespace zevezazi::MIMEParserEngine {

namespace {

bool isMIMEField(std::string_view line)
{
    for (const std::string_view name : { "content-type:", "content-transfer-encoding:", "mime-version:" }) {
        if (detail::asciiLowercased(line.substr(0, name.size())) == name)
            return true;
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
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (!continuation)
            skipping = isMIMEField(line);
        if (!skipping && !line.empty())
            kept.append(line).append("\r\n");
    }
    return kept;
}

} // namespace

std::string standInMessage(std::string_view original, std::string_view note)
{
    const auto split = splitHeadersAndBody(original);
    std::string_view headers = split.headers;
    if (!split.hasSeparator && split.body.empty()) {
        // The header block goes on past what was read: keep its whole lines only.
        const auto lastLineEnd = original.rfind('\n');
        headers = lastLineEnd == std::string_view::npos ? std::string_view() : original.substr(0, lastLineEnd + 1);
    }
    std::string message = headerFieldsWithoutMIME(headers);
    message
        += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    message += note;
    message += "\r\n";
    return message;
}

} // namespace zevezazi::MIMEParserEngine
