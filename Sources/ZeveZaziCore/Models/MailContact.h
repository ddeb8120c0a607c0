#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// One address-book entry, built by the contact harvester from stored mail; the user may mark it
// VIP or blocked and keep notes on it.
struct MailContact {
    std::string email;
    std::string displayName; // empty when no name is known
    std::int64_t messageCount = 0;
    reruvaz::TimePoint lastSeenDate;
    bool isVIP = false;
    bool isBlocked = false;
    std::string notes;

    MailContact() = default;
    // Stores the address and the name trimmed of white space and line breaks at both ends (letter
    // case kept) and a negative count as 0. Reading a stored contact does neither.
    MailContact(std::string_view email, std::string_view displayName, std::int64_t messageCount,
        reruvaz::TimePoint lastSeenDate, bool isVIP, bool isBlocked, std::string notes);

    // The lower-cased address: contacts whose addresses differ only in case are one identity.
    std::string id() const;
    // "Name <address>", or the bare address when there is no name.
    std::string formattedAddress() const;
    // The name; else the address before its first "@" (empty pieces skipped, so "@host" gives
    // "host"); else the whole address.
    std::string shortLabel() const;

    // All seven keys, always written.
    nlohmann::json toJSON() const;
    // All seven keys are required; nothing is trimmed or clamped.
    static MailContact fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    friend bool operator==(const MailContact&, const MailContact&) = default;
};

} // namespace zevezazi

// Hashes all seven fields.
template <> struct std::hash<zevezazi::MailContact> {
    std::size_t operator()(const zevezazi::MailContact& contact) const noexcept;
};
