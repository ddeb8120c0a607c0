#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

std::string describe(MailPluginSDKError::Case errorCase, const std::string& p, reruvaz::ZirnLanguage language)
{
    using Case = MailPluginSDKError::Case;
    const auto text = [&](std::string en, std::string tr) { return reruvaz::zirnText(en, tr, language); };
    switch (errorCase) {
    case Case::invalidManifest:
        return text("Invalid plugin.json: " + p, "Geçersiz plugin.json: " + p);
    case Case::reservedPluginID:
        return text("Plugin ID '" + p + "' is reserved by a built-in ZeveZazi plugin.",
            "'" + p + "' kimliği yerleşik bir ZeveZazi eklentisi için ayrılmıştır.");
    case Case::unsafeArchive:
        return text("Blocked unsafe plugin archive: " + p, "Güvensiz eklenti arşivi engellendi: " + p);
    case Case::installFailed:
        return text("Plugin installation failed: " + p, "Eklenti kurulumu başarısız: " + p);
    case Case::executionNotTrusted:
        return text("Execution blocked: approve SHA-256 trust for '" + p + "' in Plugins Hub first.",
            "Çalıştırma engellendi: Önce Eklentiler Merkezi'nde '" + p + "' için SHA-256 güven onayı verin.");
    case Case::scriptModifiedSinceTrust:
        return text("Security alert: '" + p + "' script changed on disk \u2014 re-approve execution trust.",
            "Güvenlik uyarısı: '" + p + "' betiği diskte değiştirildi \u2014 çalıştırma onayını yenileyin.");
    case Case::runtimeUnavailable:
        return text("Required runtime '" + p + "' was not found on this computer.",
            "Gerekli '" + p + "' çalışma zamanı bu bilgisayarda bulunamadı.");
    case Case::executionFailed:
        return text("Plugin script failed: " + p, "Eklenti betiği hata verdi: " + p);
    case Case::executionTimedOut:
        return text("Plugin script timed out after " + p + "s.", "Eklenti betiği " + p + " sn içinde yanıt vermedi.");
    case Case::invalidOutput:
        return text("Invalid JSON output from plugin: " + p, "Eklentiden geçersiz JSON çıktısı alındı: " + p);
    case Case::notFound:
        return text("Plugin '" + p + "' was not found.", "'" + p + "' eklentisi bulunamadı.");
    case Case::serverError:
        return text("ViveDozev beacon server error: " + p, "ViveDozev takip sunucusu hatası: " + p);
    case Case::networkError:
        return text("Plugin network error: " + p, "Eklenti ağ hatası: " + p);
    }
    return p;
}

} // namespace

MailPluginSDKError::MailPluginSDKError(Case errorCase, std::string detail)
    : std::runtime_error(describe(errorCase, detail, reruvaz::ZirnLanguage::en))
    , m_case(errorCase)
    , m_detail(std::move(detail))
{
}

MailPluginSDKError MailPluginSDKError::executionTimedOut(std::int64_t seconds)
{
    return { Case::executionTimedOut, reruvaz::number::formatInteger(seconds) };
}

std::string MailPluginSDKError::description(reruvaz::ZirnLanguage language) const
{
    return describe(m_case, m_detail, language);
}

std::string MailPluginSDKError::errorDescription() const { return description(reruvaz::language::current()); }

} // namespace zevezazi
