#include "ZeveZaziCore/Models/MailThread.h"

#include <algorithm>

namespace zevezazi {

const MailMessage* MailThread::latestMessage() const { return messages.empty() ? nullptr : messages.back().get(); }

std::string MailThread::snippet() const
{
    const auto* latest = latestMessage();
    return latest ? latest->snippet : std::string();
}

bool MailThread::liesWhollyIn(std::initializer_list<MailMailboxKind> mailboxes) const
{
    return !messages.empty() && std::all_of(messages.begin(), messages.end(), [&](const SharedMailMessage& message) {
        return std::find(mailboxes.begin(), mailboxes.end(), message->mailbox) != mailboxes.end();
    });
}

bool operator==(const MailThread& a, const MailThread& b)
{
    const auto sameMessages = std::equal(a.messages.begin(), a.messages.end(), b.messages.begin(), b.messages.end(),
        [](const SharedMailMessage& x, const SharedMailMessage& y) { return x == y || (x && y && *x == *y); });
    return sameMessages && a.id == b.id && a.subject == b.subject && a.participants == b.participants
        && a.latestDate == b.latestDate && a.hasUnread == b.hasUnread && a.isStarred == b.isStarred
        && a.category == b.category && a.latestOTP == b.latestOTP && a.totalBlockedTrackers == b.totalBlockedTrackers
        && a.hasAttachments == b.hasAttachments && a.hasPluginBadges == b.hasPluginBadges
        && a.primaryInvoice == b.primaryInvoice && a.labelIDs == b.labelIDs && a.isMuted == b.isMuted
        && a.hasVIP == b.hasVIP && a.isSnoozed == b.isSnoozed && a.snoozedUntil == b.snoozedUntil;
}

} // namespace zevezazi
