#include "TimedMainLoop.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz::test {

namespace {

double threadCpuMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The nanoseconds the thread has waited on a run queue, the second field of its schedstat.
double readyMilliseconds(int schedstat)
{
    char text[128] = {};
    const ssize_t read = schedstat >= 0 ? ::pread(schedstat, text, sizeof text - 1, 0) : -1;
    if (read <= 0)
        return 0;
    const std::string_view line(text, static_cast<std::size_t>(read));
    const auto first = line.find(' ');
    if (first == std::string_view::npos)
        return 0;
    const auto second = line.find(' ', first + 1);
    const auto field = line.substr(first + 1, second == std::string_view::npos ? line.npos : second - first - 1);
    const auto waited = number::parseInteger(std::string(field));
    return waited ? static_cast<double>(*waited) / 1e6 : 0;
}

std::string readableTypeName(const std::type_info& type);

double millisecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A job's type with the parameter lists of the functions it names left out: "f()::{lambda()#1}"
// says where it was posted; the parameters' full types only make the line unreadable.
std::string shortened(std::string_view name)
{
    std::string out;
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '(') {
            if (depth++ == 0)
                out += '(';
            continue;
        }
        if (c == ')') {
            if (--depth == 0)
                out += ')';
            continue;
        }
        if (depth == 0)
            out += c;
    }
    return out;
}

} // namespace

TimedMainLoop::TimedMainLoop(std::shared_ptr<RunLoop> runLoop, double budget)
    : loop(std::move(runLoop))
    , budgetMs(budget)
    , m_runSamples(ThreadRunSamples::start(static_cast<pid_t>(::gettid())))
{
}

TimedMainLoop::~TimedMainLoop()
{
    if (m_schedstat >= 0)
        ::close(m_schedstat);
}

TimedMainLoop::ThreadTimes TimedMainLoop::threadTimes()
{
    if (m_schedstat < 0)
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return { threadCpuMilliseconds(), readyMilliseconds(m_schedstat), usage.ru_majflt, usage.ru_minflt, usage.ru_nvcsw,
        static_cast<double>(usage.ru_stime.tv_sec) * 1e3 + static_cast<double>(usage.ru_stime.tv_usec) / 1e3 };
}

void TimedMainLoop::post(MainActor::Job job) { loop->post(timed(std::move(job))); }

void TimedMainLoop::postAfter(MainActor::Duration delay, MainActor::Job job)
{
    loop->postAfter(delay, timed(std::move(job)));
}

bool TimedMainLoop::isMainThread() const { return loop->isMainThread(); }

double TimedMainLoop::takeLongest()
{
    longestMs = mostCpuMs = 0;
    turnsOverBudget = 0;
    return std::exchange(mostOwnMs, 0.0);
}

double TimedMainLoop::msSinceStart(std::chrono::steady_clock::time_point moment) const
{
    return millisecondsBetween(m_start, moment);
}

void TimedMainLoop::recentTurnsSince(double fromMs, std::vector<RecentTurn>& turns) const
{
    turns.clear();
    const std::size_t kept = std::min(m_recentCount, m_recent.size());
    for (std::size_t i = m_recentCount - kept; i < m_recentCount; ++i) {
        const RecentTurn& turn = m_recent[i % m_recent.size()];
        if (turn.startMs >= fromMs)
            turns.push_back(turn);
    }
}

MainActor::Job TimedMainLoop::timed(MainActor::Job job)
{
    // The job is let go of inside its turn: what it holds (a worker's results) is freed there,
    // and that is the program's work as much as running it.
    return [this, job = std::move(job)]() mutable {
        const std::type_info& type = job.target_type();
        measure([&] { std::exchange(job, nullptr)(); }, [&] { return readableTypeName(type); }, &type);
    };
}

TimedMainLoop::TurnTime TimedMainLoop::runTurn(const std::function<void()>& work, const std::string& name)
{
    return measure(
        work, [&] { return name; }, nullptr);
}

