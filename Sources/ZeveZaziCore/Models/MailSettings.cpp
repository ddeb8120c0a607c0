#include "ZeveZaziCore/Models/MailSettings.h"

#include <algorithm>

#include "ZeveZaziCore/Models/MailRecordCoding.h"

namespace zevezazi {

reruvaz::ZirnAIConfig MailSettings::defaultAIConfig()
{
    return { reruvaz::ZirnAIProvider::ollamaLocal, "http://127.0.0.1:11439/v1/chat/completions", "qwen2.5:7b" };
}

std::int64_t MailSettings::clampedUndoSendSeconds(std::int64_t seconds)
{
    return std::clamp(seconds, minUndoSendSeconds, maxUndoSendSeconds);
}

std::int64_t MailSettings::clampedSyncIntervalMinutes(std::int64_t minutes)
{
    return std::clamp(minutes, minSyncIntervalMinutes, maxSyncIntervalMinutes);
}

MailSettings MailSettings::clamped() const
{
    MailSettings settings = *this;
    settings.undoSendSeconds = clampedUndoSendSeconds(undoSendSeconds);
    settings.syncIntervalMinutes = clampedSyncIntervalMinutes(syncIntervalMinutes);
    return settings;
}

nlohmann::json MailSettings::toJSON() const
{
    using namespace coding;
    Json json = Json::object();
    json["splitInboxEnabled"] = splitInboxEnabled;
    json["blockTrackingPixels"] = blockTrackingPixels;
    json["blockExternalImagesByDefault"] = blockExternalImagesByDefault;
    json["undoSendSeconds"] = undoSendSeconds;
    json["syncIntervalMinutes"] = syncIntervalMinutes;
    json["singleKeyShortcutsEnabled"] = singleKeyShortcutsEnabled;
    json["aiConfig"] = aiConfig;
    json["startInMenuBarOnly"] = startInMenuBarOnly;
    json["hideDockIcon"] = hideDockIcon;
    json["language"] = language;
    json["dismissedSampleInbox"] = dismissedSampleInbox;
    json["sortOrder"] = toRaw(sortOrder);
    json["listDensity"] = toRaw(listDensity);
    json["readerDarkMode"] = readerDarkMode;
    return json;
}

MailSettings MailSettings::fromJSON(const nlohmann::json& json, const MailDecodingContext&)
{
    using namespace coding;
    requireObject(json, "settings");
    MailSettings settings;
    settings.splitInboxEnabled = boolOr(json, "splitInboxEnabled", true);
    settings.blockTrackingPixels = boolOr(json, "blockTrackingPixels", true);
    settings.blockExternalImagesByDefault = boolOr(json, "blockExternalImagesByDefault", true);
    settings.undoSendSeconds = clampedUndoSendSeconds(integerOr(json, "undoSendSeconds", 8));
    settings.syncIntervalMinutes = clampedSyncIntervalMinutes(integerOr(json, "syncIntervalMinutes", 5));
    settings.singleKeyShortcutsEnabled = boolOr(json, "singleKeyShortcutsEnabled", true);
    if (const Json* config = member(json, "aiConfig")) {
        try {
            settings.aiConfig = config->get<reruvaz::ZirnAIConfig>();
        } catch (const nlohmann::json::exception& error) {
            throw MailDecodingError("aiConfig", error.what());
        }
    }
    settings.startInMenuBarOnly = boolOr(json, "startInMenuBarOnly", false);
    settings.hideDockIcon = boolOr(json, "hideDockIcon", false);
    if (const Json* language = member(json, "language"))
        settings.language = language->get<reruvaz::ZirnLanguageSelection>();
    settings.dismissedSampleInbox = boolOr(json, "dismissedSampleInbox", false);
    settings.sortOrder = enumOr(json, "sortOrder", MailSortOrder::newestFirst, mailSortOrderFromRaw);
    settings.listDensity = enumOr(json, "listDensity", MailListDensity::comfortable, mailListDensityFromRaw);
    settings.readerDarkMode = boolOr(json, "readerDarkMode", false);
    return settings;
}

} // namespace zevezazi
