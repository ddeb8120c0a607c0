// The visible list: the sorted threads of the mailbox, label or folder shown, the places in them
// that a split category and a search keep, the search texts folded on workers and the list's
// search index made from them, and the conversation selected in it.

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/TurnBudget.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziApp/ViewModels/Threads/ThreadListRules.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

namespace {

using namespace threadlists;

// The messages whose search texts one job of a folding lane makes.
constexpr std::size_t searchFoldBatchSize = 256;

// Category and search lists kept besides the source: the five tabs and the steps of a query
// typed, taken back and typed again.
constexpr std::size_t keptFilteredLists = 16;

// Whether two versions of a message have the same search texts (see makeMessageSearchText).
bool foldsAlike(const MailMessage& a, const MailMessage& b)
{
    return a.subject == b.subject && a.from == b.from && a.to == b.to && a.snippet == b.snippet
        && a.extractedOTP == b.extractedOTP && a.extractedInvoice == b.extractedInvoice
        && a.plainTextBody == b.plainTextBody;
}

// The search index of `source`, whose content `sourceRevision` names; safe on any thread while the
// caller holds the source. Texts `texts` lacks are folded on the spot. Once `stop` is set, what is
// made so far comes back as the index of no source.
ThreadSourceTexts makeSourceTexts(const VisibleThreadList::Source& source, MessageSearchTexts& texts,
    std::uint64_t sourceRevision, const std::atomic<bool>* stop = nullptr)
{
    ThreadSourceTexts index;
    index.firstText.reserve(source.size() + 1);
    index.subjects.reserve(source.size());
    index.freeTextBytes.reserve(source.size());
    index.freeTextTrigrams.reserve(source.size());
    index.idHashes.reserve(source.size());
    for (const SharedMailThread& shared : source) {
        if (stop && stop->load(std::memory_order_relaxed))
            return index;
        const MailThread& thread = *shared;
        const auto first = index.texts.size();
        index.firstText.push_back(static_cast<std::uint32_t>(first));
        for (const SharedMailMessage& message : thread.messages)
            index.texts.push_back(&texts.of(message));
        const auto threadTexts
            = std::span<const SmartTriageEngine::MessageSearchText* const>(index.texts).subspan(first);
        index.subjects.push_back(foldedSubjectOf(thread, threadTexts, index.ownSubjects));
        const FreeTextSets sets = freeTextSetsOf(index.subjects.back(), threadTexts);
        index.freeTextBytes.push_back(sets.bytes);
        index.freeTextTrigrams.pushBack(sets.trigrams);
        index.idHashes.push_back(threadIDHash(thread.id));
    }
    index.firstText.push_back(static_cast<std::uint32_t>(index.texts.size()));
    index.sourceRevision = sourceRevision;
    return index;
}

// Whether the runs of three bytes of each word of `query` are all in the set of `place`.
bool mayHoldRunsOf(
    const SmartTriageEngine::SearchQuery& query, const SmartTriageEngine::TrigramSlices& runs, std::size_t place)
{
    return std::all_of(query.tokens().begin(), query.tokens().end(), [&](const SmartTriageEngine::SearchToken& token) {
        return token.kind != SmartTriageEngine::SearchToken::Kind::freeText || runs.containsAll(place, token.needle);
    });
}

// A bit for each of `count` places, 64 a word, every one set.
std::vector<std::uint64_t> allPlaces(std::size_t count)
{
    std::vector<std::uint64_t> places((count + 63) / 64, ~std::uint64_t { 0 });
    if (count % 64 != 0)
        places.back() = (std::uint64_t { 1 } << (count % 64)) - 1;
    return places;
}

// Whether the counts of `summary`, current at `now`, tell that no message is in the mailbox, label
// or folder `in` names; false where they do not count its messages (the inbox and VIP count unread
// mail alone, drafts the drafts' list, a server folder none).
bool summaryHoldsNone(const DuruVuvezoViewModelThreads::ThreadSourceInputs& in,
    const DuruVuvezoViewModelThreads::Summary& summary, reruvaz::TimePoint now)
{
    if (summary.awaitsRegroup || summary.clockRanPast || now < summary.computedAt || now >= summary.validUntil
        || (in.remoteFolderAccountID && in.remoteFolderName))
        return false;
    if (in.labelID) {
        const auto found = summary.labelCounts.find(*in.labelID);
        return found == summary.labelCounts.end() || found->second.first == 0;
    }
    switch (in.mailbox) {
    case MailMailboxKind::inbox:
    case MailMailboxKind::vip:
    case MailMailboxKind::drafts:
        return false;
    case MailMailboxKind::scheduled:
        return true; // scheduled mail is a draft, never a stored message
    case MailMailboxKind::starred:
    case MailMailboxKind::snoozed:
    case MailMailboxKind::receipts:
    case MailMailboxKind::sent:
    case MailMailboxKind::archive:
    case MailMailboxKind::junk:
    case MailMailboxKind::trash:
        return summary.mailboxCounts[static_cast<std::size_t>(in.mailbox)] == 0;
    }
    return false;
}

} // namespace

