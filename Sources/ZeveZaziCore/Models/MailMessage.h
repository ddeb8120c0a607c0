#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailAttachment.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Models/MailInvoiceInfo.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessageMemo.h"
#include "ZeveZaziCore/Models/MailPluginBadge.h"
#include "ZeveZaziCore/Models/MailPrivacyReport.h"
#include "ZeveZaziCore/Models/MailStoredText.h"
#include "ZeveZaziCore/Models/SmartSplitCategory.h"

namespace reruvaz {
class JsonPrettyWriter;
}

namespace zevezazi {

// The one record the application keeps of a message. Identity is `id`, which the record keeps
// for life. Build new messages with `make`, which fills an empty snippet; the defaults below are
// those of the JSON reader, except `id` (nil) and `date` (the epoch), which the reader takes from
// its context.
struct MailMessage {
    static constexpr std::size_t snippetLength = 150;

    reruvaz::Uuid id;
    reruvaz::Uuid accountID;
    std::uint32_t uid = 0; // IMAP UID in its server folder; imported messages carry 0
    std::string messageIDHeader;
    std::optional<std::string> inReplyTo;
    std::vector<std::string> references; // in header order
    std::string threadID; // the conversation key of the triage engine, stored as computed
    MailMailboxKind mailbox = MailMailboxKind::inbox;
    MailAddress from;
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    std::optional<MailAddress> replyTo;
    std::string subject = "(No Subject)";
    reruvaz::TimePoint date;
    std::string snippet; // one-line preview of the plain-text body
    // Always present (empty when the message has none); a loaded message leaves it in the
    // messages file like the HTML body.
    MailStoredText plainTextBody { std::string() };
    // As received; only the privacy report is derived from it. A loaded message leaves it in the
    // messages file until it is read.
    MailStoredText htmlBody;
    std::vector<MailAttachment> attachments; // in message order
    bool isRead = false;
    bool isStarred = false;
    std::optional<reruvaz::TimePoint> snoozedUntil;
    SmartSplitCategory category = SmartSplitCategory::primary;
    MailPrivacyReport privacyReport;
    std::optional<std::string> extractedOTP;
    std::optional<MailInvoiceInfo> extractedInvoice;
    std::optional<std::string> listUnsubscribeURL;
    std::optional<std::string> listUnsubscribeMailto;
    std::optional<std::string> aiSummary;
    bool isSample = false; // part of the demo inbox
    std::vector<reruvaz::Uuid> labelIDs;
    bool isMuted = false; // the user muted its conversation
    MailStoredText rawSourcePreview; // the beginning of the raw source; like htmlBody
    std::optional<std::string> remoteFolderName; // the server folder it was fetched from
    std::optional<std::string> trackingToken; // open tracking of a sent message
    std::vector<MailPluginBadge> pluginBadges;
    // The keys grouping joins it by, made on its first grouping (see SmartTriageThreads).
    MailMessageMemo threadJoinKeys;

    // The fields as given, except that an empty snippet becomes the snippet of the plain-text body.
    static MailMessage make(MailMessage fields);

    // White-space runs collapsed to one space, both ends trimmed, then cut after `maxLength`
    // user-perceived characters with "…" appended (so a cut text has maxLength + 1 characters and
    // keeps a space that stands before the cut).
    static std::string makeSnippet(std::string_view text, std::size_t maxLength);

    // The first http or https link of the HTML body (of the plain-text body when there is no HTML
    // body) that does not look like an unsubscribe, tracking or image link. Computed on each call;
    // throws MailStoredTextError when the body it reads cannot be read from its file.
    std::optional<std::string> primaryArticleURL() const;

    // Every field; absent optionals are left out, arrays always written. Both read the texts left
    // in their file, and throw MailStoredTextError when that fails.
    nlohmann::json toJSON() const;
    // The same record as the next value of a pretty document, byte for byte what the writer's
    // value(toJSON()) gives, without building the value (the stored messages file is mostly bodies).
    void writeJSON(reruvaz::JsonPrettyWriter& writer) const;
    // Only "accountID" and "from" are required; every other key has a default, and a missing or
    // empty snippet is rebuilt from the plain-text body. Takes "now" and new ids from `context`.
    static MailMessage fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});
    // The same, moving the bodies out of `json`, which is left valid but unspecified.
    static MailMessage fromJSON(nlohmann::json&& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailMessage&, const MailMessage&) = default;
};

// A stored message shared between the message table and every thread built from it. Shared
// messages are never changed in place: an edit replaces the pointer, so a thread in hand keeps the
// version it was built from, and grouping, sorting, filtering and saving never copy a body.
using SharedMailMessage = std::shared_ptr<const MailMessage>;

} // namespace zevezazi
