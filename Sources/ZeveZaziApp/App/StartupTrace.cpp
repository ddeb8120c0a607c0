#include "ZeveZaziApp/App/StartupTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ZeveZaziApp/App/MainThreadSampler.h"

namespace zevezazi::startupTrace {

namespace {

const char* traceFile()
{
    static const char* const file = [] {
        const char* value = std::getenv("ZEVEZAZI_STARTUP_TRACE");
        return value && *value ? value : nullptr;
    }();
    return file;
}

void appendLine(const std::string& line)
{
    // One write of a whole line to a file opened for appending: lines of two processes never mix.
    const int fd = ::open(traceFile(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

class FirstPaintWatcher final : public QObject {
public:
    // A window its children cover gets no paint event of its own, so they are watched too. The
    // watcher goes once it has marked, and its filters with it.
    FirstPaintWatcher(QWidget* widget, std::function<void()> then)
        : QObject(widget)
        , m_then(std::move(then))
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                m_then();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_then;
    bool m_seen = false;
};

std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The main thread's own running time: on a machine shared with other work a turn may wait for a
// core as long as it works, and the two apart tell the load from the work.
std::int64_t threadCpuNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// What the main thread waited on besides a core: its major page faults (a page of a mapped file,
// or swapped out, read from the disk) and its voluntary switches (a lock, a read, an fsync, a
// sleep: anything it gave its core up for); and what of its running the kernel did for it: the
// pages it touched first (minor faults) and its processor time in the kernel.
struct ThreadWaits {
    std::int64_t majorFaults = -1;
    std::int64_t voluntarySwitches = -1;
    std::int64_t minorFaults = -1;
    std::int64_t kernelNanoseconds = -1;
};

ThreadWaits threadWaits()
{
    rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0)
        return {};
    return { usage.ru_majflt, usage.ru_nvcsw, usage.ru_minflt,
        static_cast<std::int64_t>(usage.ru_stime.tv_sec) * 1'000'000'000
            + static_cast<std::int64_t>(usage.ru_stime.tv_usec) * 1'000 };
}

} // namespace

namespace {

int workDepth = 0; // main thread only

// The loop's own pieces of the current turn, summed by kind.
struct WorkSum {
    std::int64_t total = 0;
    std::int64_t pieces = 0;
    std::string what;
};

std::map<std::pair<const void*, int>, WorkSum>& turnSums()
{
    static std::map<std::pair<const void*, int>, WorkSum> sums;
    return sums;
}

// The loop's own pieces of the current turn, all kinds together: the rest of a long turn was
// spent outside every event and job.
std::int64_t turnWork = 0;

// The largest sums of a long turn that ended at `now`, then none for the next.
void writeTurnSums(std::int64_t now, bool longTurn)
{
    auto& sums = turnSums();
    if (longTurn) {
        std::vector<const WorkSum*> largest;
        for (const auto& [kind, sum] : sums)
            if (sum.total >= 1'000'000)
                largest.push_back(&sum);
        std::sort(
            largest.begin(), largest.end(), [](const WorkSum* a, const WorkSum* b) { return a->total > b->total; });
        largest.resize(std::min<std::size_t>(largest.size(), 6));
        for (const WorkSum* sum : largest)
            appendLine("main-thread-work-sum " + reruvaz::number::formatInteger(now) + " "
                + reruvaz::number::formatInteger(sum->total) + " " + reruvaz::number::formatInteger(sum->pieces) + " "
                + sum->what + "\n");
    }
    sums.clear();
    turnWork = 0;
}

// The samples of the main thread's stack taken in a long turn that ended at `now`, one line each;
// those of a shorter one are dropped.
void writeTurnSamples(std::int64_t now, std::int64_t begin, bool longTurn)
{
    const auto samples = mainThreadSampler::takeSamples();
    if (!longTurn)
        return;
    for (const auto& sample : samples) {
        if (sample.at < begin || sample.frames.empty())
            continue;
        std::string line = "main-thread-sample " + reruvaz::number::formatInteger(now) + " "
            + reruvaz::number::formatInteger(sample.at);
        for (const auto& frame : sample.frames)
            line += " " + frame;
        appendLine(line + "\n");
    }
}

} // namespace

// "<running ns> <waiting ns> <slices>", read through a descriptor opened once, since a turn is
// watched every 2 ms.
std::int64_t threadRunQueueWaitNanoseconds()
{
    static const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[96];
    const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
    if (size <= 0)
        return -1;
    const std::string_view line(text, static_cast<std::size_t>(size));
    const auto first = line.find(' ');
    if (first == std::string_view::npos)
        return -1;
    const auto second = line.find(' ', first + 1);
    const auto waited = reruvaz::number::parseInteger(line.substr(first + 1, second - first - 1));
    return waited ? *waited : -1;
}

bool isEnabled() { return traceFile() != nullptr; }

void mark(std::string_view moment)
{
    if (!isEnabled())
        return;
    appendLine(std::string(moment) + " " + reruvaz::number::formatInteger(nowNanoseconds()) + "\n");
}

void markWhenFirstPainted(QWidget* widget, std::string_view moment)
{
    if (!isEnabled() || !widget)
        return;
    new FirstPaintWatcher(widget, [moment = std::string(moment)] { mark(moment); });
}

void afterFirstPaint(QWidget* widget, std::function<void()> then)
{
    if (widget && then)
        new FirstPaintWatcher(widget, std::move(then));
}

void watchMainThreadTurns()
{
    static bool watching = false;
    if (!isEnabled() || !QCoreApplication::instance() || std::exchange(watching, true))
        return;
    constexpr std::int64_t interval = 2'000'000;
    constexpr std::int64_t reported = 10'000'000;
    // A turn that goes on past this has its stack sampled until it ends.
    constexpr std::int64_t sampled = 20'000'000;
    mainThreadSampler::start(sampled);
    // What runs after the loop (the quit's saves) is timed as the quit, not sampled as a turn.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { mainThreadSampler::stop(); });
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(std::chrono::milliseconds(interval / 1'000'000));
    QObject::connect(timer, &QTimer::timeout, timer,
        [last = nowNanoseconds(), lastCpu = threadCpuNanoseconds(), lastWaited = threadRunQueueWaitNanoseconds(),
            lastWaits = threadWaits()]() mutable {
            const std::int64_t now = nowNanoseconds();
            const std::int64_t cpu = threadCpuNanoseconds();
            const std::int64_t waited = threadRunQueueWaitNanoseconds();
            const ThreadWaits waits = threadWaits();
            mainThreadSampler::markTurn(now);
            const bool longTurn = now - last >= reported + interval;
            const std::int64_t length = now - last - interval;
            const std::int64_t outside = std::max<std::int64_t>(0, length - turnWork);
            writeTurnSums(now, longTurn);
            writeTurnSamples(now, last, longTurn);
            if (longTurn) {
                const auto difference = [](std::int64_t later, std::int64_t earlier) {
                    return reruvaz::number::formatInteger(later >= 0 && earlier >= 0 ? later - earlier : -1);
                };
                appendLine("main-thread-turn " + reruvaz::number::formatInteger(now) + " "
                    + reruvaz::number::formatInteger(length) + " " + reruvaz::number::formatInteger(cpu - lastCpu) + " "
                    + difference(waited, lastWaited) + " " + difference(waits.majorFaults, lastWaits.majorFaults) + " "
                    + difference(waits.voluntarySwitches, lastWaits.voluntarySwitches) + " "
                    + difference(waits.minorFaults, lastWaits.minorFaults) + " "
                    + difference(waits.kernelNanoseconds, lastWaits.kernelNanoseconds) + " "
                    + reruvaz::number::formatInteger(outside) + "\n");
            }
            last = now;
            lastCpu = cpu;
            lastWaited = waited;
            lastWaits = waits;
        });
    timer->start();
}

WorkSpan::WorkSpan()
{
    if (!isEnabled())
        return;
    m_start = nowNanoseconds();
    m_depth = workDepth++;
}

WorkSpan::~WorkSpan()
{
    if (m_start >= 0)
        --workDepth;
}

std::optional<std::int64_t> WorkSpan::elapsed() const
{
    if (m_start < 0)
        return std::nullopt;
    return nowNanoseconds() - m_start;
}

void WorkSpan::addToSum(
    const void* kind, int subKind, std::int64_t length, const std::function<std::string()>& describe)
{
    turnWork += length;
    WorkSum& sum = turnSums()[{ kind, subKind }];
    if (sum.pieces++ == 0)
        sum.what = describe();
    sum.total += length;
}

void WorkSpan::write(std::int64_t length, const std::string& what) const
{
    appendLine("main-thread-work " + reruvaz::number::formatInteger(m_start + length) + " "
        + reruvaz::number::formatInteger(length) + " " + reruvaz::number::formatInteger(m_depth) + " " + what + "\n");
}

std::string readableTypeName(const char* mangled)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    // A line each: a name never breaks one.
    std::replace(name.begin(), name.end(), '\n', ' ');
    return name;
}

void markPeakMemory()
{
    if (!isEnabled())
        return;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("VmHWM:"))
            continue;
        const auto start = line.find_first_of("0123456789");
        if (start == std::string::npos)
            return;
        const auto end = line.find_first_not_of("0123456789", start);
        appendLine("peak-memory-kib " + line.substr(start, end - start) + "\n");
        return;
    }
}

} // namespace zevezazi::startupTrace