TimedMainLoop::TurnTime TimedMainLoop::measure(
    const std::function<void()>& work, const std::function<std::string()>& name, const std::type_info* type)
{
    const auto start = std::chrono::steady_clock::now();
    const ThreadTimes before = threadTimes();
    work();
    const ThreadTimes after = threadTimes();
    const auto end = std::chrono::steady_clock::now();
    TurnTime turn { millisecondsBetween(start, end), after.cpuMs - before.cpuMs, 0 };
    // The samples are asked only where they could tell a long turn from a short one.
    constexpr double askedFromMs = 5;
    const auto nanoseconds = [](std::chrono::steady_clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    };
    turn.ownMs = m_runSamples && turn.cpuMs >= askedFromMs
        ? m_runSamples->ownMs(turn.cpuMs, nanoseconds(start), nanoseconds(end))
        : turn.cpuMs;
    longestMs = std::max(longestMs, turn.ms);
    mostCpuMs = std::max(mostCpuMs, turn.cpuMs);
    mostOwnMs = std::max(mostOwnMs, turn.ownMs);
    if (after.blocks > before.blocks)
        blockedMs += std::max(0.0, turn.ms - turn.cpuMs - (after.readyMs - before.readyMs));
    m_recent[m_recentCount++ % m_recent.size()] = { millisecondsBetween(m_start, start), turn.ms, turn.cpuMs,
        turn.ownMs, after.readyMs - before.readyMs, m_cpuAtLastTurnEnd > 0 ? before.cpuMs - m_cpuAtLastTurnEnd : 0,
        after.minorFaults - before.minorFaults, type, type ? std::string() : name() };
    m_cpuAtLastTurnEnd = after.cpuMs;
    if (turn.ownMs > budgetMs)
        ++turnsOverBudget;
    if (turn.ms > budgetMs) {
        longTurns.push_back({ millisecondsBetween(m_start, start), turn.ms, turn.cpuMs, turn.ownMs,
            after.readyMs - before.readyMs, after.majorFaults - before.majorFaults, after.blocks - before.blocks,
            after.minorFaults - before.minorFaults, after.systemMs - before.systemMs, m_phase, name() });
    }
    return turn;
}

namespace {

std::string readableTypeName(const std::type_info& type)
{
    const char* mangled = type.name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    return name;
}

} // namespace

std::string jobName(const MainActor::Job& job) { return job ? readableTypeName(job.target_type()) : "(empty)"; }

std::string describe(const TimedMainLoop::LongTurn& turn)
{
    const double blocked = std::max(0.0, turn.ms - turn.cpuMs - turn.readyMs);
    return "at " + number::formatFixed(turn.startMs / 1000.0, 3) + " s: " + number::formatFixed(turn.ms, 1)
        + " ms (CPU " + number::formatFixed(turn.cpuMs, 1) + ", of it run " + number::formatFixed(turn.ownMs, 1)
        + ", waiting for a core " + number::formatFixed(turn.readyMs, 1) + ", blocked "
        + number::formatFixed(blocked, 1) + " in " + std::to_string(turn.blocks) + " waits, "
        + std::to_string(turn.majorFaults) + " pages read from disk, " + std::to_string(turn.minorFaults)
        + " touched first, " + number::formatFixed(turn.systemMs, 1) + " ms in the kernel) in "
        + (turn.phase.empty() ? "-" : turn.phase) + ": " + shortened(turn.job);
}

std::string describe(const TimedMainLoop::RecentTurn& turn)
{
    return "at " + number::formatFixed(turn.startMs / 1000.0, 4) + " s: " + number::formatFixed(turn.ms, 2)
        + " ms (CPU " + number::formatFixed(turn.cpuMs, 2) + ", waiting for a core "
        + number::formatFixed(turn.readyMs, 2) + ", the loop's own before it "
        + number::formatFixed(turn.cpuBeforeMs, 2) + ", " + std::to_string(turn.minorFaults)
        + " pages touched first): " + (turn.job ? shortened(readableTypeName(*turn.job)) : turn.work);
}

} // namespace reruvaz::test
