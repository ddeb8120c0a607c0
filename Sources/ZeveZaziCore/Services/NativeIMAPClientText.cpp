#include "ZeveZaziCore/Services/NativeIMAPClient.h"

#include "ReruVaz/Utilities/Base64.h"
#include "ZeveZaziCore/Services/MailNetworkError.h"

namespace zevezazi {

namespace {

constexpr std::string_view kUnsafeParameter = "CR/LF or NUL byte not allowed in IMAP command parameter";

} // namespace

std::string NativeIMAPClient::sanitizeSingleLine(std::string_view text)
{
    // CR, LF and NUL are single bytes in UTF-8 and never part of a longer sequence, so a byte
    // scan judges them exactly as a scan by Unicode scalar would.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw MailNetworkError::unsafeInput(std::string(kUnsafeParameter));
    }
    return std::string(text);
}

std::string NativeIMAPClient::quoteIMAPString(std::string_view text)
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

std::string NativeIMAPClient::buildXOAUTH2Token(std::string_view username, std::string_view accessToken)
{
    sanitizeSingleLine(username);
    sanitizeSingleLine(accessToken);
    std::string response = "user=";
    response.append(username);
    response.push_back('\x01');
    response.append("auth=Bearer ");
    response.append(accessToken);
    response.append("\x01\x01");
    return reruvaz::base64::encoded(response);
}

std::string NativeIMAPClient::buildIncrementalUIDSearchCommand(std::optional<std::uint32_t> sinceUID)
{
    if (!sinceUID || *sinceUID == 0) {
        return "UID SEARCH ALL";
    }
    const std::uint32_t first = *sinceUID == UINT32_MAX ? *sinceUID : *sinceUID + 1;
    return "UID SEARCH UID " + std::to_string(first) + ":*";
}

} // namespace zevezazi
