// Marking every conversation of the view read. In a large mailbox the read copies, their places in
// the list and their write-back are made on a worker and landed in one turn of the main loop (or at
// a quit), so that a click on a view of tens of thousands of unread messages never holds the window.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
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
// they stand in the list, all found and made on a worker, and their write-back; landed a slice a
// turn, from the main loop, or the rest at once at a quit.
struct DuruVuvezoViewModelSync::ReadMarksJob {
    // Taken in the click's turn.
    // The unread conversations shown; read by the worker, let go of at the end of the landing
    // (till then a click on the same conversations finds them here).
    std::vector<SharedMailThread> threads;
    std::vector<MailAccount> accounts; // as the write-back's targets are chosen for
    std::vector<MailFolderSyncMark> syncMarks;
    std::shared_ptr<LocalFlagWrites> flagWrites;
    // The worker's: the unread messages, each marked read, placed in the list's addresses taken
    // at the click (or again, for a list changed meanwhile).
    ReplacementLanding marks;
    // Of the unread messages, for the accounts and marks above, in their order in `marks.before`,
    // each with its index there; shared with the write-backs, which copy theirs out on the lane.
    std::shared_ptr<std::vector<WriteBackTarget>> targets;
    std::vector<std::size_t> targetIndexes;
    std::shared_ptr<void> writing; // their write-back begun (see LocalFlagWrites)
    std::atomic<bool> made { false }; // the worker's part is complete
    // The landing's, main thread only.
    bool ended = false; // landed whole
    std::vector<SharedMailMessage> landed; // the versions the landed marks replaced, not yet written back
    // Originals edited before their slice landed: left as the edit left them, and not written back.
    std::unordered_set<const MailMessage*> notMarked;
    std::size_t written = 0; // the targets handed to the write-back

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
        targets = std::make_shared<std::vector<WriteBackTarget>>(writeBackTargetsOf(accounts, syncMarks, marks.before));
        // The targets keep the messages' order, skipping those written back nowhere.
        targetIndexes.reserve(targets->size());
        std::size_t i = 0;
        for (const WriteBackTarget& target : *targets) {
            while (marks.before[i].get() != target.message.get())
                ++i;
            targetIndexes.push_back(i++);
        }
        writing = beginFlagWrites(*flagWrites, *targets, true, std::nullopt);
    }
    // Reading, copying and finding tens of thousands of messages (their texts with them) holds
    // the main thread for seconds in a large mailbox: a worker does it (the copies the first time),
    // and the marks land a slice a turn that only moves references.
    static void post(std::shared_ptr<ReadMarksJob> job, std::weak_ptr<DuruVuvezoViewModel> owner, bool copies)
    {
        reruvaz::WorkerPool::shared().post([job, owner, copies] {
            if (copies)
                job->copy();
            job->marks.place(job->marks.next);
            job->made.store(true, std::memory_order_release);
            // Where the main loop is gone, a quit lands it (landReadMarksNow), or nothing was changed.
            landInNextTurn(job, [owner](const std::shared_ptr<ReadMarksJob>& landing) {
                if (const auto self = owner.lock())
                    self->m_sync->landReadMarks(landing, false);
            });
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

void DuruVuvezoViewModelSync::landReadMarks(const std::shared_ptr<ReadMarksJob>& held, bool whole)
{
    const auto started = std::chrono::steady_clock::now();
    ReadMarksJob& job = *held;
    ReplacementLanding& copies = job.marks;
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    // Where the list changed since the worker placed them, so that many are no longer where it
    // found them (new mail above them, a sort), the rest are placed again on the worker, in the
    // list as it now stands, whose own turn goes on with the landing; a few are found here.
    if (copies.placeRestAgain(list, m_viewModel.m_messagesRevision, whole)) {
        job.made.store(false, std::memory_order_relaxed);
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
        = copies.takeSlice(*m_viewModel.m_messageList, list, whole, unplaced);
    // The counts and lists stay shown as they were until the grouping's worker has made them anew
    // (started after the last slice), as patching them with thousands a slice would hold the turn.
    m_viewModel.m_messageList->landReplacements(placed, DuruVuvezoViewModelMessages::ListsAfterLanding::regroupedLater);
    job.landed.insert(
        job.landed.end(), std::make_move_iterator(placed.listed.begin()), std::make_move_iterator(placed.listed.end()));
    markEditedMeanwhile(job, std::move(unplaced));
    reruvaz::releaseInBackground(std::move(placed));
    if (!copies.allLanded()) {
        copies.sliceTook(std::chrono::steady_clock::now() - started);
        const bool posted = landInNextTurn(held, [owner = m_viewModel.weak_from_this()](const auto& landing) {
            if (const auto self = owner.lock())
                self->m_sync->landReadMarks(landing, false);
        });
        if (posted)
            return;
        // The main loop is gone: the rest lands here, as at a quit.
        landReadMarks(held, true);
        return;
    }
    job.ended = true;
    std::erase(m_readMarksJobs, held);
    --m_readMarksUnderway;
    m_viewModel.persistAll();
    writeReadMarksBack(job, true);
    if (!whole)
        m_viewModel.m_threadCaches->startThreadRegroup();
    // Let go of on a worker: hundreds of thousands of references counted down are tens of ms.
    reruvaz::releaseInBackground(std::make_tuple(std::move(job.threads), std::exchange(job.marks, {}),
        std::move(job.targets), std::move(job.writing), std::move(job.landed), std::move(job.notMarked)));
}

void DuruVuvezoViewModelSync::markEditedMeanwhile(ReadMarksJob& job, std::vector<SharedMailMessage> unplaced)
{
    if (unplaced.empty())
        return;
    // A message whose star alone changed meanwhile is marked read too; any other edit meanwhile
    // (an unread mark, even of a message still unread, a move) stays as it left the message.
    std::unordered_map<reruvaz::Uuid, const MailMessage*> meanwhile;
    std::unordered_set<reruvaz::Uuid> ids;
    for (const SharedMailMessage& original : unplaced) {
        meanwhile.emplace(original->id, original.get());
        ids.insert(original->id);
        job.notMarked.insert(original.get());
    }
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
    std::vector<SharedMailMessage> written;
    for (const auto& [original, now] : edited) {
        if (!original->isRead && now->isRead)
            written.push_back(original);
    }
    // After the marks landed before them (see writeBack).
    syncFlagMutationToServer(written, true, std::nullopt);
}

bool DuruVuvezoViewModelSync::readMarkTargetsHold(const ReadMarksJob& job) const
{
    const std::vector<MailFolderSyncMark> marks = writeBackMarks();
    return job.accounts == *m_viewModel.accounts
        && std::equal(job.syncMarks.begin(), job.syncMarks.end(), marks.begin(), marks.end(),
            [](const MailFolderSyncMark& a, const MailFolderSyncMark& b) {
                return a.accountID == b.accountID && a.folder == b.folder && a.uidValidity == b.uidValidity;
            });
}

void DuruVuvezoViewModelSync::writeReadMarksBack(ReadMarksJob& job, bool last)
{
    const std::vector<std::size_t>& indexes = job.targetIndexes;
    const std::size_t from = job.written;
    const std::size_t to = static_cast<std::size_t>(
        std::lower_bound(indexes.begin() + static_cast<std::ptrdiff_t>(from), indexes.end(), job.marks.next)
        - indexes.begin());
    std::vector<SharedMailMessage> landed = std::exchange(job.landed, {});
    job.written = to;
    if (!readMarkTargetsHold(job)) {
        // The worker chose the targets for the accounts and folders as they were at the click;
        // those changed since, so they are chosen again for the versions the marks replaced.
        syncFlagMutationToServer(landed, true, std::nullopt);
    } else if (to > from) {
        // Exactly the messages marked, stored with the marks that landed.
        std::shared_ptr<std::vector<WriteBackTarget>> targets = last ? std::move(job.targets) : job.targets;
        std::span<const WriteBackTarget> slice(targets->data() + from, to - from);
        std::vector<WriteBackTarget> taken;
        if (!job.notMarked.empty()) {
            std::copy_if(slice.begin(), slice.end(), std::back_inserter(taken),
                [&](const WriteBackTarget& target) { return !job.notMarked.contains(target.message.get()); });
            slice = taken;
        }
        recordWriteBack(slice, last ? std::move(job.writing) : job.writing, true, std::nullopt, std::nullopt);
        reruvaz::releaseInBackground(std::move(targets));
    }
    reruvaz::releaseInBackground(std::move(landed));
}

void DuruVuvezoViewModelSync::writeLandedReadMarksBack()
{
    for (const std::shared_ptr<ReadMarksJob>& job : m_readMarksJobs) {
        // None landed yet: the worker may still be making the targets.
        if (job->marks.next == 0)
            continue;
        const std::vector<std::size_t>& indexes = job->targetIndexes;
        if (!job->landed.empty() || (job->written < indexes.size() && indexes[job->written] < job->marks.next))
            writeReadMarksBack(*job, false);
    }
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
        // Each conversation's record, and the count of references beside it, lies somewhere on
        // the heap: asked for a few places ahead, they arrive while the ones before are read, where
        // one wait for memory each held the click on a million messages' inbox some 90 ms under load.
        constexpr std::size_t ahead = 16;
        for (std::size_t i = 0; i < visible.size(); ++i) {
            if (i + ahead < visible.size()) {
                const MailThread& later = visible[i + ahead];
                __builtin_prefetch(&later.hasUnread);
                __builtin_prefetch(reinterpret_cast<const char*>(&later) - sizeof(void*) * 2, 1);
            }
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