// ---- the visible list ----

DuruVuvezoViewModelThreads::ThreadSourceInputs DuruVuvezoViewModelThreads::threadSourceInputs() const
{
    return { *m_viewModel.selectedRemoteFolderAccountID, *m_viewModel.selectedRemoteFolderName,
        *m_viewModel.selectedLabelID, *m_viewModel.selectedMailbox, *m_viewModel.selectedAccountID,
        *m_viewModel.vipEmails, *m_viewModel.mutedThreadIDs, m_viewModel.settings->sortOrder };
}

std::string DuruVuvezoViewModelThreads::sourceFolderKey(const ThreadSourceInputs& in)
{
    return in.remoteFolderAccountID && in.remoteFolderName ? reruvaz::text::lowercased(*in.remoteFolderName)
                                                           : std::string();
}

bool DuruVuvezoViewModelThreads::passesSource(
    const ThreadSourceInputs& in, const std::string& folder, const MailMessage& m, reruvaz::TimePoint now)
{
    if (in.remoteFolderAccountID && in.remoteFolderName) {
        return m.accountID == *in.remoteFolderAccountID && m.remoteFolderName
            && reruvaz::text::lowercased(*m.remoteFolderName) == folder;
    }
    if (in.accountID && m.accountID != *in.accountID)
        return false;
    if (in.labelID) {
        return m.mailbox != MailMailboxKind::trash
            && std::find(m.labelIDs.begin(), m.labelIDs.end(), *in.labelID) != m.labelIDs.end();
    }
    return passesMailbox(m, in.mailbox, now, in.vipEmails);
}

std::shared_ptr<VisibleThreadList::Source> DuruVuvezoViewModelThreads::makeThreadSource(const ThreadSourceInputs& in,
    const Summary& s, std::span<const SharedMailMessage> messages, reruvaz::TimePoint now,
    const std::shared_ptr<ThreadGroupingRoom>& room, MessageThreadPlaces* places)
{
    if (in.isPlainInbox()) {
        // The summary has grouped the active inbox already: its threads are shared, each one's
        // count of references asked for a few ahead (one wait for memory each held the inbox
        // chosen again over a million messages some 30 ms).
        auto source = std::make_shared<VisibleThreadList::Source>();
        source->reserve(withRoomForNewThreads(s.inboxThreads.size()));
        reruvaz::appendSharedList(*source, s.inboxThreads, 0, s.inboxThreads.size());
        // The summary keeps them newest first, grouped and patched so: a look at their order would
        // read every conversation again.
        if (in.sortOrder != MailSortOrder::newestFirst)
            SmartTriageEngine::sortThreads(*source, in.sortOrder);
        if (places)
            *places = makeSourcePlaces(in, s, *source, room);
        return source;
    }
    std::shared_ptr<VisibleThreadList::Source> source;
    SmartTriageEngine::ThreadJoinKeyHashes joinKeys;
    {
        // Room for every message, of which only the pages written are ever touched: growing it by
        // doubling copied a list of a million three times over into fresh pages.
        std::vector<SharedMailMessage> kept;
        kept.reserve(messages.size());
        const std::string folder = sourceFolderKey(in);
        for (const SharedMailMessage& shared : messages) {
            if (passesSource(in, folder, *shared, now))
                kept.push_back(shared);
        }
        source = std::make_shared<VisibleThreadList::Source>(SmartTriageEngine::groupSharedThreadsHeldShared(
            std::span<const SharedMailMessage>(kept), unorderedOf(in.vipEmails), unorderedOf(in.mutedThreadIDs), now,
            places ? &joinKeys : nullptr, withRoomForNewThreads, room));
    }
    // The keys stand by the grouping's places, and the table names threads, not places: made
    // before the sort.
    if (places)
        *places = MessageThreadPlaces(*source, joinKeys, room);
    SmartTriageEngine::sortThreads(*source, in.sortOrder);
    return source;
}

