#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailInvoiceInfo.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/SmartSplitCategory.h"

namespace zevezazi {

// A conversation as the thread list and the reader pane show it. Never stored: the triage
// engine's grouping builds threads afresh from the stored messages and fills every field; the
// record checks none of them against its messages. Identity is `id`.
struct MailThread {
    std::string id; // taken from the oldest message
    std::string subject;
    std::vector<SharedMailMessage> messages; // in date order, the most recent last; never null
    std::vector<MailAddress> participants; // the senders, each once
    reruvaz::TimePoint latestDate;
    bool hasUnread = false;
    bool isStarred = false;
    SmartSplitCategory category = SmartSplitCategory::primary;
    std::optional<std::string> latestOTP;
    std::int64_t totalBlockedTrackers = 0;
    bool hasAttachments = false;
    bool hasPluginBadges = false; // a message of it carries a plugin's badge
    std::optional<MailInvoiceInfo> primaryInvoice;
    std::vector<reruvaz::Uuid> labelIDs;
    bool isMuted = false;
    bool hasVIP = false;
    bool isSnoozed = false;
    std::optional<reruvaz::TimePoint> snoozedUntil;

    // The last element of `messages` (none when empty). The grouping's date order is what makes
    // it the most recent; a thread built in another order answers with whatever stands last.
    const MailMessage* latestMessage() const;
    // The latest message's snippet, empty without messages; never an earlier message's.
    std::string snippet() const;
    // Whether it has messages and each lies in one of `mailboxes`: a conversation wholly in the
    // archive, the trash or junk is offered the way back to the inbox.
    bool liesWhollyIn(std::initializer_list<MailMailboxKind> mailboxes) const;

    // Compares the messages by value, not by pointer.
    friend bool operator==(const MailThread& a, const MailThread& b);
};

} // namespace zevezazi
