// A label chosen from the bulk action bar. Copied whole with the label added, every message of a
// large selection held the main thread for seconds (6 s for a million, as long again patching the
// lists): past a bound a worker makes the copies, and they land a slice a main-thread turn, found
// in the list by the address of the version copied, while the lists stay shown until the
// grouping's worker has made them anew. A message edited meanwhile (a star, a move, another label)
// is not where its copy's original was: it gets the label on the version the list has, so that
// the landing never undoes the edit.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/Actions/DuruVuvezoViewModelActions.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Messages/ReplacementLanding.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziApp/ViewModels/VisibleThreadList.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// Rounds in which many messages the landing did not find (edited since the conversations were
// read, or read from a list shown while a newer one was made) are found again by id on a worker,
// over a copy of the list; after them, the rest are edited here.
constexpr int maxBulkLabelRounds = 3;

bool carries(const MailMessage& message, const reruvaz::Uuid& labelID)
{
    return std::find(message.labelIDs.begin(), message.labelIDs.end(), labelID) != message.labelIDs.end();
}

void addLabel(MailMessage& message, const reruvaz::Uuid& labelID)
{
    if (!carries(message, labelID))
        message.labelIDs.push_back(labelID);
}

} // namespace

struct DuruVuvezoViewModelActions::BulkLabelJob {
    reruvaz::Uuid labelID;
    std::function<std::string(const std::string&)> toast; // from the number of conversations
    // The worker's input: the selection and the list it was made in (the first round), or the
    // messages a round did not find with a copy of the list to find them in by id.
    std::set<std::string> selected;
    VisibleThreadList visible;
    std::vector<SharedMailThread> threads; // the conversations selected
    std::size_t selectedCount = 0;
    std::vector<SharedMailMessage> missed;
    std::vector<SharedMailMessage> listCopy;
    std::uint64_t listCopyRevision = 0;
    // The worker's output: each message without the label, its labelled copy and its place; the
    // list's addresses it places them in are taken in the click's turn, or from the round's copy.
    ReplacementLanding copies;
    std::atomic<bool> made { false };
    // The landing's, main thread only.
    std::size_t total = 0; // of the first round
    std::size_t landed = 0;
    std::vector<SharedMailMessage> notFound; // this round's originals the list no longer holds
    int rounds = 0;
    bool placingAgain = false; // the worker places the rest again in the list as it now stands
    bool ended = false;

    // The conversations of the list that are selected. Matching a selection of every conversation
    // of a million messages' list held the click's turn a tenth of a second and more.
    void selectThreads()
    {
        std::unordered_set<std::string_view> ids(selected.begin(), selected.end());
        for (std::size_t i = 0; i < visible.size(); ++i) {
            if (ids.contains(visible[i].id))
                threads.push_back(visible.shared(i));
        }
        selectedCount = threads.size();
        selected = {};
        visible = {};
    }
    void make()
    {
        std::vector<SharedMailMessage>& before = copies.before;
        std::vector<SharedMailMessage>& after = copies.after;
        before.clear();
        after.clear();
        if (!missed.empty()) {
            std::unordered_set<reruvaz::Uuid> wanted;
            for (const SharedMailMessage& message : missed)
                wanted.insert(message->id);
            for (const SharedMailMessage& message : listCopy) {
                if (wanted.contains(message->id) && !carries(*message, labelID))
                    before.push_back(message);
            }
            copies.takeListed(listCopy, listCopyRevision);
        } else {
            if (!selected.empty())
                selectThreads();
            for (const SharedMailThread& thread : threads) {
                for (const SharedMailMessage& message : thread->messages) {
                    if (!carries(*message, labelID))
                        before.push_back(message);
                }
            }
        }
        after.reserve(before.size());
        for (const SharedMailMessage& message : before) {
            MailMessage copy = *message;
            addLabel(copy, labelID);
            after.push_back(std::make_shared<const MailMessage>(std::move(copy)));
        }
        copies.place();
        threads = {};
        missed = {};
        listCopy = {};
    }
};

