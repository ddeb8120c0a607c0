#include "ZeveZaziCore/Store/MailStoreChange.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace zevezazi {

namespace {

// Where `before` and `after` meet again after they part at their first elements: the fewest
// elements of each to step over so that the next ones are the same object (both whole lengths
// when they never meet); none once more than `budget` would have to be stepped over. Costs what is
// stepped over, never the rest of the lists.
std::optional<std::pair<std::size_t, std::size_t>> meetingPoint(
    std::span<const SharedMailMessage> before, std::span<const SharedMailMessage> after, std::size_t budget)
{
    std::unordered_map<const MailMessage*, std::size_t> seenBefore;
    std::unordered_map<const MailMessage*, std::size_t> seenAfter;
    for (std::size_t step = 0; step < before.size() || step < after.size(); ++step) {
        if (step > budget)
            return std::nullopt;
        if (step < after.size()) {
            const MailMessage* message = after[step].get();
            if (const auto found = seenBefore.find(message); found != seenBefore.end())
                return std::pair { found->second, step };
            seenAfter.emplace(message, step);
        }
        if (step < before.size()) {
            const MailMessage* message = before[step].get();
            if (const auto found = seenAfter.find(message); found != seenAfter.end())
                return std::pair { step, found->second };
            seenBefore.emplace(message, step);
        }
    }
    if (before.size() + after.size() > budget)
        return std::nullopt;
    return std::pair { before.size(), after.size() };
}

bool contains(std::span<const reruvaz::Uuid> sorted, const reruvaz::Uuid& id)
{
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

// Whether applying the change by id gives `after` exactly: no id may stand twice in it.
bool isUnambiguous(MailStoreChange& change, std::span<const reruvaz::Uuid> beforeIds)
{
    std::vector<reruvaz::Uuid> putIds;
    putIds.reserve(change.puts.size());
    for (const auto& put : change.puts)
        putIds.push_back(put.message->id);
    std::sort(putIds.begin(), putIds.end());
    if (std::adjacent_find(putIds.begin(), putIds.end()) != putIds.end())
        return false;
    std::vector<reruvaz::Uuid> removed = change.removed;
    std::sort(removed.begin(), removed.end());
    // An added record whose id stays in the list elsewhere would replace that record instead.
    return std::all_of(change.puts.begin(), change.puts.end(), [&](const MailStoreChange::Put& put) {
        return put.replaces || !contains(beforeIds, put.message->id) || contains(removed, put.message->id);
    });
}

} // namespace

std::optional<MailStoreChange> MailStoreChange::between(std::span<const SharedMailMessage> before,
    std::span<const reruvaz::Uuid> beforeIds, std::span<const SharedMailMessage> after, std::size_t maxRecords)
{
    MailStoreChange change;
    const auto size = [&] { return change.puts.size() + change.removed.size(); };
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < after.size() || b < before.size()) {
        if (a < after.size() && b < before.size()) {
            if (after[a] == before[b]) {
                ++a;
                ++b;
                continue;
            }
            if (after[a]->id == before[b]->id) {
                if (!(*after[a] == *before[b]))
                    change.puts.push_back({ a, after[a], true });
                ++a;
                ++b;
                if (size() > maxRecords)
                    return std::nullopt;
                continue;
            }
        }
        const auto skip = meetingPoint(before.subspan(b), after.subspan(a), maxRecords - size());
        if (!skip || size() + skip->first + skip->second > maxRecords)
            return std::nullopt;
        const auto [skipBefore, skipAfter] = *skip;
        for (std::size_t i = 0; i < skipBefore; ++i)
            change.removed.push_back(before[b + i]->id);
        for (std::size_t i = 0; i < skipAfter; ++i)
            change.puts.push_back({ a + i, after[a + i], false });
        a += skipAfter;
        b += skipBefore;
    }
    if (!isUnambiguous(change, beforeIds))
        return std::nullopt;
    return change;
}

std::optional<MailStoreChange> MailStoreChange::reordered(std::span<const SharedMailMessage> before,
    std::span<const reruvaz::Uuid> beforeIds, std::span<const SharedMailMessage> after, std::size_t maxRecords)
{
    std::unordered_map<reruvaz::Uuid, const MailMessage*> stored;
    stored.reserve(before.size());
    for (const SharedMailMessage& message : before)
        stored.emplace(message->id, message.get());
    MailStoreChange change;
    change.order.reserve(after.size());
    std::vector<reruvaz::Uuid> kept;
    kept.reserve(after.size());
    for (std::size_t index = 0; index < after.size(); ++index) {
        const SharedMailMessage& message = after[index];
        change.order.push_back(message->id);
        const auto found = stored.find(message->id);
        if (found == stored.end()) {
            change.puts.push_back({ index, message, false });
        } else {
            kept.push_back(message->id);
            // Replaced where it stands: the order puts it in its place.
            if (found->second != message.get() && !(*found->second == *message))
                change.puts.push_back({ index, message, true });
        }
        if (change.puts.size() > maxRecords)
            return std::nullopt;
    }
    std::sort(kept.begin(), kept.end());
    if (std::adjacent_find(kept.begin(), kept.end()) != kept.end())
        return std::nullopt;
    std::set_difference(
        beforeIds.begin(), beforeIds.end(), kept.begin(), kept.end(), std::back_inserter(change.removed));
    if (change.puts.size() + change.removed.size() > maxRecords)
        return std::nullopt;
    if (!isUnambiguous(change, beforeIds))
        return std::nullopt;
    return change;
}

std::optional<MailStoreChange> MailStoreChange::atPlaces(std::span<const SharedMailMessage> before,
    std::span<const SharedMailMessage> after, std::span<const std::size_t> places)
{
    if (before.size() != after.size())
        return std::nullopt;
    std::vector<std::size_t> sorted(places.begin(), places.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    MailStoreChange change;
    for (const std::size_t place : sorted) {
        if (place >= after.size() || after[place]->id != before[place]->id)
            return std::nullopt;
        if (after[place] != before[place] && !(*after[place] == *before[place]))
            change.puts.push_back({ place, after[place], true });
    }
    return change;
}

std::optional<MailStoreChange> MailStoreChange::withoutPlaces(std::span<const SharedMailMessage> before,
    std::span<const SharedMailMessage> after, std::span<const std::size_t> removedPlaces)
{
    if (after.size() + removedPlaces.size() != before.size())
        return std::nullopt;
    MailStoreChange change;
    change.removed.reserve(removedPlaces.size());
    for (std::size_t k = 0; k < removedPlaces.size(); ++k) {
        const std::size_t place = removedPlaces[k];
        if (place >= before.size() || (k > 0 && place <= removedPlaces[k - 1]))
            return std::nullopt;
        // A record kept beside it stands in `after` as many places up as were taken out before it.
        const bool keptBefore = place > 0 && (k == 0 || removedPlaces[k - 1] != place - 1);
        if (keptBefore && after[place - 1 - k] != before[place - 1])
            return std::nullopt;
        const bool keptAfter
            = place + 1 < before.size() && (k + 1 == removedPlaces.size() || removedPlaces[k + 1] != place + 1);
        if (keptAfter && after[place - k] != before[place + 1])
            return std::nullopt;
        change.removed.push_back(before[place]->id);
    }
    return change;
}

} // namespace zevezazi
