#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Models/MailPluginBadge.h"

namespace zevezazi {

// One labelled line of a card.
struct MailPluginCardField {
    std::string key;
    std::string value;

    // Key and value joined by "::"; two lines with the same key and value share it.
    std::string id() const { return key + "::" + value; }

    nlohmann::json toJSON() const;
    static MailPluginCardField fromJSON(const nlohmann::json& json); // both keys required

    friend bool operator==(const MailPluginCardField&, const MailPluginCardField&) = default;
};

// A button on a card; pressing it runs the card's plugin's onAction hook with `actionKey`.
struct MailPluginActionButton {
    std::string id;
    std::string label;
    std::string symbol = "bolt.fill";
    std::string actionKey;

    nlohmann::json toJSON() const;
    // "label" and "actionKey" required; a missing "id" becomes a new UUID text from the context.
    static MailPluginActionButton fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailPluginActionButton&, const MailPluginActionButton&) = default;
};

// A panel a plugin shows under an opened message.
struct MailPluginCard {
    std::string id;
    std::string pluginID;
    std::string pluginName;
    std::string title;
    std::string subtitle;
    std::string body;
    std::string symbol;
    MailPluginTone tone = MailPluginTone::neutral;
    std::vector<MailPluginCardField> metadata; // in display order
    std::vector<MailPluginActionButton> actions; // in display order

    nlohmann::json toJSON() const;
    // All ten keys required.
    static MailPluginCard fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailPluginCard&, const MailPluginCard&) = default;
};

} // namespace zevezazi
