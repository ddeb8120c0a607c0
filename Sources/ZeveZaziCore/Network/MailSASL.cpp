#include "ZeveZaziCore/Network/MailSASL.h"

#include "ReruVaz/Encoding/Base64.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi::sasl {

namespace {

constexpr std::string_view kUnsafeParameter = "CR/LF or NUL byte not allowed in IMAP command parameter";

} // namespace

void requireSingleLineParameter(std::string_view text)
{
    // CR, LF and NUL are single bytes in UTF-8 and never part of a longer sequence, so a byte
    // scan judges them exactly as a scan by Unicode scalar would.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw MailNetworkError::unsafeInput(std::string(kUnsafeParameter));
    }
}

std::string xoauth2InitialResponse(std::string_view username, std::string_view accessToken)
{
    requireSingleLineParameter(username);
    requireSingleLineParameter(accessToken);
    std::string response = "user=";
    response.append(username);
    response.push_back('\x01');
    response.append("auth=Bearer ");
    response.append(accessToken);
    response.append("\x01\x01");
    return reruvaz::base64::encoded(response);
}

} // namespace zevezazi::sasl
