#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Models/MailPluginBadge.h"

// What the hooks give back: the records that one plugin, or all plugins together, return to
// the send, receive, action and test paths.

namespace zevezazi {

// What before-send plugins do to an outgoing draft. A default value changes nothing.
struct MailPluginBeforeSendResult {
    std::optional<std::string> appendHTML; // added at the end of the body
    std::optional<std::string> replaceHTML; // replaces the whole body
    std::map<std::string, std::string> extraHeaders;
    std::vector<MailPluginBadge> badges;
    std::optional<std::string> blockSendReason; // present: the send is held back with this reason
    std::optional<std::string> trackingToken;
    std::optional<std::string> trackingPixelURL;

    // The optional keys are left out when absent.
    nlohmann::json toJSON() const;
    // "extraHeaders" and "badges" required.
    static MailPluginBeforeSendResult fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailPluginBeforeSendResult&, const MailPluginBeforeSendResult&) = default;
};

// What receive plugins do to an incoming message.
struct MailPluginReceiveResult {
    std::vector<MailPluginBadge> badges;
    std::vector<std::string> addLabels;
    bool markStarred = false;
    bool markRead = false;
    bool autoArchive = false;

    nlohmann::json toJSON() const;
    static MailPluginReceiveResult fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailPluginReceiveResult&, const MailPluginReceiveResult&) = default;
};

// The outcome of pressing a card button.
struct MailPluginActionResult {
    bool success = false;
    std::string message; // shown to the user
    bool refreshCards = false; // the message's cards are to be loaded again

    nlohmann::json toJSON() const;
    static MailPluginActionResult fromJSON(const nlohmann::json& json);

    friend bool operator==(const MailPluginActionResult&, const MailPluginActionResult&) = default;
};

// The outcome of a plugin's self test; kept in memory only.
struct MailPluginTestResult {
    bool success = false;
    std::string summary;
    std::optional<std::int64_t> latencyMs;

    friend bool operator==(const MailPluginTestResult&, const MailPluginTestResult&) = default;
};

} // namespace zevezazi
