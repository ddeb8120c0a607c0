// A label chosen from the bulk action bar. Copied whole with the label added, every message of a
// large selection held the main thread for seconds (6 s for a million, as long again patching the
// lists): past a bound a worker makes the copies, and they land a slice a main-thread turn, found
// in the list by the address of the version copied, while the lists stay shown until the
// grouping's worker has made them anew. A message edited meanwhile (a star, a move, another label)
// is not where its copy's original was: it gets the label on the version the list has, so that
// the landing never undoes the edit.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/Actions/DuruVuvezoViewModelActions.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// Copies landed in one turn: each slice finds its originals where the round's first look over
// the list's pointers found them (looking again only for those that moved), and swaps the copies in.
constexpr std::size_t bulkLabelSlice = 8192;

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

// Where the messages `originals[i]` of each i of `wanted` stand in `list`, in one look over its
// pointers: each found one's place with its i. No record is read.
std::vector<std::pair<std::size_t, std::size_t>> placesOfOriginals(const DuruVuvezoViewModelMessages& messageList,
    const std::vector<SharedMailMessage>& list, const std::vector<SharedMailMessage>& originals,
    std::span<const std::size_t> wanted)
{
    std::vector<std::pair<const MailMessage*, std::size_t>> order; // by address, with their index
    order.reserve(wanted.size());
    for (const std::size_t i : wanted)
        order.emplace_back(originals[i].get(), i);
    std::sort(order.begin(), order.end());
    std::vector<const MailMessage*> addresses;
    addresses.reserve(order.size());
    for (const auto& [address, at] : order)
        addresses.push_back(address);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const std::size_t place : messageList.placesOfHeld(addresses)) {
        const auto match
            = std::lower_bound(order.begin(), order.end(), std::pair { list[place].get(), std::size_t { 0 } });
        found.emplace_back(place, match->second);
    }
    return found;
}

} // namespace

struct DuruVuvezoViewModelActions::BulkLabelJob {
    reruvaz::Uuid labelID;
    std::function<std::string(const std::string&)> toast; // from the number of conversations
    std::size_t conversations = 0;
    // The worker's input: the conversations selected (the first round), or the messages a round
    // did not find with a copy of the list to find them in by id.
    std::vector<SharedMailThread> threads;
    std::vector<SharedMailMessage> missed;
    std::vector<SharedMailMessage> listCopy;
    // The worker's output: each message without the label, and its labelled copy.
    std::vector<SharedMailMessage> before;
    std::vector<SharedMailMessage> after;
    std::atomic<bool> made { false };
    // The landing's, main thread only.
    std::size_t next = 0; // the first of `before` not landed yet
    // Where each of `before` stood when the round's landing began (npos: not found then).
    std::vector<std::size_t> places;
    std::size_t total = 0; // of the first round
    std::size_t landed = 0;
    std::vector<SharedMailMessage> notFound; // this round's originals the list no longer holds
    int rounds = 0;
    bool ended = false;

