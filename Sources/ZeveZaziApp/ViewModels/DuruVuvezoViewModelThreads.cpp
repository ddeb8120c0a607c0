// The derived lists and counts of the view model and the selection of one conversation.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/ThreadListPatch.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

namespace {

// A one-time code is offered for twelve hours after its message's date.
constexpr auto otpLifetime = std::chrono::hours(12);

bool isJunkOrTrash(MailMailboxKind kind) { return kind == MailMailboxKind::junk || kind == MailMailboxKind::trash; }

std::unordered_set<std::string> unorderedOf(const std::set<std::string>& set)
{
    return std::unordered_set<std::string>(set.begin(), set.end());
}

bool isVIPSender(const MailMessage& message, const std::set<std::string>& vip)
{
    return !vip.empty() && vip.contains(reruvaz::text::lowercased(message.from.email));
}

// The mailbox rule of the thread list.
bool passesMailbox(
    const MailMessage& message, MailMailboxKind kind, reruvaz::TimePoint now, const std::set<std::string>& vip)
{
    const bool snoozedAhead = message.snoozedUntil && *message.snoozedUntil > now;
    switch (kind) {
    case MailMailboxKind::inbox:
        return message.mailbox == MailMailboxKind::inbox && !message.isMuted && !snoozedAhead;
    case MailMailboxKind::vip:
        return !isJunkOrTrash(message.mailbox) && isVIPSender(message, vip);
    case MailMailboxKind::starred:
        return message.isStarred && message.mailbox != MailMailboxKind::trash;
    case MailMailboxKind::snoozed:
        return snoozedAhead;
    case MailMailboxKind::scheduled:
        return false;
    case MailMailboxKind::receipts:
        return !isJunkOrTrash(message.mailbox)
            && (message.category == SmartSplitCategory::receipts || message.extractedInvoice.has_value());
    case MailMailboxKind::sent:
    case MailMailboxKind::drafts:
    case MailMailboxKind::archive:
    case MailMailboxKind::junk:
    case MailMailboxKind::trash:
        return message.mailbox == kind;
    }
    return false;
}

// Names each source's content, across caches and view models, so a reader that remembers one
// can tell when it changed.
std::uint64_t nextSourceRevision()
{
    static std::atomic<std::uint64_t> next { 0 };
    return ++next;
}

// The messages whose search texts one job of a folding lane makes.
constexpr std::size_t searchFoldBatchSize = 256;

// Category and search lists kept besides the source: the five tabs and the steps of a query
// typed, taken back and typed again.
constexpr std::size_t keptFilteredLists = 16;

// Room kept behind a list of `size` threads for the conversations new mail starts: growing a list
// of a million threads is a move of each into fresh pages, a tenth of a second and more.
std::size_t withRoomForNewThreads(std::size_t size) { return size + size / 16 + 256; }

// Threads as the lists hold them, with room for new mail's.
std::vector<SharedMailThread> sharedThreads(std::vector<MailThread> threads)
{
    std::vector<SharedMailThread> shared;
    shared.reserve(withRoomForNewThreads(threads.size()));
    for (MailThread& thread : threads)
        shared.push_back(std::make_shared<const MailThread>(std::move(thread)));
    return shared;
}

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

// The invoices' order: the newest first.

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

// Whether two versions of a message have the same search texts (see makeMessageSearchText).
bool foldsAlike(const MailMessage& a, const MailMessage& b)
{
    return a.subject == b.subject && a.from == b.from && a.to == b.to && a.snippet == b.snippet
        && a.extractedOTP == b.extractedOTP && a.extractedInvoice == b.extractedInvoice
        && a.plainTextBody == b.plainTextBody;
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

// The folded subject of `thread`, whose messages' texts `texts` holds in order: one of theirs when
// a message carries the thread's subject, else folded into `own`.
const std::string* foldedSubjectOf(const MailThread& thread,
    std::span<const SmartTriageEngine::MessageSearchText* const> texts, std::deque<std::string>& own)
{
    for (std::size_t i = 0; i < thread.messages.size(); ++i) {
        if (thread.messages[i]->subject == thread.subject)
            return &texts[i]->subject;
    }
    return &own.emplace_back(reruvaz::text::foldForSearch(thread.subject));
}

SmartTriageEngine::ByteSet freeTextBytesOf(
    const std::string& foldedSubject, std::span<const SmartTriageEngine::MessageSearchText* const> texts)
{
    SmartTriageEngine::ByteSet bytes;
    bytes.add(foldedSubject);
    for (const SmartTriageEngine::MessageSearchText* text : texts)
        bytes.add(text->freeTextBytes);
    return bytes;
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
        index.freeTextBytes.push_back(freeTextBytesOf(*index.subjects.back(), threadTexts));
        index.idHashes.push_back(threadIDHash(thread.id));
    }
    index.firstText.push_back(static_cast<std::uint32_t>(index.texts.size()));
    index.sourceRevision = sourceRevision;
    return index;
}

} // namespace

