// The multi-selection of the thread list and the actions of the bulk action bar. Labels change the
// stored messages only; moves and the read and starred state go to the server as they do for one
// conversation (a sync reads the server's flags back, and would undo a change kept here only).

#include "ZeveZaziApp/ViewModels/Actions/DuruVuvezoViewModelActions.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/HashBitFilter.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Messages/ReplacementLanding.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

std::unordered_set<reruvaz::Uuid> messageIDsOf(std::span<const SharedMailMessage> messages)
{
    std::unordered_set<reruvaz::Uuid> ids;
    for (const SharedMailMessage& message : messages)
        ids.insert(message->id);
    return ids;
}

} // namespace

void DuruVuvezoViewModelActions::toggleThreadSelection(const std::string& threadID)
{
    const std::string id = threadID;
    m_viewModel.selectedThreadIDs.modify([&](std::set<std::string>& selected) {
        if (!selected.erase(id))
            selected.insert(id);
    });
    // Removing the last one leaves the mode on with an empty selection.
    if (!m_viewModel.selectedThreadIDs->empty())
        m_viewModel.isMultiSelectMode.set(true);
}

void DuruVuvezoViewModelActions::selectThreads(const std::vector<std::string>& threadIDs)
{
    if (std::all_of(threadIDs.begin(), threadIDs.end(),
            [&](const std::string& id) { return m_viewModel.selectedThreadIDs->contains(id); }))
        return;
    // One change, told once: each told apart rebuilt the bulk bar once a conversation, seconds for
    // a run of a few thousand.
    m_viewModel.selectedThreadIDs.modify(
        [&](std::set<std::string>& selected) { selected.insert(threadIDs.begin(), threadIDs.end()); });
    m_viewModel.isMultiSelectMode.set(true);
}

std::vector<MailThread> DuruVuvezoViewModelActions::selectedThreadsForBulk() const
{
    std::vector<MailThread> threads;
    for (const SharedMailThread& thread : selectedSharedThreads())
        threads.push_back(*thread);
    return threads;
}

std::vector<SharedMailThread> DuruVuvezoViewModelActions::selectedSharedThreads() const
{
    std::vector<SharedMailThread> threads;
    const std::set<std::string>& selected = *m_viewModel.selectedThreadIDs;
    if (selected.empty())
        return threads;
    const VisibleThreadList visible = m_viewModel.visibleThreads();
    // Where the source's index is made, the threads are told apart by the hashes of their ids,
    // a bit of a small table each, and only the ones that may be selected are read: reading each
    // thread's id held a selection over a million messages' list some 20 ms.
    const ThreadSourceTexts& index = m_viewModel.m_threadCaches->sourceTexts();
    if (!index.hashesIDsOf(visible)) {
        for (std::size_t i = 0; i < visible.size(); ++i) {
            if (selected.contains(visible[i].id))
                threads.push_back(visible.shared(i));
        }
        return threads;
    }
    // The selected ids by hash in one array, and a thread's id compared with those of its hash
    // alone: a look-up in the set compares texts in nodes scattered over the heap, some 30 ms
    // with every conversation of 200,000 messages selected.
    // A bit per selected hash rules out most threads before the halving, whose mispredicted
    // steps held a click on 500 of a million messages' conversations some 18 ms under load.
    std::vector<std::pair<std::uint64_t, const std::string*>> byHash;
    byHash.reserve(selected.size());
    HashBitFilter filter;
    for (const std::string& id : selected) {
        byHash.emplace_back(threadIDHash(id), &id);
        filter.add(byHash.back().first);
    }
    std::sort(byHash.begin(), byHash.end());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const std::uint64_t hash = index.idHashes[visible.sourceIndex(i)];
        if (!filter.mayHold(hash))
            continue;
        for (auto at = std::lower_bound(
                 byHash.begin(), byHash.end(), std::pair<std::uint64_t, const std::string*> { hash, nullptr });
             at != byHash.end() && at->first == hash; ++at) {
            if (*at->second == visible[i].id) {
                threads.push_back(visible.shared(i));
                break;
            }
        }
    }
    return threads;
}

struct DuruVuvezoViewModelActions::BulkEditJob {
    std::vector<SharedMailThread> threads; // as the list held them at the click
    std::size_t next = 0; // the first conversation not edited yet
    std::function<bool(const MailMessage&)> changes;
    SliceEdit edit;
    std::function<void()> end;
    bool ended = false;
};

