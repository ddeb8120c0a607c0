#include "ZeveZaziCore/IMAP/IMAPTooLargeMessage.h"

#include <string>
#include <string_view>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/MIME/MIMEStandInMessage.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi {

namespace {

// A size in MiB (2^20 bytes, as the limit is set) with one decimal, "71.3" or "71,3".
std::string mebibytes(std::uint64_t bytes, reruvaz::ZirnLanguage language)
{
    const std::uint64_t tenths = (bytes * 10 + (1u << 19)) >> 20;
    const char separator = language == reruvaz::ZirnLanguage::tr ? ',' : '.';
    return reruvaz::number::formatInteger(static_cast<std::int64_t>(tenths / 10)) + separator
        + reruvaz::number::formatInteger(static_cast<std::int64_t>(tenths % 10));
}

} // namespace

std::string tooLargeMessageStandIn(std::string_view beginning, std::uint64_t size, reruvaz::ZirnLanguage language)
{
    const std::string sizeText = mebibytes(size, language);
    const std::string limitText = mebibytes(static_cast<std::uint64_t>(kMailMaxLiteralBytes), language);
    const std::string note
        = reruvaz::zirnText("This message is too large to download (" + sizeText + " MiB; the limit is " + limitText
                + " MiB). Only its header was kept. Read it in your mail provider's web mail.",
            "Bu ileti indirilemeyecek kadar büyük (" + sizeText + " MiB; sınır " + limitText
                + " MiB). Yalnızca üst bilgisi alındı. İletiyi e-posta sağlayıcınızın web postasında okuyun.",
            language);
    return MIMEParserEngine::standInMessage(beginning, note);
}

} // namespace zevezazi
