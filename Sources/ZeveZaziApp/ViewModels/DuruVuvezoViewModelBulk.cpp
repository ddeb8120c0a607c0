// The multi-selection of the thread list and the actions of the bulk action bar. Labels change the
// stored messages only; moves and the read and starred state go to the server as they do for one
// conversation (a sync reads the server's flags back, and would undo a change kept here only), and
// so does marking the whole view read.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModelCache.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// Messages marked read at once whose edit patches the lists and counts in the same turn; more, in
// a large mailbox, and the grouping's worker makes them anew instead.
constexpr std::size_t maxReadMarksPatched = 1024;

std::unordered_set<reruvaz::Uuid> messageIDsOf(std::span<const SharedMailMessage> messages)
{
    std::unordered_set<reruvaz::Uuid> ids;
    for (const SharedMailMessage& message : messages)
        ids.insert(message->id);
    return ids;
}

// The messages of `threads` for which `changes` holds.
std::vector<SharedMailMessage> messagesWhere(
    const std::vector<MailThread>& threads, const std::function<bool(const MailMessage&)>& changes)
{
    std::vector<SharedMailMessage> found;
    for (const MailThread& thread : threads) {
        for (const SharedMailMessage& message : thread.messages) {
            if (changes(*message))
                found.push_back(message);
        }
    }
    return found;
}

std::vector<SharedMailMessage> messagesOf(const std::vector<MailThread>& threads)
{
    return messagesWhere(threads, [](const MailMessage&) { return true; });
}

} // namespace

void DuruVuvezoViewModel::toggleThreadSelection(const std::string& threadID)
{
    const std::string id = threadID;
    selectedThreadIDs.modify([&](std::set<std::string>& selected) {
        if (!selected.erase(id))
            selected.insert(id);
    });
    // Removing the last one leaves the mode on with an empty selection.
    if (!selectedThreadIDs->empty())
        isMultiSelectMode.set(true);
}

std::vector<MailThread> DuruVuvezoViewModel::selectedThreadsForBulk() const
{
    std::vector<MailThread> threads;
    const std::set<std::string>& selected = *selectedThreadIDs;
    if (selected.empty())
        return threads;
    const VisibleThreadList visible = visibleThreads();
    // Where the source's index is made, the threads are told apart by the hashes of their ids,
    // a bit of a small table each, and only the ones that may be selected are read: reading each
    // thread's id held a selection over a million messages' list some 20 ms.
    const ThreadSourceTexts& index = m_threads->sourceTexts;
    if (index.sourceRevision != visible.sourceRevision() || index.idHashes.size() != visible.sourceSize()) {
        for (const MailThread& thread : visible) {
            if (selected.contains(thread.id))
                threads.push_back(thread);
        }
        return threads;
    }
    constexpr std::size_t filterBits = std::size_t { 1 } << 16;
    std::vector<std::uint64_t> filter(filterBits / 64);
    for (const std::string& id : selected) {
        const std::size_t bit = threadIDHash(id) % filterBits;
        filter[bit / 64] |= std::uint64_t { 1 } << (bit % 64);
    }
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const std::size_t bit = index.idHashes[visible.sourceIndex(i)] % filterBits;
        if (filter[bit / 64] >> (bit % 64) & 1 && selected.contains(visible[i].id))
            threads.push_back(visible[i]);
    }
    return threads;
}

void DuruVuvezoViewModel::applyBulkAction(const std::vector<MailThread>& threads, const BulkEdit& edit,
    bool repairSelection, const std::function<std::string(const std::string&)>& toast)
{
    if (threads.empty())
        return; // the selection and the mode stay too
    const std::vector<SharedMailMessage> held = messagesOf(threads);
    edit(messageIDsOf(held), held);
    selectedThreadIDs.set({});
    isMultiSelectMode.set(false);
    if (repairSelection && selectedThreadID->has_value()) {
        const auto& visible = visibleThreads();
        if (std::none_of(visible.begin(), visible.end(), [&](const MailThread& t) { return t.id == **selectedThreadID; }))
            selectFirstVisibleThread();
    }
    persistAll();
    showToast(toast(std::to_string(threads.size())), false);
}

