#pragma once

#include <atomic>
#include <chrono>

namespace reruvaz {

using TimePoint = std::chrono::system_clock::time_point;

// Where "now" comes from. Code that stamps dates, schedules or times out takes a Clock
// so that tests can move time without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // The wall clock.
    static const Clock& system();
};

// A clock that only moves when told to; safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint {})
        : m_now(start.time_since_epoch().count())
    {
    }

    TimePoint now() const override { return TimePoint(TimePoint::duration(m_now.load())); }
    void set(TimePoint time) { m_now.store(time.time_since_epoch().count()); }
    void advance(TimePoint::duration by) { m_now.fetch_add(by.count()); }

private:
    std::atomic<TimePoint::rep> m_now;
};

} // namespace reruvaz