MessageThreadPlaces DuruVuvezoViewModelThreads::makeSourcePlaces(const ThreadSourceInputs& in, const Summary& s,
    const VisibleThreadList::Source& source, const std::shared_ptr<ThreadGroupingRoom>& room)
{
    // The inbox's threads stand in the source themselves, in whatever order: the table names them.
    if (in.isPlainInbox() && source.size() == s.inboxThreads.size())
        return s.inboxPlaces;
    return MessageThreadPlaces(source, room);
}

void DuruVuvezoViewModelThreads::buildThreadSource(const Summary& s, reruvaz::TimePoint now) const
{
    const ThreadSourceInputs inputs = threadSourceInputs();
    const bool large = m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo;
    ThreadCache& cache = *m_threads;
    if (large && cache.source && !cache.making && cache.dataRevision == m_viewModel.m_dataRevision
        && cache.viewRevision == m_viewModel.m_viewRevision && (!inputs.isPlainInbox() || s.regrouping)) {
        // Only the clock ran past the list (a snooze ended, a code aged): it stays shown, and
        // edited, until the list made anew on the grouping's worker replaces it.
        awaitRegroup(false, true, false);
        return;
    }
    if (s.revision == m_viewModel.m_dataRevision && summaryHoldsNone(inputs, s, now)) {
        // The counts, kept as messages land and leave, tell that none is there: the empty list
        // stands at once, where a walk over a million messages to find none took a tenth of a second.
        installThreadSource(std::make_shared<VisibleThreadList::Source>(), MessageThreadPlaces(), now, s.validUntil);
        m_threads->regrouping = false;
        return;
    }
    if (large && !inputs.isPlainInbox()) {
        // Filtering and grouping a million messages is one main-thread turn of seconds: the
        // grouping's worker makes the list instead, from a copy of the messages taken a slice a
        // turn, and lands it with the edits made meanwhile. Until then an empty stand-in: never
        // the rows of another mailbox under the one chosen, nor rows of mail since changed.
        swapInThreadSource(
            std::make_shared<VisibleThreadList::Source>(), MessageThreadPlaces(), now, reruvaz::TimePoint::max());
        m_threads->making = true;
        m_threads->regrouping = true;
        startThreadRegroup();
        return;
    }
    MessageThreadPlaces places;
    auto source = makeThreadSource(inputs, s, *m_viewModel.messages, now, m_groupingRoom, &places);
    installThreadSource(std::move(source), std::move(places), now, s.validUntil);
    // Made from the summary's threads, which lack new mail: replaced with them. The other lists
    // are grouped from every message and lack nothing.
    m_threads->regrouping = s.regrouping && inputs.isPlainInbox();
}

void DuruVuvezoViewModelThreads::installThreadSource(std::shared_ptr<VisibleThreadList::Source> source,
    MessageThreadPlaces places, reruvaz::TimePoint computedAt, reruvaz::TimePoint validUntil) const
{
    ThreadCache& cache = *m_threads;
    // The ones they replace are let go of on a worker: a million messages' places are 32 MiB, and
    // the last hold on a list of another mailbox (the inbox chosen again after a label on every
    // message) let go of each of its conversations here, a tenth of a second at 200,000 messages.
    reruvaz::releaseInBackground(std::make_tuple(std::exchange(cache.sourcePlaces, std::move(places)),
        std::exchange(cache.source, std::move(source)), std::exchange(cache.filtered, {})));
    cache.sourceRevision = nextSourceRevision();
    cache.sourceMade = cache.sourceRevision;
    cache.orderRevision = cache.sourceRevision;
    cache.marksRevision = cache.sourceRevision;
    cache.dataRevision = m_viewModel.m_dataRevision;
    cache.viewRevision = m_viewModel.m_viewRevision;
    cache.computedAt = computedAt;
    cache.validUntil = validUntil;
    cache.making = false;
    cache.awaitsRegroup = false;
    cache.clockRanPast = false;
    scheduleSourceIndexing();
}

void DuruVuvezoViewModelThreads::swapInThreadSource(std::shared_ptr<VisibleThreadList::Source> source,
    MessageThreadPlaces places, reruvaz::TimePoint computedAt, reruvaz::TimePoint validUntil) const
{
    std::shared_ptr<MessageSearchTexts> texts = m_threads->searchTexts;
    reruvaz::releaseInBackground(std::exchange(m_threads, std::make_unique<ThreadCache>()));
    m_threads->searchTexts = std::move(texts);
    installThreadSource(std::move(source), std::move(places), computedAt, validUntil);
}

