#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziApp/ViewModels/Threads/UnreadConversation.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The newest conversations of the unread inbox mail of every account (see
// DuruVuvezoViewModel::newestUnreadConversations), kept until the list of messages changes or a
// snooze of that mail ends. A large mailbox's are made on a worker from a copy of the list taken a
// slice a turn: walking a million messages and grouping their unread mail (half of them) held the main thread
// close to a second each time the tray's popover opened or was refreshed. Owned by the view model; main
// thread only, but for what it hands to the worker.
class UnreadConversations {
public:
    struct Made {
        std::vector<UnreadConversation> conversations;
        reruvaz::TimePoint validUntil {}; // the end of the first snooze of unread inbox mail after `now`
    };
    // The first `limit` conversations of the unread inbox mail of `messages` that no snooze holds at
    // `now`, grouped as the inbox groups them but from that mail alone, newest first. Any thread.
    static Made make(std::span<const SharedMailMessage> messages, reruvaz::TimePoint now, std::size_t limit);

    explicit UnreadConversations(DuruVuvezoViewModel& owner);
    UnreadConversations(const UnreadConversations&) = delete;
    UnreadConversations& operator=(const UnreadConversations&) = delete;

    // Current ones made at once while the mailbox is small; in a large one, those made last (none
    // before the first are in) while a worker makes them, and the view model's
    // unreadConversationsLanded fires once they are in.
    const std::optional<std::vector<UnreadConversation>>& newest(std::size_t limit);
    bool isMaking() const { return m_making; }
    // Shows the inbox with the conversation that holds the newest message of the one listed under
    // `threadID`, selected (see DuruVuvezoViewModel::openUnreadConversation).
    void open(const std::string& threadID);

private:
    void startMaking(std::size_t limit);
    void land(Made made, std::uint64_t revision, reruvaz::TimePoint computedAt, std::size_t limit);
    // What the worker made (none: it failed, and the next ask tries again) for the list at `revision`.
    void landFromWorker(
        std::optional<Made> made, std::uint64_t revision, reruvaz::TimePoint computedAt, std::size_t limit);

    DuruVuvezoViewModel& m_viewModel;
    std::optional<std::vector<UnreadConversation>> m_conversations;
    std::uint64_t m_revision = 0; // of the list of messages they were made from
    std::size_t m_limit = 0;
    reruvaz::TimePoint m_computedAt {};
    reruvaz::TimePoint m_validUntil {};
    bool m_making = false; // one worker at a time; its landing looks again
};

} // namespace zevezazi
