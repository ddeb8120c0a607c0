#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziApp/ViewModels/MessageThreadPlaces.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

// A sorted list of threads brought up to date after some of its messages were replaced, without
// grouping the whole list again: only the conversations holding them are grouped anew, and a
// conversation whose place in the order changed is taken out and put back where it now belongs.
class ThreadListPatch {
public:
    // A message of the list replaced by `after`, or taken out of it (`after` none: the list no
    // longer admits it); or, `before` none, a message new to the list (new mail, which stands
    // behind the list's messages of its date).
    struct Edit {
        const MailMessage* before = nullptr;
        SharedMailMessage after;
    };
    enum class Result {
        inPlace, // each touched thread kept its place
        reshaped, // threads came, went or moved: every place after the first change may differ
        regroup, // the list must be grouped again (left part-patched: the caller drops it)
    };
    // The thread at `place` was `before` and is now `after` (none: taken out, or put in).
    using OnChange = std::function<void(std::uint32_t place, const MailThread* before, const MailThread* after)>;
    using SortsBefore = std::function<bool(const MailThread&, const MailThread&)>;

    // Whether an edit that keeps a message in the list can be patched: grouping joins messages
    // by these fields and orders them by date, so a change of any of them may join conversations.
    static bool joinsAlike(const MailMessage& a, const MailMessage& b);

    // Applies `edits` to `threads`, sorted by `sortsBefore`, and to `places`, the threads' places
    // by message. A new message joins the one conversation it shares a key with or starts its
    // own; one that would join two conversations into one cannot be placed (regroup), nor can a
    // message of the list that the places do not name, a thread that falls apart or one that
    // would tie with a neighbour (equal keys keep the order of the grouping's input, which the
    // list does not know).
    static Result apply(std::vector<MailThread>& threads, MessageThreadPlaces& places, std::span<const Edit> edits,
        const SortsBefore& sortsBefore, const std::unordered_set<std::string>& vip,
        const std::unordered_set<std::string>& muted, reruvaz::TimePoint now, const OnChange& onChange);
};

} // namespace zevezazi