void DuruVuvezoViewModelThreads::adoptThreadSource(std::shared_ptr<VisibleThreadList::Source> source,
    MessageThreadPlaces places, reruvaz::TimePoint computedAt, std::optional<std::uint64_t> dataRevision)
{
    swapInThreadSource(std::move(source), std::move(places), computedAt, m_summary->validUntil);
    if (dataRevision)
        m_threads->dataRevision = *dataRevision;
}

const std::shared_ptr<MessageSearchTexts>& DuruVuvezoViewModelThreads::searchTexts() const
{
    return m_threads->searchTexts;
}

const ThreadSourceTexts& DuruVuvezoViewModelThreads::sourceTexts() const { return m_threads->sourceTexts; }

bool DuruVuvezoViewModelThreads::placesThreadsOf(const VisibleThreadList& visible) const
{
    const ThreadCache& cache = *m_threads;
    return cache.source && !cache.making && visible.sourceRevision() == cache.sourceRevision;
}

const MailThread* DuruVuvezoViewModelThreads::listedThreadOf(const MailMessage* message) const
{
    return m_threads->sourcePlaces.threadOf(message);
}

std::shared_ptr<const VisibleThreadList::Places> DuruVuvezoViewModelThreads::filteredPlaces(
    const std::optional<SmartSplitCategory>& category, const std::string& query, reruvaz::TimePoint now) const
{
    if (!category && query.empty())
        return nullptr;
    ThreadCache& cache = *m_threads;
    for (ThreadCache::Filtered& kept : cache.filtered) {
        if (kept.category == category && kept.query == query) {
            kept.lastUse = ++cache.uses;
            return kept.places;
        }
    }

    std::optional<SmartTriageEngine::SearchQuery> parsed;
    std::shared_ptr<const VisibleThreadList::Places> from; // none: the whole source
    if (!query.empty()) {
        parsed = SmartTriageEngine::SearchQuery::parse(
            query, *m_viewModel.labels, unorderedOf(*m_viewModel.vipEmails), now, starter::systemTimeZoneID());
        // A list this one narrows (a letter typed on, a tab's list, an earlier longer query
        // taken back): only its threads can match.
        for (const ThreadCache::Filtered& kept : cache.filtered) {
            if ((kept.category && kept.category != category) || (from && kept.places->size() >= from->size()))
                continue;
            if (!kept.parsed || SmartTriageEngine::refines(*parsed, *kept.parsed))
                from = kept.places;
        }
        if (!from && category)
            from = filteredPlaces(category, std::string(), now);
    }

    const VisibleThreadList::Source& source = *cache.source;
    const bool readsText = parsed && parsed->readsText();
    // Before the worker has indexed the source, the search does it here.
    if (readsText && cache.sourceTexts.sourceRevision != cache.sourceRevision) {
        cache.searchTexts->prune(m_viewModel.messages->size());
        reruvaz::releaseInBackground(
            std::exchange(cache.sourceTexts, makeSourceTexts(source, *cache.searchTexts, cache.sourceRevision)));
    }
    // A first letter typed: each thread's set of bytes answers without reading its texts.
    const bool bytesDecide = readsText && SmartTriageEngine::isDecidedByBytes(*parsed);
    const auto& index = cache.sourceTexts;
    // `runsChecked`: the runs of three bytes of every word were looked for already (see below).
    const auto keeps = [&](std::size_t place, bool runsChecked) {
        const MailThread& thread = *source[place];
        if (category && thread.category != *category)
            return false;
        if (!parsed)
            return true;
        if (!readsText)
            return SmartTriageEngine::matches(thread, *parsed);
        if (!SmartTriageEngine::mayPassFreeText(*parsed, index.freeTextBytes[place]))
            return false;
        if (!runsChecked && !mayHoldRunsOf(*parsed, index.freeTextTrigrams, place))
            return false;
        if (bytesDecide)
            return true;
        const std::span<const SmartTriageEngine::MessageSearchText* const> texts(
            index.texts.data() + index.firstText[place], index.firstText[place + 1] - index.firstText[place]);
        return SmartTriageEngine::matches(thread, index.subjects[place], texts, *parsed);
    };
    auto places = std::make_shared<VisibleThreadList::Places>();
    if (from) {
        for (const std::uint32_t place : *from) {
            if (keeps(place, false))
                places->push_back(place);
        }
    } else if (readsText) {
        // The threads that hold every run of three bytes of the query's words, found a slice of
        // 64 at a time, and only those looked at one by one.
        std::vector<std::uint64_t> candidates = allPlaces(source.size());
        for (const SmartTriageEngine::SearchToken& token : parsed->tokens()) {
            if (token.kind == SmartTriageEngine::SearchToken::Kind::freeText)
                index.freeTextTrigrams.narrow(token.needle, candidates);
        }
        for (std::size_t word = 0; word < candidates.size(); ++word) {
            for (std::uint64_t rest = candidates[word]; rest != 0; rest &= rest - 1) {
                const std::size_t place = word * 64 + static_cast<std::size_t>(std::countr_zero(rest));
                if (keeps(place, true))
                    places->push_back(static_cast<std::uint32_t>(place));
            }
        }
    } else {
        for (std::size_t place = 0; place < source.size(); ++place) {
            if (keeps(place, false))
                places->push_back(static_cast<std::uint32_t>(place));
        }
    }
    places->shrink_to_fit();

    if (cache.filtered.size() >= keptFilteredLists) {
        cache.filtered.erase(std::min_element(cache.filtered.begin(), cache.filtered.end(),
            [](const ThreadCache::Filtered& a, const ThreadCache::Filtered& b) { return a.lastUse < b.lastUse; }));
    }
    cache.filtered.push_back({ category, query, std::move(parsed), places, ++cache.uses });
    return places;
}

