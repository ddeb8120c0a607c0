#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailFollowUpReminder.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The view model's follow-up reminders: setting and dismissing one, the lists the sidebar reads,
// opening the conversation a reminder watches, and the maintenance pass's look for replies that
// answer them and for those that fell due. The reminders themselves are the view model's published
// `followUps`. Owned by the view model and living exactly as long; main thread only.
class DuruVuvezoViewModelFollowUps {
public:
    explicit DuruVuvezoViewModelFollowUps(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelFollowUps(const DuruVuvezoViewModelFollowUps&) = delete;
    DuruVuvezoViewModelFollowUps& operator=(const DuruVuvezoViewModelFollowUps&) = delete;

    // ---- see the view model's operations of the same names ----
    void addFollowUpReminder(const std::string& threadID, const std::string& subject, const std::string& recipientEmail,
        std::int64_t days, bool silent);
    void addFollowUpReminder(const MailThread& thread, std::int64_t days);
    void dismissFollowUp(const reruvaz::Uuid& id);
    void openFollowUpThread(const MailFollowUpReminder& reminder);
    std::vector<MailFollowUpReminder> triggeredFollowUps() const;
    std::vector<MailFollowUpReminder> activeFollowUps() const;

    // The maintenance pass's turn: reminders a reply answered go, those due at `now` are
    // triggered (with one notification for them all). True when the reminders changed; the
    // caller saves.
    bool checkReminders(reruvaz::TimePoint now);

private:
    // The reminders among these that a message from their recipient answers.
    std::unordered_set<reruvaz::Uuid> answeredFollowUps(
        const std::vector<const MailFollowUpReminder*>& reminders) const;

    DuruVuvezoViewModel& m_viewModel;
    // Reminders the maintenance found unanswered at this data revision: no reply can appear
    // for them until the messages change.
    std::unordered_set<reruvaz::Uuid> m_unanswered;
    std::uint64_t m_scanRevision = 0;
};

} // namespace zevezazi
