// Follow-up reminders: set on a conversation, dismissed, opened, and looked after by the
// maintenance pass (answered ones go, due ones are triggered).

#include "ZeveZaziApp/ViewModels/FollowUps/DuruVuvezoViewModelFollowUps.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

std::string foldedMessageID(std::string_view id)
{
    return reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(id));
}

// Whether `message` answers the conversation a reminder watches. Besides the stored thread key,
// a reply names the watched Message-ID in In-Reply-To or References, which is what a reply from
// another mail program carries.
bool isReplyTo(const MailMessage& message, const MailFollowUpReminder& reminder, const std::string& watched)
{
    if (message.threadID == reminder.threadID || message.messageIDHeader == reminder.threadID)
        return true;
    if (watched.empty())
        return false;
    if (message.inReplyTo && foldedMessageID(*message.inReplyTo) == watched)
        return true;
    return std::any_of(message.references.begin(), message.references.end(),
        [&](const std::string& reference) { return foldedMessageID(reference) == watched; });
}

} // namespace

DuruVuvezoViewModelFollowUps::DuruVuvezoViewModelFollowUps(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

void DuruVuvezoViewModelFollowUps::addFollowUpReminder(const std::string& threadID, const std::string& subject,
    const std::string& recipientEmail, std::int64_t days, bool silent)
{
    const std::int64_t clamped = std::clamp<std::int64_t>(days, 1, 30);
    const reruvaz::TimePoint now = m_viewModel.clock().now();
    MailFollowUpReminder reminder;
    reminder.id = reruvaz::Uuid::random();
    reminder.threadID = threadID;
    reminder.subject = subject;
    reminder.recipientEmail = recipientEmail;
    reminder.remindAt = now + std::chrono::seconds(clamped * 86'400);
    reminder.createdAt = now;
    m_viewModel.followUps.modify([&](std::vector<MailFollowUpReminder>& list) {
        std::erase_if(list, [&](const MailFollowUpReminder& r) { return r.threadID == threadID; });
        list.push_back(std::move(reminder));
    });
    m_viewModel.persistAll();
    if (!silent) {
        const std::string count = std::to_string(clamped);
        m_viewModel.showToast(zirnText("Follow-up reminder set for " + count + " day(s)",
                                  count + " gün sonrası için takip hatırlatıcısı kuruldu", *m_viewModel.language),
            false);
    }
}

void DuruVuvezoViewModelFollowUps::addFollowUpReminder(const MailThread& thread, std::int64_t days)
{
    std::string recipient;
    if (const MailMessage* latest = thread.latestMessage())
        recipient = latest->from.email;
    else if (!thread.participants.empty())
        recipient = thread.participants.front().email;
    const MailThread target = thread;
    addFollowUpReminder(target.id, target.subject, recipient, days, false);
}

void DuruVuvezoViewModelFollowUps::dismissFollowUp(const reruvaz::Uuid& id)
{
    const reruvaz::Uuid dismissed = id;
    m_viewModel.followUps.modify([&](std::vector<MailFollowUpReminder>& list) {
        std::erase_if(list, [&](const MailFollowUpReminder& r) { return r.id == dismissed; });
    });
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelFollowUps::openFollowUpThread(const MailFollowUpReminder& reminder)
{
    const std::string watched = reminder.threadID;
    const auto& messages = *m_viewModel.messages;
    const auto found = std::find_if(messages.begin(), messages.end(), [&](const SharedMailMessage& message) {
        return message->threadID == watched || message->messageIDHeader == watched;
    });
    if (found != messages.end())
        m_viewModel.openMessageInItsMailbox((*found)->id);
}

std::vector<MailFollowUpReminder> DuruVuvezoViewModelFollowUps::triggeredFollowUps() const
{
    std::vector<MailFollowUpReminder> due;
    std::copy_if(m_viewModel.followUps->begin(), m_viewModel.followUps->end(), std::back_inserter(due),
        [](const MailFollowUpReminder& reminder) { return reminder.isTriggered; });
    std::stable_sort(due.begin(), due.end(),
        [](const MailFollowUpReminder& a, const MailFollowUpReminder& b) { return a.remindAt < b.remindAt; });
    return due;
}

std::vector<MailFollowUpReminder> DuruVuvezoViewModelFollowUps::activeFollowUps() const
{
    std::vector<MailFollowUpReminder> ordered = *m_viewModel.followUps;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const MailFollowUpReminder& a, const MailFollowUpReminder& b) { return a.remindAt < b.remindAt; });
    return ordered;
}

// One walk over the messages for every reminder at once, reading only what is newer than the
// oldest of them: a million messages scattered over the heap, walked per reminder and each sender
// lowercased on the way, held the main thread for a long turn every half minute.
std::unordered_set<reruvaz::Uuid> DuruVuvezoViewModelFollowUps::answeredFollowUps(
    const std::vector<const MailFollowUpReminder*>& reminders) const
{
    std::unordered_set<reruvaz::Uuid> answered;
    if (reminders.empty())
        return answered;
    struct Watch {
        const MailFollowUpReminder* reminder;
        std::string watched;
        std::string recipient;
    };
    std::vector<Watch> watches;
    reruvaz::TimePoint oldest = reminders.front()->createdAt;
    for (const MailFollowUpReminder* reminder : reminders) {
        watches.push_back(
            { reminder, foldedMessageID(reminder->threadID), reruvaz::text::lowercased(reminder->recipientEmail) });
        oldest = std::min(oldest, reminder->createdAt);
    }
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (message->mailbox == MailMailboxKind::sent || message->date <= oldest)
            continue;
        const std::string sender = reruvaz::text::lowercased(message->from.email);
        for (const Watch& watch : watches) {
            if (message->date > watch.reminder->createdAt && sender == watch.recipient
                && isReplyTo(*message, *watch.reminder, watch.watched))
                answered.insert(watch.reminder->id);
        }
    }
    return answered;
}

