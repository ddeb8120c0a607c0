#include "ZeveZaziApp/ViewModels/ThreadListPatch.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

// Takes the threads at `gone` (ascending, at least one) out of `threads`, closing up the rest.
void closeUp(std::vector<SharedMailThread>& threads, std::span<const std::size_t> gone)
{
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

} // namespace

bool ThreadListPatch::joinsAlike(const MailMessage& a, const MailMessage& b)
{
    return a.date == b.date && a.accountID == b.accountID && a.messageIDHeader == b.messageIDHeader
        && a.inReplyTo == b.inReplyTo && a.references == b.references && a.subject == b.subject;
}

namespace {

// One application of ThreadListPatch::apply: the list, its table and what each step finds for the
// next. A step that returns false found what it cannot place (the list is grouped again).
class Patcher {
public:
    using Edit = ThreadListPatch::Edit;
    using Result = ThreadListPatch::Result;

    Patcher(std::vector<SharedMailThread>& threads, MessageThreadPlaces& places,
        const ThreadListPatch::SortsBefore& sortsBefore, const ThreadListPatch::InputPlace& inputPlace,
        const std::unordered_set<std::string>& vip, const std::unordered_set<std::string>& muted,
        reruvaz::TimePoint now, const ThreadListPatch::OnChange& onChange, ThreadListPatch::Mirror* mirror)
        : m_threads(threads)
        , m_places(places)
        , m_sortsBefore(sortsBefore)
        , m_byOrder { sortsBefore }
        , m_inputPlace(inputPlace)
        , m_vip(vip)
        , m_muted(muted)
        , m_now(now)
        , m_onChange(onChange)
        , m_mirror(mirror)
    {
    }

