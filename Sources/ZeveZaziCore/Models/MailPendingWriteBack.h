#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"

namespace zevezazi {

// A change made here for the server (read or unread, a star, a move to the archive, the trash or
// the inbox) that the server has not confirmed yet. It is stored with the local change it carries
// and goes once the server took it, so that a quit, a kill or a server out of reach loses none:
// the next start, or the next time the account connects, sends it again. Its messages are named
// by the places the server knows them by (folder, UIDVALIDITY, UID) and by their ids here.
struct MailPendingWriteBack {
    struct Message {
        std::uint32_t uid = 0; // 0: its place is unknown, it is found again by its Message-ID
        reruvaz::Uuid messageID;
        std::string messageIDHeader {}; // empty when it has none
        bool operator==(const Message&) const = default;
    };
    struct Folder {
        std::string name;
        std::uint32_t uidValidity = 0;
        MailMailboxKind mailbox = MailMailboxKind::inbox;
        std::vector<Message> messages;
        bool operator==(const Folder&) const = default;
    };

    // The order the changes were made in: they reach the server in it, so that a later change
    // (an unstar after a star) is never undone by an earlier one.
    std::uint64_t sequence = 0;
    reruvaz::Uuid accountID;
    // A change of flags carries one or both; a move carries its destination.
    std::optional<bool> isRead;
    std::optional<bool> isStarred;
    std::optional<MailMailboxKind> destination;
    std::vector<Folder> folders;

    bool isMove() const { return destination.has_value(); }
    std::size_t messageCount() const;
    bool operator==(const MailPendingWriteBack&) const = default;

    nlohmann::json toJSON() const;
    // Throws MailDecodingError for a record that names no account, no change, or a UID of 0
    // without a Message-ID to find the message by.
    static MailPendingWriteBack fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});
};

} // namespace zevezazi