void DuruVuvezoViewModelThreads::releaseSearchFolding()
{
    if (!std::exchange(m_searchFoldHeld, false))
        return;
    // The end of the folding asks for the index.
    scheduleSearchTextFolding();
}

void DuruVuvezoViewModelThreads::scheduleSearchTextFolding()
{
    if (m_searchFoldScheduled || m_searchFoldHeld)
        return;
    m_searchFoldScheduled = true;
    // After the change that asked for it has settled: a burst of changes makes one round.
    reruvaz::MainActor::post([weak = m_viewModel.weak_from_this()] {
        if (const auto self = weak.lock())
            self->m_threadCaches->foldMissingSearchTexts();
    });
}

void DuruVuvezoViewModelThreads::foldMissingSearchTexts()
{
    m_searchFoldScheduled = false;
    if (m_searchFoldLanes > 0) {
        // Lanes that fold every message still without texts end the round themselves.
        if (!isCompleteOnceFolded(m_viewModel.m_dataRevision))
            m_searchFoldAgain = true;
        return;
    }
    if (!m_searchFoldMissing && m_searchTextsCompleteRevision == m_viewModel.m_dataRevision) {
        scheduleSourceIndexing();
        return;
    }
    MessageSearchTexts& texts = *m_threads->searchTexts;
    // The look for messages without texts goes a slice per turn: over a million messages one
    // look is a fifth of a second the window could not move in. A change meanwhile moves the
    // places, so the look starts again.
    if (!m_searchFoldMissing || m_searchFoldScanRevision != m_viewModel.m_dataRevision) {
        texts.prune(m_viewModel.messages->size());
        reruvaz::releaseInBackground(std::move(m_searchFoldMissing));
        m_searchFoldMissing = std::make_shared<MessageBatches>();
        m_searchFoldNext = 0;
        m_searchFoldScanRevision = m_viewModel.m_dataRevision;
    }
    // A slice stops at its count or its share of the turn, whichever comes first: just after
    // many messages were replaced (the whole inbox marked read) the slice reads records another
    // thread made, and 8,192 of them held a turn some 60 ms on a loaded machine. The share is
    // small: the look starts again at a load's end, in the turns that make the window's lists,
    // its reader and their repaints, and Qt's loop may run two slices in one turn.
    constexpr std::size_t scanSlice = 8'192;
    constexpr std::size_t scanChunk = 128;
    constexpr auto scanBudget = std::chrono::milliseconds(4);
    const std::size_t limit = std::min(m_viewModel.messages->size(), m_searchFoldNext + scanSlice);
    const std::span<const SharedMailMessage> listed(*m_viewModel.messages);
    const reruvaz::TurnBudget budget(scanBudget);
    std::vector<SharedMailMessage> found;
    std::size_t end = m_searchFoldNext;
    while (end < limit) {
        const std::size_t to = std::min(limit, end + scanChunk);
        if (!texts.collectMissing(listed.subspan(end, to - end), found))
            break; // a worker holds the texts: the rest looked at in a later turn
        end = to;
        if (budget.spent())
            break;
    }
    if (end == m_searchFoldNext && end < limit) {
        // A worker holds the texts: looked at again in a later turn, not waited for.
        m_searchFoldScheduled = true;
        reruvaz::MainActor::post([weak = m_viewModel.weak_from_this()] {
            if (const auto self = weak.lock())
                self->m_threadCaches->foldMissingSearchTexts();
        });
        return;
    }
    m_searchFoldNext = end;
    // Kept in the lanes' batches: one list of a million would be moved whole to grow, inside one
    // turn, each of its fresh pages a fault there (a twelfth of a second on a busy machine).
    for (std::size_t at = 0; at < found.size();) {
        MessageBatches& batches = *m_searchFoldMissing;
        if (batches.empty() || batches.back().size() == searchFoldBatchSize) {
            batches.emplace_back();
            batches.back().reserve(searchFoldBatchSize);
        }
        std::vector<SharedMailMessage>& batch = batches.back();
        const std::size_t taken = std::min(searchFoldBatchSize - batch.size(), found.size() - at);
        const auto from = found.begin() + static_cast<std::ptrdiff_t>(at);
        batch.insert(batch.end(), std::make_move_iterator(from),
            std::make_move_iterator(from + static_cast<std::ptrdiff_t>(taken)));
        at += taken;
    }
    if (end < m_viewModel.messages->size()) {
        m_searchFoldScheduled = true;
        reruvaz::MainActor::post([weak = m_viewModel.weak_from_this()] {
            if (const auto self = weak.lock())
                self->m_threadCaches->foldMissingSearchTexts();
        });
        return;
    }
    std::shared_ptr<const MessageBatches> missing = std::exchange(m_searchFoldMissing, nullptr);
    if (missing->empty()) {
        m_searchTextsCompleteRevision = m_viewModel.m_dataRevision;
        scheduleSourceIndexing();
        return;
    }
    foldOnLanes(std::move(missing));
}

