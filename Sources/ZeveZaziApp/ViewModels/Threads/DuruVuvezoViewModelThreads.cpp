// The view model's counts and summaries over all messages, brought up to date from an edit's
// messages where they can be, with the visible list's part of the same patch; the thread caches'
// construction, and the view model's list and count operations, kept for the screens, forwarded
// to it.

#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ZeveZaziApp/ViewModels/Actions/DuruVuvezoViewModelActions.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/ThreadListPatch.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/ThreadListRules.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

namespace {

using namespace threadlists;

// A one-time code is offered for twelve hours after its message's date.
constexpr auto otpLifetime = std::chrono::hours(12);

// Where `message` stands in `list`, which holds the newest first: among the messages of its date,
// found by halving. None when it is not there, or stands among more messages of its date than
// are worth reading (then the caller groups again).
std::optional<std::size_t> placeInNewestFirst(std::span<const SharedMailMessage> list, const MailMessage& message)
{
    constexpr std::ptrdiff_t maxMessagesOfOneDate = 4'096;
    struct NewerThan {
        bool operator()(const SharedMailMessage& a, reruvaz::TimePoint b) const { return a->date > b; }
        bool operator()(reruvaz::TimePoint a, const SharedMailMessage& b) const { return a > b->date; }
    };
    const auto [first, last] = std::equal_range(list.begin(), list.end(), message.date, NewerThan {});
    if (last - first > maxMessagesOfOneDate)
        return std::nullopt;
    const auto found = std::find_if(first, last, [&](const SharedMailMessage& m) { return m.get() == &message; });
    if (found == last)
        return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
}

// Whether `query` tests a flag that a read or star edit changed.
bool testsFlag(const SmartTriageEngine::SearchQuery& query, bool readChanged, bool starChanged)
{
    using Kind = SmartTriageEngine::SearchToken::Kind;
    return std::any_of(query.tokens().begin(), query.tokens().end(), [&](const SmartTriageEngine::SearchToken& token) {
        return ((token.kind == Kind::isUnread || token.kind == Kind::isRead) && readChanged)
            || (token.kind == Kind::isStarred && starChanged);
    });
}

using EditedMessages = std::unordered_map<const MailMessage*, SharedMailMessage>;

bool isInvoice(const MailMessage& message) { return message.extractedInvoice && !isJunkOrTrash(message.mailbox); }

// Whether the summary's one-time code may come from `message`.
bool mayOfferCode(const MailMessage& message, reruvaz::TimePoint now)
{
    return message.mailbox == MailMailboxKind::inbox && message.extractedOTP && message.date >= now - otpLifetime;
}

// Whether an edit leaves the summary's one-time code as it was: neither version may offer one, or
// both offer the same code from the same date, sender and conversation (a star or a read mark on
// the message whose code is shown).
bool offersCodeAlike(const MailMessage& before, const MailMessage& after, reruvaz::TimePoint now)
{
    const bool offered = mayOfferCode(before, now);
    if (offered != mayOfferCode(after, now))
        return false;
    return !offered
        || (before.date == after.date && before.extractedOTP == after.extractedOTP && before.threadID == after.threadID
            && before.from.shortName() == after.from.shortName());
}

// The edits of `replaced` as a list that admits the messages `admits` passes sees them.
template <class Admits>
std::vector<ThreadListPatch::Edit> threadEdits(
    const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& replaced, Admits&& admits)
{
    std::vector<ThreadListPatch::Edit> edits;
    edits.reserve(replaced.size());
    for (const auto& [before, after] : replaced)
        edits.push_back({ before.get(), after && admits(*after) ? after : nullptr });
    return edits;
}

// How many messages ahead the summary's walk asks for the fields it reads.
constexpr std::size_t walkAhead = 16;

void prefetchWalkedFields(const MailMessage& message)
{
    // The control block of a record made by make_shared, counted when the message is kept, sits
    // just before it.
    __builtin_prefetch(reinterpret_cast<const char*>(&message) - sizeof(void*) * 2);
    __builtin_prefetch(&message.accountID);
    __builtin_prefetch(&message.mailbox);
    __builtin_prefetch(&message.date);
    __builtin_prefetch(&message.isRead);
    __builtin_prefetch(&message.privacyReport);
    __builtin_prefetch(&message.extractedOTP);
    __builtin_prefetch(&message.extractedInvoice);
    __builtin_prefetch(&message.labelIDs);
}

bool isActiveInbox(const MailMessage& message, reruvaz::TimePoint now)
{
    return passesMailbox(message, MailMailboxKind::inbox, now, {});
}

} // namespace

DuruVuvezoViewModelThreads::DuruVuvezoViewModelThreads(DuruVuvezoViewModel& owner, bool holdSearchFolding)
    : m_viewModel(owner)
    , m_summary(std::make_unique<Summary>())
    , m_threads(std::make_unique<ThreadCache>())
    , m_searchFoldHeld(holdSearchFolding)
{
}

DuruVuvezoViewModelThreads::~DuruVuvezoViewModelThreads() = default;

// ---- the summary ----