    Result run(std::span<const Edit> edits)
    {
        if (!collectEdits(edits) || !rebuildTouched() || !closeUpGoing())
            return Result::regroup;
        if (m_arriving.empty() && m_moving.empty())
            return m_result;
        if (!takeOutMoving() || !joinArriving() || !mergeJoins())
            return Result::regroup;
        std::sort(m_replacements.begin(), m_replacements.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        if (m_fresh.empty()) {
            putReplacements();
            return m_result;
        }
        std::sort(m_removed.begin(), m_removed.end());
        if (!orderFresh() || !placeFresh())
            return Result::regroup;
        putReplacements();
        spliceFresh();
        return Result::reshaped;
    }

private:
    // Threads edited in place and threads that go first, the ones going left where they stand
    // until all are known and then closed up in one pass; threads that move after (below).
    struct Moving {
        const MailThread* thread;
        std::optional<MailThread> rebuilt;
        bool removed;
        // What is left fell apart where a message taken out joined it: these go in instead.
        std::vector<MailThread> pieces;
    };

    // The mirror's list, prepared at the first change that reaches it; none without a mirror.
    std::vector<SharedMailThread>* mirrored()
    {
        if (m_mirror && !m_mirrorThreads)
            m_mirrorThreads = &m_mirror->prepare();
        return m_mirrorThreads;
    }
    MessageThreadPlaces* mirroredPlaces() { return mirrored() ? &m_mirror->places : nullptr; }

    void changed(std::size_t place, const MailThread* before, const MailThread* after)
    {
        m_onChange(static_cast<std::uint32_t>(place), before, after);
        if (mirrored())
            m_mirror->onChange(static_cast<std::uint32_t>(place), before, after);
    }

    void setThread(std::size_t place, SharedMailThread thread)
    {
        if (auto* mirror = mirrored())
            (*mirror)[place] = thread;
        m_threads[place] = std::move(thread);
    }

    // The thread at `from` moved to `to`, the ones between a place towards `from`.
    void moveThread(std::size_t from, std::size_t to)
    {
        const auto move = [&](std::vector<SharedMailThread>& threads) {
            const auto begin = threads.begin();
            const auto at = begin + static_cast<std::ptrdiff_t>(from);
            if (to < from)
                std::rotate(begin + static_cast<std::ptrdiff_t>(to), at, at + 1);
            else
                std::rotate(at, at + 1, begin + static_cast<std::ptrdiff_t>(to) + 1);
        };
        if (auto* mirror = mirrored())
            move(*mirror);
        move(m_threads);
    }

    bool sameKey(const MailThread& a, const MailThread& b) const
    {
        return !m_sortsBefore(a, b) && !m_sortsBefore(b, a);
    }

    // Where a thread of the list stands: among the threads that sort alike, by halving.
    std::optional<std::size_t> placeOf(const MailThread* thread) const
    {
        const auto [first, last] = std::equal_range(m_threads.begin(), m_threads.end(), *thread, m_byOrder);
        const auto found = std::find_if(first, last, [&](const SharedMailThread& t) { return t.get() == thread; });
        if (found == last)
            return std::nullopt;
        return static_cast<std::size_t>(found - m_threads.begin());
    }

    // Where the grouping's input holds the first of a thread's messages: one of its newest, the
    // input being newest first.
    std::optional<std::size_t> rankOf(const MailThread& thread) const
    {
        if (!m_inputPlace || thread.messages.empty())
            return std::nullopt;
        std::optional<std::size_t> first;
        const auto latest = thread.messages.back()->date;
        for (auto message = thread.messages.rbegin(); message != thread.messages.rend() && (*message)->date == latest;
             ++message) {
            const auto at = m_inputPlace(**message);
            if (!at)
                return std::nullopt;
            first = first ? std::min(*first, *at) : *at;
        }
        return first;
    }

    // Sorts the edits into new mail and the threads of the list they touch.
    bool collectEdits(std::span<const Edit> edits)
    {
        std::unordered_map<const MailThread*, std::size_t> touchedAt; // in m_touched, by thread
        for (const Edit& edit : edits) {
            if (!edit.before) {
                if (edit.after)
                    m_arriving.push_back(edit.after);
                continue;
            }
            const MailThread* holder = m_places.threadOf(edit.before);
            if (!holder) {
                if (edit.after && edit.after.get() == edit.before) {
                    m_arriving.push_back(edit.after);
                    m_returning.insert(edit.before);
                    continue;
                }
                if (edit.after)
                    return false; // joins a conversation the places cannot name
                continue;
            }
            const bool holds = std::any_of(holder->messages.begin(), holder->messages.end(),
                [&](const SharedMailMessage& message) { return message.get() == edit.before; });
            if (!holds || (edit.after && !ThreadListPatch::joinsAlike(*edit.before, *edit.after)))
                return false;
            const auto [found, isNew] = touchedAt.emplace(holder, m_touched.size());
            if (isNew)
                m_touched.push_back({ holder, edit.before, { edit } });
            else
                m_touched[found->second].edits.push_back(edit);
        }
        return true;
    }

    // Whether the thread at `place`, rebuilt as `rebuilt`, stays there. A thread that only lost
    // messages among equals may now stand elsewhere among them.
    bool staysAt(std::size_t place, const MailThread& rebuilt, bool removed) const
    {
        const MailThread& current = *m_threads[place];
        const bool tiedBefore = removed
            && ((place > 0 && sameKey(*m_threads[place - 1], current))
                || (place + 1 < m_threads.size() && sameKey(*m_threads[place + 1], current)));
        return sameKey(rebuilt, current) && !tiedBefore;
    }

    // The thread at `place` becomes `rebuilt`, where the sort now puts it; false where that
    // cannot be told (regroup).
    bool settle(std::size_t place, std::optional<MailThread> rebuilt, bool removed)
    {
        const MailThread& current = *m_threads[place];
        if (staysAt(place, *rebuilt, removed)) {
            auto replacement = std::make_shared<const MailThread>(std::move(*rebuilt));
            changed(place, &current, replacement.get());
            m_places.replace(current, *replacement, mirroredPlaces());
            setThread(place, std::move(replacement));
            return true;
        }
        m_result = Result::reshaped;
        changed(place, &current, nullptr);
        m_places.remove(current, mirroredPlaces());
        const auto at0 = m_threads.begin() + static_cast<std::ptrdiff_t>(place);
        // Where it now stands in the list without it: among the threads before it, or after.
        std::size_t at = static_cast<std::size_t>(
            std::upper_bound(m_threads.begin(), at0, *rebuilt, m_byOrder) - m_threads.begin());
        if (at == place)
            at = static_cast<std::size_t>(
                     std::upper_bound(at0 + 1, m_threads.end(), *rebuilt, m_byOrder) - m_threads.begin())
                - 1;
        // Its neighbours there, by their places now.
        const auto standing = [&](std::size_t without) { return without < place ? without : without + 1; };
        if ((at > 0 && sameKey(*m_threads[standing(at - 1)], *rebuilt))
            || (standing(at) < m_threads.size() && sameKey(*m_threads[standing(at)], *rebuilt)))
            return false;
        setThread(place, std::make_shared<const MailThread>(std::move(*rebuilt)));
        // Only the pointers between its old and its new place move.
        moveThread(place, at);
        m_places.add(*m_threads[at], mirroredPlaces());
        changed(at, nullptr, m_threads[at].get());
        return true;
    }

    // Each touched thread rebuilt from its edits: settled where it stands, marked going (nothing
    // left) or moving (its place in the order changed, or it fell apart).
    bool rebuildTouched()
    {
        for (const TouchedThread& thread : m_touched) {
            const std::optional<std::size_t> place = placeOf(thread.thread);
            if (!place)
                return false;
            const MailThread& current = *m_threads[*place];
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
                auto regrouped = SmartTriageEngine::groupSharedThreads(kept, m_vip, m_muted, m_now);
                if (regrouped.size() != 1) {
                    if (!m_arriving.empty())
                        return false;
                    m_moving.push_back({ thread.thread, std::nullopt, true, std::move(regrouped) });
                    continue;
                }
                rebuilt = std::move(regrouped.front());
            } else if (!kept.empty()) {
                rebuilt = SmartTriageEngine::makeThread(kept, m_vip, m_muted, m_now);
            }
            if (!rebuilt) {
                m_result = Result::reshaped;
                changed(*place, &current, nullptr);
                m_places.remove(current, mirroredPlaces());
                m_going.push_back(*place);
                continue;
            }
            if (staysAt(*place, *rebuilt, removed)) {
                settle(*place, std::move(rebuilt), removed);
                continue;
            }
            if (!m_arriving.empty() && m_moving.size() == maxPatchedThreads)
                return false;
            m_moving.push_back({ thread.thread, std::move(rebuilt), removed, {} });
        }
        return true;
    }

