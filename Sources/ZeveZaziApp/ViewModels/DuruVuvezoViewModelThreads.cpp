// The derived lists and counts of the view model and the selection of one conversation.

#include <algorithm>
#include <chrono>
#include <limits>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModelCache.h"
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
bool passesMailbox(const MailMessage& message, MailMailboxKind kind, reruvaz::TimePoint now,
    const std::set<std::string>& vip)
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

using EditedMessages = std::unordered_map<const MailMessage*, SharedMailMessage>;

// Rebuilds each thread of `threads` that holds an edited message, with the edited messages in
// their places, and tells `onChange(before, after)` of each.
template <class OnChange>
void rebuildTouchedThreads(std::vector<MailThread>& threads, const EditedMessages& edited,
    const std::unordered_set<std::string>& vip, const std::unordered_set<std::string>& muted, reruvaz::TimePoint now,
    OnChange&& onChange)
{
    for (MailThread& thread : threads) {
        const bool touched = std::any_of(thread.messages.begin(), thread.messages.end(),
            [&](const SharedMailMessage& message) { return edited.contains(message.get()); });
        if (!touched)
            continue;
        std::vector<SharedMailMessage> messages = thread.messages;
        for (SharedMailMessage& message : messages) {
            if (const auto found = edited.find(message.get()); found != edited.end())
                message = found->second;
        }
        MailThread rebuilt = SmartTriageEngine::makeThread(messages, vip, muted, now);
        onChange(thread, rebuilt);
        thread = std::move(rebuilt);
    }
}

} // namespace

bool DuruVuvezoViewModel::isActiveInbox(const MailMessage& message, reruvaz::TimePoint now) const
{
    return passesMailbox(message, MailMailboxKind::inbox, now, {});
}

// ---- the summary ----