void DuruVuvezoViewModelThreads::Summary::tally(const SharedMailMessage& shared, reruvaz::TimePoint now,
    const std::optional<reruvaz::Uuid>& scope, const std::set<std::string>& vip, std::int64_t sign)
{
    Summary& s = *this;
    const MailMessage& m = *shared;
    const auto countKind = [&](MailMailboxKind kind) { s.mailboxCounts[static_cast<std::size_t>(kind)] += sign; };
    const bool snoozedAhead = m.snoozedUntil && *m.snoozedUntil > now;
    const bool active = m.mailbox == MailMailboxKind::inbox && !m.isMuted && !snoozedAhead;
    if (active && !m.isRead)
        s.unreadInbox += sign;
    s.blockedTrackers += sign * m.privacyReport.totalBlockedCount();
    if (m.snoozedUntil) {
        if (sign > 0) {
            s.snoozes.emplace(*m.snoozedUntil, shared);
        } else if (const auto found = s.snoozes.find({ *m.snoozedUntil, shared }); found != s.snoozes.end()) {
            s.snoozes.erase(found);
        }
    }
    if (!m.isSample) {
        auto account = std::find_if(s.accountMessageCounts.begin(), s.accountMessageCounts.end(),
            [&](const auto& entry) { return entry.first == m.accountID; });
        if (account == s.accountMessageCounts.end())
            account = s.accountMessageCounts.insert(account, { m.accountID, 0 });
        account->second += sign;
    }
    if (scope && m.accountID != *scope)
        return;
    if (active && !m.isRead)
        countKind(MailMailboxKind::inbox);
    if (!isJunkOrTrash(m.mailbox) && !m.isRead && isVIPSender(m, vip))
        countKind(MailMailboxKind::vip);
    if (m.isStarred && m.mailbox != MailMailboxKind::trash)
        countKind(MailMailboxKind::starred);
    if (snoozedAhead)
        countKind(MailMailboxKind::snoozed);
    if (!isJunkOrTrash(m.mailbox) && (m.category == SmartSplitCategory::receipts || m.extractedInvoice))
        countKind(MailMailboxKind::receipts);
    switch (m.mailbox) {
    case MailMailboxKind::sent:
    case MailMailboxKind::archive:
    case MailMailboxKind::junk:
    case MailMailboxKind::trash:
        countKind(m.mailbox);
        break;
    default:
        break;
    }
    if (m.mailbox != MailMailboxKind::trash) {
        for (const reruvaz::Uuid& label : m.labelIDs) {
            auto& [all, unread] = s.labelCounts[label];
            all += sign;
            if (!m.isRead)
                unread += sign;
        }
    }
}

void DuruVuvezoViewModelThreads::Summary::tallyThread(const MailThread& thread, std::int64_t sign)
{
    if (!thread.hasUnread)
        return;
    categoryCounts[static_cast<std::size_t>(SmartSplitCategory::all)] += sign;
    categoryCounts[static_cast<std::size_t>(thread.category)] += sign;
}

const DuruVuvezoViewModelThreads::Summary& DuruVuvezoViewModelThreads::summary() const
{
    const reruvaz::TimePoint now = m_viewModel.m_clock->now();
    if (m_summary->revision == m_viewModel.m_dataRevision && now >= m_summary->computedAt
        && now < m_summary->validUntil)
        return *m_summary;
    if (patchPastClock(now))
        return *m_summary;
    if (m_summary->revision == m_viewModel.m_dataRevision && now >= m_summary->computedAt
        && m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo) {
        // Only the clock ran past the counts (a snooze ended, a code aged): they stay as they
        // are, and edited, until the grouping's worker has made them anew.
        awaitRegroup(true, false, false);
        return *m_summary;
    }
    m_summary = makeSummary(*m_viewModel.messages, now, *m_viewModel.selectedAccountID, *m_viewModel.vipEmails,
        *m_viewModel.mutedThreadIDs, static_cast<std::int64_t>(m_viewModel.scheduledDrafts->size()),
        static_cast<std::int64_t>(m_viewModel.drafts->size()), m_groupingRoom);
    m_summary->revision = m_viewModel.m_dataRevision;
    return *m_summary;
}

