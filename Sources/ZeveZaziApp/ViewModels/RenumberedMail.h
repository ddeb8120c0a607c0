#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// Finds the stored messages of a folder renumbered on the server (another UIDVALIDITY, the same
// mail: Courier rebuilding a lost UID list, a mailbox moved to another server) among the
// server's messages, and gives each the UID the server has for it now. A stored message takes a
// UID only when its key (keyOf) is carried by it alone here and by one message alone on the
// server; anything else cannot be told apart and is kept only here.
class RenumberedMail {
public:
    // The server's UIDs by key, 0 for a key several server messages carry.
    using ServerUIDs = std::unordered_map<std::string, std::uint32_t>;

    // What tells a message again: its Message-ID with its sender, subject and date, or for mail
    // without one (some automated senders send none) those and its preview. The Message-ID alone
    // is not enough: some senders give every message the same one, and a stored message whose
    // own copy is gone would take another message's UID.
    static std::string keyOf(const MailMessage& message);

    // `stored`: the folder's stored messages that had a UID.
    explicit RenumberedMail(std::span<const SharedMailMessage> stored);

    // Messages the server holds, with their new UIDs: whole ones or the records of their header
    // fields. Only the keys of stored messages are kept, so what is held never grows past what is
    // stored, whatever the server sends.
    void note(std::span<const MailMessage> onServer);
    void note(std::span<const std::shared_ptr<MailMessage>> onServer);
    // What another reading of the same folder noted (the records read before the first window).
    void note(const ServerUIDs& onServer);
    // The UID of a stored message now, 0 when it cannot be found again.
    std::uint32_t newUID(const MailMessage& stored) const;
    ServerUIDs takeServerUIDs() { return std::move(m_serverUIDs); }

private:
    void noteOne(std::string key, std::uint32_t uid);

    std::unordered_map<std::string, int> m_storedCopies;
    ServerUIDs m_serverUIDs;
};

} // namespace zevezazi
