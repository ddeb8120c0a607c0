#pragma once

// The derived-state caches of DuruVuvezoViewModel; only its own .cpp files include this.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

// Everything the sidebar, the badges and the tile count, computed in one walk over the messages.
// Valid for one data revision and, since snoozes end and codes age with the clock alone, from
// `computedAt` until `validUntil`.
struct DuruVuvezoViewModel::Summary {
    std::uint64_t revision = 0;
    reruvaz::TimePoint computedAt {};
    reruvaz::TimePoint validUntil {};

    std::array<std::int64_t, 11> mailboxCounts {}; // by MailMailboxKind, in account scope
    std::unordered_map<reruvaz::Uuid, std::pair<std::int64_t, std::int64_t>> labelCounts; // all, unread
    std::array<std::int64_t, 5> categoryCounts {}; // by SmartSplitCategory: threads with unread mail
    std::int64_t unreadInbox = 0; // every account
    std::optional<ActiveOTP> otp;
    std::int64_t blockedTrackers = 0;
    std::vector<SharedMailMessage> invoices;
    // The active inbox of the account scope grouped into threads, newest first; the visible
    // inbox list is filtered from it instead of grouping again.
    std::vector<MailThread> inboxThreads;
};

struct DuruVuvezoViewModel::ThreadCache {
    std::uint64_t dataRevision = 0;
    std::uint64_t viewRevision = 0;
    reruvaz::TimePoint computedAt {};
    reruvaz::TimePoint validUntil {};
    std::vector<MailThread> threads;
};

} // namespace zevezazi
