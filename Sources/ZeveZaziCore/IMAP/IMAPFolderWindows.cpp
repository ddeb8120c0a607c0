#include "ZeveZaziCore/IMAP/IMAPFolderWindows.h"

#include <algorithm>

#include "ZeveZaziCore/IMAP/IMAPReplyRecords.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi::imapWindows {

std::string uidSetText(std::span<const std::uint32_t> uids)
{
    std::string text;
    for (const std::uint32_t uid : uids) {
        if (!text.empty())
            text.push_back(',');
        text += std::to_string(uid);
    }
    return text;
}

std::vector<WindowPlan> planWindows(const OpenedFolder& opened, std::int64_t limit, bool allWindows)
{
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    std::vector<WindowPlan> windows;
    const auto window = [&](std::vector<std::uint32_t> uids, bool hasMore) {
        WindowPlan plan;
        plan.result.uidValidity = opened.uidValidity;
        plan.result.uidValidityChanged = opened.uidValidityChanged;
        plan.result.highestUID = uids.empty() ? opened.since.value_or(0) : uids.back();
        plan.result.hasMore = hasMore;
        if (!uids.empty()) {
            plan.batches.push_back({ std::move(uids) });
        }
        windows.push_back(std::move(plan));
    };
    const auto& uids = opened.uids;
    if (!opened.since) {
        window(
            { uids.size() > size ? uids.end() - static_cast<std::ptrdiff_t>(size) : uids.begin(), uids.end() }, false);
        return windows;
    }
    std::size_t at = 0;
    do {
        const std::size_t end = std::min(uids.size(), at + size);
        window({ uids.begin() + static_cast<std::ptrdiff_t>(at), uids.begin() + static_cast<std::ptrdiff_t>(end) },
            end < uids.size());
        at = end;
    } while (allWindows && at < uids.size());
    return windows;
}

std::optional<std::string> sizeRequestSet(const std::vector<WindowPlan>& windows, std::size_t from, std::size_t count)
{
    if (windows.size() == 1) {
        const auto& batches = windows.front().batches;
        return batches.empty() ? std::nullopt : std::optional(uidSetText(batches.front().uids));
    }
    const std::size_t end = std::min(windows.size(), from + count);
    std::optional<std::uint32_t> first;
    std::uint32_t last = 0;
    for (std::size_t i = from; i < end; ++i) {
        const auto& window = windows[i];
        if (!window.batches.empty()) {
            first = first.value_or(window.batches.front().uids.front());
            last = window.batches.front().uids.back();
        }
    }
    if (!first) {
        return std::nullopt;
    }
    return *first == last ? std::to_string(last) : std::to_string(*first) + ":" + std::to_string(last);
}

void planWindowRange(std::vector<WindowPlan>& windows, std::size_t from, std::size_t count,
    std::vector<std::pair<std::uint32_t, std::uint64_t>> sizes)
{
    std::sort(sizes.begin(), sizes.end());
    const std::size_t end = std::min(windows.size(), from + count);
    for (std::size_t i = from; i < end; ++i) {
        auto& window = windows[i];
        if (!window.batches.empty()) {
            const auto uids = std::move(window.batches.front().uids);
            window.batches = planBatches(uids, sizes);
        }
        window.isPlanned = true;
    }
}

std::vector<Batch> planBatches(
    const std::vector<std::uint32_t>& uids, std::vector<std::pair<std::uint32_t, std::uint64_t>> sizes)
{
    std::sort(sizes.begin(), sizes.end());
    std::vector<Batch> batches;
    std::uint64_t batchBytes = 0;
    for (const std::uint32_t uid : uids) {
        const auto found
            = std::lower_bound(sizes.begin(), sizes.end(), std::pair<std::uint32_t, std::uint64_t> { uid, 0 });
        if (found == sizes.end() || found->first != uid) {
            continue;
        }
        const std::uint64_t size = found->second;
        const bool tooLarge = size > static_cast<std::uint64_t>(kMailMaxLiteralBytes);
        const bool fits = !batches.empty() && batches.back().beginningsOnly == tooLarge
            && (tooLarge || batchBytes + size <= kIMAPFetchBatchBytes);
        if (!fits) {
            batches.push_back({ {}, tooLarge, 0 });
            batchBytes = 0;
        }
        batches.back().uids.push_back(uid);
        batches.back().bytes += tooLarge ? kIMAPOversizedLiteralKeepBytes : size;
        batchBytes += tooLarge ? 0 : size;
    }
    return batches;
}

} // namespace zevezazi::imapWindows
