#include "ZeveZaziCore/IMAP/IMAPCommandText.h"

#include "ZeveZaziCore/Network/MailSASL.h"

namespace zevezazi::imapcommand {

std::string sanitizeSingleLine(std::string_view text)
{
    sasl::requireSingleLineParameter(text);
    return std::string(text);
}

std::string quoteIMAPString(std::string_view text)
{
    sanitizeSingleLine(text);
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string buildXOAUTH2Token(std::string_view username, std::string_view accessToken)
{
    return sasl::xoauth2InitialResponse(username, accessToken);
}

std::string buildIncrementalUIDSearchCommand(std::optional<std::uint32_t> sinceUID)
{
    if (!sinceUID || *sinceUID == 0) {
        return "UID SEARCH ALL";
    }
    const std::uint32_t first = *sinceUID == UINT32_MAX ? *sinceUID : *sinceUID + 1;
    return "UID SEARCH UID " + std::to_string(first) + ":*";
}

} // namespace zevezazi::imapcommand