bool DuruVuvezoViewModelThreads::isCompleteOnceFolded(std::uint64_t revision) const
{
    return m_searchFoldLanes > 0 && !m_searchFoldAgain && !m_searchFoldMissing && m_searchFoldScanRevision == revision;
}

void DuruVuvezoViewModelThreads::foldOnLanes(std::shared_ptr<const MessageBatches> missing)
{
    // A few lanes of the shared pool, each posting its next batch behind whatever else waits
    // there, so the pool's other work is never held up for long. The lanes add the texts
    // themselves, so no main-thread turn waits while a part of the table grows.
    const std::size_t lanes = std::min<std::size_t>(
        missing->size(), std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4));
    struct Lane {
        std::weak_ptr<DuruVuvezoViewModel> owner;
        std::shared_ptr<MessageSearchTexts> texts;
        std::shared_ptr<const MessageBatches> batches;
        std::size_t lanes;
        static void run(std::shared_ptr<Lane> lane, std::size_t batch)
        {
            // The view model is gone: its texts are no longer wanted.
            if (batch >= lane->batches->size() || lane->owner.expired()) {
                reruvaz::MainActor::post([owner = lane->owner] {
                    if (const auto self = owner.lock())
                        self->m_threadCaches->endSearchFoldLane();
                });
                return;
            }
            const std::vector<SharedMailMessage>& batchMessages = (*lane->batches)[batch];
            auto texts = SmartTriageEngine::makeMessageSearchTexts(batchMessages);
            std::vector<std::pair<SharedMailMessage, SmartTriageEngine::MessageSearchText>> folded;
            folded.reserve(texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i)
                folded.emplace_back(batchMessages[i], std::move(texts[i]));
            lane->texts->addAll(folded);
            reruvaz::WorkerPool::shared().post([lane, batch] { run(lane, batch + lane->lanes); });
        }
    };
    m_searchFoldLanes += static_cast<int>(lanes);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        auto shared
            = std::make_shared<Lane>(Lane { m_viewModel.weak_from_this(), m_threads->searchTexts, missing, lanes });
        reruvaz::WorkerPool::shared().post([shared, lane] { Lane::run(shared, lane); });
    }
}

