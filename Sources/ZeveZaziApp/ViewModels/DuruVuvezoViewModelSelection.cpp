// The selection of a mailbox, a label and a conversation (also the one a stored message lies in),
// which message cards of a conversation are expanded, and the account lists the screens read.

#include <algorithm>
#include <optional>

#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

namespace zevezazi {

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

std::string DuruVuvezoViewModel::accountColorHex(const reruvaz::Uuid& id) const
{
    const auto found
        = std::find_if(accounts->begin(), accounts->end(), [&](const MailAccount& a) { return a.id == id; });
    return found == accounts->end() ? std::string("#5CC4FF") : found->accentHex;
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

void DuruVuvezoViewModel::openMessageInItsMailbox(const reruvaz::Uuid& messageID)
{
    const auto found = std::find_if(
        messages->begin(), messages->end(), [&](const SharedMailMessage& message) { return message->id == messageID; });
    if (found == messages->end())
        return;
    const SharedMailMessage message = *found;
    switch (message->mailbox) {
    case MailMailboxKind::sent:
    case MailMailboxKind::trash:
        selectMailbox(message->mailbox);
        break;
    case MailMailboxKind::inbox:
    case MailMailboxKind::vip:
    case MailMailboxKind::starred:
    case MailMailboxKind::snoozed:
    case MailMailboxKind::scheduled:
    case MailMailboxKind::drafts:
    case MailMailboxKind::receipts:
    case MailMailboxKind::archive:
    case MailMailboxKind::junk:
        selectMailbox(MailMailboxKind::inbox);
        break;
    }
    if (isMakingThreadList()) {
        // Its mailbox's list is made on a worker: the conversation is selected once it is in.
        m_threadCaches->selectOnLanding(message->id);
        return;
    }
    if (const std::optional<MailThread> thread = visibleThreadHolding(message->id))
        selectThread(*thread);
}

// ---- which message cards of a conversation are expanded ----

bool DuruVuvezoViewModel::isMessageExpanded(const MailMessage& message, const MailThread& thread) const
{
    if (thread.messages.size() < 2)
        return true;
    if (thread.messages.back()->id == message.id)
        return true;
    return expandedMessageIDs->contains(message.id);
}

void DuruVuvezoViewModel::toggleMessageExpanded(const reruvaz::Uuid& id)
{
    const reruvaz::Uuid toggled = id;
    expandedMessageIDs.modify([&](std::set<reruvaz::Uuid>& expanded) {
        if (!expanded.erase(toggled))
            expanded.insert(toggled);
    });
}

} // namespace zevezazi
