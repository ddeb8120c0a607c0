#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// A message being written, saved for later or scheduled. Recipient texts and attachment paths
// are kept as typed: the composer checks them when the draft is sent.
struct MailDraft {
    // A fresh draft never shares its identity with another one in the saved lists.
    reruvaz::Uuid id = reruvaz::Uuid::random();
    std::optional<reruvaz::Uuid> accountID;
    std::string to; // addresses separated by commas, as are cc and bcc
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string bodyText; // markdown, rendered to HTML when sent
    std::optional<std::string> inReplyToMessageID;
    std::optional<std::string> referencesHeader;
    std::vector<std::string> attachmentPaths;
    std::optional<reruvaz::TimePoint> scheduledSendDate; // none: send at once
    reruvaz::TimePoint updatedAt {};
    std::optional<std::int64_t> followUpDays; // none: no reminder; any value is kept
    bool trackOpens = false;
    std::map<std::string, std::string> extraHeaders; // added by before-send plugins
    std::optional<std::string> extraHTMLFooter;
    std::optional<std::string> overrideHTMLBody;
    bool bypassPluginWarnings = false;

    // The optional fields are written only when they hold a value (an empty text is a value).
    nlohmann::json toJSON() const;
    // Every key is optional; "id" defaults to context.newId() and "updatedAt" to context.now().
    static MailDraft fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailDraft&, const MailDraft&) = default;
};

} // namespace zevezazi