void DuruVuvezoViewModel::Summary::tally(const MailMessage& m, reruvaz::TimePoint now,
    const std::optional<reruvaz::Uuid>& scope, const std::set<std::string>& vip, std::int64_t sign)
{
    Summary& s = *this;
    const auto countKind = [&](MailMailboxKind kind) { s.mailboxCounts[static_cast<std::size_t>(kind)] += sign; };
    const bool snoozedAhead = m.snoozedUntil && *m.snoozedUntil > now;
    const bool active = m.mailbox == MailMailboxKind::inbox && !m.isMuted && !snoozedAhead;
    if (active && !m.isRead)
        s.unreadInbox += sign;
    s.blockedTrackers += sign * m.privacyReport.totalBlockedCount();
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

    auto fresh = std::make_unique<Summary>();
    Summary& s = *fresh;
    s.revision = m_dataRevision;
    s.computedAt = now;
    s.validUntil = reruvaz::TimePoint::max();
    const auto expiresAt = [&](reruvaz::TimePoint at) { s.validUntil = std::min(s.validUntil, at); };
    const std::optional<reruvaz::Uuid>& scope = *selectedAccountID;
    const reruvaz::TimePoint otpCutoff = now - otpLifetime;
    const MailMessage* otpMessage = nullptr;
    std::vector<SharedMailMessage> activeInbox;

    for (const SharedMailMessage& shared : *messages) {
        const MailMessage& m = *shared;
        s.tally(m, now, scope, *vipEmails, 1);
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
    s.mailboxCounts[static_cast<std::size_t>(MailMailboxKind::scheduled)] = static_cast<std::int64_t>(scheduledDrafts->size());
    s.mailboxCounts[static_cast<std::size_t>(MailMailboxKind::drafts)] = static_cast<std::int64_t>(drafts->size());
    if (otpMessage)
        s.otp = ActiveOTP { *otpMessage->extractedOTP, otpMessage->from.shortName(), otpMessage->threadID };
    std::stable_sort(s.invoices.begin(), s.invoices.end(),
        [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date > b->date; });

    s.inboxThreads = SmartTriageEngine::groupSharedThreads(
        std::span<const SharedMailMessage>(activeInbox), unorderedOf(*vipEmails), unorderedOf(*mutedThreadIDs), now);
    for (const MailThread& thread : s.inboxThreads)
        s.tallyThread(thread, 1);
    m_summary = std::move(fresh);
    return *m_summary;
}

void DuruVuvezoViewModel::patchDerivedCaches(std::uint64_t revision,
    const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& replaced, bool starChanged,
    bool readChanged) const
{
    const reruvaz::TimePoint now = m_clock->now();
    EditedMessages edited;
    edited.reserve(replaced.size());
    for (const auto& [before, after] : replaced)
        edited.emplace(before.get(), after);
    const auto vip = unorderedOf(*vipEmails);
    const auto muted = unorderedOf(*mutedThreadIDs);

    Summary& s = *m_summary;
    if (s.revision == revision && now >= s.computedAt && now < s.validUntil) {
        for (const auto& [before, after] : replaced) {
            s.tally(*before, now, *selectedAccountID, *vipEmails, -1);
            s.tally(*after, now, *selectedAccountID, *vipEmails, 1);
        }
        for (SharedMailMessage& invoice : s.invoices) {
            if (const auto found = edited.find(invoice.get()); found != edited.end())
                invoice = found->second;
        }
        rebuildTouchedThreads(
            s.inboxThreads, edited, vip, muted, now, [&](const MailThread& before, const MailThread& after) {
                s.tallyThread(before, -1);
                s.tallyThread(after, 1);
            });
        s.revision = m_dataRevision;
    }

    ThreadCache& cache = *m_threads;
    if (cache.dataRevision != revision || cache.viewRevision != m_viewRevision || now < cache.computedAt
        || now >= cache.validUntil)
        return;
    // A search may ask for either flag, and the starred mailbox lists by one; those lists are
    // filtered again at the next read.
    const bool mailboxRuleApplies
        = !(selectedRemoteFolderAccountID->has_value() && selectedRemoteFolderName->has_value())
        && !selectedLabelID->has_value();
    const bool listedByFlag = starChanged && mailboxRuleApplies && *selectedMailbox == MailMailboxKind::starred;
    const bool searching = !reruvaz::text::trimWhitespaceAndNewlines(*searchQuery).empty();
    bool orderChanged = false;
    if (!listedByFlag && !searching) {
        rebuildTouchedThreads(
            cache.threads, edited, vip, muted, now, [&](const MailThread& before, const MailThread& after) {
                orderChanged = orderChanged || before.hasUnread != after.hasUnread;
            });
        orderChanged = orderChanged && readChanged && settings->sortOrder == MailSortOrder::unreadFirst;
    }
    cache.dataRevision = listedByFlag || searching || orderChanged ? 0 : m_dataRevision;
}

void DuruVuvezoViewModel::dropDerivedCaches() const
{
    m_summary = std::make_unique<Summary>();
    m_threads = std::make_unique<ThreadCache>();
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
    const auto found = std::find_if(accounts->begin(), accounts->end(), [&](const MailAccount& a) { return a.id == id; });
    return found == accounts->end() ? std::string("#5CC4FF") : found->accentHex;
}

// ---- the visible list ----

const std::vector<MailThread>& DuruVuvezoViewModel::visibleThreads() const
{
    const Summary& s = summary();
    const reruvaz::TimePoint now = m_clock->now();
    ThreadCache& cache = *m_threads;
    if (cache.dataRevision == m_dataRevision && cache.viewRevision == m_viewRevision && now >= cache.computedAt
        && now < cache.validUntil)
        return cache.threads;

    const bool remoteFolder = selectedRemoteFolderAccountID->has_value() && selectedRemoteFolderName->has_value();
    const bool plainInbox = !remoteFolder && !selectedLabelID->has_value() && *selectedMailbox == MailMailboxKind::inbox;
    // The plain inbox reads the summary's threads and copies only those it keeps.
    std::vector<MailThread> grouped;
    if (!plainInbox) {
        std::vector<SharedMailMessage> kept;
        const std::string folder = remoteFolder ? reruvaz::text::lowercased(**selectedRemoteFolderName) : std::string();
        for (const SharedMailMessage& shared : *messages) {
            const MailMessage& m = *shared;
            bool passes = false;
            if (remoteFolder) {
                passes = m.accountID == **selectedRemoteFolderAccountID && m.remoteFolderName
                    && reruvaz::text::lowercased(*m.remoteFolderName) == folder;
            } else if (*selectedAccountID && m.accountID != **selectedAccountID) {
                passes = false;
            } else if (*selectedLabelID) {
                passes = m.mailbox != MailMailboxKind::trash
                    && std::find(m.labelIDs.begin(), m.labelIDs.end(), **selectedLabelID) != m.labelIDs.end();
            } else {
                passes = passesMailbox(m, *selectedMailbox, now, *vipEmails);
            }
            if (passes)
                kept.push_back(shared);
        }
        grouped = SmartTriageEngine::groupSharedThreads(
            std::span<const SharedMailMessage>(kept), unorderedOf(*vipEmails), unorderedOf(*mutedThreadIDs), now);
    }

    const bool byCategory = !selectedLabelID->has_value() && !selectedRemoteFolderName->has_value()
        && *selectedMailbox == MailMailboxKind::inbox && settings->splitInboxEnabled
        && *selectedCategory != SmartSplitCategory::all;
    const bool searching = !reruvaz::text::trimWhitespaceAndNewlines(*searchQuery).empty();
    std::optional<SmartTriageEngine::SearchQuery> query;
    if (searching)
        query = SmartTriageEngine::SearchQuery::parse(
            *searchQuery, *labels, unorderedOf(*vipEmails), now, starter::systemTimeZoneID());
    const bool readsText = query && query->readsText();
    if (readsText)
        cache.searchTexts.prune(messages->size());
    std::vector<const SmartTriageEngine::MessageSearchText*> texts;
    const std::vector<MailThread>& source = plainInbox ? s.inboxThreads : grouped;
    std::vector<MailThread> kept;
    kept.reserve(source.size());
    for (std::size_t index = 0; index < source.size(); ++index) {
        const MailThread& thread = source[index];
        if (byCategory && thread.category != *selectedCategory)
            continue;
        if (readsText) {
            texts.clear();
            std::optional<std::string_view> subject;
            for (const SharedMailMessage& message : thread.messages) {
                texts.push_back(&cache.searchTexts.of(message));
                // The thread's subject is one of its messages' subjects, already folded.
                if (!subject && message->subject == thread.subject)
                    subject = texts.back()->subject;
            }
            std::string folded;
            if (!subject) {
                folded = reruvaz::text::foldForSearch(thread.subject);
                subject = folded;
            }
            if (!SmartTriageEngine::matches(thread, *subject, texts, *query))
                continue;
        } else if (query && !SmartTriageEngine::matches(thread, *query)) {
            continue;
        }
        if (plainInbox)
            kept.push_back(thread);
        else
            kept.push_back(std::move(grouped[index]));
    }
    cache.threads = SmartTriageEngine::sortThreads(std::move(kept), settings->sortOrder);
    cache.dataRevision = m_dataRevision;
    cache.viewRevision = m_viewRevision;
    cache.computedAt = now;
    cache.validUntil = s.validUntil;
    return cache.threads;
}

std::optional<MailThread> DuruVuvezoViewModel::selectedThread() const
{
    if (!selectedThreadID->has_value())
        return std::nullopt;
    const auto& visible = visibleThreads();
    const auto found = std::find_if(
        visible.begin(), visible.end(), [&](const MailThread& thread) { return thread.id == **selectedThreadID; });
    return found == visible.end() ? std::nullopt : std::optional<MailThread>(*found);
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
    editMessageFlags(messageIDs(before), isRead, std::nullopt);
    persistAll();
    syncFlagMutationToServer(before.messages, isRead, std::nullopt);
}

void DuruVuvezoViewModel::selectAdjacentThread(int delta)
{
    const std::vector<MailThread> visible = visibleThreads();
    if (visible.empty())
        return;
    const auto current = selectedThreadID->has_value()
        ? std::find_if(visible.begin(), visible.end(), [&](const MailThread& t) { return t.id == **selectedThreadID; })
        : visible.end();
    if (current == visible.end()) {
        selectThread(visible.front());
        return;
    }
    const auto last = static_cast<std::int64_t>(visible.size()) - 1;
    const std::int64_t target = std::clamp<std::int64_t>((current - visible.begin()) + std::int64_t { delta }, 0, last);
    selectThread(visible[static_cast<std::size_t>(target)]);
}

void DuruVuvezoViewModel::selectFirstVisibleThread()
{
    const auto& visible = visibleThreads();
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
