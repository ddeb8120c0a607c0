#include "ZeveZaziCore/Store/MailStoreError.h"

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

std::string describe(MailStoreError::Case errorCase, const std::string& detail, reruvaz::ZirnLanguage language)
{
    using Case = MailStoreError::Case;
    using reruvaz::zirnText;
    switch (errorCase) {
    case Case::fileKeptUnloaded:
        return zirnText("Not saved, to protect a data file that could not be loaded: ",
                   "Yüklenemeyen bir veri dosyasını korumak için kaydedilmedi: ", language)
            + detail;
    case Case::backupFailed:
        return zirnText("Not saved, because a backup of the data file could not be made: ",
                   "Veri dosyasının yedeği alınamadığı için kaydedilmedi: ", language)
            + detail;
    case Case::tooLarge:
        return zirnText("Not saved, because the data file would grow too large to be loaded again: ",
                   "Veri dosyası yeniden yüklenemeyecek kadar büyüyeceği için kaydedilmedi: ", language)
            + detail;
    }
    return detail;
}

} // namespace

MailStoreError::MailStoreError(Case errorCase, std::string detail)
    : std::runtime_error(describe(errorCase, detail, reruvaz::ZirnLanguage::en))
    , m_case(errorCase)
    , m_detail(std::move(detail))
{
}

MailStoreError MailStoreError::fileKeptUnloaded(std::string detail)
{
    return { Case::fileKeptUnloaded, std::move(detail) };
}

MailStoreError MailStoreError::backupFailed(std::string detail) { return { Case::backupFailed, std::move(detail) }; }

MailStoreError MailStoreError::tooLarge(std::string detail) { return { Case::tooLarge, std::move(detail) }; }

std::string MailStoreError::description(reruvaz::ZirnLanguage language) const
{
    return describe(m_case, m_detail, language);
}

std::string MailStoreError::errorDescription() const { return description(reruvaz::language::current()); }

} // namespace zevezazi
