#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/TurnBudget.h"
#include "ReruVaz/Concurrency/WorkerPool.h"

#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// Versions of many messages of the list made on a worker (a label added, a read mark), put in
// place of their originals on the main thread, a slice a turn or all at once. Where each original
// stands is found on a worker too, in the list's addresses taken in one turn (no record read, a few
// ms for a million), so that a landing turn reads only the places it checks: one that no longer
// holds its original (new mail above it, a sort) has it looked for again, in one look over the
// list's pointers for a few, or on a worker in its addresses taken anew for many. An original the
// list no longer holds (edited meanwhile) is handed back to the caller, whose edit it is.
class ReplacementLanding {
public:
    std::vector<SharedMailMessage> before; // the originals; each moved out as it lands
    std::vector<SharedMailMessage> after; // each one's replacement, moved out with it

    // The addresses of `list`, of the revision `listRevision`; main thread, or a worker over a
    // copy of the list.
    void takeListed(const std::vector<SharedMailMessage>& list, std::uint64_t listRevision);
    // On a worker: where each of `before` from `from` on stands in the addresses taken, which it
    // lets go of. The first time, each replacement's references for the landing are counted too.
    void place(std::size_t from = 0);
    // Whether so many of [from, to) no longer stand where they were placed in `list`, now at
    // `listRevision`, that they are better placed again on a worker (takeListed and place) than
    // found here; counts the rounds, of which there are a few at most.
    bool shouldPlaceAgain(
        const std::vector<SharedMailMessage>& list, std::uint64_t listRevision, std::size_t from, std::size_t to);
    // The replacements of [from, to) whose originals `list` holds, at their place or found again, in
    // the list's order; the originals of the others are appended to `missing`.
    DuruVuvezoViewModelMessages::MessageReplacements take(const DuruVuvezoViewModelMessages& messageList,
        const std::vector<SharedMailMessage>& list, std::size_t from, std::size_t to,
        std::vector<SharedMailMessage>& missing);

    // ---- landing a slice a turn ----
    // Replacements landed in one turn at most, each slice checking its originals where a worker
    // placed them; fewer where the turns of the last slices took longer than their budget (a
    // loaded machine), but never fewer than the least.
    static constexpr std::size_t slice = 8192;
    static constexpr std::size_t leastSlice = 512;
    static constexpr std::chrono::milliseconds sliceBudget { 12 };
    std::size_t next = 0; // the first of `before` not landed yet
    bool allLanded() const { return next >= before.size(); }
    // Whether so many of the next slice no longer stand where they were placed (see
    // shouldPlaceAgain) that the rest are better placed again on a worker; if so, the list's
    // addresses are taken anew for the worker's place(next). Never when the rest land `whole`.
    bool placeRestAgain(const std::vector<SharedMailMessage>& list, std::uint64_t listRevision, bool whole);
    // The replacements of the next slice (every one left when `whole`) as take finds them; the
    // slice counts as landed.
    DuruVuvezoViewModelMessages::MessageReplacements takeSlice(const DuruVuvezoViewModelMessages& messageList,
        const std::vector<SharedMailMessage>& list, bool whole, std::vector<SharedMailMessage>& missing);
    // The turn that landed the last slice took `elapsed` in all: the next slice is sized by it.
    void sliceTook(std::chrono::nanoseconds elapsed) { m_sliceSize.took(m_lastSlice, elapsed); }

private:
    static constexpr std::size_t unplaced = static_cast<std::size_t>(-1);
    std::vector<const MailMessage*> m_listed;
    std::uint64_t m_listedRevision = 0;
    std::vector<std::size_t> m_places; // by index in `before`
    std::uint64_t m_placedRevision = 0; // the list's revision `m_places` are of
    // `after` twice more, for the landing's edit and list: counting a reference in a copy made on
    // a worker held a landing turn of 8,192 some 60 ms on a loaded machine (a few us each), where
    // moving the references counted on the worker touches no record.
    std::vector<SharedMailMessage> m_afterForEdits;
    std::vector<SharedMailMessage> m_afterForList;
    int m_placings = 0;
    reruvaz::AdaptiveSlice m_sliceSize { slice, leastSlice, sliceBudget };
    std::size_t m_lastSlice = 0;
};

// Runs `land` with `job` in the next turn of the main loop, unless the job has `ended` by then.
// False when the main loop is gone (the program ends): the caller lands the rest at once.
template <class Job, class Land> bool landInNextTurn(const std::shared_ptr<Job>& job, Land land)
{
    try {
        reruvaz::MainActor::post([job, land = std::move(land)] {
            if (!job->ended)
                land(job);
        });
        return true;
    } catch (const std::logic_error&) {
        return false;
    }
}

// At a quit: waits for the workers, then lands each of `jobs` whose worker's part is `made` and
// that has not `ended`, through `land` (which may take it out of `jobs`); what the workers posted
// to the loop then finds them ended.
template <class Job, class Land> void landMadeAtQuit(const std::vector<std::shared_ptr<Job>>& jobs, Land land)
{
    if (jobs.empty())
        return;
    reruvaz::WorkerPool::shared().waitUntilIdle();
    for (const std::shared_ptr<Job>& job : std::vector(jobs)) {
        if (job->made.load(std::memory_order_acquire) && !job->ended)
            land(job);
    }
}

} // namespace zevezazi
