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

namespace zevezazi {

namespace {

struct Copy {
    SlicedListCopy::Source source;
    SlicedListCopy::Done done;
    std::size_t slice = SlicedListCopy::defaultSlice;
    std::vector<SharedMailMessage> held;
    std::optional<std::uint64_t> revision; // of the list `held` was copied from
    int restarts = 0;
};

constexpr int maxRestarts = 3;

// A slice stops at whichever comes first, its count or this much of the turn.
constexpr auto sliceBudget = std::chrono::milliseconds(8);
constexpr std::size_t pointersBetweenClockReads = 4096;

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
        copy->held.reserve(list.size());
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
        reruvaz::TurnBudget(sliceBudget)
            .stepWithin(from, std::min(list.size(), from + copy->slice), pointersBetweenClockReads, append);
    if (copy->held.size() == list.size()) {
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

void SlicedListCopy::start(Source source, Done done, std::size_t slice)
{
    auto copy = std::make_shared<Copy>();
    copy->source = std::move(source);
    copy->done = std::move(done);
    copy->slice = std::max<std::size_t>(slice, 1);
    copyNextSlice(copy);
}

} // namespace zevezazi