void DuruVuvezoViewModelActions::bulkApplyLabel(const MailLabel& label)
{
    const reruvaz::Uuid id = label.id;
    const std::string name = label.name;
    auto toast = [this, name](const std::string& n) {
        return zirnText("Applied '" + name + "' to " + n + " conversation(s)",
            "'" + name + "' etiketi " + n + " yazışmaya eklendi", *m_viewModel.language);
    };
    auto job = std::make_shared<BulkLabelJob>();
    if (m_viewModel.selectedThreadIDs->size() > maxBulkEditsAtOnce) {
        // More conversations than the turn edits hold more messages still: the worker finds them.
        job->visible = m_viewModel.visibleThreads();
        m_viewModel.selectedThreadIDs.modify([&](std::set<std::string>& selected) { job->selected.swap(selected); });
    } else {
        std::vector<SharedMailThread> threads = selectedSharedThreads();
        std::size_t messages = 0;
        for (const SharedMailThread& thread : threads)
            messages += thread->messages.size();
        if (messages <= maxBulkEditsAtOnce) {
            editInSlices(
                std::move(threads), [id](const MailMessage& message) { return !carries(message, id); },
                [this, id](const std::unordered_set<reruvaz::Uuid>& ids, std::span<const SharedMailMessage> held) {
                    m_viewModel.m_messageList->editMessages(
                        ids, [id](MailMessage& message) { addLabel(message, id); }, false, held);
                    return std::function<void()>(); // labels stay here
                },
                nullptr, toast);
            return;
        }
        job->selectedCount = threads.size();
        job->threads = std::move(threads);
        m_viewModel.selectedThreadIDs.set({});
    }
    job->labelID = id;
    job->toast = std::move(toast);
    job->copies.takeListed(*m_viewModel.messages, m_viewModel.m_messagesRevision);
    m_viewModel.isMultiSelectMode.set(false);
    m_bulkLabels.push_back(job);
    postBulkLabelWork(job, false);
    m_viewModel.threadListProgressed.emit();
}

std::optional<double> DuruVuvezoViewModelActions::bulkLabelProgress() const
{
    if (m_bulkLabels.empty())
        return std::nullopt;
    const BulkLabelJob& job = *m_bulkLabels.front();
    if (job.total == 0)
        return 0.0;
    return std::min(1.0, static_cast<double>(job.landed) / static_cast<double>(job.total));
}

bool DuruVuvezoViewModelActions::postBulkLabelWork(const std::shared_ptr<BulkLabelJob>& job, bool placeOnly)
{
    const std::weak_ptr<DuruVuvezoViewModel> owner = m_viewModel.weak_from_this();
    try {
        reruvaz::WorkerPool::shared().post([job, owner, placeOnly] {
            if (placeOnly)
                job->copies.place(job->copies.next);
            else
                job->make();
            job->made.store(true, std::memory_order_release);
            // Where the main loop is gone, a quit lands it (landBulkLabelsNow).
            landInNextTurn(job, [owner](const auto& landing) {
                if (const auto self = owner.lock())
                    self->m_actions->landBulkLabelSlice(landing, false);
            });
        });
        return true;
    } catch (const std::exception&) {
        if (placeOnly)
            return false; // the pool is gone (the program ends): the rest are found in the landing turns
        // The pool is gone (the program ends): what was not landed is not changed or saved.
        job->ended = true;
        std::erase(m_bulkLabels, job);
        return false;
    }
}

