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
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// Messages marked read at once whose edit patches the lists and counts in the same turn; more, in
// a large mailbox, and the grouping's worker makes them anew instead.
constexpr std::size_t maxReadMarksPatched = 1024;

// Rounds in which a worker finds the read marks' places again in a list that changed meanwhile
// (new mail above them, a sort), before the landing looks the rest up itself.
constexpr int maxReadMarksRounds = 3;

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
    // The worker's.
    std::vector<SharedMailMessage> before; // the unread messages
    std::vector<SharedMailMessage> after; // each of `before` marked read
    std::vector<WriteBackTarget> targets; // of `before`, for the accounts and marks above
    std::shared_ptr<void> writing; // their write-back begun (see LocalFlagWrites)
    // The addresses of the list at `listRevision`, never read through, and what the worker found
    // in them: the replacements of those of `before` listed, and the others (by index).
    std::vector<const MailMessage*> listed;
    std::uint64_t listRevision = 0;
    DuruVuvezoViewModelMessages::MessageReplacements placed;
    std::vector<std::uint32_t> placedFrom; // the index in `before` of each of `placed`
    std::vector<std::uint32_t> unplaced;
    std::atomic<bool> made { false }; // the worker's part is complete for `listRevision`
    int rounds = 0; // the places were found again for a list changed meanwhile
    bool landed = false; // main thread only

    void takeListed(const std::vector<SharedMailMessage>& list, std::uint64_t revision)
    {
        // Addresses only: no record is read and no reference counted, a few ms for a million.
        listed.clear();
        listed.reserve(list.size());
        for (const SharedMailMessage& message : list)
            listed.push_back(message.get());
        listRevision = revision;
    }
    void copy()
    {
        for (const SharedMailThread& thread : threads) {
            for (const SharedMailMessage& message : thread->messages) {
                if (!message->isRead)
                    before.push_back(message);
            }
        }
        after.reserve(before.size());
        for (const SharedMailMessage& message : before) {
            MailMessage copy = *message;
            copy.isRead = true;
            after.push_back(std::make_shared<const MailMessage>(std::move(copy)));
        }
        targets = writeBackTargetsOf(accounts, syncMarks, before);
        writing = beginFlagWrites(*flagWrites, targets, true, std::nullopt);
    }
    void place()
    {
        std::vector<std::pair<const MailMessage*, std::uint32_t>> order; // `before` by address
        order.reserve(before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            order.emplace_back(before[i].get(), static_cast<std::uint32_t>(i));
        std::sort(order.begin(), order.end());
        placed = {};
        placedFrom.clear();
        std::vector<bool> found(before.size());
        for (std::size_t at = 0; at < listed.size(); ++at) {
            const auto match
                = std::lower_bound(order.begin(), order.end(), std::pair { listed[at], std::uint32_t { 0 } });
            if (match == order.end() || match->first != listed[at])
                continue;
            found[match->second] = true;
            placed.add(at, before[match->second], after[match->second]);
            placedFrom.push_back(match->second);
        }
        unplaced.clear();
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!found[i])
                unplaced.push_back(static_cast<std::uint32_t>(i));
        }
        listed = {};
    }
    // Reading, copying and finding tens of thousands of messages (their texts with them) holds
    // the main thread for seconds in a large mailbox: a worker does it (the copies the first time),
    // and the marks land in one turn that only moves references.
    static void post(std::shared_ptr<ReadMarksJob> job, std::weak_ptr<DuruVuvezoViewModel> owner, bool copies)
    {
        reruvaz::WorkerPool::shared().post([job, owner, copies] {
            if (copies)
                job->copy();
            job->place();
            job->made.store(true, std::memory_order_release);
            try {
                reruvaz::MainActor::post([job, owner] {
                    if (const auto self = owner.lock(); self && !job->landed)
                        self->m_sync->landReadMarks(job, false);
                });
            } catch (const std::logic_error&) {
                // The main loop is gone: a quit lands it (landReadMarksNow), or nothing was changed.
            }
        });
    }
    // Takes the replacements `drop` names (by their place in `placed`) back into `unplaced`.
    void unplace(const std::vector<bool>& drop)
    {
        DuruVuvezoViewModelMessages::MessageReplacements kept;
        std::vector<std::uint32_t> keptFrom;
        for (std::size_t k = 0; k < drop.size(); ++k) {
            if (drop[k]) {
                unplaced.push_back(placedFrom[k]);
                continue;
            }
            kept.edits.push_back(std::move(placed.edits[k]));
            kept.replaced.push_back(std::move(placed.replaced[k]));
            kept.listed.push_back(std::move(placed.listed[k]));
            keptFrom.push_back(placedFrom[k]);
        }
        std::swap(placed, kept);
        placedFrom = std::move(keptFrom);
        reruvaz::releaseInBackground(std::move(kept));
    }
};

void DuruVuvezoViewModelSync::markReadOnWorker(std::vector<SharedMailThread> threads)
{
    auto job = std::make_shared<ReadMarksJob>();
    job->threads = std::move(threads);
    job->accounts = *m_viewModel.accounts;
    job->syncMarks = writeBackMarks();
    job->flagWrites = m_localFlagWrites;
    job->takeListed(*m_viewModel.messages, m_viewModel.m_messagesRevision);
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
    if (m_readMarksJobs.empty())
        return;
    // Their workers finish first; what they post to the loop then finds them landed.
    reruvaz::WorkerPool::shared().waitUntilIdle();
    for (const std::shared_ptr<ReadMarksJob>& job : std::vector(m_readMarksJobs)) {
        if (job->made.load(std::memory_order_acquire) && !job->landed)
            landReadMarks(job, true);
    }
    m_readMarksJobs.clear();
}

