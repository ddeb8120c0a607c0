// What the sidebar reads beyond the cached lists: the follow-up reminders in time order.

#include <algorithm>

#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

std::vector<MailFollowUpReminder> DuruVuvezoViewModel::activeFollowUps() const
{
    std::vector<MailFollowUpReminder> ordered = *followUps;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const MailFollowUpReminder& a, const MailFollowUpReminder& b) { return a.remindAt < b.remindAt; });
    return ordered;
}

} // namespace zevezazi
