#include "ZeveZaziApp/ViewModels/SlicedListCopy.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/TurnBudget.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"

namespace zevezazi {

namespace {

constexpr int maxRestarts = 3;

// New mail put in at rising places `run`, each counted with those before it put in, made to
// `held`, the list's first held.size() records, in one pass from the back: one put in after the
// part copied is copied with the rest.
void followPutIns(std::vector<SharedMailMessage>& held, std::span<const MessageEdit> run)
{
    const std::size_t copied = held.size();
    std::size_t count = 0;
    while (count < run.size() && run[count].index < copied + count)
        ++count;
    if (count == 0)
        return;
    held.resize(copied + count);
    std::size_t from = copied;
    std::size_t to = copied + count;
    for (std::size_t k = count; k-- > 0;) {
        // The records before its place in the list as it was.
        while (from > run[k].index - k)
            held[--to] = std::move(held[--from]);
        held[--to] = run[k].message;
    }
}

// Records taken out at places `run` that never fall, each counted with those before it gone, made
// to `held` in one pass; false where one is not the record the copy holds there.
bool followTakeOuts(std::vector<SharedMailMessage>& held, std::span<const MessageEdit> run)
{
    const std::size_t copied = held.size();
    const auto placeOf = [&](std::size_t k) { return run[k].index + k; }; // in the list as it was
    std::size_t count = 0;
    while (count < run.size() && placeOf(count) < copied) {
        if (held[placeOf(count)] != run[count].message)
            return false;
        ++count;
    }
    if (count == 0)
        return true;
    std::size_t to = placeOf(0);
    for (std::size_t from = to, k = 0; from < copied; ++from) {
        if (k < count && placeOf(k) == from) {
            ++k;
            continue;
        }
        held[to++] = std::move(held[from]);
    }
    held.resize(to);
    return true;
}

// Makes the change `edits` of the list to `held`, the part of it copied (see followPutIns);
// false where it cannot (the copy starts again).
bool followEdits(std::vector<SharedMailMessage>& held, std::span<const MessageEdit> edits)
{
    for (std::size_t at = 0; at < edits.size();) {
        const MessageEdit& edit = edits[at];
        std::size_t end = at + 1;
        if (edit.inserted) {
            while (end < edits.size() && edits[end].inserted && edits[end].index > edits[end - 1].index)
                ++end;
            followPutIns(held, edits.subspan(at, end - at));
        } else if (edit.removed) {
            while (end < edits.size() && edits[end].removed && edits[end].index >= edits[end - 1].index)
                ++end;
            if (!followTakeOuts(held, edits.subspan(at, end - at)))
                return false;
        } else if (edit.index < held.size()) {
            held[edit.index] = edit.message;
        }
        at = end;
    }
    return true;
}

struct Copy final : SlicedListCopy::Following {
    SlicedListCopy::Source source;
    SlicedListCopy::Done done;
    std::size_t slice = SlicedListCopy::defaultSlice;
    std::vector<SharedMailMessage> held;
    std::optional<std::uint64_t> revision; // of the list `held` was copied from
    int restarts = 0;
    bool handedOver = false;

    void follow(std::uint64_t from, std::optional<std::span<const MessageEdit>> edits) override
    {
        // A change not told of, or one the part copied cannot take, leaves the revision behind:
        // the next slice starts again.
        if (handedOver || revision != from || !edits || !followEdits(held, *edits))
            return;
        revision = from + 1;
    }
};

void copyNextSlice(const std::shared_ptr<Copy>& copy)
{
    const std::optional<SlicedListCopy::Listed> listed = copy->source();
    if (!listed)
        return;
    const std::vector<SharedMailMessage>& list = *listed->messages;
    if (copy->revision != listed->revision) {
        // The first slice, or the list changed since the last one: copied again as it now stands.
        if (copy->revision)
            ++copy->restarts;
        reruvaz::releaseInBackground(std::exchange(copy->held, {}));
        // With room for mail landing between the slices: outgrown, the part copied would move
        // into fresh pages in one turn.
        copy->held.reserve(reruvaz::withRoomToGrow(list.size()));
        copy->revision = listed->revision;
    }
    const std::size_t from = copy->held.size();
    // A list changed between every few slices (a long sync landing window after window) would
    // keep the copy from ever ending: after a few starts again it is finished in one turn.
    const auto append
        = [&](std::size_t begin, std::size_t end) { reruvaz::appendSharedList(copy->held, list, begin, end); };
    if (copy->restarts >= maxRestarts)
        append(from, list.size());
    else
        // A slice stops at whichever comes first, its count or its share of the turn.
        reruvaz::TurnBudget(reruvaz::longWorkTurnShare)
            .stepWithin(from, std::min(list.size(), from + copy->slice), reruvaz::stepsBetweenClockReads, append);
    if (copy->held.size() == list.size()) {
        copy->handedOver = true;
        copy->done(std::move(copy->held), listed->revision);
        return;
    }
    try {
        reruvaz::MainActor::post([copy] { copyNextSlice(copy); });
    } catch (const std::logic_error&) {
        // The main loop is gone (the program ends): nothing waits for the copy any more.
    }
}

} // namespace

std::shared_ptr<SlicedListCopy::Following> SlicedListCopy::start(Source source, Done done, std::size_t slice)
{
    auto copy = std::make_shared<Copy>();
    copy->source = std::move(source);
    copy->done = std::move(done);
    copy->slice = std::max<std::size_t>(slice, 1);
    copyNextSlice(copy);
    return copy;
}

} // namespace zevezazi
