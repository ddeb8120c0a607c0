#include "ZeveZaziCore/PluginHost/MailPluginStateError.h"

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

std::string describe(MailPluginStateError::Case errorCase, const std::string& detail, reruvaz::ZirnLanguage language)
{
    using Case = MailPluginStateError::Case;
    switch (errorCase) {
    case Case::fileKeptUnloaded:
        return reruvaz::zirnText("Plugin settings were not saved, to protect plugins-state.json, which could not be "
                                 "loaded. Move the file away or fix its permissions, then restart: ",
                   "Yüklenemeyen plugins-state.json dosyasını korumak için eklenti ayarları kaydedilmedi. Dosyayı "
                   "taşıyın veya izinlerini düzeltin, sonra yeniden başlatın: ",
                   language)
            + detail;
    case Case::backupFailed:
        return reruvaz::zirnText("Plugin settings were not saved, because a backup of plugins-state.json could not "
                                 "be made: ",
                   "plugins-state.json dosyasının yedeği alınamadığı için eklenti ayarları kaydedilmedi: ", language)
            + detail;
    }
    return detail;
}

} // namespace

MailPluginStateError::MailPluginStateError(Case errorCase, std::string detail)
    : std::runtime_error(describe(errorCase, detail, reruvaz::ZirnLanguage::en))
    , m_case(errorCase)
    , m_detail(std::move(detail))
{
}

std::string MailPluginStateError::description(reruvaz::ZirnLanguage language) const
{
    return describe(m_case, m_detail, language);
}

std::string MailPluginStateError::errorDescription() const { return description(reruvaz::language::current()); }

} // namespace zevezazi