namespace {

std::function<void(MailMessage&)> moveTo(MailMailboxKind mailbox)
{
    return [mailbox](MailMessage& message) {
        message.mailbox = mailbox;
        message.snoozedUntil.reset();
    };
}

} // namespace

DuruVuvezoViewModel::BulkEdit DuruVuvezoViewModel::editEach(std::function<void(MailMessage&)> edit)
{
    return [this, edit = std::move(edit)](const std::unordered_set<reruvaz::Uuid>& ids,
               std::span<const SharedMailMessage> held) { editMessages(ids, edit, false, held); };
}

void DuruVuvezoViewModel::bulkMove(MailMailboxKind mailbox, const std::function<std::string(const std::string&)>& toast)
{
    std::vector<std::pair<SharedMailMessage, SharedMailMessage>> moved;
    applyBulkAction(
        selectedThreadsForBulk(),
        [&](const std::unordered_set<reruvaz::Uuid>& ids, std::span<const SharedMailMessage> held) {
            moved = editMessages(ids, moveTo(mailbox), false, held);
        },
        true, toast);
    if (!moved.empty())
        syncMoveToServer(moved, mailbox);
}

void DuruVuvezoViewModel::bulkArchive()
{
    bulkMove(MailMailboxKind::archive, [this](const std::string& n) {
        return zirnText("Archived " + n + " conversation(s)", n + " yazışma arşivlendi", *language);
    });
}

void DuruVuvezoViewModel::bulkTrash()
{
    bulkMove(MailMailboxKind::trash, [this](const std::string& n) {
        return zirnText("Moved " + n + " conversation(s) to Trash", n + " yazışma Çöp Kutusuna taşındı", *language);
    });
}

void DuruVuvezoViewModel::bulkMarkRead(bool isRead)
{
    const auto threads = selectedThreadsForBulk();
    const auto changed = messagesWhere(threads, [isRead](const MailMessage& m) { return m.isRead != isRead; });
    applyBulkAction(threads,
        [this, isRead](const auto& ids, auto held) { editMessageFlags(ids, isRead, std::nullopt, held); }, false,
        [this, isRead](const std::string& n) {
            return isRead ? zirnText("Marked " + n + " as read", n + " yazışma okundu işaretlendi", *language)
                          : zirnText("Marked " + n + " as unread", n + " yazışma okunmamış işaretlendi", *language);
        });
    syncFlagMutationToServer(changed, isRead, std::nullopt);
}

void DuruVuvezoViewModel::bulkStar()
{
    const auto threads = selectedThreadsForBulk();
    // A conversation counts as starred when any of its messages is.
    const bool starring = !std::all_of(threads.begin(), threads.end(), [](const MailThread& t) { return t.isStarred; });
    const auto changed = messagesWhere(threads, [starring](const MailMessage& m) { return m.isStarred != starring; });
    applyBulkAction(threads,
        [this, starring](const auto& ids, auto held) { editMessageFlags(ids, std::nullopt, starring, held); }, false,
        [this, starring](const std::string& n) {
            return starring ? zirnText("Starred " + n + " conversation(s)", n + " yazışma yıldızlandı", *language)
                            : zirnText("Unstarred " + n + " conversation(s)", n + " yazışmadan yıldız kaldırıldı", *language);
        });
    syncFlagMutationToServer(changed, std::nullopt, starring);
}

void DuruVuvezoViewModel::bulkApplyLabel(const MailLabel& label)
{
    const reruvaz::Uuid id = label.id;
    const std::string name = label.name;
    applyBulkAction(selectedThreadsForBulk(), editEach([id](MailMessage& message) {
        if (std::find(message.labelIDs.begin(), message.labelIDs.end(), id) == message.labelIDs.end())
            message.labelIDs.push_back(id);
    }),
        false, [this, &name](const std::string& n) {
            return zirnText("Applied '" + name + "' to " + n + " conversation(s)",
                "'" + name + "' etiketi " + n + " yazışmaya eklendi", *language);
        });
}