    // The threads left with nothing, still where they were found (nothing moved before them: the
    // threads rebuilt meanwhile stayed in place), closed up.
    bool closeUpGoing()
    {
        if (m_going.empty())
            return true;
        std::sort(m_going.begin(), m_going.end());
        if (auto* mirror = mirrored())
            closeUp(*mirror, m_going);
        closeUp(m_threads, m_going);
        return true;
    }

    // Threads that move in the list, or join new mail or one another, are taken out and put in
    // again where they now belong (fresh) in one pass, so the threads in between move once; a
    // thread joined by new mail whose place in the order stays is replaced there.
    bool takeOutMoving()
    {
        for (Moving& thread : m_moving) {
            // Found again: the threads closed up, or an earlier thread's move, may have moved it.
            const std::optional<std::size_t> place = placeOf(thread.thread);
            if (!place)
                return false;
            if (m_arriving.empty()) {
                m_leaving.emplace_back(static_cast<std::uint32_t>(*place), thread.thread);
                m_removed.push_back(static_cast<std::uint32_t>(*place));
                if (thread.rebuilt)
                    m_fresh.push_back(std::move(*thread.rebuilt));
                for (MailThread& piece : thread.pieces)
                    m_fresh.push_back(std::move(piece));
            } else if (!settle(*place, std::move(thread.rebuilt), thread.removed)) {
                // With new mail, one by one: a message arriving finds the threads it joins in the
                // table, which names a thread taken out only once it is put in again.
                return false;
            }
        }
        return true;
    }

