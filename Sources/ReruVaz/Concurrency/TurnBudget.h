#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace reruvaz {

// How much of a long piece of main-thread work one turn does, by time rather than by count alone.
// A count that takes 5 ms on a quiet machine takes 50-150 on one whose cores and memory are
// shared with other busy processes, and the window stalls for as long.

// The share of a turn that a long piece of main-thread work (a copy of the list of messages, a
// look over it) takes before it lets the window's other work run, and how many of its steps go
// between two readings of the clock: a reading costs some 20 ns, a step that counts a reference
// in a record scattered over the heap up to 100.
inline constexpr std::chrono::milliseconds longWorkTurnShare { 8 };
inline constexpr std::size_t stepsBetweenClockReads = 1024;

// A turn's share of time, from its start.
class TurnBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit TurnBudget(Clock::duration budget)
        : m_until(Clock::now() + budget)
    {
    }

    bool spent() const { return Clock::now() >= m_until; }

    // Runs `step(from, to)` over [begin, end) a chunk at a time until the budget is spent, at
    // least one chunk, so that every turn gets on; returns where it stopped.
    template <class Step> std::size_t stepWithin(std::size_t begin, std::size_t end, std::size_t chunk, Step step) const
    {
        chunk = std::max<std::size_t>(chunk, 1);
        std::size_t at = begin;
        while (at < end) {
            const std::size_t to = std::min(end, at + chunk);
            step(at, to);
            at = to;
            if (spent())
                break;
        }
        return at;
    }

private:
    Clock::time_point m_until;
};

// The size of the next slice of work that a turn does whole, from how long the last one took: as
// many as fit in the budget at the pace the last slice went, between `least` and `most`.
class AdaptiveSlice {
public:
    AdaptiveSlice(std::size_t most, std::size_t least, std::chrono::nanoseconds budget)
        : m_most(std::max<std::size_t>(most, 1))
        , m_least(std::clamp<std::size_t>(least, 1, m_most))
        , m_budget(budget)
        , m_size(m_most)
    {
    }

    std::size_t size() const { return m_size; }

    // `count` of them took `elapsed`, with whatever else the turn did for them.
    void took(std::size_t count, std::chrono::nanoseconds elapsed)
    {
        if (count == 0)
            return;
        if (elapsed.count() <= 0) {
            m_size = m_most;
            return;
        }
        const double fitting
            = static_cast<double>(count) * static_cast<double>(m_budget.count()) / static_cast<double>(elapsed.count());
        m_size = fitting >= static_cast<double>(m_most) ? m_most : std::max(m_least, static_cast<std::size_t>(fitting));
    }

private:
    std::size_t m_most;
    std::size_t m_least;
    std::chrono::nanoseconds m_budget;
    std::size_t m_size;
};

} // namespace reruvaz
