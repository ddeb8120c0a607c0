// The grouping on a worker that makes the lists and counts anew from a copy of the messages where
// an edit could not patch them, and lands them with the changes made meanwhile.

#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/TurnBudget.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/GroupingWorker.h"

namespace zevezazi {

namespace {

// Messages copied for a grouping in one main-thread turn: counting a reference in each of a
// million records scattered over the heap takes some 70 ms. A slice stops at its count or its
// share of the turn, whichever comes first: on a loaded machine the same count took 150 ms.
constexpr std::size_t regroupCopySlice = 65'536;

// How far a grouping has come at the end of each of its steps, as shares of its time at a million
// messages: the copy a slice per turn, the counts (when made too), the list, its table of places.
constexpr double copiedShare = 0.2;
constexpr double summarisedShare = 0.45;
constexpr double listedShare = 0.9;

} // namespace

using MessagePairs = std::vector<std::pair<SharedMailMessage, SharedMailMessage>>;

namespace {

// The net of the edits made one after the other in `log`: each message the grouping saw (first;
// none for mail new since) with the version of it the list holds now.
MessagePairs netChanges(const MessagePairs& log)
{
    MessagePairs net;
    std::unordered_map<const MailMessage*, std::size_t> latest; // a version now listed, by address
    for (const auto& [before, after] : log) {
        if (before) {
            if (const auto found = latest.find(before.get()); found != latest.end()) {
                const std::size_t at = found->second;
                latest.erase(found);
                net[at].second = after;
                if (after)
                    latest.emplace(after.get(), at);
                continue;
            }
        }
        net.emplace_back(before, after);
        if (after)
            latest.emplace(after.get(), net.size() - 1);
    }
    // Mail that came and went since the copy: the grouping never saw it, and it is not listed.
    std::erase_if(net, [](const auto& pair) { return !pair.first && !pair.second; });
    return net;
}

// The places of `held` in a stable sort of it, newest first, and `held` put in that order. The
// dates are read once into one array: sorting the records where they lie, scattered over the
// heap, waits for memory at every comparison (seconds for a million).
std::vector<std::uint32_t> sortNewestFirst(std::vector<SharedMailMessage>& held)
{
    using Ticks = reruvaz::TimePoint::rep;
    std::vector<std::pair<Ticks, std::uint32_t>> keys;
    keys.reserve(held.size());
    for (std::size_t i = 0; i < held.size(); ++i)
        keys.emplace_back(held[i]->date.time_since_epoch().count(), static_cast<std::uint32_t>(i));
    // Equal dates keep the list's order, as in a stable sort.
    std::sort(keys.begin(), keys.end(),
        [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    std::vector<std::uint32_t> order;
    order.reserve(keys.size());
    std::vector<SharedMailMessage> sorted;
    // The writer's copy takes the mail that landed meanwhile in the landing's turn.
    sorted.reserve(reruvaz::withRoomToGrow(held.size()));
    for (const auto& [ticks, at] : keys) {
        order.push_back(at);
        sorted.push_back(std::move(held[at]));
    }
    held = std::move(sorted);
    return order;
}

} // namespace

// The lists and counts of one data and view revision, made on a worker.
struct DuruVuvezoViewModelThreads::ThreadRegroup {
    // While the list is copied, a slice a turn: the list's revision the copy follows (each change
    // of the list in between is made to the part copied too).
    std::uint64_t listRevision = 0;
    std::vector<SharedMailMessage> held; // the list, then (when `sorts`) in date order
    // When `sorts`: the sorted list's storage, with room behind, made on the worker with its pages
    // touched there, so that the landing puts the list in it without waiting for fresh pages.
    std::vector<SharedMailMessage> listRoom;
    double progress = 0; // 0 to 1, on the main thread (see threadListProgress)
    bool progressTold = false; // to the list's pane, which shows it
    // Set once copied, with the state the grouping reads as it then stands.
    bool copied = false;
    std::uint64_t dataRevision = 0;
    std::uint64_t viewRevision = 0;
    ThreadSourceInputs inputs;
    std::optional<reruvaz::Uuid> scope;
    std::int64_t scheduledCount = 0;
    std::int64_t draftCount = 0;
    reruvaz::TimePoint now {};
    bool sorts = false; // the list is out of date order: sorted first, and swapped in
    // The summary is made too: it lacks new mail, the sorted list needs it, or the list shown is
    // the inbox's, whose threads are the summary's. A list of another mailbox made afresh alone
    // spares the worker a grouping of the whole inbox.
    bool makesSummary = true;
    // Made by the worker.
    std::vector<std::uint32_t> order; // the place in `held` before sorting of each message
    std::unique_ptr<Summary> summary;
    std::shared_ptr<VisibleThreadList::Source> source;
    MessageThreadPlaces sourcePlaces;
    // The edits made since the copy, in order (first none: new mail), through data revision
    // `loggedRevision`; a change not told of leaves it behind, and the grouping starts again.
    MessagePairs log;
    std::uint64_t loggedRevision = 0;
};

void DuruVuvezoViewModelThreads::startThreadRegroup() const
{
    if (m_threadRegroup) {
        // A grouping begun for the counts alone now makes the list shown too: the pane learns how
        // far it has come now, not at its next step.
        if ((m_threads->making || m_threads->regrouping) && !std::exchange(m_threadRegroup->progressTold, true))
            m_viewModel.threadListProgressed.emit();
        return;
    }
    auto job = std::make_shared<ThreadRegroup>();
    m_threadRegroup = job;
    job->listRevision = m_viewModel.m_messagesRevision;
    // With room for the mail that lands while it is copied a slice a turn: outgrown, the part
    // copied moved into fresh pages in one turn (a landing in a list out of date order held it
    // some 180 ms on a loaded machine).
    job->held.reserve(reruvaz::withRoomToGrow(m_viewModel.messages->size()));
    copyForRegroup(job);
}

void DuruVuvezoViewModelThreads::awaitRegroup(bool summary, bool list, bool leftBehind, bool start) const
{
    if (summary) {
        m_summary->revision = m_viewModel.m_dataRevision;
        m_summary->validUntil = reruvaz::TimePoint::max();
        m_summary->regrouping = true;
        m_summary->awaitsRegroup = m_summary->awaitsRegroup || leftBehind;
        m_summary->clockRanPast = m_summary->clockRanPast || !leftBehind;
    }
    if (list) {
        m_threads->dataRevision = m_viewModel.m_dataRevision;
        m_threads->validUntil = reruvaz::TimePoint::max();
        m_threads->regrouping = true;
        m_threads->awaitsRegroup = m_threads->awaitsRegroup || leftBehind;
        m_threads->clockRanPast = m_threads->clockRanPast || !leftBehind;
    }
    if ((summary || list) && start)
        startThreadRegroup();
}

void DuruVuvezoViewModelThreads::awaitRegroupPastEdit(std::uint64_t revision, bool start) const
{
    const reruvaz::TimePoint now = m_viewModel.m_clock->now();
    const Summary& s = *m_summary;
    const ThreadCache& cache = *m_threads;
    awaitRegroup(s.revision == revision && now >= s.computedAt && now < s.validUntil,
        cache.source && !cache.making && cache.dataRevision == revision
            && cache.viewRevision == m_viewModel.m_viewRevision && now >= cache.computedAt && now < cache.validUntil,
        true, start);
}

void DuruVuvezoViewModelThreads::awaitRegroupWhereTheClockRanPast() const
{
    const reruvaz::TimePoint now = m_viewModel.m_clock->now();
    // Brought to the clock from the snoozes that ended, they take the edit as any other.
    patchPastClock(now);
    if (m_viewModel.messages->size() <= m_viewModel.m_listMadeAtOnceUpTo)
        return; // made at once when next read, with the edit
    const Summary& s = *m_summary;
    const ThreadCache& cache = *m_threads;
    // Those a read found run out already wait for the worker as they are, still patched: they go
    // on waiting, left behind, as those that ran out unread do.
    const bool summaryRanOut
        = s.revision == m_viewModel.m_dataRevision && now >= s.computedAt && (now >= s.validUntil || s.clockRanPast);
    const bool listRanOut = cache.source && !cache.making && cache.dataRevision == m_viewModel.m_dataRevision
        && cache.viewRevision == m_viewModel.m_viewRevision && now >= cache.computedAt
        && (now >= cache.validUntil || cache.clockRanPast);
    awaitRegroup(summaryRanOut, listRanOut, true);
}

void DuruVuvezoViewModelThreads::followListForRegroup(bool recorded)
{
    ThreadRegroup& job = *m_threadRegroup;
    // Once copied, the edits are told by patchDerivedCaches; any other change leaves the log behind.
    if (job.copied)
        return;
    // A removal closes up the list: copied again at the next slice, as it then stands.
    const std::span<const MessageEdit> edits = m_viewModel.m_messageList->recordedEdits();
    if (!recorded || job.listRevision + 1 != m_viewModel.m_messagesRevision
        || std::any_of(edits.begin(), edits.end(), [](const MessageEdit& edit) { return edit.removed; }))
        return; // copied again at the next slice
    // Whatever lands beyond the part copied is copied with the rest.
    for (const MessageEdit& edit : edits) {
        if (edit.inserted ? edit.index > job.held.size() : edit.index >= job.held.size())
            continue;
        if (edit.inserted)
            job.held.insert(job.held.begin() + static_cast<std::ptrdiff_t>(edit.index), edit.message);
        else
            job.held[edit.index] = edit.message;
    }
    job.listRevision = m_viewModel.m_messagesRevision;
}

void DuruVuvezoViewModelThreads::followCountsForRegroup()
{
    // Drafts, accounts and reminders: the grouping reads none of them, and the draft counts are
    // taken afresh as it lands.
    if (m_threadRegroup && m_threadRegroup->copied && m_threadRegroup->loggedRevision + 1 == m_viewModel.m_dataRevision)
        m_threadRegroup->loggedRevision = m_viewModel.m_dataRevision;
}

void DuruVuvezoViewModelThreads::followPatchForRegroup(std::uint64_t revision, const MessagePairs& replaced) const
{
    if (!m_threadRegroup || !m_threadRegroup->copied || m_threadRegroup->loggedRevision != revision)
        return;
    m_threadRegroup->log.insert(m_threadRegroup->log.end(), replaced.begin(), replaced.end());
    m_threadRegroup->loggedRevision = m_viewModel.m_dataRevision;
}

void DuruVuvezoViewModelThreads::copyForRegroup(const std::shared_ptr<ThreadRegroup>& job) const
{
    if (m_threadRegroup != job)
        return;
    // A copy let go of goes on a worker: the references counted in a million records scattered
    // over the heap, let go of here, held the turn that began the next copy some 40 ms.
    if (!m_summary->regrouping && !m_threads->regrouping && !m_listSortPending) {
        reruvaz::releaseInBackground(std::move(job->held));
        m_threadRegroup.reset(); // made afresh meanwhile
        return;
    }
    if (job->listRevision != m_viewModel.m_messagesRevision) {
        // The list changed between slices in a way the copy cannot follow: copied again as it
        // now stands.
        reruvaz::releaseInBackground(std::move(job->held));
        m_threadRegroup.reset();
        startThreadRegroup();
        return;
    }
    const std::vector<SharedMailMessage>& list = *m_viewModel.messages;
    const std::size_t from = job->held.size();
    reruvaz::TurnBudget(reruvaz::longWorkTurnShare)
        .stepWithin(from, std::min(list.size(), from + regroupCopySlice), reruvaz::stepsBetweenClockReads,
            [&](std::size_t begin, std::size_t end) { reruvaz::appendSharedList(job->held, list, begin, end); });
    if (!list.empty())
        noteRegroupProgress(
            job, copiedShare * static_cast<double>(job->held.size()) / static_cast<double>(list.size()));
    try {
        if (job->held.size() < list.size()) {
            reruvaz::MainActor::post([weak = m_viewModel.weak_from_this(), job] {
                if (const auto self = weak.lock())
                    self->m_threadCaches->copyForRegroup(job);
            });
            return;
        }
        job->copied = true;
        job->dataRevision = job->loggedRevision = m_viewModel.m_dataRevision;
        job->viewRevision = m_viewModel.m_viewRevision;
        job->inputs = threadSourceInputs();
        job->scope = *m_viewModel.selectedAccountID;
        job->scheduledCount = static_cast<std::int64_t>(m_viewModel.scheduledDrafts->size());
        job->draftCount = static_cast<std::int64_t>(m_viewModel.drafts->size());
        job->now = m_viewModel.m_clock->now();
        job->sorts = m_listSortPending;
        job->makesSummary = job->sorts || m_summary->regrouping || job->inputs.isPlainInbox();
        // The landing changes the list: the view model is not const to it.
        const std::weak_ptr<DuruVuvezoViewModel> weak
            = std::const_pointer_cast<DuruVuvezoViewModel>(m_viewModel.shared_from_this());
        groupingWorker().post([weak, job, room = m_groupingRoom] {
            // A view model gone wants no lists.
            if (weak.expired())
                return;
            const auto progressed = [&](double done) {
                try {
                    reruvaz::MainActor::post([weak, job, done] {
                        if (const auto self = weak.lock())
                            self->m_threadCaches->noteRegroupProgress(job, done);
                    });
                } catch (const std::logic_error&) {
                    // The main loop is gone: no one shows the progress any more.
                }
            };
            if (job->sorts) {
                job->order = sortNewestFirst(job->held);
                job->listRoom.resize(reruvaz::withRoomToGrow(job->held.size()));
                job->listRoom.clear();
            }
            if (job->makesSummary) {
                job->summary = makeSummary(job->held, job->now, job->scope, job->inputs.vipEmails,
                    job->inputs.mutedThreadIDs, job->scheduledCount, job->draftCount, room);
                progressed(summarisedShare);
                if (weak.expired())
                    return;
            }
            const Summary none; // read for the inbox alone
            const Summary& summary = job->summary ? *job->summary : none;
            job->source = makeThreadSource(job->inputs, summary, job->held, job->now, room, &job->sourcePlaces);
            progressed(listedShare);
            // A sorted copy goes on to the writer, its references counted here.
            if (!job->sorts)
                job->held = {};
            try {
                reruvaz::MainActor::post([weak, job] {
                    if (const auto self = weak.lock())
                        self->m_threadCaches->landThreadRegroup(job);
                });
            } catch (const std::logic_error&) {
                // The main loop is gone: no one reads the lists any more.
            }
        });
    } catch (const std::exception&) {
        // The main loop or the pool is gone (the program ends): the lists are made again when
        // next read.
        m_threadRegroup.reset();
        m_summary->revision = 0;
        m_threads->dataRevision = 0;
    }
}

std::optional<double> DuruVuvezoViewModelThreads::threadListProgress() const
{
    if (m_threads->making)
        return m_threadRegroup ? m_threadRegroup->progress : 0.0;
    // The list shown stays until the one made anew replaces it: how far that has come.
    if (m_threads->regrouping && m_threadRegroup)
        return m_threadRegroup->progress;
    return std::nullopt;
}

void DuruVuvezoViewModelThreads::noteRegroupProgress(const std::shared_ptr<ThreadRegroup>& job, double done) const
{
    if (m_threadRegroup != job || done <= job->progress)
        return;
    job->progress = done;
    if (m_threads->making || m_threads->regrouping) {
        job->progressTold = true;
        m_viewModel.threadListProgressed.emit();
    }
}

bool DuruVuvezoViewModelThreads::swapInSortedList(ThreadRegroup& job, const MessagePairs& changes)
{
    // The list must be the copy with messages replaced in place and new mail at its end (landings
    // put it there while a sort is pending); anything else (a sent copy put on top) is sorted
    // again from the list as it stands. A replacement of another date would leave the sorted
    // list out of order. Checked before anything moves: a list put together wrongly would lose
    // mail or hold it twice.
    std::unordered_map<const MailMessage*, const MailMessage*> replaced; // as copied, as listed now
    std::unordered_set<const MailMessage*> added;
    for (const auto& [before, after] : changes) {
        if (!after)
            return false; // removed: the list is no longer the copy's
        if (!before)
            added.insert(after.get());
        else if (before->date != after->date)
            return false;
        else
            replaced.emplace(before.get(), after.get());
    }
    const std::size_t copied = job.order.size();
    const std::vector<SharedMailMessage>& listed = *m_viewModel.messages;
    if (listed.size() != copied + added.size())
        return false;
    for (std::size_t i = copied; i < listed.size(); ++i) {
        if (!added.contains(listed[i].get()))
            return false;
    }
    std::vector<SharedMailMessage>& writerCopy = job.held;
    for (std::size_t i = 0; i < copied; ++i) {
        const MailMessage* now = listed[job.order[i]].get();
        if (now == writerCopy[i].get())
            continue;
        const auto found = replaced.find(writerCopy[i].get());
        if (found == replaced.end() || found->second != now)
            return false;
    }
    const std::uint64_t listBefore = m_viewModel.m_messagesRevision;
    const bool textsComplete = m_searchTextsCompleteRevision == m_viewModel.m_dataRevision;
    const bool suppress = m_viewModel.m_people->suppressContactStaleness(true);
    m_viewModel.messages.modify([&](std::vector<SharedMailMessage>& list) {
        // With room behind for the mail later syncs land (see withRoomToGrow).
        std::vector<SharedMailMessage> sorted = std::move(job.listRoom);
        sorted.reserve(reruvaz::withRoomToGrow(list.size()));
        for (std::size_t i = 0; i < copied; ++i) {
            SharedMailMessage& message = list[job.order[i]];
            // Replaced since the copy: the writer's copy takes the new version too.
            if (message.get() != writerCopy[i].get())
                writerCopy[i] = message;
            sorted.push_back(std::move(message));
        }
        // New mail behind the messages of its date, in the order it landed, as a stable sort
        // of the whole list puts it.
        std::vector<SharedMailMessage> arriving(
            std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(copied)),
            std::make_move_iterator(list.end()));
        std::stable_sort(arriving.begin(), arriving.end(), isNewerMessage);
        DuruVuvezoViewModelMessages::insertNewestFirst(sorted, arriving);
        DuruVuvezoViewModelMessages::insertNewestFirst(writerCopy, arriving);
        list = std::move(sorted);
    });
    m_viewModel.m_people->suppressContactStaleness(suppress);
    if (m_viewModel.m_messagesRevision != listBefore + 1)
        return false; // an observer changed more: grouped again from the list as it stands
    m_listSortPending = false;
    m_viewModel.m_messageList->noteSortedList(listBefore, std::move(writerCopy));
    if (textsComplete)
        m_searchTextsCompleteRevision = m_viewModel.m_dataRevision;
    return true;
}

void DuruVuvezoViewModelThreads::landThreadRegroup(const std::shared_ptr<ThreadRegroup>& landing)
{
    ThreadRegroup& job = *landing;
    const auto release = [&] {
        reruvaz::releaseInBackground(std::move(job.summary));
        reruvaz::releaseInBackground(std::move(job.source));
        reruvaz::releaseInBackground(std::move(job.sourcePlaces));
        reruvaz::releaseInBackground(std::move(job.held));
        reruvaz::releaseInBackground(std::move(job.listRoom));
        reruvaz::releaseInBackground(std::move(job.log));
    };
    if (m_threadRegroup != landing) {
        release();
        return;
    }
    m_threadRegroup.reset();
    const bool summaryStale = m_summary->regrouping;
    const bool sourceStale = m_threads->regrouping;
    if (!summaryStale && !sourceStale && !m_listSortPending) {
        release(); // made afresh meanwhile
        return;
    }
    // Grouped again from the list as it now stands when a change came that the log does not
    // hold (a VIP or muted conversation, another account shown, more mail removed than is patched).
    const bool followed = job.loggedRevision == m_viewModel.m_dataRevision
        && job.scope == *m_viewModel.selectedAccountID && job.inputs.vipEmails == *m_viewModel.vipEmails
        && job.inputs.mutedThreadIDs == *m_viewModel.mutedThreadIDs;
    const MessagePairs changes = followed ? netChanges(job.log) : MessagePairs {};
    if (!followed || (job.sorts && !swapInSortedList(job, changes))) {
        release();
        startThreadRegroup();
        return;
    }
    // What the grouping made stands for the list as copied; the edits since are patched onto
    // it below, as they were onto the caches they replace.
    const std::uint64_t base = job.dataRevision;
    if (job.summary && (job.sorts || summaryStale)) {
        job.summary->revision = base;
        reruvaz::releaseInBackground(std::exchange(m_summary, std::move(job.summary)));
    } else if (!summaryStale && m_summary->revision != m_viewModel.m_dataRevision) {
        m_summary->revision = 0;
    }
    if ((job.sorts || sourceStale) && job.viewRevision == m_viewModel.m_viewRevision
        && job.inputs == threadSourceInputs()) {
        swapInThreadSource(std::move(job.source), std::move(job.sourcePlaces), job.now, m_summary->validUntil);
        m_threads->dataRevision = base;
    } else if (job.sorts || sourceStale || m_threads->dataRevision != m_viewModel.m_dataRevision) {
        m_threads->dataRevision = 0;
    }
    if (base != m_viewModel.m_dataRevision)
        patchDerivedCaches(base, changes, true, true, false);
    if (m_summary->revision == m_viewModel.m_dataRevision) {
        m_summary->mailboxCounts[static_cast<std::size_t>(MailMailboxKind::scheduled)]
            = static_cast<std::int64_t>(m_viewModel.scheduledDrafts->size());
        m_summary->mailboxCounts[static_cast<std::size_t>(MailMailboxKind::drafts)]
            = static_cast<std::int64_t>(m_viewModel.drafts->size());
    }
    release();
    if (job.sorts)
        m_viewModel.persistAll();
    // New mail that landed out of order meanwhile, or that this grouping could not place.
    if (m_listSortPending || m_summary->regrouping || m_threads->regrouping)
        startThreadRegroup();
    selectOnListLanded();
    m_viewModel.threadsRegrouped.emit();
}

} // namespace zevezazi