void DuruVuvezoViewModelSync::landReadMarks(const std::shared_ptr<ReadMarksJob>& held, bool now)
{
    ReadMarksJob& job = *held;
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    if (job.listRevision != m_viewModel.m_messagesRevision) {
        // The list changed since the worker found the places: a place that holds another version
        // now was edited meanwhile (kept as it is, see below) or moved (new mail above it, a sort).
        std::vector<bool> moved(job.placed.edits.size());
        std::size_t movedCount = 0;
        for (std::size_t k = 0; k < moved.size(); ++k) {
            const std::size_t place = job.placed.edits[k].index;
            moved[k] = place >= list.size() || list[place].get() != job.placed.replaced[k].first.get();
            movedCount += moved[k] ? 1 : 0;
        }
        // Many are found again on the worker, in the list as it now stands; a few, here.
        if (movedCount > maxReadMarksPatched && !now && job.rounds < maxReadMarksRounds) {
            ++job.rounds;
            job.made.store(false, std::memory_order_relaxed);
            job.takeListed(list, m_viewModel.m_messagesRevision);
            try {
                ReadMarksJob::post(held, m_viewModel.weak_from_this(), false);
                return;
            } catch (const std::exception&) {
                job.made.store(true, std::memory_order_relaxed); // the pool is gone: found here
            }
        }
        if (movedCount > 0) {
            std::vector<const MailMessage*> addresses;
            for (std::size_t k = 0; k < moved.size(); ++k) {
                if (moved[k])
                    addresses.push_back(job.placed.replaced[k].first.get());
            }
            std::sort(addresses.begin(), addresses.end());
            std::unordered_map<const MailMessage*, std::size_t> places;
            for (const std::size_t place : m_viewModel.m_messageList->placesOfHeld(addresses))
                places.emplace(list[place].get(), place);
            for (std::size_t k = 0; k < moved.size(); ++k) {
                if (!moved[k])
                    continue;
                if (const auto found = places.find(job.placed.replaced[k].first.get()); found != places.end()) {
                    job.placed.edits[k].index = found->second;
                    moved[k] = false;
                }
            }
            job.unplace(moved);
        }
    }
    job.landed = true;
    std::erase(m_readMarksJobs, held);
    --m_readMarksUnderway;

    const std::uint64_t revision = m_viewModel.m_dataRevision;
    const std::uint64_t listRevision = m_viewModel.m_messagesRevision;
    const bool suppress = m_viewModel.m_people->suppressContactStaleness(true);
    std::vector<std::pair<SharedMailMessage, SharedMailMessage>> replaced
        = m_viewModel.m_messageList->putReplacements(job.placed);
    m_viewModel.m_people->suppressContactStaleness(suppress);
    m_viewModel.m_messageList->keepListFacts(listRevision, replaced, true);
    // The worker chose the write-back's targets for the accounts and folders as they were at the
    // click; where those changed since, they are chosen again here.
    std::vector<SharedMailMessage> landed;
    const std::vector<MailFolderSyncMark> marks = writeBackMarks();
    const bool targetsHold = job.accounts == *m_viewModel.accounts
        && std::equal(job.syncMarks.begin(), job.syncMarks.end(), marks.begin(), marks.end(),
            [](const MailFolderSyncMark& a, const MailFolderSyncMark& b) {
                return a.accountID == b.accountID && a.folder == b.folder && a.uidValidity == b.uidValidity;
            });
    if (!targetsHold) {
        for (const auto& [original, edited] : replaced)
            landed.push_back(original);
    }
    if (m_viewModel.m_dataRevision == revision + 1) {
        // Patching the counts and threads with every message of a large mailbox holds the main
        // thread for seconds: they stay as they were, and are not patched, until the grouping's
        // worker has made them anew from the list as it now stands, with what is edited meanwhile.
        m_viewModel.m_threadCaches->awaitRegroupPastEdit(revision);
        // The edited copies have their originals' texts; carried over on a worker, as the texts
        // are shared with the workers that fold them. A search meanwhile folds those it reaches.
        try {
            reruvaz::WorkerPool::shared().post(
                [texts = m_viewModel.m_threadCaches->searchTexts(), replaced = std::move(replaced)] {
                    for (const auto& [original, edited] : replaced)
                        texts->carryOver(original, edited);
                });
        } catch (const std::exception&) {
            // The pool is gone (the program ends): the texts are folded again when next searched.
        }
    }
    // A message whose star alone changed meanwhile is marked read too; any other edit meanwhile
    // (an unread mark, even of a message still unread, a move) stays as it left the message.
    std::unordered_map<reruvaz::Uuid, const MailMessage*> meanwhile;
    std::unordered_set<const MailMessage*> notMarked;
    for (const std::uint32_t i : job.unplaced) {
        meanwhile.emplace(job.before[i]->id, job.before[i].get());
        notMarked.insert(job.before[i].get());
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
    reruvaz::releaseInBackground(std::make_tuple(std::move(job.threads), std::move(job.before), std::move(job.after),
        std::move(job.placed), std::move(job.targets), std::move(job.writing), std::move(replaced), std::move(landed),
        std::move(written)));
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
        [&](const std::shared_ptr<ReadMarksJob>& job) { return !job->landed && job->threads == unread; });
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
