#include "ZeveZaziCore/Network/MailNetworkError.h"

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

std::string describe(MailNetworkError::Case errorCase, const std::string& detail, reruvaz::ZirnLanguage language)
{
    using Case = MailNetworkError::Case;
    using reruvaz::zirnText;
    switch (errorCase) {
    case Case::connectionFailed:
        return zirnText("Connection failed: ", "Bağlantı başarısız: ", language) + detail;
    case Case::protocolError:
        return zirnText("Protocol error: ", "Protokol hatası: ", language) + detail;
    case Case::authenticationFailed:
        return zirnText("Authentication failed: ", "Kimlik doğrulama başarısız: ", language) + detail;
    case Case::unsafeInput:
        return zirnText("Rejected unsafe input: ", "Güvensiz girdi reddedildi: ", language) + detail;
    case Case::invalidHostOrPort:
        return zirnText(
            "Invalid mail server host or port.", "Geçersiz posta sunucusu adresi veya portu.", language);
    case Case::timeout:
        return zirnText("Mail server connection timed out.",
            "Posta sunucusu bağlantısı zaman aşımına uğradı.", language);
    case Case::unexpectedEOF:
        return zirnText("Mail server closed the connection unexpectedly.",
            "Posta sunucusu bağlantıyı beklenmedik şekilde kapattı.", language);
    case Case::tlsUpgradeUnavailable:
        return zirnText("STARTTLS upgrade is not supported on this transport.",
            "Bu aktarım katmanında STARTTLS yükseltmesi desteklenmiyor.", language);
    }
    return detail;
}

} // namespace

MailNetworkError::MailNetworkError(Case errorCase, std::string detail)
    : std::runtime_error(describe(errorCase, detail, reruvaz::ZirnLanguage::en))
    , m_case(errorCase)
    , m_detail(std::move(detail))
{
}

MailNetworkError MailNetworkError::connectionFailed(std::string detail)
{
    return { Case::connectionFailed, std::move(detail) };
}

MailNetworkError MailNetworkError::protocolError(std::string detail) { return { Case::protocolError, std::move(detail) }; }

MailNetworkError MailNetworkError::authenticationFailed(std::string detail)
{
    return { Case::authenticationFailed, std::move(detail) };
}

MailNetworkError MailNetworkError::unsafeInput(std::string detail) { return { Case::unsafeInput, std::move(detail) }; }
MailNetworkError MailNetworkError::invalidHostOrPort() { return { Case::invalidHostOrPort, {} }; }
MailNetworkError MailNetworkError::timeout() { return { Case::timeout, {} }; }
MailNetworkError MailNetworkError::unexpectedEOF() { return { Case::unexpectedEOF, {} }; }
MailNetworkError MailNetworkError::tlsUpgradeUnavailable() { return { Case::tlsUpgradeUnavailable, {} }; }

std::string MailNetworkError::localizedDescription(reruvaz::ZirnLanguage language) const
{
    return describe(m_case, m_detail, language);
}

std::string MailNetworkError::errorDescription() const { return localizedDescription(reruvaz::language::current()); }

} // namespace zevezazi