void DuruVuvezoViewModelThreads::keepSearchTextsComplete(std::uint64_t revision,
    const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& replaced, bool addedOnLanes)
{
    // Folded here, they must be few; a look under way goes on. Up to some thousands of new
    // messages (a sync's window) go to the lanes instead: left to the look over every message,
    // each window of a catch-up made it walk the whole list again on the main thread.
    constexpr std::size_t maxFoldedAtOnce = 64;
    constexpr std::size_t maxAddedOnLanes = 16 * searchFoldBatchSize;
    const bool complete = m_searchTextsCompleteRevision == revision;
    const bool completeOnceFolded = isCompleteOnceFolded(revision);
    if ((!complete && !completeOnceFolded) || m_viewModel.m_dataRevision != revision + 1 || m_searchFoldMissing)
        return;
    if (replaced.size() > maxFoldedAtOnce || (addedOnLanes && !replaced.empty())) {
        const bool onlyAdded = std::all_of(
            replaced.begin(), replaced.end(), [](const auto& pair) { return !pair.first && pair.second; });
        // New messages leave no entry of a gone one to prune: the texts' lock, which the lanes
        // hold while they add, is not taken here.
        if (!onlyAdded || replaced.size() > maxAddedOnLanes || m_searchFoldHeld)
            return;
        auto added = std::make_shared<MessageBatches>();
        for (std::size_t at = 0; at < replaced.size(); at += searchFoldBatchSize) {
            std::vector<SharedMailMessage>& batch = added->emplace_back();
            const std::size_t end = std::min(replaced.size(), at + searchFoldBatchSize);
            batch.reserve(end - at);
            for (std::size_t i = at; i < end; ++i)
                batch.push_back(replaced[i].second);
        }
        // Every message has its texts once these lanes and any under way have ended.
        m_searchFoldScanRevision = m_viewModel.m_dataRevision;
        foldOnLanes(std::move(added));
        return;
    }
    MessageSearchTexts& texts = *m_threads->searchTexts;
    texts.prune(m_viewModel.messages->size());
    for (const auto& [before, after] : replaced) {
        if (!after)
            continue; // removed: nothing to fold
        if (before && foldsAlike(*before, *after))
            texts.carryOver(before, after);
        static_cast<void>(texts.of(after));
    }
    if (complete)
        m_searchTextsCompleteRevision = m_viewModel.m_dataRevision;
    else
        m_searchFoldScanRevision = m_viewModel.m_dataRevision;
}

void DuruVuvezoViewModelThreads::keepSearchTextsCompleteOverRemoval(std::uint64_t revision)
{
    if (m_searchTextsCompleteRevision == revision && !m_searchFoldMissing)
        m_searchTextsCompleteRevision = m_viewModel.m_dataRevision;
}

bool DuruVuvezoViewModelThreads::isSearchFoldScanAt(std::uint64_t revision) const
{
    return m_searchFoldMissing && m_searchFoldScanRevision == revision;
}

void DuruVuvezoViewModelThreads::endSearchFoldLane()
{
    if (--m_searchFoldLanes > 0)
        return;
    if (std::exchange(m_searchFoldAgain, false)) {
        scheduleSearchTextFolding();
        return;
    }
    // The lanes folded every text the look found missing, and nothing changed since the look:
    // every message has its texts. Left unsaid, the next edit could not keep them complete and
    // started the look over every message again, whose few texts folded by lanes left it unsaid
    // again: at a million messages each star or move cost the main thread 0.2-0.3 s in slices.
    if (m_searchFoldScanRevision == m_viewModel.m_dataRevision)
        m_searchTextsCompleteRevision = m_viewModel.m_dataRevision;
    scheduleSourceIndexing();
}

void DuruVuvezoViewModelThreads::scheduleSourceIndexing() const
{
    // Held with the folding: its worker would fold every text itself.
    if (m_sourceIndexScheduled || m_searchFoldHeld)
        return;
    m_sourceIndexScheduled = true;
    // After the change that asked for it has settled, like the folding.
    reruvaz::MainActor::post([weak = m_viewModel.weak_from_this()] {
        if (const auto self = weak.lock())
            self->m_threadCaches->startSourceIndexing();
    });
}