std::unique_ptr<DuruVuvezoViewModelThreads::Summary> DuruVuvezoViewModelThreads::makeSummary(
    std::span<const SharedMailMessage> messages, reruvaz::TimePoint now, const std::optional<reruvaz::Uuid>& scope,
    const std::set<std::string>& vipEmails, const std::set<std::string>& mutedThreadIDs, std::int64_t scheduledCount,
    std::int64_t draftCount, const std::shared_ptr<ThreadGroupingRoom>& room)
{
    // The whole mailbox: what the room keeps follows its size.
    if (room)
        room->fitTo(messages.size());
    auto fresh = std::make_unique<Summary>();
    Summary& s = *fresh;
    s.computedAt = now;
    s.validUntil = reruvaz::TimePoint::max();
    const auto expiresAt = [&](reruvaz::TimePoint at) { s.validUntil = std::min(s.validUntil, at); };
    const reruvaz::TimePoint otpCutoff = now - otpLifetime;
    const MailMessage* otpMessage = nullptr;
    // Room for every message, of which only the pages written are touched: grown by doubling, a
    // million were moved into fresh pages again and again.
    std::vector<SharedMailMessage> activeInbox;
    activeInbox.reserve(messages.size());

    for (std::size_t i = 0; i < messages.size(); ++i) {
        // A million records lie scattered over the heap: the fields the walk reads are asked for
        // some messages ahead, and the labels they point to once those have come, so that their
        // waits for memory overlap instead of coming one after another.
        if (i + walkAhead < messages.size())
            prefetchWalkedFields(*messages[i + walkAhead]);
        if (i + walkAhead / 2 < messages.size())
            __builtin_prefetch(messages[i + walkAhead / 2]->labelIDs.data());
        const SharedMailMessage& shared = messages[i];
        const MailMessage& m = *shared;
        s.tally(shared, now, scope, vipEmails, 1);
        const bool snoozedAhead = m.snoozedUntil && *m.snoozedUntil > now;
        if (snoozedAhead)
            expiresAt(*m.snoozedUntil);
        if (m.extractedInvoice && !isJunkOrTrash(m.mailbox))
            s.invoices.push_back(shared);
        if (m.mailbox == MailMailboxKind::inbox && m.extractedOTP && m.date >= otpCutoff) {
            // Offered until twelve hours after its date, so the list changes one tick later.
            expiresAt(m.date + otpLifetime + reruvaz::TimePoint::duration(1));
            if (!otpMessage || m.date > otpMessage->date)
                otpMessage = &m;
        }
        if (m.mailbox == MailMailboxKind::inbox && !m.isMuted && !snoozedAhead && (!scope || m.accountID == *scope))
            activeInbox.push_back(shared);
    }
    s.mailboxCounts[static_cast<std::size_t>(MailMailboxKind::scheduled)] = scheduledCount;
    s.mailboxCounts[static_cast<std::size_t>(MailMailboxKind::drafts)] = draftCount;
    if (otpMessage) {
        s.otp = ActiveOTP { *otpMessage->extractedOTP, otpMessage->from.shortName(), otpMessage->threadID };
        s.otpDate = otpMessage->date;
    }
    std::stable_sort(s.invoices.begin(), s.invoices.end(), isNewerMessage);

    // The keys the grouping joins by are kept for the table of places: read again there, every
    // message once more, they were about half of the table's cost.
    SmartTriageEngine::ThreadJoinKeyHashes joinKeys;
    s.inboxThreads = SmartTriageEngine::groupSharedThreadsHeldShared(std::span<const SharedMailMessage>(activeInbox),
        unorderedOf(vipEmails), unorderedOf(mutedThreadIDs), now, &joinKeys, withRoomForNewThreads, room);
    for (const SharedMailThread& thread : s.inboxThreads)
        s.tallyThread(*thread, 1);
    s.inboxPlaces = MessageThreadPlaces(s.inboxThreads, joinKeys, room);
    s.inboxMade = nextSourceRevision();
    return fresh;
}

// What an edit of the messages tells the caches it patches (see patchDerivedCaches).
struct DuruVuvezoViewModelThreads::CachePatch {
    std::uint64_t revision = 0;
    const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& replaced;
    bool starChanged = false;
    bool readChanged = false;
    bool flagsOnly = false;
    reruvaz::TimePoint now {};
    std::unordered_set<std::string> vip;
    std::unordered_set<std::string> muted;
    // New mail alone that a list cannot take in place leaves it as it was: it is shown as it
    // stands while the whole list is grouped again on a worker.
    bool newMailAlone = false;
    // Threads that sort alike stand in the order of the grouping's input, the list of messages:
    // told where it is known to hold the newest first.
    ThreadListPatch::InputPlace inputPlace;
};

// The plain inbox's list, patched with the inbox's threads: its source takes each change they
// take, the same threads put in at the same places, and its index is kept with it.
struct DuruVuvezoViewModelThreads::ListBesideInbox {
    bool indexed = false;
    bool indexKept = false;
    ThreadListPatch::Mirror mirror;
    std::optional<ThreadListPatch::Result> result; // once patched with them
};

ThreadListPatch::Result DuruVuvezoViewModelThreads::patchInboxThreads(
    Summary& s, std::span<const ThreadListPatch::Edit> edits, const CachePatch& patch, ListBesideInbox* beside) const
{
    const auto result = ThreadListPatch::apply(
        s.inboxThreads, s.inboxPlaces, edits,
        [](const MailThread& a, const MailThread& b) { return a.latestDate > b.latestDate; }, patch.inputPlace,
        patch.vip, patch.muted, patch.now,
        [&](std::uint32_t, const MailThread* before, const MailThread* after) {
            if (before)
                s.tallyThread(*before, -1);
            if (after)
                s.tallyThread(*after, 1);
        },
        beside ? &beside->mirror : nullptr);
    if (beside)
        beside->result = result;
    else
        m_threads->sameAsInbox = false;
    return result;
}

