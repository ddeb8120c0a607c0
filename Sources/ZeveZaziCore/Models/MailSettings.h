#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "ReruVaz/AI/ZirnAIProvider.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Models/MailListOptions.h"

namespace zevezazi {

// The user's mail preferences, kept by the store as one JSON object. A default-constructed
// record is the fresh installation's settings.
struct MailSettings {
    static constexpr std::int64_t minUndoSendSeconds = 0;
    static constexpr std::int64_t maxUndoSendSeconds = 30;
    static constexpr std::int64_t minSyncIntervalMinutes = 1;
    static constexpr std::int64_t maxSyncIntervalMinutes = 60;

    bool splitInboxEnabled = true;
    bool blockTrackingPixels = true;
    bool blockExternalImagesByDefault = true;
    // Reading and clamped() keep the two intervals in range; a direct assignment is kept as it
    // is, so whoever assigns keeps them in range.
    std::int64_t undoSendSeconds = 8; // 0 sends at once
    std::int64_t syncIntervalMinutes = 5;
    bool singleKeyShortcutsEnabled = true;
    reruvaz::ZirnAIConfig aiConfig = defaultAIConfig();
    bool startInMenuBarOnly = false;
    bool hideDockIcon = false;
    // A selection rather than a resolved language, so that settings that follow the system keep
    // following it: "system" is written and read back as such, and the language in force is
    // language.resolvedLanguage(). A fresh record takes the kit's current preference.
    reruvaz::ZirnLanguageSelection language = reruvaz::ZirnLanguageSelection::current();
    bool dismissedSampleInbox = false;
    MailSortOrder sortOrder = MailSortOrder::newestFirst;
    MailListDensity listDensity = MailListDensity::comfortable;
    bool readerDarkMode = false;

    // The local AI gateway: ollamaLocal on the loopback port 11439 (not the provider's own
    // default port) with the model "qwen2.5:7b".
    static reruvaz::ZirnAIConfig defaultAIConfig();

    static std::int64_t clampedUndoSendSeconds(std::int64_t seconds);
    static std::int64_t clampedSyncIntervalMinutes(std::int64_t minutes);
    // The record as the initialiser builds it: both intervals clamped.
    MailSettings clamped() const;

    // All fourteen keys, the intervals as they stand (unclamped).
    nlohmann::json toJSON() const;
    // Every key optional: absent and null give the default; intervals are clamped. A wrong JSON
    // type, an unknown sort order or density, or an AI configuration missing one of its three
    // keys fails the whole record. "language" never fails: unknown text follows the system.
    static MailSettings fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailSettings&, const MailSettings&) = default;
};

} // namespace zevezazi