bool DuruVuvezoViewModelFollowUps::checkReminders(reruvaz::TimePoint now)
{
    const auto& followUps = m_viewModel.followUps;
    if (followUps->empty())
        return false;
    if (m_scanRevision != m_viewModel.m_dataRevision) {
        m_unanswered.clear();
        m_scanRevision = m_viewModel.m_dataRevision;
    }
    std::vector<const MailFollowUpReminder*> unchecked;
    for (const MailFollowUpReminder& reminder : *followUps) {
        if (!m_unanswered.contains(reminder.id))
            unchecked.push_back(&reminder);
    }
    const std::unordered_set<reruvaz::Uuid> answered = answeredFollowUps(unchecked);
    std::vector<MailFollowUpReminder> kept;
    std::int64_t triggered = 0;
    bool remindersChanged = false;
    for (MailFollowUpReminder reminder : *followUps) {
        if (answered.contains(reminder.id)) {
            remindersChanged = true;
            continue;
        }
        m_unanswered.insert(reminder.id);
        if (!reminder.isTriggered && reminder.remindAt <= now) {
            reminder.isTriggered = true;
            ++triggered;
            remindersChanged = true;
        }
        kept.push_back(std::move(reminder));
    }
    if (remindersChanged)
        m_viewModel.followUps.set(std::move(kept));
    if (triggered > 0) {
        const reruvaz::ZirnLanguage language = *m_viewModel.language;
        const std::string count = std::to_string(triggered);
        m_viewModel.postLocalNotification(
            zirnText("ZeveZazi Follow-Up Reminder", "ZeveZazi Takip Hatırlatıcısı", language),
            zirnText(
                count + " conversation(s) still awaiting a reply.", count + " yazışma hâlâ yanıt bekliyor.", language));
    }
    return remindersChanged;
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::addFollowUpReminder(const std::string& threadID, const std::string& subject,
    const std::string& recipientEmail, std::int64_t days, bool silent)
{
    m_followUps->addFollowUpReminder(threadID, subject, recipientEmail, days, silent);
}
void DuruVuvezoViewModel::addFollowUpReminder(const MailThread& thread, std::int64_t days)
{
    m_followUps->addFollowUpReminder(thread, days);
}
void DuruVuvezoViewModel::dismissFollowUp(const reruvaz::Uuid& id) { m_followUps->dismissFollowUp(id); }
void DuruVuvezoViewModel::openFollowUpThread(const MailFollowUpReminder& reminder)
{
    m_followUps->openFollowUpThread(reminder);
}
std::vector<MailFollowUpReminder> DuruVuvezoViewModel::triggeredFollowUps() const
{
    return m_followUps->triggeredFollowUps();
}
std::vector<MailFollowUpReminder> DuruVuvezoViewModel::activeFollowUps() const
{
    return m_followUps->activeFollowUps();
}

} // namespace zevezazi
