// Marking every conversation of the view read. In a large mailbox the read copies, their places in
// the list and their write-back are made on a worker and landed in one turn of the main loop (or at
// a quit), so that a click on a view of tens of thousands of unread messages never holds the window.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Messages/ReplacementLanding.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// Messages marked read at once whose edit patches the lists and counts in the same turn; more, in
// a large mailbox, and the grouping's worker makes them anew instead.
constexpr std::size_t maxReadMarksPatched = 1024;

} // namespace

// One click's marks: the unread messages of the conversations shown, their read copies and where
// they stand in the list, all found and made on a worker, and their write-back; landed once, from
// the main loop or a quit.
struct DuruVuvezoViewModelSync::ReadMarksJob {
    // Taken in the click's turn.
    // The unread conversations shown; read by the worker, let go of at the landing (till then a
    // click on the same conversations finds them here).
    std::vector<SharedMailThread> threads;
    std::vector<MailAccount> accounts; // as the write-back's targets are chosen for
    std::vector<MailFolderSyncMark> syncMarks;
    std::shared_ptr<LocalFlagWrites> flagWrites;
    // The worker's: the unread messages, each marked read, placed in the list's addresses taken
    // at the click (or again, for a list changed meanwhile).
    ReplacementLanding marks;
    std::vector<WriteBackTarget> targets; // of the unread messages, for the accounts and marks above
    std::shared_ptr<void> writing; // their write-back begun (see LocalFlagWrites)
    std::atomic<bool> made { false }; // the worker's part is complete
    bool ended = false; // landed; main thread only

    void copy()
    {
        for (const SharedMailThread& thread : threads) {
            for (const SharedMailMessage& message : thread->messages) {
                if (!message->isRead)
                    marks.before.push_back(message);
            }
        }
        marks.after.reserve(marks.before.size());
        for (const SharedMailMessage& message : marks.before) {
            MailMessage copy = *message;
            copy.isRead = true;
            marks.after.push_back(std::make_shared<const MailMessage>(std::move(copy)));
        }
        targets = writeBackTargetsOf(accounts, syncMarks, marks.before);
        writing = beginFlagWrites(*flagWrites, targets, true, std::nullopt);
    }
    // Reading, copying and finding tens of thousands of messages (their texts with them) holds
    // the main thread for seconds in a large mailbox: a worker does it (the copies the first time),
    // and the marks land in one turn that only moves references.
    static void post(std::shared_ptr<ReadMarksJob> job, std::weak_ptr<DuruVuvezoViewModel> owner, bool copies)
    {
        reruvaz::WorkerPool::shared().post([job, owner, copies] {
            if (copies)
                job->copy();
            job->marks.place();
            job->made.store(true, std::memory_order_release);
            try {
                reruvaz::MainActor::post([job, owner] {
                    if (const auto self = owner.lock(); self && !job->ended)
                        self->m_sync->landReadMarks(job, false);
                });
            } catch (const std::logic_error&) {
                // The main loop is gone: a quit lands it (landReadMarksNow), or nothing was changed.
            }
        });
    }
};

void DuruVuvezoViewModelSync::markReadOnWorker(std::vector<SharedMailThread> threads)
{
    auto job = std::make_shared<ReadMarksJob>();
    job->threads = std::move(threads);
    job->accounts = *m_viewModel.accounts;
    job->syncMarks = writeBackMarks();
    job->flagWrites = m_localFlagWrites;
    job->marks.takeListed(*m_viewModel.messages, m_viewModel.m_messagesRevision);
    try {
        ReadMarksJob::post(job, m_viewModel.weak_from_this(), true);
    } catch (const std::exception&) {
        return; // the pool is gone (the program ends): nothing was changed or saved
    }
    ++m_readMarksUnderway;
    m_readMarksJobs.push_back(job);
}

void DuruVuvezoViewModelSync::landReadMarksNow()
{
    landMadeAtQuit(m_readMarksJobs, [this](const std::shared_ptr<ReadMarksJob>& job) { landReadMarks(job, true); });
    m_readMarksJobs.clear();
}