std::unique_ptr<DuruVuvezoViewModelThreads::ListBesideInbox> DuruVuvezoViewModelThreads::listBesideInbox(
    const CachePatch& patch) const
{
    // Both must be patched by this edit: the counts and their threads (see patchSummary) and the
    // list (see patchThreadCache).
    const Summary& s = *m_summary;
    ThreadCache& cache = *m_threads;
    if (s.revision != patch.revision || s.awaitsRegroup || patch.now < s.computedAt || patch.now >= s.validUntil)
        return nullptr;
    if (!cache.source || cache.dataRevision != patch.revision || cache.viewRevision != m_viewModel.m_viewRevision
        || patch.now < cache.computedAt || patch.now >= cache.validUntil || cache.awaitsRegroup || cache.making)
        return nullptr;
    return listBesideInbox(cache, s);
}

std::unique_ptr<DuruVuvezoViewModelThreads::ListBesideInbox> DuruVuvezoViewModelThreads::listBesideInbox(
    ThreadCache& cache, const Summary& s) const
{
    const ThreadSourceInputs inputs = threadSourceInputs();
    // The same order and the same messages: the list's scope is the counts' one.
    if (s.inboxMade == 0 || !inputs.isPlainInbox() || inputs.sortOrder != MailSortOrder::newestFirst)
        return nullptr;
    if (cache.comparedSourceMade != cache.sourceMade || cache.comparedInboxMade != s.inboxMade) {
        cache.comparedSourceMade = cache.sourceMade;
        cache.comparedInboxMade = s.inboxMade;
        cache.sameAsInbox = std::equal(s.inboxThreads.begin(), s.inboxThreads.end(), cache.source->begin(),
            cache.source->end(), [](const SharedMailThread& a, const SharedMailThread& b) { return a == b; });
    }
    if (!cache.sameAsInbox)
        return nullptr;
    auto beside = std::make_unique<ListBesideInbox>(
        ListBesideInbox { cache.sourceTexts.sourceRevision == cache.sourceRevision, false,
            ThreadListPatch::Mirror { [this, &cache]() -> std::vector<SharedMailThread>& {
                                         takeSourceForEdit(cache);
                                         return *cache.source;
                                     },
                cache.sourcePlaces, {} },
            std::nullopt });
    beside->indexKept = beside->indexed;
    beside->mirror.onChange = keepSourceIndex(cache, beside->indexKept);
    return beside;
}

bool DuruVuvezoViewModelThreads::patchPastClock(reruvaz::TimePoint now) const
{
    Summary& s = *m_summary;
    // One a grouping on a worker is to replace is left to it: what it made would stand for its
    // own moment, not this one.
    if (s.revision != m_viewModel.m_dataRevision || now < s.computedAt || now < s.validUntil || s.regrouping
        || s.awaitsRegroup || s.clockRanPast || m_threadRegroup)
        return false;
    // The counts stand for every moment from their last patch to `validUntil`, before which no
    // snooze they hold ends: those that end by `now` end at or after it.
    const reruvaz::TimePoint stood = s.validUntil - reruvaz::TimePoint::duration(1);
    std::vector<SharedMailMessage> ended;
    for (auto at = s.snoozes.lower_bound({ s.validUntil, nullptr }); at != s.snoozes.end() && at->first <= now; ++at)
        ended.push_back(at->second);
    // A returning message goes where the list of messages holds it: taken in its order, and
    // messages of one date, which only their places there tell apart, only where it is known.
    ThreadListPatch::InputPlace inputPlace;
    if (m_viewModel.m_messageList->isOrderedAt(m_viewModel.m_messagesRevision)) {
        inputPlace = [list = std::span<const SharedMailMessage>(*m_viewModel.messages)](
                         const MailMessage& message) { return placeInNewestFirst(list, message); };
    }
    std::vector<std::pair<std::size_t, SharedMailMessage>> placed;
    for (const SharedMailMessage& message : ended) {
        std::optional<std::size_t> at = inputPlace ? inputPlace(*message) : std::nullopt;
        if (inputPlace && !at)
            return false;
        placed.emplace_back(at.value_or(0), message);
    }
    if (inputPlace) {
        std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        std::stable_sort(
            placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.second->date > b.second->date; });
        if (std::adjacent_find(placed.begin(), placed.end(),
                [](const auto& a, const auto& b) { return a.second->date == b.second->date; })
            != placed.end())
            return false;
    }
    for (std::size_t i = 0; i < placed.size(); ++i)
        ended[i] = std::move(placed[i].second);

    const auto& scope = *m_viewModel.selectedAccountID;
    const std::vector<std::pair<SharedMailMessage, SharedMailMessage>> none;
    const CachePatch patch { 0, none, false, false, false, now, unorderedOf(*m_viewModel.vipEmails),
        unorderedOf(*m_viewModel.mutedThreadIDs), false, inputPlace };
    // Each one the inbox now admits returns to it where a grouping would put it.
    const auto returning = [&](const auto& admits) {
        std::vector<ThreadListPatch::Edit> edits;
        for (const SharedMailMessage& message : ended) {
            if (admits(*message))
                edits.push_back({ message.get(), message });
        }
        return edits;
    };
    const auto inboxEdits
        = returning([&](const MailMessage& m) { return isActiveInbox(m, now) && (!scope || m.accountID == *scope); });
    // The list shown, where it ran out with the counts (below), takes the same messages back.
    ThreadCache& cache = *m_threads;
    const bool listRanOutWithCounts = cache.source && !cache.making && cache.dataRevision == m_viewModel.m_dataRevision
        && cache.viewRevision == m_viewModel.m_viewRevision && now >= cache.computedAt
        && cache.validUntil == s.validUntil && !cache.awaitsRegroup && !cache.regrouping && !cache.clockRanPast;
    const auto beside = listRanOutWithCounts ? listBesideInbox(cache, s) : nullptr;
    if (!inboxEdits.empty()
        && patchInboxThreads(s, inboxEdits, patch, beside.get()) == ThreadListPatch::Result::regroup)
        return false; // returning mail alone: the threads are as they were
    for (const SharedMailMessage& message : ended) {
        s.tally(message, stood, scope, *m_viewModel.vipEmails, -1);
        s.tally(message, now, scope, *m_viewModel.vipEmails, 1);
    }
    // The code offered is the newest: once it is too old, so is every other.
    if (s.otp && s.otpDate < now - otpLifetime)
        s.otp.reset();
    const auto ahead = s.snoozes.lower_bound({ now + reruvaz::TimePoint::duration(1), nullptr });
    s.validUntil = ahead == s.snoozes.end() ? reruvaz::TimePoint::max() : ahead->first;
    if (s.otp)
        s.validUntil = std::min(s.validUntil, s.otpDate + otpLifetime + reruvaz::TimePoint::duration(1));

    // The list shown, where it ran out with the counts.
    if (!listRanOutWithCounts)
        return true;
    const ThreadSourceInputs inputs = threadSourceInputs();
    if (!inputs.isPlainInbox()) {
        // None of them in it before or now: it stands as it is. Otherwise its conversations that
        // hold them are no longer snoozed, and it runs out (see buildThreadSource).
        const std::string folder = sourceFolderKey(inputs);
        if (std::none_of(ended.begin(), ended.end(), [&](const SharedMailMessage& m) {
                return passesSource(inputs, folder, *m, stood) || passesSource(inputs, folder, *m, now);
            }))
            cache.validUntil = s.validUntil;
        return true;
    }
    const auto listEdits = returning([&](const MailMessage& m) { return passesSource(inputs, std::string(), m, now); });
    if (!listEdits.empty()) {
        const bool patchedBeside = beside && beside->result;
        const bool indexed = patchedBeside ? beside->indexed : cache.sourceTexts.sourceRevision == cache.sourceRevision;
        bool indexKept = patchedBeside ? beside->indexKept : indexed;
        const auto result
            = patchedBeside ? *beside->result : patchThreadSource(cache, inputs, listEdits, patch, indexKept);
        if (result == ThreadListPatch::Result::regroup) {
            // As it was: it waits for a grouping on the worker where making it here is long.
            if (m_viewModel.messages->size() > m_viewModel.m_listMadeAtOnceUpTo)
                awaitRegroup(false, true, false);
            return true;
        }
        notePatchedSource(cache, result, indexed, indexKept);
    }
    cache.validUntil = s.validUntil;
    return true;
}