void DuruVuvezoViewModelActions::editInSlices(std::vector<SharedMailThread> threads,
    std::function<bool(const MailMessage&)> changes, SliceEdit edit, std::function<void()> end,
    const std::function<std::string(const std::string&)>& toast)
{
    if (threads.empty())
        return; // the selection and the mode stay too
    const std::size_t count = threads.size();
    auto job = std::make_shared<BulkEditJob>();
    job->threads = std::move(threads);
    job->changes = std::move(changes);
    job->edit = std::move(edit);
    job->end = std::move(end);
    m_bulkEdits.push_back(job);
    m_viewModel.selectedThreadIDs.set({});
    m_viewModel.isMultiSelectMode.set(false);
    const bool large = m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo;
    editBulkSlice(job, !large);
    m_viewModel.showToast(toast(std::to_string(count)), false);
}

void DuruVuvezoViewModelActions::editBulkSlice(const std::shared_ptr<BulkEditJob>& held, bool whole)
{
    BulkEditJob& job = *held;
    // A conversation goes whole into its slice, so that none shows half edited between two.
    const std::size_t most = whole ? std::numeric_limits<std::size_t>::max() : m_viewModel.m_bulkEditSliceMessages;
    std::vector<SharedMailMessage> edited;
    std::size_t read = 0;
    while (job.next < job.threads.size() && edited.size() < most && read < most) {
        for (const SharedMailMessage& message : job.threads[job.next]->messages) {
            ++read;
            if (job.changes(*message))
                edited.push_back(message);
        }
        ++job.next;
    }
    // A message the edit leaves as it is (already read, for a read mark) is not copied: each copy
    // is a conversation grouped anew and its keys filed again in two lists of a million.
    std::function<void()> writeBack;
    if (!edited.empty())
        writeBack = job.edit(messageIDsOf(edited), edited);
    const bool last = job.next >= job.threads.size();
    if (last) {
        job.ended = true;
        std::erase(m_bulkEdits, held);
        if (job.end)
            job.end();
    }
    // The change for the server is saved with the edit.
    if (writeBack)
        writeBack();
    m_viewModel.persistAll();
    // The versions the edit replaced go with the last of them on a worker.
    reruvaz::releaseInBackground(std::move(edited));
    if (last) {
        reruvaz::releaseInBackground(std::move(job.threads));
        return;
    }
    const bool posted = landInNextTurn(held, [owner = m_viewModel.weak_from_this()](const auto& job) {
        if (const auto self = owner.lock())
            self->m_actions->editBulkSlice(job, false);
    });
    if (!posted)
        editBulkSlice(held, true); // the main loop is gone: the rest here, as at a quit
}