void DuruVuvezoViewModelSync::landReadMarks(const std::shared_ptr<ReadMarksJob>& held, bool now)
{
    ReadMarksJob& job = *held;
    ReplacementLanding& copies = job.marks;
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    const std::size_t count = copies.before.size();
    // Where the list changed since the worker placed them, so that many are no longer where it
    // found them (new mail above them, a sort), they are placed again on the worker, in the list
    // as it now stands; a few are found here.
    if (!now && copies.shouldPlaceAgain(list, m_viewModel.m_messagesRevision, 0, count)) {
        job.made.store(false, std::memory_order_relaxed);
        copies.takeListed(list, m_viewModel.m_messagesRevision);
        try {
            ReadMarksJob::post(held, m_viewModel.weak_from_this(), false);
            return;
        } catch (const std::exception&) {
            job.made.store(true, std::memory_order_relaxed); // the pool is gone: found here
        }
    }
    // Those edited meanwhile (the list holds another version) are left to the step below.
    std::vector<SharedMailMessage> unplaced;
    DuruVuvezoViewModelMessages::MessageReplacements placed
        = copies.take(*m_viewModel.m_messageList, list, 0, count, unplaced);
    job.ended = true;
    std::erase(m_readMarksJobs, held);
    --m_readMarksUnderway;

    m_viewModel.m_messageList->landReplacements(placed, DuruVuvezoViewModelMessages::ListsAfterLanding::regroupedNow);
    // The worker chose the write-back's targets for the accounts and folders as they were at the
    // click; where those changed since, they are chosen again here.
    std::vector<SharedMailMessage> landed;
    const std::vector<MailFolderSyncMark> marks = writeBackMarks();
    const bool targetsHold = job.accounts == *m_viewModel.accounts
        && std::equal(job.syncMarks.begin(), job.syncMarks.end(), marks.begin(), marks.end(),
            [](const MailFolderSyncMark& a, const MailFolderSyncMark& b) {
                return a.accountID == b.accountID && a.folder == b.folder && a.uidValidity == b.uidValidity;
            });
    if (!targetsHold)
        landed = placed.listed; // the versions replaced
    // A message whose star alone changed meanwhile is marked read too; any other edit meanwhile
    // (an unread mark, even of a message still unread, a move) stays as it left the message.
    std::unordered_map<reruvaz::Uuid, const MailMessage*> meanwhile;
    std::unordered_set<const MailMessage*> notMarked;
    for (const SharedMailMessage& original : unplaced) {
        meanwhile.emplace(original->id, original.get());
        notMarked.insert(original.get());
    }
    std::vector<SharedMailMessage> written;
    if (!meanwhile.empty()) {
        std::unordered_set<reruvaz::Uuid> ids;
        for (const auto& [id, original] : meanwhile)
            ids.insert(id);
        const auto starredOnly = [&](const MailMessage& now) {
            const MailMessage& original = *meanwhile.at(now.id);
            MailMessage probe = now;
            probe.isStarred = original.isStarred;
            return now.isStarred != original.isStarred && probe == original;
        };
        const auto edited = m_viewModel.m_messageList->editMessages(ids, [&](MailMessage& message) {
            if (starredOnly(message))
                message.isRead = true;
        });
        for (const auto& [original, edited] : edited) {
            if (!original->isRead && edited->isRead)
                written.push_back(original);
        }
    }
    m_viewModel.persistAll();
    // Exactly the messages marked: those that landed, and those marked meanwhile.
    if (targetsHold) {
        std::erase_if(
            job.targets, [&](const WriteBackTarget& target) { return notMarked.contains(target.message.get()); });
        writeFlagsBack(std::move(job.targets), std::move(job.writing), true, std::nullopt);
    } else {
        syncFlagMutationToServer(landed, true, std::nullopt);
    }
    syncFlagMutationToServer(written, true, std::nullopt);
    // Let go of on a worker: hundreds of thousands of references counted down are tens of ms.
    reruvaz::releaseInBackground(
        std::make_tuple(std::move(job.threads), std::exchange(job.marks, {}), std::move(placed), std::move(unplaced),
            std::move(job.targets), std::move(job.writing), std::move(landed), std::move(written)));
}

void DuruVuvezoViewModelSync::markAllVisibleAsRead()
{
    // The list shown while one is made on a worker is empty: it would read as all read.
    if (m_viewModel.isMakingThreadList()) {
        m_viewModel.showToast(
            zirnText("This list is still loading; mark it read once it shows.",
                "Bu liste hâlâ yükleniyor; göründüğünde okundu olarak işaretleyin.", *m_viewModel.language),
            true);
        return;
    }
    // The conversations are held, not copied, and their messages not read here: in a large
    // mailbox that is for the worker.
    std::vector<SharedMailThread> unread;
    {
        const VisibleThreadList visible = m_viewModel.visibleThreads();
        for (std::size_t i = 0; i < visible.size(); ++i) {
            if (visible[i].hasUnread)
                unread.push_back(visible.shared(i));
        }
    }
    // A second click on the same conversations before the marks of the first land would mark
    // the same messages again. Another view's (a label, Sent) are marked: where they share
    // messages with the first, the later landing finds those read already and leaves them.
    const bool underway = std::any_of(m_readMarksJobs.begin(), m_readMarksJobs.end(),
        [&](const std::shared_ptr<ReadMarksJob>& job) { return !job->ended && job->threads == unread; });
    if (underway) {
        m_viewModel.showToast(zirnText("The conversations are still being marked read.",
                                  "Yazışmalar hâlâ okundu olarak işaretleniyor.", *m_viewModel.language),
            false);
        return;
    }
    if (unread.empty()) {
        m_viewModel.showToast(zirnText("Everything in this view is already read", "Bu görünümdeki her şey zaten okundu",
                                  *m_viewModel.language),
            false);
        return;
    }
    const std::string n = std::to_string(unread.size());
    // Shown at once; where the marks are made on a worker, the lists and counts follow them.
    m_viewModel.showToast(zirnText("Marked " + n + " conversation(s) as read", n + " yazışma okundu olarak işaretlendi",
                              *m_viewModel.language),
        false);
    const bool large = m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo;
    if (large && unread.size() > maxReadMarksPatched) {
        markReadOnWorker(std::move(unread)); // more messages than conversations
        return;
    }
    std::vector<SharedMailMessage> changed;
    for (const SharedMailThread& thread : unread) {
        for (const SharedMailMessage& message : thread->messages) {
            if (!message->isRead)
                changed.push_back(message);
        }
    }
    if (large && changed.size() > maxReadMarksPatched) {
        markReadOnWorker(std::move(unread));
        return;
    }
    std::unordered_set<reruvaz::Uuid> ids;
    for (const SharedMailMessage& message : changed)
        ids.insert(message->id);
    m_viewModel.m_messageList->editMessageFlags(ids, true, std::nullopt, changed);
    m_viewModel.persistAll();
    syncFlagMutationToServer(changed, true, std::nullopt);
}

} // namespace zevezazi