// The copies one click's marks need, made on a worker; landed once, from the main loop or a quit.
struct DuruVuvezoViewModel::ReadMarksJob {
    std::vector<SharedMailMessage> before;
    std::vector<SharedMailMessage> after;
    std::vector<std::pair<const MailMessage*, std::uint32_t>> order; // `before` by address
    std::atomic<bool> made { false }; // `after` and `order` are complete
    bool landed = false; // main thread only
};

void DuruVuvezoViewModel::markReadOnWorker(std::vector<SharedMailMessage> unread)
{
    // Copying tens of thousands of messages (their texts with them) holds the main thread for
    // seconds in a large mailbox: the read copies are made on a worker and land in one turn.
    auto made = std::make_shared<ReadMarksJob>();
    made->before = std::move(unread);
    ++m_readMarksUnderway;
    m_readMarksJobs.push_back(made);
    const auto land = [](DuruVuvezoViewModel& self, const std::shared_ptr<ReadMarksJob>& job) {
        if (std::exchange(job->landed, true))
            return;
        std::erase(self.m_readMarksJobs, job);
        self.landReadMarks(job->before, job->after, job->order);
    };
    try {
        reruvaz::WorkerPool::shared().post([weak = weak_from_this(), made, land] {
            made->after.reserve(made->before.size());
            for (const SharedMailMessage& message : made->before) {
                MailMessage copy = *message;
                copy.isRead = true;
                made->after.push_back(std::make_shared<const MailMessage>(std::move(copy)));
            }
            made->order.reserve(made->before.size());
            for (std::size_t i = 0; i < made->before.size(); ++i)
                made->order.emplace_back(made->before[i].get(), static_cast<std::uint32_t>(i));
            std::sort(made->order.begin(), made->order.end());
            made->made.store(true, std::memory_order_release);
            try {
                reruvaz::MainActor::post([weak, made, land] {
                    if (const auto self = weak.lock())
                        land(*self, made);
                    // Let go of on a worker: a million references counted down are tens of ms.
                    reruvaz::releaseInBackground(std::move(made->before));
                    reruvaz::releaseInBackground(std::move(made->after));
                    reruvaz::releaseInBackground(std::move(made->order));
                });
            } catch (const std::logic_error&) {
                // The main loop is gone: a quit lands it (landReadMarksNow), or nothing was changed.
            }
        });
    } catch (const std::exception&) {
        // The pool is gone (the program ends): nothing was changed or saved.
        --m_readMarksUnderway;
        m_readMarksJobs.pop_back();
    }
}

void DuruVuvezoViewModel::landReadMarksNow()
{
    if (m_readMarksJobs.empty())
        return;
    // Their workers finish first; what they post to the loop then finds them landed.
    reruvaz::WorkerPool::shared().waitUntilIdle();
    for (const std::shared_ptr<ReadMarksJob>& job : std::vector(m_readMarksJobs)) {
        if (job->made.load(std::memory_order_acquire) && !std::exchange(job->landed, true))
            landReadMarks(job->before, job->after, job->order);
    }
    m_readMarksJobs.clear();
}

