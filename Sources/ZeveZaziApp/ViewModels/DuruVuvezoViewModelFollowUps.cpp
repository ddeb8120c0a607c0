// Follow-up reminders: recording one for a conversation.

#include <algorithm>
#include <chrono>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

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
        showToast(reruvaz::zirnText("Follow-up reminder set for " + count + " day(s)",
                      count + " gün sonrası için takip hatırlatıcısı kuruldu", *language),
            false);
    }
}

} // namespace zevezazi