bool DuruVuvezoViewModel::isActiveInbox(const MailMessage& message, reruvaz::TimePoint now) const
{
    return passesMailbox(message, MailMailboxKind::inbox, now, {});
}

// ---- the summary ----

void DuruVuvezoViewModel::Summary::tally(const SharedMailMessage& shared, reruvaz::TimePoint now,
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

void DuruVuvezoViewModel::Summary::tallyThread(const MailThread& thread, std::int64_t sign)
{
    if (!thread.hasUnread)
        return;
    categoryCounts[static_cast<std::size_t>(SmartSplitCategory::all)] += sign;
    categoryCounts[static_cast<std::size_t>(thread.category)] += sign;
}

const DuruVuvezoViewModel::Summary& DuruVuvezoViewModel::summary() const
{
    const reruvaz::TimePoint now = m_clock->now();
    if (m_summary->revision == m_dataRevision && now >= m_summary->computedAt && now < m_summary->validUntil)
        return *m_summary;
    if (m_summary->revision == m_dataRevision && now >= m_summary->computedAt
        && messages->size() > m_listMadeAtOnceUpTo) {
        // Only the clock ran past the counts (a snooze ended, a code aged): they stay as they
        // are, and edited, until the grouping's worker has made them anew.
        awaitRegroup(true, false, false);
        return *m_summary;
    }
    m_summary = makeSummary(*messages, now, *selectedAccountID, *vipEmails, *mutedThreadIDs,
        static_cast<std::int64_t>(scheduledDrafts->size()), static_cast<std::int64_t>(drafts->size()));
    m_summary->revision = m_dataRevision;
    return *m_summary;
}

std::unique_ptr<DuruVuvezoViewModel::Summary> DuruVuvezoViewModel::makeSummary(
    std::span<const SharedMailMessage> messages, reruvaz::TimePoint now, const std::optional<reruvaz::Uuid>& scope,
    const std::set<std::string>& vipEmails, const std::set<std::string>& mutedThreadIDs, std::int64_t scheduledCount,
    std::int64_t draftCount)
{
    auto fresh = std::make_unique<Summary>();
    Summary& s = *fresh;
    s.computedAt = now;
    s.validUntil = reruvaz::TimePoint::max();
    const auto expiresAt = [&](reruvaz::TimePoint at) { s.validUntil = std::min(s.validUntil, at); };
    const reruvaz::TimePoint otpCutoff = now - otpLifetime;
    const MailMessage* otpMessage = nullptr;
    std::vector<SharedMailMessage> activeInbox;

    for (const SharedMailMessage& shared : messages) {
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
    s.inboxThreads
        = sharedThreads(SmartTriageEngine::groupSharedThreads(std::span<const SharedMailMessage>(activeInbox),
            unorderedOf(vipEmails), unorderedOf(mutedThreadIDs), now, &joinKeys));
    for (const SharedMailThread& thread : s.inboxThreads)
        s.tallyThread(*thread, 1);
    s.inboxPlaces = MessageThreadPlaces(s.inboxThreads, joinKeys);
    return fresh;
}

// What an edit of the messages tells the caches it patches (see patchDerivedCaches).
struct DuruVuvezoViewModel::CachePatch {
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

void DuruVuvezoViewModel::patchDerivedCaches(std::uint64_t revision,
    const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& replaced, bool starChanged, bool readChanged,
    bool flagsOnly) const
{
    followPatchForRegroup(revision, replaced);
    CachePatch patch { revision, replaced, starChanged, readChanged, flagsOnly, m_clock->now(), unorderedOf(*vipEmails),
        unorderedOf(*mutedThreadIDs),
        std::none_of(replaced.begin(), replaced.end(), [](const auto& edit) { return edit.first; }), {} };
    if (m_orderedMessagesRevision == m_messagesRevision) {
        patch.inputPlace = [list = std::span<const SharedMailMessage>(*messages)](
                               const MailMessage& message) { return placeInNewestFirst(list, message); };
    }
    const bool regroup = patchSummary(patch);
    patchThreadCache(patch, regroup);
}

bool DuruVuvezoViewModel::patchSummary(const CachePatch& patch) const
{
    Summary& s = *m_summary;
    const reruvaz::TimePoint now = patch.now;
    if (s.revision == patch.revision && s.awaitsRegroup) {
        s.revision = m_dataRevision;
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
    const auto& scope = *selectedAccountID;
    const auto edits = threadEdits(patch.replaced,
        [&](const MailMessage& m) { return isActiveInbox(m, now) && (!scope || m.accountID == *scope); });
    bool regroup = false;
    if (patched
        && ThreadListPatch::apply(
               s.inboxThreads, s.inboxPlaces, edits,
               [](const MailThread& a, const MailThread& b) { return a.latestDate > b.latestDate; }, patch.inputPlace,
               patch.vip, patch.muted, now,
               [&](std::uint32_t, const MailThread* before, const MailThread* after) {
                   if (before)
                       s.tallyThread(*before, -1);
                   if (after)
                       s.tallyThread(*after, 1);
               })
            == ThreadListPatch::Result::regroup) {
        patched = patch.newMailAlone;
        s.regrouping = regroup = patch.newMailAlone;
    }
    s.revision = patched ? m_dataRevision : 0;
    return regroup;
}

bool DuruVuvezoViewModel::tallySummaryEdits(Summary& s, const CachePatch& patch) const
{
    const reruvaz::TimePoint now = patch.now;
    bool patched = true;
    bool codeRemoved = false;
    for (const auto& [before, after] : patch.replaced) {
        if (before)
            s.tally(before, now, *selectedAccountID, *vipEmails, -1);
        if (!after) {
            // Removed: the code it offered is looked for again among the rest (below); the
            // invoices close up in patchSummary.
            codeRemoved = codeRemoved || mayOfferCode(*before, now);
            continue;
        }
        s.tally(after, now, *selectedAccountID, *vipEmails, 1);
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
    if (m_orderedMessagesRevision != m_messagesRevision)
        return false;
    s.otp.reset();
    for (const SharedMailMessage& message : *messages) {
        if (message->date < now - otpLifetime)
            break;
        if (mayOfferCode(*message, now) && (!s.otp || message->date > s.otpDate)) {
            s.otp = ActiveOTP { *message->extractedOTP, message->from.shortName(), message->threadID };
            s.otpDate = message->date;
        }
    }
    return patched;
}

void DuruVuvezoViewModel::patchThreadCache(const CachePatch& patch, bool regroup) const
{
    ThreadCache& cache = *m_threads;
    const reruvaz::TimePoint now = patch.now;
    if (patch.flagsOnly) {
        for (const auto& [before, after] : patch.replaced)
            cache.searchTexts->carryOver(before, after);
    }
    if (!cache.source || cache.dataRevision != patch.revision || cache.viewRevision != m_viewRevision
        || now < cache.computedAt || now >= cache.validUntil) {
        if (regroup)
            startThreadRegroup();
        return;
    }
    if (cache.awaitsRegroup) {
        cache.dataRevision = m_dataRevision;
        if (regroup)
            startThreadRegroup();
        return;
    }
    if (cache.making) {
        // The stand-in holds nothing to edit: the list the worker makes takes the edit from the
        // grouping's log as it lands.
        cache.dataRevision = m_dataRevision;
        if (regroup)
            startThreadRegroup();
        return;
    }
    const ThreadSourceInputs inputs = threadSourceInputs();
    if (regroup && inputs.isPlainInbox()) {
        // The plain inbox's list is the summary's threads, which could not take the new mail: it
        // waits for the same grouping, as it stands. Neither is the worker indexing it stopped
        // nor the list copied for a patch whose result would go.
        cache.dataRevision = m_dataRevision;
        cache.regrouping = true;
        startThreadRegroup();
        return;
    }
    const bool indexed = cache.sourceTexts.sourceRevision == cache.sourceRevision;
    bool indexKept = indexed;
    const auto result = patchThreadSource(cache, inputs, patch, indexKept);
    if (result == ThreadListPatch::Result::regroup) {
        cache.dataRevision = patch.newMailAlone ? m_dataRevision : 0;
        cache.regrouping = cache.regrouping || patch.newMailAlone;
        if (regroup || patch.newMailAlone)
            startThreadRegroup();
        return;
    }
    cache.sourceRevision = nextSourceRevision();
    if (result == ThreadListPatch::Result::reshaped) {
        cache.orderRevision = cache.sourceRevision;
        indexKept = false;
    }
    if (result == ThreadListPatch::Result::reshaped || !patch.flagsOnly)
        cache.marksRevision = cache.sourceRevision;
    if (indexKept)
        cache.sourceTexts.sourceRevision = cache.sourceRevision;
    else if (indexed)
        scheduleSourceIndexing();
    if (result == ThreadListPatch::Result::reshaped || !patch.flagsOnly) {
        cache.filtered.clear();
    } else {
        // Neither flag moves a thread between categories; a search that tests one is run again.
        std::erase_if(cache.filtered, [&](const ThreadCache::Filtered& kept) {
            return kept.parsed && testsFlag(*kept.parsed, patch.readChanged, patch.starChanged);
        });
    }
    cache.dataRevision = m_dataRevision;
    if (regroup)
        startThreadRegroup();
}

ThreadListPatch::Result DuruVuvezoViewModel::patchThreadSource(
    ThreadCache& cache, const ThreadSourceInputs& inputs, const CachePatch& patch, bool& indexKept) const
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
    auto& index = cache.sourceTexts;
    const std::string folder = sourceFolderKey(inputs);
    const auto edits
        = threadEdits(patch.replaced, [&](const MailMessage& m) { return passesSource(inputs, folder, m, patch.now); });
    return ThreadListPatch::apply(
        *cache.source, cache.sourcePlaces, edits,
        [order = inputs.sortOrder](
            const MailThread& a, const MailThread& b) { return SmartTriageEngine::sortsBefore(a, b, order); },
        patch.inputPlace, patch.vip, patch.muted, patch.now,
        [&](std::uint32_t place, const MailThread* before, const MailThread* after) {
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
            index.freeTextBytes[place] = freeTextBytesOf(*index.subjects[place], texts);
            index.idHashes[place] = threadIDHash(after->id);
        });
}

void DuruVuvezoViewModel::dropDerivedCaches() const
{
    m_summary = std::make_unique<Summary>();
    // The folded texts stay: they follow the messages alone.
    std::shared_ptr<MessageSearchTexts> texts = std::move(m_threads->searchTexts);
    m_threads = std::make_unique<ThreadCache>();
    m_threads->searchTexts = std::move(texts);
}

std::int64_t DuruVuvezoViewModel::unreadInboxCount() const { return summary().unreadInbox; }

std::optional<DuruVuvezoViewModel::ActiveOTP> DuruVuvezoViewModel::latestActiveOTP() const { return summary().otp; }

std::vector<SharedMailMessage> DuruVuvezoViewModel::allInvoiceMessages() const { return summary().invoices; }

std::int64_t DuruVuvezoViewModel::totalBlockedTrackersCount() const { return summary().blockedTrackers; }

std::int64_t DuruVuvezoViewModel::count(MailMailboxKind kind) const
{
    return summary().mailboxCounts[static_cast<std::size_t>(kind)];
}

std::int64_t DuruVuvezoViewModel::count(const MailLabel& label) const
{
    const auto& counts = summary().labelCounts;
    const auto found = counts.find(label.id);
    return found == counts.end() ? 0 : found->second.first;
}

std::int64_t DuruVuvezoViewModel::unreadCount(const MailLabel& label) const
{
    const auto& counts = summary().labelCounts;
    const auto found = counts.find(label.id);
    return found == counts.end() ? 0 : found->second.second;
}

std::int64_t DuruVuvezoViewModel::count(SmartSplitCategory category) const
{
    return summary().categoryCounts[static_cast<std::size_t>(category)];
}

std::vector<MailAccount> DuruVuvezoViewModel::realAccounts() const
{
    std::vector<MailAccount> real;
    for (const MailAccount& account : *accounts) {
        if (!account.isSampleAccount())
            real.push_back(account);
    }
    return real;
}

bool DuruVuvezoViewModel::hasOnlySampleAccount() const
{
    return !accounts->empty()
        && std::all_of(accounts->begin(), accounts->end(), [](const MailAccount& a) { return a.isSampleAccount(); });
}

std::vector<MailFollowUpReminder> DuruVuvezoViewModel::triggeredFollowUps() const
{
    std::vector<MailFollowUpReminder> due;
    std::copy_if(followUps->begin(), followUps->end(), std::back_inserter(due),
        [](const MailFollowUpReminder& reminder) { return reminder.isTriggered; });
    std::stable_sort(due.begin(), due.end(),
        [](const MailFollowUpReminder& a, const MailFollowUpReminder& b) { return a.remindAt < b.remindAt; });
    return due;
}

std::string DuruVuvezoViewModel::accountColorHex(const reruvaz::Uuid& id) const
{
    const auto found
        = std::find_if(accounts->begin(), accounts->end(), [&](const MailAccount& a) { return a.id == id; });
    return found == accounts->end() ? std::string("#5CC4FF") : found->accentHex;
}

// ---- the visible list ----

DuruVuvezoViewModel::ThreadSourceInputs DuruVuvezoViewModel::threadSourceInputs() const
{
    return { *selectedRemoteFolderAccountID, *selectedRemoteFolderName, *selectedLabelID, *selectedMailbox,
        *selectedAccountID, *vipEmails, *mutedThreadIDs, settings->sortOrder };
}

std::string DuruVuvezoViewModel::sourceFolderKey(const ThreadSourceInputs& in)
{
    return in.remoteFolderAccountID && in.remoteFolderName ? reruvaz::text::lowercased(*in.remoteFolderName)
                                                           : std::string();
}

bool DuruVuvezoViewModel::passesSource(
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

std::shared_ptr<VisibleThreadList::Source> DuruVuvezoViewModel::makeThreadSource(
    const ThreadSourceInputs& in, const Summary& s, std::span<const SharedMailMessage> messages, reruvaz::TimePoint now)
{
    if (in.isPlainInbox()) {
        // The summary has grouped the active inbox already: its threads are shared.
        auto source = std::make_shared<VisibleThreadList::Source>();
        source->reserve(withRoomForNewThreads(s.inboxThreads.size()));
        source->insert(source->end(), s.inboxThreads.begin(), s.inboxThreads.end());
        SmartTriageEngine::sortThreads(*source, in.sortOrder);
        return source;
    }
    std::vector<MailThread> grouped;
    {
        std::vector<SharedMailMessage> kept;
        const std::string folder = sourceFolderKey(in);
        for (const SharedMailMessage& shared : messages) {
            if (passesSource(in, folder, *shared, now))
                kept.push_back(shared);
        }
        grouped = SmartTriageEngine::groupSharedThreads(
            std::span<const SharedMailMessage>(kept), unorderedOf(in.vipEmails), unorderedOf(in.mutedThreadIDs), now);
    }
    return std::make_shared<VisibleThreadList::Source>(
        sharedThreads(SmartTriageEngine::sortThreads(std::move(grouped), in.sortOrder)));
}

MessageThreadPlaces DuruVuvezoViewModel::makeSourcePlaces(
    const ThreadSourceInputs& in, const Summary& s, const VisibleThreadList::Source& source)
{
    // The inbox's threads stand in the source themselves, in whatever order: the table names them.
    if (in.isPlainInbox() && source.size() == s.inboxThreads.size())
        return s.inboxPlaces;
    return MessageThreadPlaces(source);
}

void DuruVuvezoViewModel::buildThreadSource(const Summary& s, reruvaz::TimePoint now) const
{
    const ThreadSourceInputs inputs = threadSourceInputs();
    const bool large = messages->size() > m_listMadeAtOnceUpTo;
    ThreadCache& cache = *m_threads;
    if (large && cache.source && !cache.making && cache.dataRevision == m_dataRevision
        && cache.viewRevision == m_viewRevision && (!inputs.isPlainInbox() || s.regrouping)) {
        // Only the clock ran past the list (a snooze ended, a code aged): it stays shown, and
        // edited, until the list made anew on the grouping's worker replaces it.
        awaitRegroup(false, true, false);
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
    auto source = makeThreadSource(inputs, s, *messages, now);
    MessageThreadPlaces places = makeSourcePlaces(inputs, s, *source);
    installThreadSource(std::move(source), std::move(places), now, s.validUntil);
    // Made from the summary's threads, which lack new mail: replaced with them. The other lists
    // are grouped from every message and lack nothing.
    m_threads->regrouping = s.regrouping && inputs.isPlainInbox();
}

void DuruVuvezoViewModel::installThreadSource(std::shared_ptr<VisibleThreadList::Source> source,
    MessageThreadPlaces places, reruvaz::TimePoint computedAt, reruvaz::TimePoint validUntil) const
{
    ThreadCache& cache = *m_threads;
    // The ones they replace are let go of on a worker: a million messages' places are 32 MiB.
    reruvaz::releaseInBackground(std::exchange(cache.sourcePlaces, std::move(places)));
    cache.source = std::move(source);
    cache.sourceRevision = nextSourceRevision();
    cache.orderRevision = cache.sourceRevision;
    cache.marksRevision = cache.sourceRevision;
    cache.filtered.clear();
    cache.dataRevision = m_dataRevision;
    cache.viewRevision = m_viewRevision;
    cache.computedAt = computedAt;
    cache.validUntil = validUntil;
    cache.making = false;
    cache.awaitsRegroup = false;
    scheduleSourceIndexing();
}

void DuruVuvezoViewModel::swapInThreadSource(std::shared_ptr<VisibleThreadList::Source> source,
    MessageThreadPlaces places, reruvaz::TimePoint computedAt, reruvaz::TimePoint validUntil) const
{
    std::shared_ptr<MessageSearchTexts> texts = m_threads->searchTexts;
    reruvaz::releaseInBackground(std::exchange(m_threads, std::make_unique<ThreadCache>()));
    m_threads->searchTexts = std::move(texts);
    installThreadSource(std::move(source), std::move(places), computedAt, validUntil);
}

std::shared_ptr<const VisibleThreadList::Places> DuruVuvezoViewModel::filteredPlaces(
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
            query, *labels, unorderedOf(*vipEmails), now, starter::systemTimeZoneID());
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
        cache.searchTexts->prune(messages->size());
        reruvaz::releaseInBackground(
            std::exchange(cache.sourceTexts, makeSourceTexts(source, *cache.searchTexts, cache.sourceRevision)));
    }
    // A first letter typed: each thread's set of bytes answers without reading its texts.
    const bool bytesDecide = readsText && SmartTriageEngine::isDecidedByBytes(*parsed);
    const auto& index = cache.sourceTexts;
    const auto keeps = [&](std::size_t place) {
        const MailThread& thread = *source[place];
        if (category && thread.category != *category)
            return false;
        if (!parsed)
            return true;
        if (!readsText)
            return SmartTriageEngine::matches(thread, *parsed);
        if (!SmartTriageEngine::mayPassFreeText(*parsed, index.freeTextBytes[place]))
            return false;
        if (bytesDecide)
            return true;
        const std::span<const SmartTriageEngine::MessageSearchText* const> texts(
            index.texts.data() + index.firstText[place], index.firstText[place + 1] - index.firstText[place]);
        return SmartTriageEngine::matches(thread, *index.subjects[place], texts, *parsed);
    };
    auto places = std::make_shared<VisibleThreadList::Places>();
    if (from) {
        for (const std::uint32_t place : *from) {
            if (keeps(place))
                places->push_back(place);
        }
    } else {
        for (std::size_t place = 0; place < source.size(); ++place) {
            if (keeps(place))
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

void DuruVuvezoViewModel::releaseSearchFolding()
{
    if (!std::exchange(m_searchFoldHeld, false))
        return;
    // The end of the folding asks for the index.
    scheduleSearchTextFolding();
}

void DuruVuvezoViewModel::scheduleSearchTextFolding()
{
    if (m_searchFoldScheduled || m_searchFoldHeld)
        return;
    m_searchFoldScheduled = true;
    // After the change that asked for it has settled: a burst of changes makes one round.
    reruvaz::MainActor::post([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->foldMissingSearchTexts();
    });
}

void DuruVuvezoViewModel::foldMissingSearchTexts()
{
    m_searchFoldScheduled = false;
    if (m_searchFoldLanes > 0) {
        m_searchFoldAgain = true;
        return;
    }
    if (!m_searchFoldMissing && m_searchTextsCompleteRevision == m_dataRevision) {
        scheduleSourceIndexing();
        return;
    }
    MessageSearchTexts& texts = *m_threads->searchTexts;
    // The look for messages without texts goes a slice per turn: over a million messages one
    // look is a fifth of a second the window could not move in. A change meanwhile moves the
    // places, so the look starts again.
    if (!m_searchFoldMissing || m_searchFoldScanRevision != m_dataRevision) {
        texts.prune(messages->size());
        reruvaz::releaseInBackground(std::move(m_searchFoldMissing));
        m_searchFoldMissing = std::make_shared<MessageBatches>();
        m_searchFoldNext = 0;
        m_searchFoldScanRevision = m_dataRevision;
    }
    constexpr std::size_t scanSlice = 8'192;
    const std::size_t end = std::min(messages->size(), m_searchFoldNext + scanSlice);
    std::vector<SharedMailMessage> found;
    texts.collectMissing(
        std::span<const SharedMailMessage>(*messages).subspan(m_searchFoldNext, end - m_searchFoldNext), found);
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
    if (end < messages->size()) {
        m_searchFoldScheduled = true;
        reruvaz::MainActor::post([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->foldMissingSearchTexts();
        });
        return;
    }
    std::shared_ptr<const MessageBatches> missing = std::exchange(m_searchFoldMissing, nullptr);
    if (missing->empty()) {
        m_searchTextsCompleteRevision = m_dataRevision;
        scheduleSourceIndexing();
        return;
    }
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
                        self->endSearchFoldLane();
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
    m_searchFoldLanes = static_cast<int>(lanes);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        auto shared = std::make_shared<Lane>(Lane { weak_from_this(), m_threads->searchTexts, missing, lanes });
        reruvaz::WorkerPool::shared().post([shared, lane] { Lane::run(shared, lane); });
    }
}

void DuruVuvezoViewModel::keepSearchTextsComplete(
    std::uint64_t revision, const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& replaced)
{
    // Folded here, they must be few; a look under way goes on.
    constexpr std::size_t maxFoldedAtOnce = 64;
    if (m_searchTextsCompleteRevision != revision || m_dataRevision != revision + 1 || m_searchFoldMissing
        || replaced.size() > maxFoldedAtOnce)
        return;
    MessageSearchTexts& texts = *m_threads->searchTexts;
    texts.prune(messages->size());
    for (const auto& [before, after] : replaced) {
        if (!after)
            continue; // removed: nothing to fold
        if (before && foldsAlike(*before, *after))
            texts.carryOver(before, after);
        static_cast<void>(texts.of(after));
    }
    m_searchTextsCompleteRevision = m_dataRevision;
}

void DuruVuvezoViewModel::endSearchFoldLane()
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
    if (m_searchFoldScanRevision == m_dataRevision)
        m_searchTextsCompleteRevision = m_dataRevision;
    scheduleSourceIndexing();
}

void DuruVuvezoViewModel::scheduleSourceIndexing() const
{
    // Held with the folding: its worker would fold every text itself.
    if (m_sourceIndexScheduled || m_searchFoldHeld)
        return;
    m_sourceIndexScheduled = true;
    // After the change that asked for it has settled, like the folding.
    reruvaz::MainActor::post([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->startSourceIndexing();
    });
}

void DuruVuvezoViewModel::startSourceIndexing() const
{
    m_sourceIndexScheduled = false;
    // One at a time: its landing looks again. While texts are folded the worker would fold the
    // same ones again; the end of the folding asks again.
    if (m_sourceIndexingRevision != 0 || isFoldingSearchTexts())
        return;
    ThreadCache& cache = *m_threads;
    if (!cache.source || cache.dataRevision != m_dataRevision || cache.viewRevision != m_viewRevision
        || cache.sourceTexts.sourceRevision == cache.sourceRevision)
        return;
    const std::uint64_t revision = cache.sourceRevision;
    m_sourceIndexingRevision = revision;
    cache.searchTexts->prune(messages->size());
    // The worker holds the source until a flag edit takes it back (see patchDerivedCaches); the
    // index made here, then for a source that is gone, is not used.
    m_sourceIndexHold = std::make_shared<SourceIndexHold>();
    m_sourceIndexHold->source = cache.source;
    reruvaz::WorkerPool::shared().post(
        [weak = weak_from_this(), hold = m_sourceIndexHold, texts = cache.searchTexts, revision] {
            auto index = std::make_shared<ThreadSourceTexts>();
            {
                const std::lock_guard lock(hold->mutex);
                if (hold->source)
                    *index = makeSourceTexts(*hold->source, *texts, revision, &hold->stop);
                hold->source.reset();
            }
            reruvaz::MainActor::post([weak, index]() mutable {
                if (const auto self = weak.lock())
                    self->landSourceIndex(std::move(index));
            });
        });
}

void DuruVuvezoViewModel::landSourceIndex(std::shared_ptr<ThreadSourceTexts> index) const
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

VisibleThreadList DuruVuvezoViewModel::visibleThreads() const
{
    const Summary& s = summary();
    const reruvaz::TimePoint now = m_clock->now();
    {
        const ThreadCache& cache = *m_threads;
        if (cache.making && cache.viewRevision == m_viewRevision)
            startThreadRegroup(); // under way already, unless it could not start
        else if (!cache.source || cache.dataRevision != m_dataRevision || cache.viewRevision != m_viewRevision
            || now < cache.computedAt || now >= cache.validUntil)
            buildThreadSource(s, now); // may replace the cache
    }
    const ThreadCache& cache = *m_threads;

    const bool byCategory = !selectedLabelID->has_value() && !selectedRemoteFolderName->has_value()
        && *selectedMailbox == MailMailboxKind::inbox && settings->splitInboxEnabled
        && *selectedCategory != SmartSplitCategory::all;
    const bool searching = !reruvaz::text::trimWhitespaceAndNewlines(*searchQuery).empty();
    static const std::string noQuery;
    return VisibleThreadList(cache.source,
        filteredPlaces(
            byCategory ? std::optional(*selectedCategory) : std::nullopt, searching ? *searchQuery : noQuery, now),
        cache.sourceRevision, cache.orderRevision, cache.marksRevision);
}

std::optional<MailThread> DuruVuvezoViewModel::visibleThreadHolding(const reruvaz::Uuid& messageID) const
{
    const VisibleThreadList visible = visibleThreads();
    const auto found = std::find_if(visible.begin(), visible.end(), [&](const MailThread& thread) {
        return std::any_of(thread.messages.begin(), thread.messages.end(),
            [&](const SharedMailMessage& message) { return message->id == messageID; });
    });
    return found == visible.end() ? std::nullopt : std::optional<MailThread>(*found);
}

std::optional<MailThread> DuruVuvezoViewModel::selectedThread() const
{
    if (!selectedThreadID->has_value())
        return std::nullopt;
    const VisibleThreadList visible = visibleThreads();
    const std::string& id = **selectedThreadID;
    // Where the source's index is made, only a thread whose id has the same hash is read: reading
    // each thread's id held a removal in a million messages' list some 160 ms.
    const ThreadSourceTexts& index = m_threads->sourceTexts;
    const bool hashed = index.hashesIDsOf(visible);
    const std::uint64_t hash = threadIDHash(id);
    for (std::size_t i = 0; i < visible.size(); ++i) {
        if ((!hashed || index.idHashes[visible.sourceIndex(i)] == hash) && visible[i].id == id)
            return visible[i];
    }
    return std::nullopt;
}

// ---- selection ----

void DuruVuvezoViewModel::selectThread(const MailThread& thread)
{
    selectedThreadID.set(thread.id);
    aiSuggestedReply.set("");
    aiStatusMessage.set(std::nullopt);
    if (thread.hasUnread)
        markThreadRead(thread, true);
    loadPluginCardsForSelectedThread();
}

void DuruVuvezoViewModel::markThreadRead(const MailThread& thread, bool isRead)
{
    const MailThread before = thread; // the caller's thread may be an element of the visible list
    editMessageFlags(messageIDs(before), isRead, std::nullopt, before.messages);
    persistAll();
    m_sync->syncFlagMutationToServer(before.messages, isRead, std::nullopt);
}

void DuruVuvezoViewModel::selectAdjacentThread(int delta)
{
    // A copy of the one thread, so that marking it read edits the cached list in place.
    const MailThread next = [&] {
        const VisibleThreadList visible = visibleThreads();
        if (visible.empty())
            return MailThread {};
        const auto current = selectedThreadID->has_value() ? std::find_if(visible.begin(), visible.end(),
                                 [&](const MailThread& t) { return t.id == **selectedThreadID; })
                                                           : visible.end();
        if (current == visible.end())
            return visible.front();
        const auto last = static_cast<std::int64_t>(visible.size()) - 1;
        const std::int64_t target
            = std::clamp<std::int64_t>((current - visible.begin()) + std::int64_t { delta }, 0, last);
        return visible[static_cast<std::size_t>(target)];
    }();
    if (!next.id.empty())
        selectThread(next);
}

bool DuruVuvezoViewModel::isMakingThreadList() const { return m_threads->making; }

void DuruVuvezoViewModel::selectFirstVisibleThread()
{
    const auto& visible = visibleThreads();
    // A list made on a worker is empty meanwhile: its first conversation is chosen once it is in.
    m_selectFirstAtView = m_threads->making ? m_viewRevision : 0;
    m_selectOnLandingMessage.reset();
    selectedThreadID.set(visible.empty() ? std::nullopt : std::optional<std::string>(visible.front().id));
}

void DuruVuvezoViewModel::selectMailbox(MailMailboxKind kind)
{
    selectedMailbox.set(kind);
    selectedLabelID.set(std::nullopt);
    selectedRemoteFolderAccountID.set(std::nullopt);
    selectedRemoteFolderName.set(std::nullopt);
    selectedThreadIDs.set({});
    isMultiSelectMode.set(false);
    if (kind == MailMailboxKind::receipts)
        selectedCategory.set(SmartSplitCategory::all);
    selectFirstVisibleThread();
    loadPluginCardsForSelectedThread();
}

void DuruVuvezoViewModel::selectLabel(const reruvaz::Uuid& id)
{
    selectedLabelID.set(id);
    selectedRemoteFolderAccountID.set(std::nullopt);
    selectedRemoteFolderName.set(std::nullopt);
    selectedThreadIDs.set({});
    isMultiSelectMode.set(false);
    selectFirstVisibleThread();
    loadPluginCardsForSelectedThread();
}

} // namespace zevezazi