void DuruVuvezoViewModelThreads::patchDerivedCaches(std::uint64_t revision,
    const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& replaced, bool starChanged, bool readChanged,
    bool flagsOnly) const
{
    followPatchForRegroup(revision, replaced);
    CachePatch patch { revision, replaced, starChanged, readChanged, flagsOnly, m_viewModel.m_clock->now(),
        unorderedOf(*m_viewModel.vipEmails), unorderedOf(*m_viewModel.mutedThreadIDs),
        std::none_of(replaced.begin(), replaced.end(), [](const auto& edit) { return edit.first; }), {} };
    if (m_viewModel.m_messageList->isOrderedAt(m_viewModel.m_messagesRevision)) {
        patch.inputPlace = [list = std::span<const SharedMailMessage>(*m_viewModel.messages)](
                               const MailMessage& message) { return placeInNewestFirst(list, message); };
    }
    // The edited copies have their originals' texts, which the list's index takes as it is patched.
    if (flagsOnly) {
        for (const auto& [before, after] : replaced)
            m_threads->searchTexts->carryOver(before, after);
    }
    // The plain inbox's list holds the inbox's threads: patched with them, each conversation is
    // rebuilt and its keys worked out once, not once for each.
    const auto beside = listBesideInbox(patch);
    const bool regroup = patchSummary(patch, beside.get());
    patchThreadCache(patch, regroup, beside.get());
}

bool DuruVuvezoViewModelThreads::patchSummary(const CachePatch& patch, ListBesideInbox* beside) const
{
    Summary& s = *m_summary;
    const reruvaz::TimePoint now = patch.now;
    if (s.revision == patch.revision && s.awaitsRegroup) {
        s.revision = m_viewModel.m_dataRevision;
        return false;
    }
    if (s.revision != patch.revision || now < s.computedAt || now >= s.validUntil)
        return false;
    bool patched = tallySummaryEdits(s, patch);
    EditedMessages edited;
    edited.reserve(patch.replaced.size());
    for (const auto& [before, after] : patch.replaced) {
        if (before)
            edited.emplace(before.get(), after);
    }
    std::erase_if(s.invoices, [&](SharedMailMessage& invoice) {
        const auto found = edited.find(invoice.get());
        if (found == edited.end())
            return false;
        invoice = found->second;
        return !invoice || !isInvoice(*invoice);
    });
    const auto& scope = *m_viewModel.selectedAccountID;
    const auto edits = threadEdits(patch.replaced,
        [&](const MailMessage& m) { return isActiveInbox(m, now) && (!scope || m.accountID == *scope); });
    bool regroup = false;
    if (patched && patchInboxThreads(s, edits, patch, beside) == ThreadListPatch::Result::regroup) {
        patched = patch.newMailAlone;
        s.regrouping = regroup = patch.newMailAlone;
    }
    s.revision = patched ? m_viewModel.m_dataRevision : 0;
    return regroup;
}