void DuruVuvezoViewModelActions::landBulkLabelSlice(const std::shared_ptr<BulkLabelJob>& held, bool whole)
{
    const auto started = std::chrono::steady_clock::now();
    BulkLabelJob& job = *held;
    ReplacementLanding& copies = job.copies;
    if (job.rounds == 0 && copies.next == 0)
        job.total = copies.before.size();
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    if (copies.placeRestAgain(list, m_viewModel.m_messagesRevision, whole)) {
        // Most moved since they were placed (new mail above them, a sort): placed again on a worker
        // in the list's addresses as they now stand, which the landing then goes on from.
        // Once posted, the worker's own turn goes on with the landing, however soon it ends: going
        // on here too would run two landings of one job side by side.
        job.made.store(false, std::memory_order_relaxed);
        if (postBulkLabelWork(held, true))
            return;
        job.made.store(true, std::memory_order_relaxed);
    }
    DuruVuvezoViewModelMessages::MessageReplacements made
        = copies.takeSlice(*m_viewModel.m_messageList, list, whole, job.notFound);
    if (!made.edits.empty()) {
        // Patching the counts and lists with thousands of messages a slice would hold the main
        // thread as long as the copies did: in a large mailbox they stay shown as they were until
        // the grouping's worker has made them anew with every slice (started at the end: a copy of
        // the list taken meanwhile would follow each slice, and be taken again).
        const bool large = m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo;
        job.landed += m_viewModel.m_messageList->landReplacements(made,
            large ? DuruVuvezoViewModelMessages::ListsAfterLanding::regroupedLater
                  : DuruVuvezoViewModelMessages::ListsAfterLanding::madeAtNextRead);
        reruvaz::releaseInBackground(std::move(made));
    }
    if (!copies.allLanded()) {
        m_viewModel.threadListProgressed.emit();
        copies.sliceTook(std::chrono::steady_clock::now() - started);
        const bool posted = landInNextTurn(held, [owner = m_viewModel.weak_from_this()](const auto& landing) {
            if (const auto self = owner.lock())
                self->m_actions->landBulkLabelSlice(landing, false);
        });
        if (!posted)
            landBulkLabelSlice(held, true); // the main loop is gone: the rest lands here, as at a quit
        return;
    }
    endBulkLabel(held, whole);
}

void DuruVuvezoViewModelActions::endBulkLabel(const std::shared_ptr<BulkLabelJob>& held, bool quitting)
{
    BulkLabelJob& job = *held;
    reruvaz::releaseInBackground(std::exchange(job.copies, {}));
    if (job.notFound.size() > maxBulkEditsAtOnce && job.rounds < maxBulkLabelRounds && !quitting) {
        // Found again on a worker, by id, in a copy of the list taken a slice a turn.
        ++job.rounds;
        job.made.store(false, std::memory_order_relaxed);
        job.missed = std::exchange(job.notFound, {});
        m_viewModel.m_messageList->copyMessagesInSlices(
            [held, owner = m_viewModel.weak_from_this()](
                std::vector<SharedMailMessage>&& copy, std::uint64_t revision) {
                const auto self = owner.lock();
                if (!self || held->ended)
                    return;
                held->listCopy = std::move(copy);
                held->listCopyRevision = revision;
                self->m_actions->postBulkLabelWork(held, false);
            });
        return;
    }
    job.ended = true;
    std::erase(m_bulkLabels, held);
    if (job.selectedCount == 0) {
        // None of the selection was in the list: nothing to label or tell.
        m_viewModel.threadListProgressed.emit();
        return;
    }
    if (!job.notFound.empty()) {
        // Edited since they were read: labelled as the list now has them (taken out: left so).
        std::unordered_set<reruvaz::Uuid> ids;
        for (const SharedMailMessage& message : job.notFound)
            ids.insert(message->id);
        const reruvaz::Uuid labelID = job.labelID;
        m_viewModel.m_messageList->editMessages(
            ids, [labelID](MailMessage& message) { addLabel(message, labelID); }, false, job.notFound);
        reruvaz::releaseInBackground(std::exchange(job.notFound, {}));
    }
    m_viewModel.persistAll();
    if (!quitting && m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo)
        m_viewModel.m_threadCaches->startThreadRegroup(); // when the slices left the lists waiting
    m_viewModel.threadListProgressed.emit();
    if (!quitting)
        m_viewModel.showToast(job.toast(std::to_string(job.selectedCount)), false);
}

void DuruVuvezoViewModelActions::landBulkLabelsNow()
{
    landMadeAtQuit(m_bulkLabels, [this](const std::shared_ptr<BulkLabelJob>& job) { landBulkLabelSlice(job, true); });
    // A copy of the list for a round still under way: those messages stay as they are.
    for (const std::shared_ptr<BulkLabelJob>& job : m_bulkLabels)
        job->ended = true;
    m_bulkLabels.clear();
}

// ---- the view model's operations ----

bool DuruVuvezoViewModel::isLabellingInBulk() const { return m_actions->isLabellingInBulk(); }

} // namespace zevezazi