void DuruVuvezoViewModelThreads::startSourceIndexing() const
{
    m_sourceIndexScheduled = false;
    // One at a time: its landing looks again. While texts are folded the worker would fold the
    // same ones again; the end of the folding asks again.
    if (m_sourceIndexingRevision != 0 || isFoldingSearchTexts())
        return;
    ThreadCache& cache = *m_threads;
    if (!cache.source || cache.dataRevision != m_viewModel.m_dataRevision
        || cache.viewRevision != m_viewModel.m_viewRevision || cache.sourceTexts.sourceRevision == cache.sourceRevision)
        return;
    const std::uint64_t revision = cache.sourceRevision;
    m_sourceIndexingRevision = revision;
    cache.searchTexts->prune(m_viewModel.messages->size());
    // The worker holds the source until a flag edit takes it back (see patchDerivedCaches); the
    // index made here, then for a source that is gone, is not used.
    m_sourceIndexHold = std::make_shared<SourceIndexHold>();
    m_sourceIndexHold->source = cache.source;
    reruvaz::WorkerPool::shared().post(
        [weak = m_viewModel.weak_from_this(), hold = m_sourceIndexHold, texts = cache.searchTexts, revision] {
            auto index = std::make_shared<ThreadSourceTexts>();
            {
                const std::lock_guard lock(hold->mutex);
                if (hold->source)
                    *index = makeSourceTexts(*hold->source, *texts, revision, &hold->stop);
                hold->source.reset();
            }
            reruvaz::MainActor::post([weak, index]() mutable {
                if (const auto self = weak.lock())
                    self->m_threadCaches->landSourceIndex(std::move(index));
            });
        });
}

void DuruVuvezoViewModelThreads::landSourceIndex(std::shared_ptr<ThreadSourceTexts> index) const
{
    m_sourceIndexingRevision = 0;
    m_sourceIndexHold.reset();
    ThreadCache& cache = *m_threads;
    if (cache.source && index->sourceRevision == cache.sourceRevision
        && cache.sourceTexts.sourceRevision != cache.sourceRevision)
        std::swap(cache.sourceTexts, *index);
    else
        scheduleSourceIndexing(); // the source changed meanwhile: index the one shown now
    // The index that goes, the one replaced or the one made too late, is let go of on a worker:
    // a million messages' index is tens of megabytes, whose release held this turn 5 ms on a quiet
    // machine and 20-50 ms on a busy one.
    reruvaz::releaseInBackground(std::move(index));
}

VisibleThreadList DuruVuvezoViewModelThreads::visibleThreads() const
{
    const Summary& s = summary();
    const reruvaz::TimePoint now = m_viewModel.m_clock->now();
    {
        const ThreadCache& cache = *m_threads;
        if (cache.making && cache.viewRevision == m_viewModel.m_viewRevision)
            startThreadRegroup(); // under way already, unless it could not start
        else if (!cache.source || cache.dataRevision != m_viewModel.m_dataRevision
            || cache.viewRevision != m_viewModel.m_viewRevision || now < cache.computedAt || now >= cache.validUntil)
            buildThreadSource(s, now); // may replace the cache
    }
    const ThreadCache& cache = *m_threads;

    const bool byCategory = !m_viewModel.selectedLabelID->has_value()
        && !m_viewModel.selectedRemoteFolderName->has_value() && *m_viewModel.selectedMailbox == MailMailboxKind::inbox
        && m_viewModel.settings->splitInboxEnabled && *m_viewModel.selectedCategory != SmartSplitCategory::all;
    const bool searching = !reruvaz::text::trimWhitespaceAndNewlines(*m_viewModel.searchQuery).empty();
    static const std::string noQuery;
    return VisibleThreadList(cache.source,
        filteredPlaces(byCategory ? std::optional(*m_viewModel.selectedCategory) : std::nullopt,
            searching ? *m_viewModel.searchQuery : noQuery, now),
        cache.sourceRevision, cache.orderRevision, cache.marksRevision);
}

std::optional<MailThread> DuruVuvezoViewModelThreads::selectedThread() const
{
    if (!m_viewModel.selectedThreadID->has_value())
        return std::nullopt;
    const VisibleThreadList visible = visibleThreads();
    const std::string& id = **m_viewModel.selectedThreadID;
    // Where the source's index is made, only a thread whose id has the same hash is read: reading
    // each thread's id held a removal in a million messages' list some 160 ms.
    const ThreadSourceTexts& index = m_threads->sourceTexts;
    if (m_selectedPlaceHint < visible.size() && visible[m_selectedPlaceHint].id == id)
        return visible[m_selectedPlaceHint];
    const bool hashed = index.hashesIDsOf(visible);
    const std::uint64_t hash = threadIDHash(id);
    for (std::size_t i = 0; i < visible.size(); ++i) {
        if ((!hashed || index.idHashes[visible.sourceIndex(i)] == hash) && visible[i].id == id) {
            m_selectedPlaceHint = i;
            return visible[i];
        }
    }
    return std::nullopt;
}

bool DuruVuvezoViewModelThreads::isMakingThreadList() const { return m_threads->making; }

} // namespace zevezazi