bool DuruVuvezoViewModelThreads::tallySummaryEdits(Summary& s, const CachePatch& patch) const
{
    const reruvaz::TimePoint now = patch.now;
    bool patched = true;
    bool codeRemoved = false;
    for (const auto& [before, after] : patch.replaced) {
        if (before)
            s.tally(before, now, *m_viewModel.selectedAccountID, *m_viewModel.vipEmails, -1);
        if (!after) {
            // Removed: the code it offered is looked for again among the rest (below); the
            // invoices close up in patchSummary.
            codeRemoved = codeRemoved || mayOfferCode(*before, now);
            continue;
        }
        s.tally(after, now, *m_viewModel.selectedAccountID, *m_viewModel.vipEmails, 1);
        if (after->snoozedUntil && *after->snoozedUntil > now)
            s.validUntil = std::min(s.validUntil, *after->snoozedUntil);
        if (!before) {
            // New mail stands behind the messages of its date: an equal date keeps the code
            // and the invoices' order as they are.
            if (mayOfferCode(*after, now)) {
                s.validUntil = std::min(s.validUntil, after->date + otpLifetime + reruvaz::TimePoint::duration(1));
                if (!s.otp || after->date > s.otpDate) {
                    s.otp = ActiveOTP { *after->extractedOTP, after->from.shortName(), after->threadID };
                    s.otpDate = after->date;
                }
            }
            if (isInvoice(*after))
                s.invoices.insert(std::upper_bound(s.invoices.begin(), s.invoices.end(), after, isNewerMessage), after);
            continue;
        }
        // The latest code and the invoices' order are found by a walk over every message when
        // the edit may change them.
        const bool wasInvoice = isInvoice(*before);
        if (!offersCodeAlike(*before, *after, now) || (!wasInvoice && isInvoice(*after))
            || (wasInvoice && isInvoice(*after) && before->date != after->date))
            patched = false;
    }
    if (!codeRemoved)
        return patched;
    // Only mail of the code's lifetime can offer one, and in a list known to hold the newest
    // first it all stands at the front: a few messages, not a million.
    if (!m_viewModel.m_messageList->isOrderedAt(m_viewModel.m_messagesRevision))
        return false;
    s.otp.reset();
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (message->date < now - otpLifetime)
            break;
        if (mayOfferCode(*message, now) && (!s.otp || message->date > s.otpDate)) {
            s.otp = ActiveOTP { *message->extractedOTP, message->from.shortName(), message->threadID };
            s.otpDate = message->date;
        }
    }
    // The counts run out when this code ages, where a patch past the clock may have left them
    // valid to the end of the one removed.
    if (s.otp)
        s.validUntil = std::min(s.validUntil, s.otpDate + otpLifetime + reruvaz::TimePoint::duration(1));
    return patched;
}

