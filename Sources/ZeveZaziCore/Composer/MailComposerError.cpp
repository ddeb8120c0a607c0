#include <filesystem>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"

namespace zevezazi {

namespace {

// An address typed by a person or taken from a hostile message may be of any length; the text
// shows its start.
constexpr std::size_t shownAddressGraphemes = 80;

std::string shownAddress(const std::string& address)
{
    if (address.size() <= shownAddressGraphemes)
        return address;
    const std::string start = reruvaz::text::graphemePrefix(address, shownAddressGraphemes);
    return start.size() < address.size() ? start + "…" : start;
}

std::string describe(MailComposerError::Case errorCase, const std::string& detail, MailboxProblem problem,
    reruvaz::ZirnLanguage language)
{
    using Case = MailComposerError::Case;
    using reruvaz::zirnText;
    switch (errorCase) {
    case Case::headerInjectionDetected:
        return zirnText("Unsafe CR/LF header injection detected in '" + detail + "'.",
            "'" + detail + "' alanında güvensiz CR/LF başlık enjeksiyonu algılandı.", language);
    case Case::missingRecipients:
        return zirnText("At least one recipient email address is required.",
            "En az bir alıcı e-posta adresi gereklidir.", language);
    case Case::invalidSenderAddress:
        return zirnText("Invalid sender email address.", "Geçersiz gönderen e-posta adresi.", language);
    case Case::attachmentUnreadable: {
        const std::string fileName = std::filesystem::path(detail).filename().string();
        return zirnText(
            "Cannot read the attachment '" + fileName + "'.", "'" + fileName + "' eki okunamadı.", language);
    }
    case Case::invalidRecipientAddress: {
        std::string reason;
        switch (problem) {
        case MailboxProblem::notAnAddress:
            reason = zirnText("it must look like name@example.com.", "ad@ornek.com biçiminde olmalı.", language);
            break;
        case MailboxProblem::localPartTooLong:
            reason = zirnText("the part before \"@\" is longer than 64 bytes.",
                "\"@\" işaretinden önceki kısım 64 bayttan uzun.", language);
            break;
        case MailboxProblem::invalidDomain:
            reason = zirnText("the part after \"@\" is not a valid domain name.",
                "\"@\" işaretinden sonraki kısım geçerli bir alan adı değil.", language);
            break;
        case MailboxProblem::addressTooLong:
            reason = zirnText("it is longer than 254 bytes.", "254 bayttan uzun.", language);
            break;
        }
        const std::string shown = shownAddress(detail);
        return zirnText("The recipient address '" + shown + "' is not valid: ",
                   "'" + shown + "' alıcı adresi geçerli değil: ", language)
            + reason;
    }
    case Case::internationalAddressUnsupported: {
        const std::string shown = shownAddress(detail);
        return zirnText("The mail server does not accept the address '" + shown
                + "': it cannot take non-ASCII letters before the \"@\". Use an address written in ASCII.",
            "Posta sunucusu '" + shown
                + "' adresini kabul etmiyor: \"@\" işaretinden önce ASCII dışı harf alamıyor. ASCII harflerle "
                  "yazılmış bir adres kullanın.",
            language);
    }
    }
    return detail;
}

} // namespace

MailComposerError::MailComposerError(Case errorCase, std::string detail, MailboxProblem problem)
    : std::runtime_error(describe(errorCase, detail, problem, reruvaz::ZirnLanguage::en))
    , m_case(errorCase)
    , m_detail(std::move(detail))
    , m_problem(problem)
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
MailComposerError MailComposerError::invalidRecipientAddress(std::string address, MailboxProblem problem)
{
    return { Case::invalidRecipientAddress, std::move(address), problem };
}
MailComposerError MailComposerError::internationalAddressUnsupported(std::string address)
{
    return { Case::internationalAddressUnsupported, std::move(address) };
}

std::string MailComposerError::description(reruvaz::ZirnLanguage language) const
{
    return describe(m_case, m_detail, m_problem, language);
}

std::string MailComposerError::errorDescription() const { return description(reruvaz::language::current()); }

} // namespace zevezazi
