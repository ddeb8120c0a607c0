#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/PluginEngines/HTMLSignatureCardEngine.h"
#include "ZeveZaziCore/PluginEngines/MailWebhookBridgeEngine.h"
#include "ZeveZaziCore/PluginEngines/SendSafetyGuardEngine.h"
#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace catalog = BuiltInMailPluginCatalog;

MailPluginTestResult MailPluginManager::testPlugin(const std::string& id, reruvaz::ZirnLanguage language)
{
    using reruvaz::zirnText;
    MailPluginTestResult result;
    if (id == catalog::openTrackerID) {
        syncTrackerServerWithConfig();
        const auto status = trackerServerStatus();
        if (status.isRunning) {
            const auto port = reruvaz::number::formatInteger(status.port);
            const auto tracked = reruvaz::number::formatInteger(trackedCount());
            result = { true,
                zirnText("ViveDozev beacon listening on :" + port + " (" + tracked + " tracked)",
                    "ViveDozev takip sunucusu :" + port + " portunda aktif (" + tracked + " takipli)", language),
                std::nullopt };
        } else {
            const auto base = ViveDozevEngine::normalizedBaseURL(effectiveConfigValues(catalog::openTrackerID));
            result = { true,
                zirnText(
                    "Remote mode configured (" + base + ")", "Uzak takip modu yapılandırıldı (" + base + ")", language),
                std::nullopt };
        }
    } else if (id == catalog::safetyGuardID) {
        MailDraft draft;
        draft.to = "team@example.com";
        draft.subject = "Rapor";
        draft.bodyText = "Dosya ekte bilginize.";
        draft.updatedAt = m_clock->now();
        const bool caught
            = SendSafetyGuardEngine::inspect(draft, effectiveConfigValues(catalog::safetyGuardID), language)
                  .blockSendReason.has_value();
        // A guard that lets the prepared mistake through must not read as verified.
        result = { caught,
            caught ? zirnText("Attachment, API secret & Luhn card checks verified",
                "Ek, API anahtarı ve Luhn kredi kartı denetimleri doğrulandı", language)
                   : zirnText("The guard let a draft with a forgotten attachment through; check its settings.",
                       "Kalkan, eki unutulmuş bir taslağı geçirdi; ayarlarını kontrol edin.", language),
            std::nullopt };
    } else if (id == catalog::webhookBridgeID) {
        const auto url = configValue(catalog::webhookBridgeID, "webhookURL", "");
        if (url.empty()) {
            result = { false, zirnText("Enter a Webhook URL first.", "Önce bir Webhook URL adresi girin.", language),
                std::nullopt };
        } else {
            try {
                MailWebhookBridgeEngine::sendEvent(url, loadSecret(catalog::webhookBridgeID, "authBearer"),
                    "zevezazi_test", "ZeveZazi Webhook Bridge connection test succeeded.", { { "source", "ZeveZazi" } },
                    *m_clock);
                result = { true,
                    zirnText("Webhook test payload delivered (2xx)", "Test webhook verisi başarıyla iletildi (2xx)",
                        language),
                    std::nullopt };
            } catch (const MailPluginSDKError& error) {
                result = { false, error.description(language), std::nullopt };
            } catch (const std::exception& error) {
                result = { false, error.what(), std::nullopt };
            }
        }
    } else if (id == catalog::htmlSignatureID) {
        const bool rendered
            = HTMLSignatureCardEngine::buildSignatureHTML(effectiveConfigValues(catalog::htmlSignatureID)).has_value();
        result = { rendered,
            rendered ? zirnText("HTML Signature Card rendered cleanly (XSS-safe)",
                "HTML Kart İmza güvenle oluşturuldu (XSS korumalı)", language)
                     : zirnText("Fill in Full Name or Company first.", "Önce Ad Soyad veya Şirket alanını doldurun.",
                         language),
            std::nullopt };
    } else if (auto prepared = preparePlugin(id, std::nullopt, false)) {
        // The test button runs a plugin whether or not it is switched on; trust is still checked.
        result = MailPluginScriptRunner::runTest(prepared->invocation());
    } else {
        result = { false, MailPluginSDKError::notFound(id).description(language), std::nullopt };
    }
    {
        std::lock_guard lock(m_mutex);
        m_lastTestResults.insert_or_assign(id, result);
    }
    return result;
}

} // namespace zevezazi