void DuruVuvezoViewModelThreads::patchThreadCache(const CachePatch& patch, bool regroup, ListBesideInbox* beside) const
{
    ThreadCache& cache = *m_threads;
    const reruvaz::TimePoint now = patch.now;
    if (!cache.source || cache.dataRevision != patch.revision || cache.viewRevision != m_viewModel.m_viewRevision
        || now < cache.computedAt || now >= cache.validUntil) {
        if (regroup)
            startThreadRegroup();
        return;
    }
    if (cache.awaitsRegroup) {
        cache.dataRevision = m_viewModel.m_dataRevision;
        if (regroup)
            startThreadRegroup();
        return;
    }
    if (cache.making) {
        // The stand-in holds nothing to edit: the list the worker makes takes the edit from the
        // grouping's log as it lands.
        cache.dataRevision = m_viewModel.m_dataRevision;
        if (regroup)
            startThreadRegroup();
        return;
    }
    const ThreadSourceInputs inputs = threadSourceInputs();
    if (regroup && inputs.isPlainInbox()) {
        // The plain inbox's list is the summary's threads, which could not take the new mail: it
        // waits for the same grouping, as it stands. Neither is the worker indexing it stopped
        // nor the list copied for a patch whose result would go.
        cache.dataRevision = m_viewModel.m_dataRevision;
        cache.regrouping = true;
        startThreadRegroup();
        return;
    }
    const bool patchedBeside = beside && beside->result;
    const bool indexed = patchedBeside ? beside->indexed : cache.sourceTexts.sourceRevision == cache.sourceRevision;
    bool indexKept = indexed;
    ThreadListPatch::Result result = ThreadListPatch::Result::inPlace;
    if (patchedBeside) {
        result = *beside->result;
        indexKept = beside->indexKept;
    } else {
        const std::string folder = sourceFolderKey(inputs);
        const auto edits = threadEdits(
            patch.replaced, [&](const MailMessage& m) { return passesSource(inputs, folder, m, patch.now); });
        result = patchThreadSource(cache, inputs, edits, patch, indexKept);
    }
    if (result == ThreadListPatch::Result::regroup) {
        cache.dataRevision = patch.newMailAlone ? m_viewModel.m_dataRevision : 0;
        cache.regrouping = cache.regrouping || patch.newMailAlone;
        if (regroup || patch.newMailAlone)
            startThreadRegroup();
        return;
    }
    // A message snoozed by the edit comes back when its snooze ends: the list runs out then, as
    // the counts do (see tallySummaryEdits), and is made anew with it.
    for (const auto& [before, after] : patch.replaced) {
        if (after && after->snoozedUntil && *after->snoozedUntil > now)
            cache.validUntil = std::min(cache.validUntil, *after->snoozedUntil);
    }
    if (result == ThreadListPatch::Result::reshaped || !patch.flagsOnly) {
        notePatchedSource(cache, result, indexed, indexKept);
    } else {
        cache.sourceRevision = nextSourceRevision();
        if (indexKept)
            cache.sourceTexts.sourceRevision = cache.sourceRevision;
        else if (indexed)
            scheduleSourceIndexing();
        // Neither flag moves a thread between categories; a search that tests one is run again.
        std::erase_if(cache.filtered, [&](const ThreadCache::Filtered& kept) {
            return kept.parsed && testsFlag(*kept.parsed, patch.readChanged, patch.starChanged);
        });
    }
    cache.dataRevision = m_viewModel.m_dataRevision;
    if (regroup)
        startThreadRegroup();
}

void DuruVuvezoViewModelThreads::notePatchedSource(
    ThreadCache& cache, ThreadListPatch::Result result, bool indexed, bool indexKept) const
{
    cache.sourceRevision = nextSourceRevision();
    if (result == ThreadListPatch::Result::reshaped) {
        cache.orderRevision = cache.sourceRevision;
        indexKept = false;
    }
    cache.marksRevision = cache.sourceRevision;
    if (indexKept)
        cache.sourceTexts.sourceRevision = cache.sourceRevision;
    else if (indexed)
        scheduleSourceIndexing();
    cache.filtered.clear();
}

ThreadListPatch::Result DuruVuvezoViewModelThreads::patchThreadSource(ThreadCache& cache,
    const ThreadSourceInputs& inputs, std::span<const ThreadListPatch::Edit> edits, const CachePatch& patch,
    bool& indexKept) const
{
    takeSourceForEdit(cache);
    cache.sameAsInbox = false;
    return ThreadListPatch::apply(
        *cache.source, cache.sourcePlaces, edits,
        [order = inputs.sortOrder](
            const MailThread& a, const MailThread& b) { return SmartTriageEngine::sortsBefore(a, b, order); },
        patch.inputPlace, patch.vip, patch.muted, patch.now, keepSourceIndex(cache, indexKept));
}

void DuruVuvezoViewModelThreads::takeSourceForEdit(ThreadCache& cache) const
{
    // The worker indexing the source stops and lets go of it: its index would be for the source
    // as it was, and a copy of a million messages' threads to edit costs a third of a second.
    if (cache.source.use_count() > 1 && m_sourceIndexHold) {
        m_sourceIndexHold->stop = true;
        const std::lock_guard lock(m_sourceIndexHold->mutex);
        m_sourceIndexHold->source.reset();
    }
    // A snapshot someone holds keeps the threads it showed.
    if (cache.source.use_count() > 1)
        cache.source = std::make_shared<VisibleThreadList::Source>(*cache.source);
}

ThreadListPatch::OnChange DuruVuvezoViewModelThreads::keepSourceIndex(ThreadCache& cache, bool& indexKept) const
{
    return [&cache, &indexKept](std::uint32_t place, const MailThread* before, const MailThread* after) {
        auto& index = cache.sourceTexts;
        // The edited copies carry their originals' texts; the thread keeps its place and size.
        if (!before || !after || !indexKept
            || index.firstText[place + 1] - index.firstText[place] != after->messages.size()) {
            indexKept = false;
            return;
        }
        const std::size_t first = index.firstText[place];
        for (std::size_t i = 0; i < after->messages.size(); ++i)
            index.texts[first + i] = &cache.searchTexts->of(after->messages[i]);
        const auto texts = std::span<const SmartTriageEngine::MessageSearchText* const>(index.texts)
                               .subspan(first, after->messages.size());
        index.subjects[place] = foldedSubjectOf(*after, texts, index.ownSubjects);
        const FreeTextSets sets = freeTextSetsOf(index.subjects[place], texts);
        index.freeTextBytes[place] = sets.bytes;
        index.freeTextTrigrams.set(place, sets.trigrams);
        index.idHashes[place] = threadIDHash(after->id);
    };
}

