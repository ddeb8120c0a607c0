#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziApp/ViewModels/MessageThreadPlaces.h"
#include "ZeveZaziApp/ViewModels/SharedMailThread.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

// A sorted list of threads brought up to date after some of its messages were replaced, without
// grouping the whole list again: only the conversations holding them are grouped anew, and a
// conversation whose place in the order changed is taken out and put back where it now belongs.
// The list holds its threads by pointer, so putting one in at the top moves pointers only.
class ThreadListPatch {
public:
    // A message of the list replaced by `after`, or taken out of it (`after` none: the list no
    // longer admits it); or, `before` none, a message new to the list (new mail, which stands
    // behind the list's messages of its date); or, `before` being `after` and not in the list, a
    // message of the grouping's input the list now admits as it stands (a snooze's end), which
    // goes where the input holds it. Such returning messages come in the order of the input.
    struct Edit {
        const MailMessage* before = nullptr;
        SharedMailMessage after;
    };
    enum class Result {
        inPlace, // each touched thread kept its place
        reshaped, // threads came, went or moved: every place after the first change may differ
        // The list must be grouped again: left part-patched (the caller drops it), but for new
        // mail alone, which leaves it as it was.
        regroup,
    };
    // The thread at `place` was `before` and is now `after` (none: taken out, or put in).
    using OnChange = std::function<void(std::uint32_t place, const MailThread* before, const MailThread* after)>;
    using SortsBefore = std::function<bool(const MailThread&, const MailThread&)>;
    // Where the grouping's input, newest first, holds a message (as it stands after the edits);
    // none when that cannot be told cheaply. Threads that sort alike keep the order of their
    // newest messages there, and so do messages of one date in a thread.
    using InputPlace = std::function<std::optional<std::size_t>(const MailMessage&)>;

    // Whether an edit that keeps a message in the list can be patched: grouping joins messages
    // by these fields and orders them by date, so a change of any of them may join conversations.
    static bool joinsAlike(const MailMessage& a, const MailMessage& b);

    // Another list that holds the very same threads in the same places, sorted alike, with its
    // own table and its own watcher of changes: it takes each change `threads` takes (the same
    // threads put in), so it stays the same without working its edits out again. `prepare` runs
    // once, before its first change, and names the list (one shared with a reader is copied then).
    struct Mirror {
        std::function<std::vector<SharedMailThread>&()> prepare;
        MessageThreadPlaces& places;
        OnChange onChange;
    };

    // Applies `edits` to `threads`, sorted by `sortsBefore`, and to `places`, its table. A new
    // message joins the conversations it shares a key with (two or more become one) or starts
    // its own; a thread that ties with its neighbours goes where the grouping's input puts it
    // (`inputPlace`; without it, or where it cannot tell, the list is grouped again). A thread
    // that a removal splits goes back in as its pieces. A message of the list that the places do
    // not name, or a thread that falls apart while new mail lands, cannot be placed (regroup).
    static Result apply(std::vector<SharedMailThread>& threads, MessageThreadPlaces& places,
        std::span<const Edit> edits, const SortsBefore& sortsBefore, const InputPlace& inputPlace,
        const std::unordered_set<std::string>& vip, const std::unordered_set<std::string>& muted,
        reruvaz::TimePoint now, const OnChange& onChange, Mirror* mirror = nullptr);
};

} // namespace zevezazi