void DuruVuvezoViewModelActions::finishBulkEditsNow()
{
    for (const std::shared_ptr<BulkEditJob>& job : std::vector(m_bulkEdits))
        editBulkSlice(job, true);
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

void DuruVuvezoViewModelActions::bulkMove(
    MailMailboxKind mailbox, const std::function<std::string(const std::string&)>& toast)
{
    std::vector<SharedMailThread> threads = selectedSharedThreads();
    // Whether the reader's conversation leaves the list, told without reading every conversation's
    // id after the move (some 20 ms over a million messages' list): one the move leaves alone is
    // shown after it as before, and one moved leaves the inbox; only a moved one in another list
    // is looked for. Asked once the last slice is in, unless another conversation was chosen
    // meanwhile.
    const std::optional<std::string> reader = *m_viewModel.selectedThreadID;
    const bool readerMoves = reader
        && std::any_of(threads.begin(), threads.end(), [&](const SharedMailThread& t) { return t->id == *reader; });
    const bool readerShownBefore = !reader || readerMoves || m_viewModel.selectedThread().has_value();
    const bool inbox = !m_viewModel.selectedLabelID->has_value() && !m_viewModel.selectedRemoteFolderName->has_value()
        && *m_viewModel.selectedMailbox == MailMailboxKind::inbox;
    const auto readerLeftList = [this, reader, readerMoves, readerShownBefore, inbox] {
        if (!reader)
            return false;
        if (!readerMoves)
            return !readerShownBefore;
        if (inbox)
            return true;
        const auto& visible = m_viewModel.visibleThreads();
        return std::none_of(visible.begin(), visible.end(), [&](const MailThread& t) { return t.id == *reader; });
    };
    editInSlices(
        std::move(threads), [](const MailMessage&) { return true; },
        [this, mailbox](const std::unordered_set<reruvaz::Uuid>& ids, std::span<const SharedMailMessage> held) {
            // One moved or snoozed since the click (which the move would undo) stays as that left it.
            std::unordered_map<reruvaz::Uuid, const MailMessage*> atClick;
            for (const SharedMailMessage& message : held)
                atClick.emplace(message->id, message.get());
            const auto unmoved = [&](const MailMessage& message) {
                const MailMessage& before = *atClick.at(message.id);
                return message.mailbox == before.mailbox && message.snoozedUntil == before.snoozedUntil;
            };
            const auto move = moveTo(mailbox);
            auto moved = m_viewModel.m_messageList->editMessages(
                ids,
                [&](MailMessage& message) {
                    if (unmoved(message))
                        move(message);
                },
                false, held);
            std::erase_if(moved, [&](const auto& pair) { return !unmoved(*pair.first); });
            return std::function<void()>([this, moved = std::move(moved), mailbox] {
                if (!moved.empty())
                    m_viewModel.m_sync->syncMoveToServer(moved, mailbox);
            });
        },
        [this, reader, readerLeftList] {
            if (*m_viewModel.selectedThreadID == reader && readerLeftList())
                m_viewModel.m_threadCaches->selectFirstVisibleThread();
        },
        toast);
}

void DuruVuvezoViewModelActions::bulkArchive()
{
    bulkMove(MailMailboxKind::archive, [this](const std::string& n) {
        return zirnText("Archived " + n + " conversation(s)", n + " yazışma arşivlendi", *m_viewModel.language);
    });
}

void DuruVuvezoViewModelActions::bulkTrash()
{
    bulkMove(MailMailboxKind::trash, [this](const std::string& n) {
        return zirnText(
            "Moved " + n + " conversation(s) to Trash", n + " yazışma Çöp Kutusuna taşındı", *m_viewModel.language);
    });
}

DuruVuvezoViewModelActions::SliceEdit DuruVuvezoViewModelActions::setFlags(
    std::optional<bool> isRead, std::optional<bool> isStarred)
{
    return [this, isRead, isStarred](
               const std::unordered_set<reruvaz::Uuid>& ids, std::span<const SharedMailMessage> held) {
        const auto edited = m_viewModel.m_messageList->editMessageFlags(ids, isRead, isStarred, held);
        // The server follows the messages whose flag this edit changed, as the list held them.
        std::vector<SharedMailMessage> changed;
        for (const auto& [before, after] : edited) {
            if ((isRead && before->isRead != *isRead) || (isStarred && before->isStarred != *isStarred))
                changed.push_back(before);
        }
        return std::function<void()>([this, changed = std::move(changed), isRead, isStarred] {
            m_viewModel.m_sync->syncFlagMutationToServer(changed, isRead, isStarred);
        });
    };
}

void DuruVuvezoViewModelActions::bulkMarkRead(bool isRead)
{
    editInSlices(
        selectedSharedThreads(), [isRead](const MailMessage& m) { return m.isRead != isRead; },
        setFlags(isRead, std::nullopt), nullptr,
        [this, isRead](const std::string& n) {
            return isRead
                ? zirnText("Marked " + n + " as read", n + " yazışma okundu işaretlendi", *m_viewModel.language)
                : zirnText("Marked " + n + " as unread", n + " yazışma okunmamış işaretlendi", *m_viewModel.language);
        });
}

void DuruVuvezoViewModelActions::bulkStar()
{
    std::vector<SharedMailThread> threads = selectedSharedThreads();
    // A conversation counts as starred when any of its messages is.
    const bool starring
        = !std::all_of(threads.begin(), threads.end(), [](const SharedMailThread& t) { return t->isStarred; });
    editInSlices(
        std::move(threads), [starring](const MailMessage& m) { return m.isStarred != starring; },
        setFlags(std::nullopt, starring), nullptr,
        [this, starring](const std::string& n) {
            return starring
                ? zirnText("Starred " + n + " conversation(s)", n + " yazışma yıldızlandı", *m_viewModel.language)
                : zirnText(
                    "Unstarred " + n + " conversation(s)", n + " yazışmadan yıldız kaldırıldı", *m_viewModel.language);
        });
}

} // namespace zevezazi
