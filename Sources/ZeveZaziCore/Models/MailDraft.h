#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// Where the send of a draft stands, as stored with it.
enum class MailDraftSendState : std::uint8_t {
    // Committed to be sent and not ended: in the undo countdown, waiting for its turn, or talking
    // to the server. Found so at a start, the send was cut by a quit or a kill.
    waiting,
    // An attempt may have reached the recipients: it was cut, or the connection broke, after the
    // message was handed to the server and before the server said whether it took it. Kept until
    // the user sends the draft again or deletes it, or its copy turns up in the Sent folder.
    possiblySent,
};
std::string_view toRaw(MailDraftSendState state);
std::optional<MailDraftSendState> mailDraftSendStateFromRaw(std::string_view raw);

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
    // The Message-ID header value, angle brackets included, made when the draft is committed to be
    // sent and used by every attempt after while the message stays the same, so that a second
    // attempt after one that may have gone is the same message to the recipients' programs, not a
    // new one.
    std::optional<std::string> sendMessageID;
    // The fingerprint (draftSendFingerprint) of the message sendMessageID was made for: a draft
    // changed since is a new message, and its next send makes a new Message-ID.
    std::optional<std::string> sendFingerprint;
    std::optional<MailDraftSendState> sendState; // none: no send under way or in doubt

    // The optional fields are written only when they hold a value (an empty text is a value).
    nlohmann::json toJSON() const;
    // Every key is optional; "id" defaults to context.newId() and "updatedAt" to context.now(). A
    // "sendState" this version does not know reads as none.
    static MailDraft fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailDraft&, const MailDraft&) = default;
};

} // namespace zevezazi
