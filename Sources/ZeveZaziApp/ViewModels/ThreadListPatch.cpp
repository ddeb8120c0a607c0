#include "ZeveZaziApp/ViewModels/ThreadListPatch.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

namespace {

// Past this many conversations that new mail joins, or that move while it lands (one by one, each
// shifting the threads between its two places), grouping again costs about what the places'
// passes would. Conversations an edit alone changes are not counted: a bulk edit of hundreds is a
// look-up each, the threads taken out are closed up in one pass, and those that move are put in
// again in one more.
constexpr std::size_t maxPatchedThreads = 64;
// Threads of one sort key read to place one among them; past it the list is grouped again.
constexpr std::size_t maxTiedThreads = 256;

struct TouchedThread {
    const MailThread* thread = nullptr;
    const MailMessage* anchor = nullptr; // a message it held before, to find it again
    std::vector<ThreadListPatch::Edit> edits;
};

// Conversations of the list that new mail joins into one, with the new messages.
struct Join {
    std::vector<const MailThread*> threads;
    std::vector<SharedMailMessage> added;
};

// Compares the list's threads, held by pointer, with a thread by the list's order.
struct ByOrder {
    const ThreadListPatch::SortsBefore& sortsBefore;
    bool operator()(const SharedMailThread& a, const MailThread& b) const { return sortsBefore(*a, b); }
    bool operator()(const MailThread& a, const SharedMailThread& b) const { return sortsBefore(a, *b); }
    bool operator()(const SharedMailThread& a, const SharedMailThread& b) const { return sortsBefore(*a, *b); }
};

// Takes the threads at `removed` (ascending) out of `threads` and puts `fresh` in before the
// places `before` of the list without them (ascending), each thread moved once where the list
// allows: from the back, where each thread put in finds a slot left free behind the threads not
// moved yet (one a thread taken out after it left, or one the list grew by), else in two passes.
void spliceThreads(std::vector<SharedMailThread>& threads, std::span<const std::uint32_t> removed,
    std::vector<SharedMailThread>& fresh, std::span<const std::uint32_t> before)
{
    const std::size_t kept = threads.size() - removed.size();
    // Where the removed ones stand in the list without them.
    std::vector<std::size_t> gaps(removed.size());
    for (std::size_t k = 0; k < removed.size(); ++k)
        gaps[k] = removed[k] - k;
    std::ptrdiff_t room = static_cast<std::ptrdiff_t>(fresh.size()) - static_cast<std::ptrdiff_t>(removed.size());
    // Conversations joined into one leave more threads than they put in: those are closed up first.
    bool fromTheBack = room >= 0;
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
    threads.resize(kept + fresh.size()); // fewer only once the threads taken out are closed up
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

ThreadListPatch::Result ThreadListPatch::apply(std::vector<SharedMailThread>& threads, MessageThreadPlaces& places,
    std::span<const Edit> edits, const SortsBefore& sortsBefore, const InputPlace& inputPlace,
    const std::unordered_set<std::string>& vip, const std::unordered_set<std::string>& muted, reruvaz::TimePoint now,
    const OnChange& onChange)
{
    const auto sameKey
        = [&](const MailThread& a, const MailThread& b) { return !sortsBefore(a, b) && !sortsBefore(b, a); };
    const ByOrder byOrder { sortsBefore };
    // Where a thread of the list stands: among the threads that sort alike, by halving.
    const auto placeOf = [&](const MailThread* thread) -> std::optional<std::size_t> {
        const auto [first, last] = std::equal_range(threads.begin(), threads.end(), *thread, byOrder);
        const auto found = std::find_if(first, last, [&](const SharedMailThread& t) { return t.get() == thread; });
        if (found == last)
            return std::nullopt;
        return static_cast<std::size_t>(found - threads.begin());
    };
    // Where the grouping's input holds the first of a thread's messages: one of its newest, the
    // input being newest first.
    const auto rankOf = [&](const MailThread& thread) -> std::optional<std::size_t> {
        if (!inputPlace || thread.messages.empty())
            return std::nullopt;
        std::optional<std::size_t> first;
        const auto latest = thread.messages.back()->date;
        for (auto message = thread.messages.rbegin(); message != thread.messages.rend() && (*message)->date == latest;
             ++message) {
            const auto at = inputPlace(**message);
            if (!at)
                return std::nullopt;
            first = first ? std::min(*first, *at) : *at;
        }
        return first;
    };

    std::vector<TouchedThread> touched;
    std::unordered_map<const MailThread*, std::size_t> touchedAt; // in `touched`, by thread
    std::vector<SharedMailMessage> arriving;
    for (const Edit& edit : edits) {
        if (!edit.before) {
            if (edit.after)
                arriving.push_back(edit.after);
            continue;
        }
        const MailThread* holder = places.threadOf(edit.before);
        if (!holder) {
            if (edit.after)
                return Result::regroup; // joins a conversation the places cannot name
            continue;
        }
        const bool holds = std::any_of(holder->messages.begin(), holder->messages.end(),
            [&](const SharedMailMessage& message) { return message.get() == edit.before; });
        if (!holds || (edit.after && !joinsAlike(*edit.before, *edit.after)))
            return Result::regroup;
        const auto [found, isNew] = touchedAt.emplace(holder, touched.size());
        if (isNew)
            touched.push_back({ holder, edit.before, { edit } });
        else
            touched[found->second].edits.push_back(edit);
    }

    Result result = Result::inPlace;
    // Whether the thread at `place`, rebuilt as `rebuilt`, stays there. A thread that only lost
    // messages among equals may now stand elsewhere among them.
    const auto staysAt = [&](std::size_t place, const MailThread& rebuilt, bool removed) {
        const MailThread& current = *threads[place];
        const bool tiedBefore = removed
            && ((place > 0 && sameKey(*threads[place - 1], current))
                || (place + 1 < threads.size() && sameKey(*threads[place + 1], current)));
        return sameKey(rebuilt, current) && !tiedBefore;
    };
    // The thread at `place` becomes `rebuilt`, where the sort now puts it; false where that
    // cannot be told (regroup).
    const auto settle = [&](std::size_t place, std::optional<MailThread> rebuilt, bool removed) {
        const MailThread& current = *threads[place];
        if (staysAt(place, *rebuilt, removed)) {
            auto replacement = std::make_shared<const MailThread>(std::move(*rebuilt));
            onChange(static_cast<std::uint32_t>(place), &current, replacement.get());
            places.replace(current, *replacement);
            threads[place] = std::move(replacement);
            return true;
        }
        result = Result::reshaped;
        onChange(static_cast<std::uint32_t>(place), &current, nullptr);
        places.remove(current);
        const auto at0 = threads.begin() + static_cast<std::ptrdiff_t>(place);
        // Where it now stands in the list without it: among the threads before it, or after.
        std::size_t at
            = static_cast<std::size_t>(std::upper_bound(threads.begin(), at0, *rebuilt, byOrder) - threads.begin());
        if (at == place)
            at = static_cast<std::size_t>(std::upper_bound(at0 + 1, threads.end(), *rebuilt, byOrder) - threads.begin())
                - 1;
        // Its neighbours there, by their places now.
        const auto standing = [&](std::size_t without) { return without < place ? without : without + 1; };
        if ((at > 0 && sameKey(*threads[standing(at - 1)], *rebuilt))
            || (standing(at) < threads.size() && sameKey(*threads[standing(at)], *rebuilt)))
            return false;
        threads[place] = std::make_shared<const MailThread>(std::move(*rebuilt));
        // Only the pointers between its old and its new place move.
        const auto begin = threads.begin();
        if (at < place)
            std::rotate(begin + static_cast<std::ptrdiff_t>(at), at0, at0 + 1);
        else
            std::rotate(at0, at0 + 1, begin + static_cast<std::ptrdiff_t>(at) + 1);
        places.add(*threads[at]);
        onChange(static_cast<std::uint32_t>(at), nullptr, threads[at].get());
        return true;
    };

    // Threads edited in place and threads that go first, the ones going left where they stand
    // until all are known and then closed up in one pass; threads that move after (below).
    struct Moving {
        const MailThread* thread;
        std::optional<MailThread> rebuilt;
        bool removed;
        // What is left fell apart where a message taken out joined it: these go in instead.
        std::vector<MailThread> pieces;
    };
    std::vector<Moving> moving;
    std::vector<const MailThread*> going;
    for (const TouchedThread& thread : touched) {
        const std::optional<std::size_t> place = placeOf(thread.thread);
        if (!place)
            return Result::regroup;
        const MailThread& current = *threads[*place];
        std::vector<SharedMailMessage> kept;
        kept.reserve(current.messages.size());
        bool removed = false;
        for (const SharedMailMessage& message : current.messages) {
            const auto edit = std::find_if(
                thread.edits.begin(), thread.edits.end(), [&](const Edit& e) { return e.before == message.get(); });
            if (edit == thread.edits.end())
                kept.push_back(message);
            else if (edit->after)
                kept.push_back(edit->after);
            else
                removed = true;
        }
        std::optional<MailThread> rebuilt;
        if (removed && !kept.empty()) {
            // What is left may fall apart where the message taken out joined it (the middle of a
            // reply chain whose subjects differ). Nothing outside the conversation joined it, so
            // its pieces are conversations a fresh grouping makes too: each goes in where it
            // belongs, as a thread that moves does.
            auto regrouped = SmartTriageEngine::groupSharedThreads(kept, vip, muted, now);
            if (regrouped.size() != 1) {
                if (!arriving.empty())
                    return Result::regroup;
                moving.push_back({ thread.thread, std::nullopt, true, std::move(regrouped) });
                continue;
            }
            rebuilt = std::move(regrouped.front());
        } else if (!kept.empty()) {
            rebuilt = SmartTriageEngine::makeThread(kept, vip, muted, now);
        }
        if (!rebuilt) {
            result = Result::reshaped;
            onChange(static_cast<std::uint32_t>(*place), &current, nullptr);
            places.remove(current);
            going.push_back(&current);
            continue;
        }
        if (staysAt(*place, *rebuilt, removed)) {
            settle(*place, std::move(rebuilt), removed);
            continue;
        }
        if (!arriving.empty() && moving.size() == maxPatchedThreads)
            return Result::regroup;
        moving.push_back({ thread.thread, std::move(rebuilt), removed, {} });
    }
    if (!going.empty()) {
        // Still in the list, in order: found by halving, then the rest closed up.
        std::vector<std::size_t> gone;
        gone.reserve(going.size());
        for (const MailThread* thread : going) {
            const std::optional<std::size_t> place = placeOf(thread);
            if (!place)
                return Result::regroup;
            gone.push_back(*place);
        }
        std::sort(gone.begin(), gone.end());
        std::size_t to = gone.front();
        for (std::size_t from = to, k = 0; from < threads.size(); ++from) {
            if (k < gone.size() && gone[k] == from) {
                ++k;
                continue;
            }
            threads[to++] = std::move(threads[from]);
        }
        threads.resize(to);
    }
    if (arriving.empty() && moving.empty())
        return result;
    // Threads that move in the list, or join new mail or one another, are taken out and put in
    // again where they now belong (fresh) in one pass, so the threads in between move once; a
    // thread joined by new mail whose place in the order stays is replaced there.
    std::vector<MailThread> fresh;
    std::vector<std::pair<std::size_t, SharedMailThread>> replacements; // by place, once all are known
    std::vector<std::pair<std::uint32_t, const MailThread*>> leaving;
    std::vector<std::uint32_t> removed;
    for (Moving& thread : moving) {
        // Found again: the threads closed up, or an earlier thread's move, may have moved it.
        const std::optional<std::size_t> place = placeOf(thread.thread);
        if (!place)
            return Result::regroup;
        if (arriving.empty()) {
            leaving.emplace_back(static_cast<std::uint32_t>(*place), thread.thread);
            removed.push_back(static_cast<std::uint32_t>(*place));
            if (thread.rebuilt)
                fresh.push_back(std::move(*thread.rebuilt));
            for (MailThread& piece : thread.pieces)
                fresh.push_back(std::move(piece));
        } else if (!settle(*place, std::move(thread.rebuilt), thread.removed)) {
            // With new mail, one by one: a message arriving finds the threads it joins in the
            // table, which names a thread taken out only once it is put in again.
            return Result::regroup;
        }
    }

    // New mail stands in the grouping's input as the list of messages holds it: newest first,
    // behind the stored messages of its date. Grouped among itself first, each of its
    // conversations then joins the threads of the list it shares a key with (two or more of them
    // become one), or stands alone.
    std::stable_sort(arriving.begin(), arriving.end(),
        [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date > b->date; });
    std::unordered_map<const MailMessage*, std::size_t> arrivingPlace;
    for (std::size_t i = 0; i < arriving.size(); ++i)
        arrivingPlace.emplace(arriving[i].get(), i);
    std::vector<Join> joins;
    for (MailThread& group : SmartTriageEngine::groupSharedThreads(arriving, vip, muted, now)) {
        std::vector<const MailThread*> targets;
        for (const SharedMailMessage& message : group.messages) {
            auto found = places.joinedThreads(*message);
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
        // The joins already made into any of these threads become one with this one.
        Join join { targets, std::move(group.messages) };
        std::erase_if(joins, [&](Join& other) {
            const bool shares = std::any_of(other.threads.begin(), other.threads.end(),
                [&](const MailThread* t) { return std::binary_search(targets.begin(), targets.end(), t); });
            if (shares) {
                join.threads.insert(join.threads.end(), other.threads.begin(), other.threads.end());
                join.added.insert(join.added.end(), other.added.begin(), other.added.end());
            }
            return shares;
        });
        std::sort(join.threads.begin(), join.threads.end());
        join.threads.erase(std::unique(join.threads.begin(), join.threads.end()), join.threads.end());
        joins.push_back(std::move(join));
        if (moving.size() + joins.size() > maxPatchedThreads)
            return Result::regroup;
    }

    // Nothing changes until every thread's place is known: new mail alone that cannot be placed
    // leaves the list as it was, to be shown while it is grouped again.
    std::size_t joinedThreads = 0;
    for (Join& join : joins) {
        joinedThreads += join.threads.size();
        if (joinedThreads > maxPatchedThreads)
            return Result::regroup;
        std::vector<SharedMailMessage> merged;
        if (join.threads.size() == 1) {
            // In the grouping's order: by date, equal dates in the order of the input, where new
            // mail stands behind the stored messages of its date.
            std::stable_sort(
                join.added.begin(), join.added.end(), [&](const SharedMailMessage& a, const SharedMailMessage& b) {
                    return a->date < b->date || (a->date == b->date && arrivingPlace[a.get()] < arrivingPlace[b.get()]);
                });
            merged = join.threads.front()->messages;
            for (const SharedMailMessage& message : join.added) {
                const auto at = std::upper_bound(merged.begin(), merged.end(), message,
                    [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date < b->date; });
                merged.insert(at, message);
            }
        } else {
            // Messages of one date from several conversations: in the order of the input.
            for (const MailThread* thread : join.threads)
                merged.insert(merged.end(), thread->messages.begin(), thread->messages.end());
            merged.insert(merged.end(), join.added.begin(), join.added.end());
            const auto byDate
                = [](const SharedMailMessage& x, const SharedMailMessage& y) { return x->date < y->date; };
            std::stable_sort(merged.begin(), merged.end(), byDate);
            for (auto run = merged.begin(); run != merged.end();) {
                const auto end = std::upper_bound(run, merged.end(), *run, byDate);
                if (end - run > 1) {
                    std::vector<std::pair<std::size_t, SharedMailMessage>> keyed;
                    for (auto message = run; message != end; ++message) {
                        const auto at = inputPlace ? inputPlace(**message) : std::nullopt;
                        if (!at)
                            return Result::regroup;
                        keyed.emplace_back(*at, *message);
                    }
                    std::sort(
                        keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
                    for (auto& [at, message] : keyed)
                        *run++ = std::move(message);
                }
                run = end;
            }
        }
        MailThread rebuilt = SmartTriageEngine::makeThread(merged, vip, muted, now);
        if (join.threads.size() == 1 && sameKey(rebuilt, *join.threads.front())) {
            const std::optional<std::size_t> place = placeOf(join.threads.front());
            if (!place)
                return Result::regroup;
            replacements.emplace_back(*place, std::make_shared<const MailThread>(std::move(rebuilt)));
            continue;
        }
        for (const MailThread* thread : join.threads) {
            const std::optional<std::size_t> place = placeOf(thread);
            if (!place)
                return Result::regroup;
            leaving.emplace_back(static_cast<std::uint32_t>(*place), thread);
            removed.push_back(static_cast<std::uint32_t>(*place));
        }
        fresh.push_back(std::move(rebuilt));
    }
    std::sort(replacements.begin(), replacements.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto replace = [&] {
        for (auto& [place, replacement] : replacements) {
            onChange(static_cast<std::uint32_t>(place), threads[place].get(), replacement.get());
            places.replace(*threads[place], *replacement);
            threads[place] = std::move(replacement);
        }
    };
    if (fresh.empty()) {
        replace();
        return result;
    }
    // The thread at `place` as it stands once the replacements are in.
    const auto standingAt = [&](std::size_t place) -> const MailThread& {
        const auto found = std::lower_bound(replacements.begin(), replacements.end(), place,
            [](const auto& replacement, std::size_t at) { return replacement.first < at; });
        return found != replacements.end() && found->first == place ? *found->second : *threads[place];
    };

    std::sort(removed.begin(), removed.end());
    const auto isRemoved = [&](std::size_t place) { return std::binary_search(removed.begin(), removed.end(), place); };
    // Threads that sort alike stand in the order of the input: sorted by the list's order, then
    // each run of equals by where the input holds them.
    std::vector<std::optional<std::size_t>> ranks(fresh.size());
    {
        std::vector<std::size_t> order(fresh.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(
            order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sortsBefore(fresh[a], fresh[b]); });
        for (std::size_t first = 0, last = 1; first < order.size(); first = last++) {
            while (last < order.size() && sameKey(fresh[order[first]], fresh[order[last]]))
                ++last;
            if (last - first == 1)
                continue;
            for (std::size_t k = first; k < last; ++k) {
                ranks[order[k]] = rankOf(fresh[order[k]]);
                if (!ranks[order[k]])
                    return Result::regroup;
            }
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(first),
                order.begin() + static_cast<std::ptrdiff_t>(last),
                [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
        }
        std::vector<MailThread> sorted;
        sorted.reserve(fresh.size());
        std::vector<std::optional<std::size_t>> sortedRanks;
        for (const std::size_t i : order) {
            sorted.push_back(std::move(fresh[i]));
            sortedRanks.push_back(ranks[i]);
        }
        fresh = std::move(sorted);
        ranks = std::move(sortedRanks);
    }
    // Where each thread put in goes among the threads that stay, found before any moves.
    std::vector<std::uint32_t> before;
    before.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const auto first = static_cast<std::size_t>(
            std::lower_bound(threads.begin(), threads.end(), fresh[i], byOrder) - threads.begin());
        const auto last = static_cast<std::size_t>(
            std::upper_bound(threads.begin() + static_cast<std::ptrdiff_t>(first), threads.end(), fresh[i], byOrder)
            - threads.begin());
        std::size_t at = last;
        bool tied = false;
        for (std::size_t j = first; j < last && !tied; ++j)
            tied = !isRemoved(j);
        if (tied) {
            // Among equals the grouping keeps the order of its input.
            if (last - first > maxTiedThreads)
                return Result::regroup;
            if (!ranks[i])
                ranks[i] = rankOf(fresh[i]);
            if (!ranks[i])
                return Result::regroup;
            for (std::size_t j = first; j < last; ++j) {
                if (isRemoved(j))
                    continue;
                const auto rank = rankOf(standingAt(j));
                if (!rank)
                    return Result::regroup;
                if (*rank > *ranks[i]) {
                    at = j;
                    break;
                }
            }
        }
        at -= static_cast<std::size_t>(std::lower_bound(removed.begin(), removed.end(), at) - removed.begin());
        if (!before.empty() && at < before.back())
            return Result::regroup;
        before.push_back(static_cast<std::uint32_t>(at));
    }
    replace();
    for (const auto& [place, thread] : leaving) {
        onChange(place, thread, nullptr);
        places.remove(*thread);
    }
    std::vector<SharedMailThread> shared;
    shared.reserve(fresh.size());
    for (MailThread& thread : fresh)
        shared.push_back(std::make_shared<const MailThread>(std::move(thread)));
    spliceThreads(threads, removed, shared, before);
    for (std::size_t i = 0; i < shared.size(); ++i) {
        const std::size_t place = before[i] + i;
        places.add(*threads[place]);
        onChange(static_cast<std::uint32_t>(place), nullptr, threads[place].get());
    }
    return Result::reshaped;
}

} // namespace zevezazi