void DuruVuvezoViewModel::landReadMarks(const std::vector<SharedMailMessage>& before,
    const std::vector<SharedMailMessage>& after, std::span<const std::pair<const MailMessage*, std::uint32_t>> order)
{
    --m_readMarksUnderway;
    // The versions copied are found by address (held by the worker's job, no other message can
    // have taken one); those replaced since (a star, an unread mark, a move meanwhile) or gone
    // keep what was done to them and are looked at below.
    std::vector<bool> landed(before.size());
    std::vector<std::pair<SharedMailMessage, SharedMailMessage>> replaced;
    replaced.reserve(before.size());
    const std::uint64_t revision = m_dataRevision;
    const std::uint64_t listRevision = m_messagesRevision;
    const bool suppress = std::exchange(m_suppressContactStaleness, true);
    m_recordingMessageEdits = true;
    m_recordedEditsFrom = m_messageEdits.size();
    messages.modify([&](std::vector<SharedMailMessage>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto found = std::lower_bound(order.begin(), order.end(), std::pair { list[i].get(), std::uint32_t { 0 } });
            if (found == order.end() || found->first != list[i].get())
                continue;
            landed[found->second] = true;
            const SharedMailMessage& edited = after[found->second];
            m_messageEdits.push_back({ i, edited });
            replaced.emplace_back(std::move(list[i]), edited);
            list[i] = edited;
        }
    });
    m_recordingMessageEdits = false;
    m_suppressContactStaleness = suppress;
    keepListFacts(listRevision, replaced);
    std::vector<SharedMailMessage> written;
    written.reserve(replaced.size());
    for (const auto& [original, edited] : replaced)
        written.push_back(original);
    if (m_dataRevision == revision + 1) {
        // Patching the counts and threads with every message of a large mailbox holds the main
        // thread for seconds: they stay as they were, and are not patched, until the grouping's
        // worker has made them anew from the list as it now stands, with what is edited meanwhile.
        const reruvaz::TimePoint now = m_clock->now();
        bool stale = false;
        Summary& s = *m_summary;
        if (s.revision == revision && now >= s.computedAt && now < s.validUntil) {
            s.revision = m_dataRevision;
            s.regrouping = s.awaitsRegroup = stale = true;
        }
        ThreadCache& cache = *m_threads;
        if (cache.source && !cache.making && cache.dataRevision == revision && cache.viewRevision == m_viewRevision
            && now >= cache.computedAt && now < cache.validUntil) {
            cache.dataRevision = m_dataRevision;
            cache.regrouping = cache.awaitsRegroup = stale = true;
        }
        if (stale)
            startThreadRegroup();
        // The edited copies have their originals' texts; carried over on a worker, as the texts
        // are shared with the workers that fold them. A search meanwhile folds those it reaches.
        try {
            reruvaz::WorkerPool::shared().post([texts = m_threads->searchTexts, replaced = std::move(replaced)] {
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
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!landed[i])
            meanwhile.emplace(before[i]->id, before[i].get());
    }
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
        const auto edited = editMessages(ids, [&](MailMessage& message) {
            if (starredOnly(message))
                message.isRead = true;
        });
        for (const auto& [original, now] : edited) {
            if (!original->isRead && now->isRead)
                written.push_back(original);
        }
    }
    persistAll();
    syncFlagMutationToServer(written, true, std::nullopt);
    reruvaz::releaseInBackground(std::move(written));
}

void DuruVuvezoViewModel::markAllVisibleAsRead()
{
    // The list shown while one is made on a worker is empty: it would read as all read.
    if (isMakingThreadList()) {
        showToast(zirnText("This list is still loading; mark it read once it shows.",
                      "Bu liste hâlâ yükleniyor; göründüğünde okundu olarak işaretleyin.", *language),
            true);
        return;
    }
    std::vector<MailThread> unread;
    for (const MailThread& thread : visibleThreads()) {
        if (thread.hasUnread)
            unread.push_back(thread);
    }
    if (unread.empty()) {
        showToast(zirnText("Everything in this view is already read", "Bu görünümdeki her şey zaten okundu", *language),
            false);
        return;
    }
    std::vector<SharedMailMessage> changed = messagesWhere(unread, [](const MailMessage& m) { return !m.isRead; });
    const std::string n = std::to_string(unread.size());
    // Shown at once; where the marks are made on a worker, the lists and counts follow them.
    showToast(zirnText("Marked " + n + " conversation(s) as read", n + " yazışma okundu olarak işaretlendi", *language),
        false);
    if (messages->size() > m_listMadeAtOnceUpTo && changed.size() > maxReadMarksPatched) {
        markReadOnWorker(std::move(changed));
        return;
    }
    editMessageFlags(messageIDsOf(changed), true, std::nullopt, changed);
    persistAll();
    syncFlagMutationToServer(changed, true, std::nullopt);
}

} // namespace zevezazi