    void make()
    {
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
        } else {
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
    std::vector<SharedMailThread> threads = selectedSharedThreads();
    std::size_t messages = 0;
    for (const SharedMailThread& thread : threads)
        messages += thread->messages.size();
    if (messages <= maxBulkEditsAtOnce) {
        std::vector<MailThread> copies;
        for (const SharedMailThread& thread : threads)
            copies.push_back(*thread);
        applyBulkAction(copies, editEach([id](MailMessage& message) { addLabel(message, id); }), false, toast);
        return;
    }
    auto job = std::make_shared<BulkLabelJob>();
    job->labelID = id;
    job->toast = std::move(toast);
    job->conversations = threads.size();
    job->threads = std::move(threads);
    m_viewModel.selectedThreadIDs.set({});
    m_viewModel.isMultiSelectMode.set(false);
    m_bulkLabels.push_back(job);
    postBulkLabelWork(job);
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

void DuruVuvezoViewModelActions::postBulkLabelWork(const std::shared_ptr<BulkLabelJob>& job)
{
    const std::weak_ptr<DuruVuvezoViewModel> owner = m_viewModel.weak_from_this();
    try {
        reruvaz::WorkerPool::shared().post([job, owner] {
            job->make();
            job->made.store(true, std::memory_order_release);
            try {
                reruvaz::MainActor::post([job, owner] {
                    if (const auto self = owner.lock(); self && !job->ended)
                        self->m_actions->landBulkLabelSlice(job, false);
                });
            } catch (const std::logic_error&) {
                // The main loop is gone: a quit lands it (landBulkLabelsNow).
            }
        });
    } catch (const std::exception&) {
        // The pool is gone (the program ends): what was not landed is not changed or saved.
        job->ended = true;
        std::erase(m_bulkLabels, job);
    }
}

void DuruVuvezoViewModelActions::landBulkLabelSlice(const std::shared_ptr<BulkLabelJob>& held, bool whole)
{
    BulkLabelJob& job = *held;
    if (job.rounds == 0 && job.next == 0)
        job.total = job.before.size();
    const std::size_t from = job.next;
    const std::size_t to = whole ? job.before.size() : std::min(job.before.size(), from + bulkLabelSlice);
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    const DuruVuvezoViewModelMessages& messageList = *m_viewModel.m_messageList;
    if (from == 0) {
        // The originals' places, found in one look over the list's pointers for the whole round: a
        // slice looks again only for those that moved since (new mail above them, an edit).
        std::vector<std::size_t> all(job.before.size());
        std::iota(all.begin(), all.end(), std::size_t { 0 });
        job.places.assign(job.before.size(), std::numeric_limits<std::size_t>::max());
        for (const auto& [place, at] : placesOfOriginals(messageList, list, job.before, all))
            job.places[at] = place;
    }
    std::vector<std::pair<std::size_t, std::size_t>> placed; // each place with its index in `before`
    std::vector<std::size_t> moved;
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t place = job.places[i];
        if (place < list.size() && list[place].get() == job.before[i].get())
            placed.emplace_back(place, i);
        else
            moved.push_back(i);
    }
    if (!moved.empty()) {
        const auto again = placesOfOriginals(messageList, list, job.before, moved);
        placed.insert(placed.end(), again.begin(), again.end());
    }
    std::sort(placed.begin(), placed.end()); // in the list's order, as a look over it finds them
    DuruVuvezoViewModelMessages::MessageReplacements made;
    std::vector<bool> found(to - from);
    for (const auto& [place, at] : placed) {
        found[at - from] = true;
        made.add(place, std::move(job.before[at]), std::move(job.after[at]));
    }
    for (std::size_t i = from; i < to; ++i) {
        if (!found[i - from])
            job.notFound.push_back(std::move(job.before[i]));
    }
    job.next = to;

    if (!made.edits.empty()) {
        const std::uint64_t revision = m_viewModel.m_dataRevision;
        const std::uint64_t listRevision = m_viewModel.m_messagesRevision;
        const bool suppress = m_viewModel.m_people->suppressContactStaleness(true);
        auto replaced = m_viewModel.m_messageList->putReplacements(made);
        m_viewModel.m_people->suppressContactStaleness(suppress);
        m_viewModel.m_messageList->keepListFacts(listRevision, replaced, true);
        job.landed += replaced.size();
        if (m_viewModel.m_dataRevision == revision + 1) {
            // Patching the counts and lists with thousands of messages a slice would hold the main
            // thread as long as the copies did: in a large mailbox they stay shown as they were until
            // the grouping's worker has made them anew with every slice (started at the end: a copy
            // of the list taken meanwhile would follow each slice, and be taken again); in a small
            // one they are made afresh at the next read.
            if (m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo)
                m_viewModel.m_threadCaches->awaitRegroupPastEdit(revision, false);
            // The copies have their originals' texts; carried over on a worker, as the texts are
            // shared with the workers that fold them.
            try {
                reruvaz::WorkerPool::shared().post(
                    [texts = m_viewModel.m_threadCaches->searchTexts(), replaced = std::move(replaced),
                        originals = std::move(made.listed)] {
                        for (const auto& [original, edited] : replaced)
                            texts->carryOver(original, edited);
                    });
            } catch (const std::exception&) {
                // The pool is gone (the program ends): the texts are folded again when next searched.
            }
        }
        reruvaz::releaseInBackground(std::make_tuple(std::move(replaced), std::move(made)));
    }
    if (job.next < job.before.size()) {
        m_viewModel.threadListProgressed.emit();
        try {
            reruvaz::MainActor::post([held, owner = m_viewModel.weak_from_this()] {
                if (const auto self = owner.lock(); self && !held->ended)
                    self->m_actions->landBulkLabelSlice(held, false);
            });
            return;
        } catch (const std::logic_error&) {
            // The main loop is gone: the rest lands here, as at a quit.
            landBulkLabelSlice(held, true);
            return;
        }
    }
    endBulkLabel(held, whole);
}

void DuruVuvezoViewModelActions::endBulkLabel(const std::shared_ptr<BulkLabelJob>& held, bool quitting)
{
    BulkLabelJob& job = *held;
    reruvaz::releaseInBackground(std::make_tuple(std::move(job.before), std::move(job.after)));
    job.before = {};
    job.after = {};
    job.next = 0;
    if (job.notFound.size() > maxBulkEditsAtOnce && job.rounds < maxBulkLabelRounds && !quitting) {
        // Found again on a worker, by id, in a copy of the list taken a slice a turn.
        ++job.rounds;
        job.made.store(false, std::memory_order_relaxed);
        job.missed = std::exchange(job.notFound, {});
        m_viewModel.m_messageList->copyMessagesInSlices(
            [held, owner = m_viewModel.weak_from_this()](std::vector<SharedMailMessage>&& copy, std::uint64_t) {
                const auto self = owner.lock();
                if (!self || held->ended)
                    return;
                held->listCopy = std::move(copy);
                self->m_actions->postBulkLabelWork(held);
            });
        return;
    }
    job.ended = true;
    std::erase(m_bulkLabels, held);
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
        m_viewModel.showToast(job.toast(std::to_string(job.conversations)), false);
}

void DuruVuvezoViewModelActions::landBulkLabelsNow()
{
    if (m_bulkLabels.empty())
        return;
    // Their workers finish first; what they post to the loop then finds them ended.
    reruvaz::WorkerPool::shared().waitUntilIdle();
    for (const std::shared_ptr<BulkLabelJob>& job : std::vector(m_bulkLabels)) {
        if (job->made.load(std::memory_order_acquire) && !job->ended)
            landBulkLabelSlice(job, true);
    }
    // A copy of the list for a round still under way: those messages stay as they are.
    for (const std::shared_ptr<BulkLabelJob>& job : m_bulkLabels)
        job->ended = true;
    m_bulkLabels.clear();
}

// ---- the view model's operations ----

bool DuruVuvezoViewModel::isLabellingInBulk() const { return m_actions->isLabellingInBulk(); }

} // namespace zevezazi
