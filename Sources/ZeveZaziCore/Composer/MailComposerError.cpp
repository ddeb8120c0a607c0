#include <filesystem>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"

namespace zevezazi {

MailComposerError::MailComposerError(Case errorCase, std::string detail)
    : std::runtime_error(detail.empty() ? "mail composer error" : detail)
    , m_case(errorCase)
    , m_detail(std::move(detail))
{
}

MailComposerError MailComposerError::headerInjectionDetected(std::string field)
{
    return { Case::headerInjectionDetected, std::move(field) };
}
MailComposerError MailComposerError::missingRecipients() { return { Case::missingRecipients, {} }; }
MailComposerError MailComposerError::invalidSenderAddress() { return { Case::invalidSenderAddress, {} }; }
MailComposerError MailComposerError::attachmentUnreadable(std::string path)
{
    return { Case::attachmentUnreadable, std::move(path) };
}

std::string MailComposerError::description(reruvaz::ZirnLanguage language) const
{
    using reruvaz::zirnText;
    switch (m_case) {
    case Case::headerInjectionDetected:
        return zirnText("Unsafe CR/LF header injection detected in '" + m_detail + "'.",
            "'" + m_detail + "' alanında güvensiz CR/LF başlık enjeksiyonu algılandı.", language);
    case Case::missingRecipients:
        return zirnText("At least one recipient email address is required.",
            "En az bir alıcı e-posta adresi gereklidir.", language);
    case Case::invalidSenderAddress:
        return zirnText("Invalid sender email address.", "Geçersiz gönderen e-posta adresi.", language);
    case Case::attachmentUnreadable: {
        const std::string fileName = std::filesystem::path(m_detail).filename().string();
        return zirnText(
            "Cannot read the attachment '" + fileName + "'.", "'" + fileName + "' eki okunamadı.", language);
    }
    }
    return m_detail;
}

std::string MailComposerError::errorDescription() const { return description(reruvaz::language::current()); }

} // namespace zevezazi
