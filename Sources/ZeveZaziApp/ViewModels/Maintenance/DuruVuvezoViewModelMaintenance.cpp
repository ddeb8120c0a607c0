// The maintenance pass: what falls due while the program runs (snoozed mail, scheduled drafts,
// follow-up reminders) and the automatic sync.

#include "ZeveZaziApp/ViewModels/Maintenance/DuruVuvezoViewModelMaintenance.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/FollowUps/DuruVuvezoViewModelFollowUps.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

namespace zevezazi {

namespace {

using namespace std::chrono_literals;
using reruvaz::zirnText;

constexpr auto maintenanceInterval = 30s;

} // namespace

DuruVuvezoViewModelMaintenance::DuruVuvezoViewModelMaintenance(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
    , m_lastAutoSyncAt(owner.clock().now())
{
}

void DuruVuvezoViewModelMaintenance::startTimer()
{
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    m_timer = reruvaz::MainActor::startRepeating(
        std::chrono::duration_cast<reruvaz::MainActor::Duration>(maintenanceInterval), [weak] {
            if (auto self = weak.lock())
                self->runPeriodicMaintenance();
        });
}

void DuruVuvezoViewModelMaintenance::runPeriodicMaintenance()
{
    DuruVuvezoViewModel& vm = m_viewModel;
    const reruvaz::TimePoint now = vm.clock().now();
    bool changed = false;

    // 1. Snoozed mail returns. A current summary holds the snoozed messages by due date, so only
    // those due are read: walked every half minute, a million messages scattered over the heap
    // held the main thread for a long turn. Its index follows every edit it is patched with; one
    // left behind by an edit too large to patch is made anew by the grouping's worker, and the
    // next pass reads that one.
    std::unordered_set<reruvaz::Uuid> returning;
    std::vector<SharedMailMessage> dueMessages; // found without reading every message's id
    if (std::optional<std::vector<SharedMailMessage>> due = vm.m_threadCaches->snoozesDueBy(now)) {
        for (const SharedMailMessage& message : *due)
            returning.insert(message->id);
        dueMessages = std::move(*due);
    } else if (!vm.m_threadCaches->isRegroupingThreads()) {
        for (const SharedMailMessage& message : *vm.messages) {
            if (message->snoozedUntil && *message->snoozedUntil <= now)
                returning.insert(message->id);
        }
    }
    if (!returning.empty()) {
        // The counts and the list ran out when the first of these came due: the grouping's
        // worker makes them anew with the return, not the next read on the main thread.
        vm.m_threadCaches->awaitRegroupWhereTheClockRanPast();
        const auto edited = vm.m_messageList->editMessages(
            returning,
            [](MailMessage& message) {
                message.snoozedUntil.reset();
                message.mailbox = MailMailboxKind::inbox;
                message.isRead = false;
            },
            false, dueMessages);
        // Unread on the server too: left read there, the server's word on the next change of
        // the message (a star, say) would mark it read here again.
        std::vector<SharedMailMessage> unread;
        for (const auto& [before, after] : edited) {
            if (before && before->isRead)
                unread.push_back(after);
        }
        if (!unread.empty())
            vm.m_sync->syncFlagMutationToServer(unread, false, std::nullopt);
        changed = true;
        const std::string count = std::to_string(edited.size());
        vm.postLocalNotification("ZeveZazi",
            zirnText(count + " snoozed email(s) returned to your Inbox.",
                count + " ertelenmiş e-posta Gelen Kutunuza geri döndü.", *vm.language));
    }

    // 2. Due scheduled drafts go out; they leave the outbox in this pass, so no later pass sends
    // them twice, and stay stored among the scheduled drafts, with their date and marked as
    // waiting, until their send is confirmed: one cut by a quit or a kill keeps its schedule.
    std::vector<MailDraft> due;
    for (const MailDraft& draft : *vm.scheduledDrafts) {
        if (draft.scheduledSendDate && *draft.scheduledSendDate <= now)
            due.push_back(draft);
    }
    if (!due.empty()) {
        vm.scheduledDrafts.modify([&](auto& list) {
            std::erase_if(list, [&](const MailDraft& d) {
                return std::any_of(due.begin(), due.end(), [&](const MailDraft& x) { return x.id == d.id; });
            });
        });
        for (MailDraft& draft : due) {
            vm.m_sending->keepStoredUntilSent(draft, true);
            draft.scheduledSendDate.reset();
        }
        changed = true;
    }

    // 3. Follow-up reminders.
    if (vm.m_followUps->checkReminders(now))
        changed = true;

    // 4. One save for the pass, none when nothing changed.
    if (changed)
        vm.persistAll();
    for (const MailDraft& draft : due)
        vm.dispatchOutgoingMail(draft);

    // 5. Automatic sync: at least a minute apart, only with an enabled real account, never over
    // a running sync; its errors do not pop up.
    const auto interval = std::chrono::minutes(std::max<std::int64_t>(vm.settings->syncIntervalMinutes, 1));
    const auto real = vm.realAccounts();
    const bool anyEnabled = std::any_of(real.begin(), real.end(), [](const MailAccount& a) { return a.isEnabled; });
    if (anyEnabled && !*vm.isSyncing && now - m_lastAutoSyncAt >= interval) {
        m_lastAutoSyncAt = now;
        vm.syncAllAccounts(false);
    }
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::runPeriodicMaintenance() { m_maintenance->runPeriodicMaintenance(); }

} // namespace zevezazi
