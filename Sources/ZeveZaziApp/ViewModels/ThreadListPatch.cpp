#include "ZeveZaziApp/ViewModels/ThreadListPatch.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

namespace {

// Past this many conversations, grouping again costs about what the places' passes would.
constexpr std::size_t maxPatchedThreads = 64;
// Threads moved a place by a re-sort that are looked up one by one rather than in a pass over
// every message's place (a million messages' table is 32 MiB).
constexpr std::uint32_t maxLookedUpMoves = 4'096;

struct TouchedThread {
    const MailMessage* anchor = nullptr; // a message it held before, to find it again
    std::vector<ThreadListPatch::Edit> edits;
};

// Takes the threads at `removed` (ascending) out of `threads` and puts `fresh` in before the
// places `before` of the list without them (ascending), each thread moved once where the list
// allows: from the back, where each thread put in finds a slot left free behind the threads not
// moved yet (one a thread taken out after it left, or one the list grew by), else in two passes.
void spliceThreads(std::vector<MailThread>& threads, std::span<const std::uint32_t> removed,
    std::vector<MailThread>& fresh, std::span<const std::uint32_t> before)
{
    const std::size_t kept = threads.size() - removed.size();
    // Where the removed ones stand in the list without them.
    std::vector<std::size_t> gaps(removed.size());
    for (std::size_t k = 0; k < removed.size(); ++k)
        gaps[k] = removed[k] - k;
    std::ptrdiff_t room = static_cast<std::ptrdiff_t>(fresh.size()) - static_cast<std::ptrdiff_t>(removed.size());
    bool fromTheBack = true;
    for (std::size_t i = fresh.size(), k = removed.size(); i > 0 && fromTheBack;) {
        if (k > 0 && gaps[k - 1] > before[i - 1]) {
            ++room;
            --k;
        } else {
            fromTheBack = room-- >= 1;
            --i;
        }
    }
    if (!fromTheBack) {
        std::size_t to = removed.empty() ? threads.size() : removed.front();
        for (std::size_t from = to, k = 0; from < threads.size(); ++from) {
            if (k < removed.size() && removed[k] == from) {
                ++k;
                continue;
            }
            if (to != from)
                threads[to] = std::move(threads[from]);
            ++to;
        }
        removed = {};
    }
    const std::size_t stored = kept + removed.size();
    threads.resize(kept + fresh.size()); // never fewer: each thread taken out is put in again
    std::size_t to = kept + fresh.size();
    std::size_t from = stored;
    std::size_t k = removed.size(); // those taken out before `from`
    for (std::size_t i = fresh.size(); i-- > 0;) {
        while (from - k > before[i]) {
            --from;
            if (k > 0 && removed[k - 1] == from) {
                --k;
                continue;
            }
            if (--to != from)
                threads[to] = std::move(threads[from]);
        }
        threads[--to] = std::move(fresh[i]);
    }
}

} // namespace

bool ThreadListPatch::joinsAlike(const MailMessage& a, const MailMessage& b)
{
    return a.date == b.date && a.accountID == b.accountID && a.messageIDHeader == b.messageIDHeader
        && a.inReplyTo == b.inReplyTo && a.references == b.references && a.subject == b.subject;
}