    // New mail stands in the grouping's input as the list of messages holds it: newest first,
    // behind the stored messages of its date. Grouped among itself first, each of its
    // conversations then joins the threads of the list it shares a key with (two or more of them
    // become one), or stands alone.
    bool joinArriving()
    {
        std::stable_sort(m_arriving.begin(), m_arriving.end(),
            [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date > b->date; });
        for (std::size_t i = 0; i < m_arriving.size(); ++i)
            m_arrivingPlace.emplace(m_arriving[i].get(), i);
        for (MailThread& group : SmartTriageEngine::groupSharedThreads(m_arriving, m_vip, m_muted, m_now)) {
            std::vector<const MailThread*> targets;
            for (const SharedMailMessage& message : group.messages) {
                auto found = m_places.joinedThreads(*message);
                if (!found)
                    return false;
                targets.insert(targets.end(), found->begin(), found->end());
            }
            std::sort(targets.begin(), targets.end());
            targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
            if (targets.empty()) {
                m_fresh.push_back(std::move(group));
                continue;
            }
            // The joins already made into any of these threads become one with this one.
            Join join { targets, std::move(group.messages) };
            std::erase_if(m_joins, [&](Join& other) {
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
            m_joins.push_back(std::move(join));
            if (m_moving.size() + m_joins.size() > maxPatchedThreads)
                return false;
        }
        return true;
    }

    // Puts each run of messages of one date in `merged` (in date order) that `reordered` picks in
    // the order of the input; false where that cannot be told.
    template <class Picks> bool orderTiesByInput(std::vector<SharedMailMessage>& merged, const Picks& reordered) const
    {
        const auto byDate = [](const SharedMailMessage& x, const SharedMailMessage& y) { return x->date < y->date; };
        for (auto run = merged.begin(); run != merged.end();) {
            const auto end = std::upper_bound(run, merged.end(), *run, byDate);
            if (end - run > 1 && std::any_of(run, end, reordered)) {
                std::vector<std::pair<std::size_t, SharedMailMessage>> keyed;
                for (auto message = run; message != end; ++message) {
                    const auto at = m_inputPlace ? m_inputPlace(**message) : std::nullopt;
                    if (!at)
                        return false;
                    keyed.emplace_back(*at, *message);
                }
                std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
                for (auto& [at, message] : keyed)
                    *run++ = std::move(message);
            }
            run = end;
        }
        return true;
    }

    // The messages of a join's threads and its new mail, in the order the grouping would give them;
    // none where that cannot be told.
    std::optional<std::vector<SharedMailMessage>> mergedMessages(Join& join)
    {
        std::vector<SharedMailMessage> merged;
        if (join.threads.size() == 1) {
            // In the grouping's order: by date, equal dates in the order of the input, where new
            // mail stands behind the stored messages of its date.
            std::stable_sort(
                join.added.begin(), join.added.end(), [&](const SharedMailMessage& a, const SharedMailMessage& b) {
                    return a->date < b->date
                        || (a->date == b->date && m_arrivingPlace[a.get()] < m_arrivingPlace[b.get()]);
                });
            merged = join.threads.front()->messages;
            for (const SharedMailMessage& message : join.added) {
                const auto at = std::upper_bound(merged.begin(), merged.end(), message,
                    [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date < b->date; });
                merged.insert(at, message);
            }
            // A returning message stands among the thread's messages of its date where the input
            // holds it, not behind them as new mail does.
            if (!m_returning.empty()
                && !orderTiesByInput(merged, [&](const SharedMailMessage& m) { return m_returning.contains(m.get()); }))
                return std::nullopt;
            return merged;
        }
        // Messages of one date from several conversations: in the order of the input.
        for (const MailThread* thread : join.threads)
            merged.insert(merged.end(), thread->messages.begin(), thread->messages.end());
        merged.insert(merged.end(), join.added.begin(), join.added.end());
        std::stable_sort(merged.begin(), merged.end(),
            [](const SharedMailMessage& x, const SharedMailMessage& y) { return x->date < y->date; });
        if (!orderTiesByInput(merged, [](const SharedMailMessage&) { return true; }))
            return std::nullopt;
        return merged;
    }

    // Nothing changes until every thread's place is known: new mail alone that cannot be placed
    // leaves the list as it was, to be shown while it is grouped again.
    bool mergeJoins()
    {
        std::size_t joinedThreads = 0;
        for (Join& join : m_joins) {
            joinedThreads += join.threads.size();
            if (joinedThreads > maxPatchedThreads)
                return false;
            std::optional<std::vector<SharedMailMessage>> merged = mergedMessages(join);
            if (!merged)
                return false;
            MailThread rebuilt = SmartTriageEngine::makeThread(*merged, m_vip, m_muted, m_now);
            if (join.threads.size() == 1 && sameKey(rebuilt, *join.threads.front())) {
                const std::optional<std::size_t> place = placeOf(join.threads.front());
                if (!place)
                    return false;
                m_replacements.emplace_back(*place, std::make_shared<const MailThread>(std::move(rebuilt)));
                continue;
            }
            for (const MailThread* thread : join.threads) {
                const std::optional<std::size_t> place = placeOf(thread);
                if (!place)
                    return false;
                m_leaving.emplace_back(static_cast<std::uint32_t>(*place), thread);
                m_removed.push_back(static_cast<std::uint32_t>(*place));
            }
            m_fresh.push_back(std::move(rebuilt));
        }
        return true;
    }

    void putReplacements()
    {
        for (auto& [place, replacement] : m_replacements) {
            changed(place, m_threads[place].get(), replacement.get());
            m_places.replace(*m_threads[place], *replacement, mirroredPlaces());
            setThread(place, std::move(replacement));
        }
    }

    // The thread at `place` as it stands once the replacements are in.
    const MailThread& standingAt(std::size_t place) const
    {
        const auto found = std::lower_bound(m_replacements.begin(), m_replacements.end(), place,
            [](const auto& replacement, std::size_t at) { return replacement.first < at; });
        return found != m_replacements.end() && found->first == place ? *found->second : *m_threads[place];
    }

    bool isRemoved(std::size_t place) const { return std::binary_search(m_removed.begin(), m_removed.end(), place); }

    // Threads that sort alike stand in the order of the input: sorted by the list's order, then
    // each run of equals by where the input holds them.
    bool orderFresh()
    {
        m_ranks.assign(m_fresh.size(), std::nullopt);
        std::vector<std::size_t> order(m_fresh.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return m_sortsBefore(m_fresh[a], m_fresh[b]); });
        for (std::size_t first = 0, last = 1; first < order.size(); first = last++) {
            while (last < order.size() && sameKey(m_fresh[order[first]], m_fresh[order[last]]))
                ++last;
            if (last - first == 1)
                continue;
            for (std::size_t k = first; k < last; ++k) {
                m_ranks[order[k]] = rankOf(m_fresh[order[k]]);
                if (!m_ranks[order[k]])
                    return false;
            }
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(first),
                order.begin() + static_cast<std::ptrdiff_t>(last),
                [&](std::size_t a, std::size_t b) { return m_ranks[a] < m_ranks[b]; });
        }
        std::vector<MailThread> sorted;
        sorted.reserve(m_fresh.size());
        std::vector<std::optional<std::size_t>> sortedRanks;
        for (const std::size_t i : order) {
            sorted.push_back(std::move(m_fresh[i]));
            sortedRanks.push_back(m_ranks[i]);
        }
        m_fresh = std::move(sorted);
        m_ranks = std::move(sortedRanks);
        return true;
    }

