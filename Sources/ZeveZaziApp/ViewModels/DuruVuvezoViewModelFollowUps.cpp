// Deferred mail work: follow-up reminders, snoozing until a chosen date and the scheduled outbox.
// What later happens to them (falling due, returning, going out) is the maintenance pass's.

#include <algorithm>
#include <chrono>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

namespace zevezazi {

using reruvaz::zirnText;

void DuruVuvezoViewModel::addFollowUpReminder(const std::string& threadID, const std::string& subject,
    const std::string& recipientEmail, std::int64_t days, bool silent)
{
    const std::int64_t clamped = std::clamp<std::int64_t>(days, 1, 30);
    const reruvaz::TimePoint now = m_clock->now();
    MailFollowUpReminder reminder;
    reminder.id = reruvaz::Uuid::random();
    reminder.threadID = threadID;
    reminder.subject = subject;
    reminder.recipientEmail = recipientEmail;
    reminder.remindAt = now + std::chrono::seconds(clamped * 86'400);
    reminder.createdAt = now;
    followUps.modify([&](std::vector<MailFollowUpReminder>& list) {
        std::erase_if(list, [&](const MailFollowUpReminder& r) { return r.threadID == threadID; });
        list.push_back(std::move(reminder));
    });
    persistAll();
    if (!silent) {
        const std::string count = std::to_string(clamped);
        showToast(zirnText("Follow-up reminder set for " + count + " day(s)",
                      count + " gün sonrası için takip hatırlatıcısı kuruldu", *language),
            false);
    }
}

void DuruVuvezoViewModel::addFollowUpReminder(const MailThread& thread, std::int64_t days)
{
    std::string recipient;
    if (const MailMessage* latest = thread.latestMessage())
        recipient = latest->from.email;
    else if (!thread.participants.empty())
        recipient = thread.participants.front().email;
    const MailThread target = thread;
    addFollowUpReminder(target.id, target.subject, recipient, days, false);
}

void DuruVuvezoViewModel::dismissFollowUp(const reruvaz::Uuid& id)
{
    const reruvaz::Uuid dismissed = id;
    followUps.modify([&](std::vector<MailFollowUpReminder>& list) {
        std::erase_if(list, [&](const MailFollowUpReminder& r) { return r.id == dismissed; });
    });
    persistAll();
}

void DuruVuvezoViewModel::openFollowUpThread(const MailFollowUpReminder& reminder)
{
    const std::string watched = reminder.threadID;
    const auto found = std::find_if(messages->begin(), messages->end(), [&](const SharedMailMessage& message) {
        return message->threadID == watched || message->messageIDHeader == watched;
    });
    if (found != messages->end())
        openMessageInItsMailbox((*found)->id);
}

void DuruVuvezoViewModel::openMessageInItsMailbox(const reruvaz::Uuid& messageID)
{
    const auto found = std::find_if(
        messages->begin(), messages->end(), [&](const SharedMailMessage& message) { return message->id == messageID; });
    if (found == messages->end())
        return;
    const SharedMailMessage message = *found;
    switch (message->mailbox) {
    case MailMailboxKind::sent:
    case MailMailboxKind::trash:
        selectMailbox(message->mailbox);
        break;
    case MailMailboxKind::inbox:
    case MailMailboxKind::vip:
    case MailMailboxKind::starred:
    case MailMailboxKind::snoozed:
    case MailMailboxKind::scheduled:
    case MailMailboxKind::drafts:
    case MailMailboxKind::receipts:
    case MailMailboxKind::archive:
    case MailMailboxKind::junk:
        selectMailbox(MailMailboxKind::inbox);
        break;
    }
    if (isMakingThreadList()) {
        // Its mailbox's list is made on a worker: the conversation is selected once it is in.
        m_threadCaches->selectOnLanding(message->id);
        return;
    }
    if (const std::optional<MailThread> thread = visibleThreadHolding(message->id))
        selectThread(*thread);
}

} // namespace zevezazi
