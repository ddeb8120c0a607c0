#pragma once

// How the new messages of an opened folder are read: in windows of the sync limit, each brought by
// UID FETCH batches planned by the messages' sizes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ZeveZaziCore/IMAP/IMAPFetchResult.h"

namespace zevezazi::imapWindows {

// The folder opened once for a fetch or a catch-up: its UIDVALIDITY and the new UIDs, ascending.
struct OpenedFolder {
    std::optional<std::uint32_t> uidValidity;
    bool uidValidityChanged = false;
    std::optional<std::uint32_t> since; // the UID the new ones lie above; none on a first sync
    std::vector<std::uint32_t> uids;
};

// One UID FETCH: whole messages, or only the beginnings of messages too large to download.
struct Batch {
    std::vector<std::uint32_t> uids;
    bool beginningsOnly = false;
    std::uint64_t bytes = 0; // what the server announced for them (their beginnings only)
};

// One sync window: its result without the messages, and the fetches that bring them (its UIDs in
// one batch until the sizes are known and the batches planned).
struct WindowPlan {
    IMAPFetchResult result;
    std::vector<Batch> batches;
    bool isPlanned = false;
};

// The UIDs as a sequence set, "1,5,7".
std::string uidSetText(std::span<const std::uint32_t> uids);

// The windows of an opened folder: without a known UID the newest `limit` messages alone (a
// first sync shows the newest); otherwise the new messages from below in windows of `limit`, so
// that a backlog larger than the limit is caught up window by window. Each window's result
// carries hasMore and its highest UID; its batches are planned when it is read.
std::vector<WindowPlan> planWindows(const OpenedFolder& opened, std::int64_t limit, bool allWindows);

// The UIDs whose sizes plan `count` windows from `from` on, none when they hold no UID: for a
// walk of several windows their range, "first:last", which names every UID of the range in one
// short command whatever the count (a list of thousands of UIDs would pass the line length servers
// accept); for a single window its UIDs.
std::optional<std::string> sizeRequestSet(const std::vector<WindowPlan>& windows, std::size_t from, std::size_t count);

// Plans the batches of `count` windows from `from` on by the sizes the server gave.
void planWindowRange(std::vector<WindowPlan>& windows, std::size_t from, std::size_t count,
    std::vector<std::pair<std::uint32_t, std::uint64_t>> sizes);

// Splits a window's UIDs into fetches by the messages' sizes: batches of at most
// kIMAPFetchBatchBytes (a message larger than that alone), and the messages above the literal
// bound, whose beginnings only are fetched. UIDs the server no longer has are dropped. UID order
// is kept across the batches.
std::vector<Batch> planBatches(
    const std::vector<std::uint32_t>& uids, std::vector<std::pair<std::uint32_t, std::uint64_t>> sizes);

} // namespace zevezazi::imapWindows