void DuruVuvezoViewModelThreads::dropDerivedCaches() const
{
    m_summary = std::make_unique<Summary>();
    // The folded texts stay: they follow the messages alone.
    std::shared_ptr<MessageSearchTexts> texts = std::move(m_threads->searchTexts);
    m_threads = std::make_unique<ThreadCache>();
    m_threads->searchTexts = std::move(texts);
}

std::int64_t DuruVuvezoViewModelThreads::unreadInboxCount() const { return summary().unreadInbox; }

std::optional<ActiveOTP> DuruVuvezoViewModelThreads::latestActiveOTP() const { return summary().otp; }

std::vector<SharedMailMessage> DuruVuvezoViewModelThreads::allInvoiceMessages() const { return summary().invoices; }

std::size_t DuruVuvezoViewModelThreads::invoiceMessageCount() const { return summary().invoices.size(); }

std::int64_t DuruVuvezoViewModelThreads::totalBlockedTrackersCount() const { return summary().blockedTrackers; }

std::int64_t DuruVuvezoViewModelThreads::count(MailMailboxKind kind) const
{
    return summary().mailboxCounts[static_cast<std::size_t>(kind)];
}

std::int64_t DuruVuvezoViewModelThreads::count(const MailLabel& label) const
{
    const auto& counts = summary().labelCounts;
    const auto found = counts.find(label.id);
    return found == counts.end() ? 0 : found->second.first;
}

std::int64_t DuruVuvezoViewModelThreads::unreadCount(const MailLabel& label) const
{
    const auto& counts = summary().labelCounts;
    const auto found = counts.find(label.id);
    return found == counts.end() ? 0 : found->second.second;
}

std::int64_t DuruVuvezoViewModelThreads::count(SmartSplitCategory category) const
{
    return summary().categoryCounts[static_cast<std::size_t>(category)];
}

const std::vector<std::pair<reruvaz::Uuid, std::int64_t>>& DuruVuvezoViewModelThreads::accountMessageCounts() const
{
    return summary().accountMessageCounts;
}

void DuruVuvezoViewModelThreads::adoptSummary(std::unique_ptr<Summary> made, std::uint64_t revision)
{
    made->revision = revision;
    reruvaz::releaseInBackground(std::exchange(m_summary, std::move(made)));
}

std::optional<std::vector<SharedMailMessage>> DuruVuvezoViewModelThreads::snoozesDueBy(reruvaz::TimePoint now) const
{
    if (m_summary->revision != m_viewModel.m_dataRevision || m_summary->awaitsRegroup)
        return std::nullopt;
    std::vector<SharedMailMessage> due;
    for (const auto& [until, message] : m_summary->snoozes) {
        if (until > now)
            break;
        due.push_back(message);
    }
    return due;
}

// ---- the view model's operations ----

VisibleThreadList DuruVuvezoViewModel::visibleThreads() const { return m_threadCaches->visibleThreads(); }
std::optional<MailThread> DuruVuvezoViewModel::selectedThread() const { return m_threadCaches->selectedThread(); }
std::int64_t DuruVuvezoViewModel::unreadInboxCount() const { return m_threadCaches->unreadInboxCount(); }
std::optional<ActiveOTP> DuruVuvezoViewModel::latestActiveOTP() const { return m_threadCaches->latestActiveOTP(); }
std::vector<SharedMailMessage> DuruVuvezoViewModel::allInvoiceMessages() const
{
    return m_threadCaches->allInvoiceMessages();
}
std::size_t DuruVuvezoViewModel::invoiceMessageCount() const { return m_threadCaches->invoiceMessageCount(); }
std::int64_t DuruVuvezoViewModel::totalBlockedTrackersCount() const
{
    return m_threadCaches->totalBlockedTrackersCount();
}
std::int64_t DuruVuvezoViewModel::count(MailMailboxKind kind) const { return m_threadCaches->count(kind); }
std::int64_t DuruVuvezoViewModel::count(const MailLabel& label) const { return m_threadCaches->count(label); }
std::int64_t DuruVuvezoViewModel::unreadCount(const MailLabel& label) const
{
    return m_threadCaches->unreadCount(label);
}
std::int64_t DuruVuvezoViewModel::count(SmartSplitCategory category) const { return m_threadCaches->count(category); }
void DuruVuvezoViewModel::dropDerivedCaches() const { m_threadCaches->dropDerivedCaches(); }
bool DuruVuvezoViewModel::isFoldingSearchTexts() const { return m_threadCaches->isFoldingSearchTexts(); }
bool DuruVuvezoViewModel::isIndexingSearchTexts() const { return m_threadCaches->isIndexingSearchTexts(); }
bool DuruVuvezoViewModel::isRegroupingThreads() const { return m_threadCaches->isRegroupingThreads(); }
bool DuruVuvezoViewModel::isMakingThreadList() const { return m_threadCaches->isMakingThreadList(); }
std::optional<double> DuruVuvezoViewModel::threadListProgress() const
{
    // A list being made shows its own; one kept shown while a label lands on it, the label's.
    if (!isMakingThreadList()) {
        if (const auto labelling = m_actions->bulkLabelProgress())
            return labelling;
    }
    return m_threadCaches->threadListProgress();
}
void DuruVuvezoViewModel::releaseSearchFolding() { m_threadCaches->releaseSearchFolding(); }

} // namespace zevezazi