ThreadListPatch::Result ThreadListPatch::apply(std::vector<MailThread>& threads, MessageThreadPlaces& places,
    std::span<const Edit> edits, const SortsBefore& sortsBefore, const std::unordered_set<std::string>& vip,
    const std::unordered_set<std::string>& muted, reruvaz::TimePoint now, const OnChange& onChange)
{
    const auto sameKey = [&](const MailThread& a, const MailThread& b) { return !sortsBefore(a, b) && !sortsBefore(b, a); };
    std::vector<TouchedThread> touched;
    std::vector<std::uint32_t> touchedPlaces;
    std::vector<SharedMailMessage> arriving;
    for (const Edit& edit : edits) {
        if (!edit.before) {
            if (edit.after)
                arriving.push_back(edit.after);
            continue;
        }
        const std::uint32_t place = places.placeOf(edit.before);
        if (place == MessageThreadPlaces::none) {
            if (edit.after)
                return Result::regroup; // joins a conversation the places cannot name
            continue;
        }
        const bool holds = place < threads.size()
            && std::any_of(threads[place].messages.begin(), threads[place].messages.end(),
                [&](const SharedMailMessage& message) { return message.get() == edit.before; });
        if (!holds || (edit.after && !joinsAlike(*edit.before, *edit.after)))
            return Result::regroup;
        const auto found = std::find(touchedPlaces.begin(), touchedPlaces.end(), place);
        if (found == touchedPlaces.end()) {
            if (touched.size() == maxPatchedThreads)
                return Result::regroup;
            touchedPlaces.push_back(place);
            touched.push_back({ edit.before, { edit } });
        } else {
            touched[static_cast<std::size_t>(found - touchedPlaces.begin())].edits.push_back(edit);
        }
    }

    Result result = Result::inPlace;
    // The thread at `place` becomes `rebuilt` (none: it goes), where the sort now puts it; false
    // where that cannot be told (regroup).
    const auto settle = [&](std::uint32_t place, std::optional<MailThread> rebuilt, bool removed) {
        MailThread& current = threads[place];
        // A thread that only lost messages among equals may now stand elsewhere among them.
        const bool tiedBefore = removed
            && ((place > 0 && sameKey(threads[place - 1], current))
                || (place + 1 < threads.size() && sameKey(threads[place + 1], current)));
        if (rebuilt && sameKey(*rebuilt, current) && !tiedBefore) {
            onChange(place, &current, &*rebuilt);
            places.replace(place, current, *rebuilt);
            current = std::move(*rebuilt);
            return true;
        }
        result = Result::reshaped;
        onChange(place, &current, nullptr);
        places.remove(current);
        if (!rebuilt) {
            places.shift(place + 1, static_cast<std::uint32_t>(threads.size()), -1);
            threads.erase(threads.begin() + place);
            return true;
        }
        // Where it now stands in the list without it: among the threads before it, or after.
        std::size_t at = static_cast<std::size_t>(
            std::upper_bound(threads.begin(), threads.begin() + place, *rebuilt, sortsBefore) - threads.begin());
        if (at == place) {
            at = static_cast<std::size_t>(
                     std::upper_bound(threads.begin() + place + 1, threads.end(), *rebuilt, sortsBefore) - threads.begin())
                - 1;
        }
        // Its neighbours there, by their places now.
        const auto standing = [&](std::size_t without) { return without < place ? without : without + 1; };
        if ((at > 0 && sameKey(threads[standing(at - 1)], *rebuilt))
            || (standing(at) < threads.size() && sameKey(threads[standing(at)], *rebuilt)))
            return false;
        current = std::move(*rebuilt);
        // Only the threads between its old and its new place move, one place each: a few are
        // looked up one by one, many in one pass over the table.
        const auto first = static_cast<std::uint32_t>(std::min<std::size_t>(at, place));
        const auto last = static_cast<std::uint32_t>(std::max<std::size_t>(at, place));
        if (at < place)
            std::rotate(threads.begin() + at, threads.begin() + place, threads.begin() + place + 1);
        else
            std::rotate(threads.begin() + place, threads.begin() + place + 1, threads.begin() + at + 1);
        if (last - first <= maxLookedUpMoves) {
            for (std::uint32_t moved = first; moved <= last; ++moved) {
                if (moved != at)
                    places.move(moved, threads[moved]);
            }
        } else if (at < place) {
            places.shift(first, last, 1);
        } else {
            places.shift(first + 1, last + 1, -1);
        }
        // Its keys once every other thread stands where it now does: a key it shares with
        // another thread is held for each of them.
        places.add(static_cast<std::uint32_t>(at), threads[at]);
        onChange(static_cast<std::uint32_t>(at), nullptr, &threads[at]);
        return true;
    };

    for (const TouchedThread& thread : touched) {
        // Found again: an earlier thread's move may have shifted it.
        const std::uint32_t place = places.placeOf(thread.anchor);
        const MailThread& current = threads[place];
        std::vector<SharedMailMessage> kept;
        kept.reserve(current.messages.size());
        bool removed = false;
        for (const SharedMailMessage& message : current.messages) {
            const auto edit = std::find_if(thread.edits.begin(), thread.edits.end(),
                [&](const Edit& e) { return e.before == message.get(); });
            if (edit == thread.edits.end())
                kept.push_back(message);
            else if (edit->after)
                kept.push_back(edit->after);
            else
                removed = true;
        }
        std::optional<MailThread> rebuilt;
        if (removed && !kept.empty()) {
            // What is left may fall apart where the message taken out joined it.
            auto regrouped = SmartTriageEngine::groupSharedThreads(kept, vip, muted, now);
            if (regrouped.size() != 1)
                return Result::regroup;
            rebuilt = std::move(regrouped.front());
        } else if (!kept.empty()) {
            rebuilt = SmartTriageEngine::makeThread(kept, vip, muted, now);
        }
        if (!settle(place, std::move(rebuilt), removed))
            return Result::regroup;
    }
    if (arriving.empty())
        return result;

    // New mail stands in the grouping's input as the list of messages holds it: newest first,
    // behind the stored messages of its date. Grouped among itself first, each of its
    // conversations then joins the one thread of the list it shares a key with, or stands alone.
    std::stable_sort(arriving.begin(), arriving.end(),
        [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date > b->date; });
    std::unordered_map<const MailMessage*, std::size_t> inputPlace;
    for (std::size_t i = 0; i < arriving.size(); ++i)
        inputPlace.emplace(arriving[i].get(), i);
    std::vector<MailThread> fresh; // to put in: new conversations, and joined ones that move
    std::vector<std::pair<std::uint32_t, std::vector<SharedMailMessage>>> joins; // by the place they join
    for (MailThread& group : SmartTriageEngine::groupSharedThreads(arriving, vip, muted, now)) {
        std::vector<std::uint32_t> targets;
        for (const SharedMailMessage& message : group.messages) {
            auto found = places.joinedPlaces(*message);
            if (!found)
                return Result::regroup;
            targets.insert(targets.end(), found->begin(), found->end());
        }
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        if (targets.empty()) {
            fresh.push_back(std::move(group));
            continue;
        }
        // Two conversations it would join into one.
        if (targets.size() > 1)
            return Result::regroup;
        const auto join = std::find_if(
            joins.begin(), joins.end(), [&](const auto& entry) { return entry.first == targets.front(); });
        if (join == joins.end())
            joins.emplace_back(targets.front(), std::move(group.messages));
        else
            join->second.insert(join->second.end(), group.messages.begin(), group.messages.end());
    }
    if (touched.size() + joins.size() > maxPatchedThreads)
        return Result::regroup;

    // A joined thread whose place in the order stays is replaced there; one that moves is taken
    // out and put in again with the new conversations, so the threads in between move once.
    std::vector<std::uint32_t> removed;
    for (auto& [place, added] : joins) {
        // In the grouping's order: by date, equal dates in the order of the input.
        std::stable_sort(added.begin(), added.end(), [&](const SharedMailMessage& a, const SharedMailMessage& b) {
            return a->date < b->date || (a->date == b->date && inputPlace[a.get()] < inputPlace[b.get()]);
        });
        MailThread& current = threads[place];
        std::vector<SharedMailMessage> merged = current.messages;
        for (const SharedMailMessage& message : added) {
            const auto at = std::upper_bound(merged.begin(), merged.end(), message,
                [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date < b->date; });
            merged.insert(at, message);
        }
        MailThread rebuilt = SmartTriageEngine::makeThread(merged, vip, muted, now);
        if (sameKey(rebuilt, current)) {
            onChange(place, &current, &rebuilt);
            places.replace(place, current, rebuilt);
            current = std::move(rebuilt);
            continue;
        }
        onChange(place, &current, nullptr);
        places.remove(current);
        removed.push_back(place);
        fresh.push_back(std::move(rebuilt));
    }
    if (fresh.empty())
        return result;

    std::sort(removed.begin(), removed.end());
    // Where each thread put in goes among the threads that stay, found before any moves.
    std::stable_sort(fresh.begin(), fresh.end(), sortsBefore);
    std::vector<std::uint32_t> before;
    before.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // Among equals the grouping keeps the order of the input, which the list does not know.
        if (i > 0 && sameKey(fresh[i - 1], fresh[i]))
            return Result::regroup;
        std::size_t at = static_cast<std::size_t>(
            std::upper_bound(threads.begin(), threads.end(), fresh[i], sortsBefore) - threads.begin());
        // Its neighbours among the threads that stay.
        std::size_t next = at;
        while (next < threads.size() && std::binary_search(removed.begin(), removed.end(), next))
            ++next;
        std::size_t previous = at;
        while (previous > 0 && std::binary_search(removed.begin(), removed.end(), previous - 1))
            --previous;
        if ((previous > 0 && sameKey(threads[previous - 1], fresh[i]))
            || (next < threads.size() && sameKey(threads[next], fresh[i])))
            return Result::regroup;
        at -= static_cast<std::size_t>(std::lower_bound(removed.begin(), removed.end(), at) - removed.begin());
        before.push_back(static_cast<std::uint32_t>(at));
    }
    // Every place in one pass over the table: new mail lands at the top of a list of a million.
    places.renumber(removed, before);
    spliceThreads(threads, removed, fresh, before);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const auto place = static_cast<std::uint32_t>(before[i] + i);
        places.add(place, threads[place]);
        onChange(place, nullptr, &threads[place]);
    }
    return Result::reshaped;
}

} // namespace zevezazi
