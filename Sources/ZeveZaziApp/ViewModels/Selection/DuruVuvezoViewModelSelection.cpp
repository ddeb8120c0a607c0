// The selection of a mailbox, a label and a conversation (also the one a stored message lies in),
// which message cards of a conversation are expanded, and the account lists the screens read; the
// view model's operations of the same names, forwarded to it.

#include "ZeveZaziApp/ViewModels/Selection/DuruVuvezoViewModelSelection.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

namespace zevezazi {

DuruVuvezoViewModelSelection::DuruVuvezoViewModelSelection(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

std::vector<MailAccount> DuruVuvezoViewModelSelection::realAccounts() const
{
    std::vector<MailAccount> real;
    for (const MailAccount& account : *m_viewModel.accounts) {
        if (!account.isSampleAccount())
            real.push_back(account);
    }
    return real;
}

bool DuruVuvezoViewModelSelection::hasOnlySampleAccount() const
{
    return !m_viewModel.accounts->empty()
        && std::all_of(m_viewModel.accounts->begin(), m_viewModel.accounts->end(),
            [](const MailAccount& a) { return a.isSampleAccount(); });
}

std::string DuruVuvezoViewModelSelection::accountColorHex(const reruvaz::Uuid& id) const
{
    const auto found = std::find_if(
        m_viewModel.accounts->begin(), m_viewModel.accounts->end(), [&](const MailAccount& a) { return a.id == id; });
    return found == m_viewModel.accounts->end() ? std::string("#5CC4FF") : found->accentHex;
}

// ---- selection ----

void DuruVuvezoViewModelSelection::selectThread(const MailThread& thread)
{
    m_viewModel.selectedThreadID.set(thread.id);
    m_viewModel.aiSuggestedReply.set("");
    m_viewModel.aiStatusMessage.set(std::nullopt);
    if (thread.hasUnread)
        markThreadRead(thread, true);
    m_viewModel.loadPluginCardsForSelectedThread();
}

void DuruVuvezoViewModelSelection::markThreadRead(const MailThread& thread, bool isRead)
{
    const MailThread before = thread; // the caller's thread may be an element of the visible list
    m_viewModel.m_messageList->editMessageFlags(
        DuruVuvezoViewModelMessages::messageIDs(before), isRead, std::nullopt, before.messages);
    m_viewModel.m_sync->syncFlagMutationToServer(before.messages, isRead, std::nullopt);
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelSelection::selectAdjacentThread(int delta)
{
    // A copy of the one thread, so that marking it read edits the cached list in place.
    const MailThread next = [&] {
        const VisibleThreadList visible = m_viewModel.visibleThreads();
        if (visible.empty())
            return MailThread {};
        const auto current = m_viewModel.selectedThreadID->has_value() ? std::find_if(visible.begin(), visible.end(),
                                 [&](const MailThread& t) { return t.id == **m_viewModel.selectedThreadID; })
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

void DuruVuvezoViewModelSelection::selectMailbox(MailMailboxKind kind)
{
    m_viewModel.selectedMailbox.set(kind);
    m_viewModel.selectedLabelID.set(std::nullopt);
    m_viewModel.selectedRemoteFolderAccountID.set(std::nullopt);
    m_viewModel.selectedRemoteFolderName.set(std::nullopt);
    m_viewModel.selectedThreadIDs.set({});
    m_viewModel.isMultiSelectMode.set(false);
    if (kind == MailMailboxKind::receipts)
        m_viewModel.selectedCategory.set(SmartSplitCategory::all);
    m_viewModel.m_threadCaches->selectFirstVisibleThread();
    m_viewModel.loadPluginCardsForSelectedThread();
}

void DuruVuvezoViewModelSelection::selectLabel(const reruvaz::Uuid& id)
{
    m_viewModel.selectedLabelID.set(id);
    m_viewModel.selectedRemoteFolderAccountID.set(std::nullopt);
    m_viewModel.selectedRemoteFolderName.set(std::nullopt);
    m_viewModel.selectedThreadIDs.set({});
    m_viewModel.isMultiSelectMode.set(false);
    m_viewModel.m_threadCaches->selectFirstVisibleThread();
    m_viewModel.loadPluginCardsForSelectedThread();
}

void DuruVuvezoViewModelSelection::openMessageInItsMailbox(const reruvaz::Uuid& messageID)
{
    const auto found = std::find_if(m_viewModel.messages->begin(), m_viewModel.messages->end(),
        [&](const SharedMailMessage& message) { return message->id == messageID; });
    if (found == m_viewModel.messages->end())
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
    if (m_viewModel.isMakingThreadList()) {
        // Its mailbox's list is made on a worker: the conversation is selected once it is in.
        m_viewModel.m_threadCaches->selectOnLanding(message->id);
        return;
    }
    if (const std::optional<MailThread> thread = m_viewModel.m_threadCaches->visibleThreadHolding(message->id))
        selectThread(*thread);
}

// ---- which message cards of a conversation are expanded ----

bool DuruVuvezoViewModelSelection::isMessageExpanded(const MailMessage& message, const MailThread& thread) const
{
    if (thread.messages.size() < 2)
        return true;
    if (thread.messages.back()->id == message.id)
        return true;
    return m_viewModel.expandedMessageIDs->contains(message.id);
}

void DuruVuvezoViewModelSelection::toggleMessageExpanded(const reruvaz::Uuid& id)
{
    const reruvaz::Uuid toggled = id;
    m_viewModel.expandedMessageIDs.modify([&](std::set<reruvaz::Uuid>& expanded) {
        if (!expanded.erase(toggled))
            expanded.insert(toggled);
    });
}

// ---- the view model's operations, forwarded ----

std::vector<MailAccount> DuruVuvezoViewModel::realAccounts() const { return m_selection->realAccounts(); }
bool DuruVuvezoViewModel::hasOnlySampleAccount() const { return m_selection->hasOnlySampleAccount(); }
std::string DuruVuvezoViewModel::accountColorHex(const reruvaz::Uuid& id) const
{
    return m_selection->accountColorHex(id);
}
void DuruVuvezoViewModel::selectThread(const MailThread& thread) { m_selection->selectThread(thread); }
void DuruVuvezoViewModel::markThreadRead(const MailThread& thread, bool isRead)
{
    m_selection->markThreadRead(thread, isRead);
}
void DuruVuvezoViewModel::selectAdjacentThread(int delta) { m_selection->selectAdjacentThread(delta); }
void DuruVuvezoViewModel::selectMailbox(MailMailboxKind kind) { m_selection->selectMailbox(kind); }
void DuruVuvezoViewModel::selectLabel(const reruvaz::Uuid& id) { m_selection->selectLabel(id); }
void DuruVuvezoViewModel::openMessageInItsMailbox(const reruvaz::Uuid& messageID)
{
    m_selection->openMessageInItsMailbox(messageID);
}
bool DuruVuvezoViewModel::isMessageExpanded(const MailMessage& message, const MailThread& thread) const
{
    return m_selection->isMessageExpanded(message, thread);
}
void DuruVuvezoViewModel::toggleMessageExpanded(const reruvaz::Uuid& id) { m_selection->toggleMessageExpanded(id); }

} // namespace zevezazi