    // Where each thread put in goes among the threads that stay, found before any moves.
    bool placeFresh()
    {
        m_before.reserve(m_fresh.size());
        for (std::size_t i = 0; i < m_fresh.size(); ++i) {
            const auto first = static_cast<std::size_t>(
                std::lower_bound(m_threads.begin(), m_threads.end(), m_fresh[i], m_byOrder) - m_threads.begin());
            const auto last
                = static_cast<std::size_t>(std::upper_bound(m_threads.begin() + static_cast<std::ptrdiff_t>(first),
                                               m_threads.end(), m_fresh[i], m_byOrder)
                    - m_threads.begin());
            std::size_t at = last;
            bool tied = false;
            for (std::size_t j = first; j < last && !tied; ++j)
                tied = !isRemoved(j);
            if (tied) {
                // Among equals the grouping keeps the order of its input.
                if (last - first > maxTiedThreads)
                    return false;
                if (!m_ranks[i])
                    m_ranks[i] = rankOf(m_fresh[i]);
                if (!m_ranks[i])
                    return false;
                for (std::size_t j = first; j < last; ++j) {
                    if (isRemoved(j))
                        continue;
                    const auto rank = rankOf(standingAt(j));
                    if (!rank)
                        return false;
                    if (*rank > *m_ranks[i]) {
                        at = j;
                        break;
                    }
                }
            }
            at -= static_cast<std::size_t>(
                std::lower_bound(m_removed.begin(), m_removed.end(), at) - m_removed.begin());
            if (!m_before.empty() && at < m_before.back())
                return false;
            m_before.push_back(static_cast<std::uint32_t>(at));
        }
        return true;
    }

