#include "ZeveZaziApp/ViewModels/Threads/UnreadConversations.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/PostToViewModel.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

UnreadConversations::Made UnreadConversations::make(
    std::span<const SharedMailMessage> messages, reruvaz::TimePoint now, std::size_t limit)
{
    Made made;
    made.validUntil = reruvaz::TimePoint::max();
    std::vector<SharedMailMessage> unread;
    for (const SharedMailMessage& message : messages) {
        if (message->mailbox != MailMailboxKind::inbox || message->isRead)
            continue;
        if (message->snoozedUntil && *message->snoozedUntil > now) {
            made.validUntil = std::min(made.validUntil, *message->snoozedUntil);
            continue;
        }
        unread.push_back(message);
    }
    // Muted conversations stay: the popover lists every unread one.
    for (const MailThread& thread : SmartTriageEngine::groupNewestSharedThreads(unread, limit, {}, {}, now)) {
        made.conversations.push_back(
            { thread.id, thread.participants.empty() ? std::string() : thread.participants.front().shortName(),
                thread.subject, thread.messages.back() });
    }
    return made;
}

UnreadConversations::UnreadConversations(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

const std::optional<std::vector<UnreadConversation>>& UnreadConversations::newest(std::size_t limit)
{
    const reruvaz::TimePoint now = m_viewModel.clock().now();
    if (m_conversations && m_revision == m_viewModel.m_messagesRevision && m_limit == limit && now >= m_computedAt
        && now < m_validUntil)
        return m_conversations;
    if (m_viewModel.messages->size() <= m_viewModel.m_listMadeAtOnceUpTo) {
        land(make(*m_viewModel.messages, now, limit), m_viewModel.m_messagesRevision, now, limit);
        return m_conversations;
    }
    startMaking(limit);
    return m_conversations;
}

void UnreadConversations::open(const std::string& threadID)
{
    // The inbox, whatever the window shows, so that the conversation chosen is in the list beside
    // it: a label or a server folder chosen would stay in front of the mailbox chosen. Each is set
    // only when it changes, since any of them set makes the list anew.
    const auto clear = [](auto& property) {
        if (property->has_value())
            property.set(std::nullopt);
    };
    clear(m_viewModel.selectedLabelID);
    clear(m_viewModel.selectedRemoteFolderAccountID);
    clear(m_viewModel.selectedRemoteFolderName);
    if (*m_viewModel.selectedMailbox != MailMailboxKind::inbox)
        m_viewModel.selectedMailbox.set(MailMailboxKind::inbox);
    m_viewModel.selectedCategory.set(SmartSplitCategory::all);
    if (!m_conversations)
        return;
    const auto chosen = std::find_if(m_conversations->begin(), m_conversations->end(),
        [&](const UnreadConversation& conversation) { return conversation.threadID == threadID; });
    if (chosen == m_conversations->end())
        return;
    // Found by its newest message: the inbox's conversation may begin with mail already read, under
    // another id than the one grouped from the unread mail alone. A large inbox's list is made on a
    // worker: until it is in, the conversation is the counts' one, selected by the same id.
    const DuruVuvezoViewModelThreads& threads = *m_viewModel.m_threadCaches;
    std::optional<MailThread> thread = threads.visibleThreadHolding(*chosen->newest);
    if (!thread)
        thread = threads.inboxThreadHolding(*chosen->newest);
    if (thread)
        m_viewModel.selectThread(*thread);
}

void UnreadConversations::startMaking(std::size_t limit)
{
    if (std::exchange(m_making, true))
        return;
    m_viewModel.m_messageList->copyMessagesInSlices(
        [weak = m_viewModel.weak_from_this(), limit](std::vector<SharedMailMessage>&& copy, std::uint64_t revision) {
            const auto self = weak.lock();
            if (!self)
                return;
            const reruvaz::TimePoint now = self->clock().now();
            const auto landing = [weak, revision, now, limit](std::optional<Made> made) {
                postToViewModel(weak, [made = std::move(made), revision, now, limit](DuruVuvezoViewModel& vm) mutable {
                    vm.m_unreadConversations->landFromWorker(std::move(made), revision, now, limit);
                });
            };
            try {
                // The copy is let go of on the worker too: a million references counted down.
                reruvaz::WorkerPool::shared().post([list = std::move(copy), now, limit, landing]() mutable {
                    std::optional<Made> made;
                    try {
                        made = make(list, now, limit);
                    } catch (const std::exception&) {
                        // Out of memory, or too many messages to group (see groupSharedThreads): those
                        // shown last stay until the next ask tries again.
                    }
                    std::vector<SharedMailMessage>().swap(list);
                    landing(std::move(made));
                });
            } catch (const std::exception&) {
                // The pool is gone (the program ends): nothing is made.
                self->m_unreadConversations->m_making = false;
            }
        });
}

void UnreadConversations::land(Made made, std::uint64_t revision, reruvaz::TimePoint computedAt, std::size_t limit)
{
    m_conversations = std::move(made.conversations);
    m_revision = revision;
    m_limit = limit;
    m_computedAt = computedAt;
    m_validUntil = made.validUntil;
}

void UnreadConversations::landFromWorker(
    std::optional<Made> made, std::uint64_t revision, reruvaz::TimePoint computedAt, std::size_t limit)
{
    m_making = false;
    if (!made)
        return;
    // Those made at once meanwhile (the mailbox shrank) are newer.
    if (revision >= m_revision)
        land(std::move(*made), revision, computedAt, limit);
    // Told also when the list has moved on meanwhile or nothing changed: its reader asks again,
    // which makes them anew from the list as it now stands.
    m_viewModel.unreadConversationsLanded.emit();
}

// ---- the view model's operations ----

std::optional<std::vector<UnreadConversation>> DuruVuvezoViewModel::newestUnreadConversations(std::size_t limit) const
{
    return m_unreadConversations->newest(limit);
}

void DuruVuvezoViewModel::openUnreadConversation(const std::string& threadID) { m_unreadConversations->open(threadID); }

bool DuruVuvezoViewModel::isMakingUnreadConversations() const { return m_unreadConversations->isMaking(); }

} // namespace zevezazi