    // The threads leaving are taken out and the fresh ones put in at their places, in one pass.
    void spliceFresh()
    {
        for (const auto& [place, thread] : m_leaving) {
            changed(place, thread, nullptr);
            m_places.remove(*thread, mirroredPlaces());
        }
        std::vector<SharedMailThread> shared;
        shared.reserve(m_fresh.size());
        for (MailThread& thread : m_fresh)
            shared.push_back(std::make_shared<const MailThread>(std::move(thread)));
        if (auto* mirror = mirrored()) {
            std::vector<SharedMailThread> same = shared;
            spliceThreads(*mirror, m_removed, same, m_before);
        }
        spliceThreads(m_threads, m_removed, shared, m_before);
        for (std::size_t i = 0; i < shared.size(); ++i) {
            const std::size_t place = m_before[i] + i;
            m_places.add(*m_threads[place], mirroredPlaces());
            changed(place, nullptr, m_threads[place].get());
        }
    }

    std::vector<SharedMailThread>& m_threads;
    MessageThreadPlaces& m_places;
    const ThreadListPatch::SortsBefore& m_sortsBefore;
    const ByOrder m_byOrder;
    const ThreadListPatch::InputPlace& m_inputPlace;
    const std::unordered_set<std::string>& m_vip;
    const std::unordered_set<std::string>& m_muted;
    const reruvaz::TimePoint m_now;
    const ThreadListPatch::OnChange& m_onChange;
    ThreadListPatch::Mirror* m_mirror;
    std::vector<SharedMailThread>* m_mirrorThreads = nullptr; // once prepared

    Result m_result = Result::inPlace;
    std::vector<TouchedThread> m_touched;
    std::vector<SharedMailMessage> m_arriving; // new mail and returning messages
    std::unordered_set<const MailMessage*> m_returning; // of m_arriving: already in the input
    std::unordered_map<const MailMessage*, std::size_t> m_arrivingPlace; // in m_arriving, once sorted
    std::vector<Moving> m_moving;
    std::vector<std::size_t> m_going; // the places of threads left with nothing
    std::vector<Join> m_joins;
    std::vector<MailThread> m_fresh; // threads put in again where they now belong
    std::vector<std::optional<std::size_t>> m_ranks; // of m_fresh in the grouping's input, where read
    std::vector<std::uint32_t> m_before; // where each of m_fresh goes in the list without m_removed
    std::vector<std::pair<std::size_t, SharedMailThread>> m_replacements; // by place, once all are known
    std::vector<std::pair<std::uint32_t, const MailThread*>> m_leaving;
    std::vector<std::uint32_t> m_removed;
};

} // namespace

ThreadListPatch::Result ThreadListPatch::apply(std::vector<SharedMailThread>& threads, MessageThreadPlaces& places,
    std::span<const Edit> edits, const SortsBefore& sortsBefore, const InputPlace& inputPlace,
    const std::unordered_set<std::string>& vip, const std::unordered_set<std::string>& muted, reruvaz::TimePoint now,
    const OnChange& onChange, Mirror* mirror)
{
    return Patcher(threads, places, sortsBefore, inputPlace, vip, muted, now, onChange, mirror).run(edits);
}

} // namespace zevezazi
