#include "ZeveZaziApp/Views/Common/MailWebEnginePreload.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Suite/ZirnVirtualMemoryReading.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Common/MailWebEngine.h"
#include "ZeveZaziApp/Views/Common/MailWebEngineModule.h"

namespace zevezazi {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds stepInterval { 200 };
// While something on the screen waits for the engine, its steps follow one another sooner, each
// still in a turn of its own.
constexpr std::chrono::milliseconds stepIntervalWhileWaitedFor { 20 };
// The loaded and started engine holds some 150 MB (the program's share of its libraries, its two
// helper processes). Where less than this is available, that matters more than the first HTML
// message's half second, which then loads it as before.
constexpr std::int64_t leastAvailableBytes = std::int64_t { 1 } << 30;
// Someone who used the mouse or keyboard this recently is at work: a main-thread step would hold
// up what they do next.
constexpr std::chrono::seconds quietBeforeMainThreadStep { 1 };
// But not for longer than this while something on the screen waits for the engine (the page of
// the conversation opened at the start): a step of some 50 ms is less than a page that never
// comes while the pointer moves.
constexpr std::chrono::seconds longestHoldWhileWaitedFor { 3 };

struct Waiter {
    QPointer<QObject> context;
    std::function<void()> then;
};

std::vector<Waiter>& waiters()
{
    static std::vector<Waiter> all;
    return all;
}

bool runningForTesting = false;

// In a turn of their own: the last step's turn is long enough as it is.
void releaseWaiters()
{
    for (auto& waiter : std::exchange(waiters(), {}))
        if (waiter.context)
            QTimer::singleShot(stepIntervalWhileWaitedFor, waiter.context, std::move(waiter.then));
}

class Preload final : public QObject {
public:
    explicit Preload(std::filesystem::path file)
        : QObject(QCoreApplication::instance())
        , m_file(std::move(file))
    {
        QCoreApplication::instance()->installEventFilter(this);
        connect(&m_timer, &QTimer::timeout, this, &Preload::step);
        m_timer.start(stepInterval);
    }

    ~Preload() override { waitForWorker(); }

    // The worker's step ends before the application object goes: the warm-up uses its platform.
    void waitForWorker()
    {
        if (m_mapped.valid())
            m_mapped.wait();
        m_quiet.reset();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            m_lastInput = Clock::now();
            break;
        default:
            break;
        }
        return false;
    }

private:
    enum class Step { map, mapping, initialise, startEngine };

    bool personIsAtWork() const { return Clock::now() - m_lastInput < quietBeforeMainThreadStep; }

    bool mayTakeMainThreadStep()
    {
        if (!personIsAtWork()) {
            m_heldSince.reset();
            return true;
        }
        if (waiters().empty())
            return false;
        const auto now = Clock::now();
        if (!m_heldSince)
            m_heldSince = now;
        if (now - *m_heldSince < longestHoldWhileWaitedFor)
            return false;
        m_heldSince.reset();
        return true;
    }

    void step()
    {
        m_timer.setInterval(waiters().empty() ? stepInterval : stepIntervalWhileWaitedFor);
        switch (m_step) {
        case Step::map: {
            // A page made since loaded the engine itself.
            if (MailWebEngineModule::wasLoadAttempted())
                return finish(false);
            m_quiet.emplace();
            auto map = std::make_shared<std::packaged_task<void()>>([file = m_file] {
                MailWebEngineModule::mapAhead(file);
                MailWebEngineModule::reportMoment("html-engine-mapped");
            });
            m_mapped = map->get_future();
            reruvaz::WorkerPool::shared().post([map] { (*map)(); });
            m_step = Step::mapping;
            return;
        }
        case Step::mapping:
            if (m_mapped.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return;
            waitForWorker();
            m_step = Step::initialise;
            return;
        case Step::initialise:
            if (!mayTakeMainThreadStep())
                return;
            MailWebEngineModule::reportMoment("html-engine-initialising");
            if (!MailWebEngineModule::engine())
                return finish(false); // the first mail view says why, as without a preload
            m_step = Step::startEngine;
            return;
        case Step::startEngine:
            if (!mayTakeMainThreadStep())
                return;
            if (const MailWebEngine* engine = MailWebEngineModule::engine(); engine && engine->start) {
                MailWebEngineModule::reportMoment("html-engine-starting");
                engine->start();
            }
            return finish(true);
        }
    }

    void finish(bool ready);

    std::filesystem::path m_file;
    Step m_step = Step::map;
    QTimer m_timer;
    // The start itself counts as use: what follows its first frame (a link handed over by a second
    // launch, the desktop files) goes first.
    Clock::time_point m_lastInput = Clock::now();
    // Since when a person at work holds back the step that is due, while something waits.
    std::optional<Clock::time_point> m_heldSince;
    std::optional<MailWebEngineModule::QuietLoad> m_quiet;
    std::future<void> m_mapped;
};

Preload* running = nullptr;

void Preload::finish(bool ready)
{
    m_timer.stop();
    QCoreApplication::instance()->removeEventFilter(this);
    running = nullptr;
    if (ready)
        MailWebEngineModule::reportMoment("html-engine-ready");
    releaseWaiters();
    deleteLater();
}

// Run while the application object is still whole (its post routines come first in its teardown).
void waitForRunningWorker()
{
    if (running)
        running->waitForWorker();
}

bool memoryIsShort()
{
    const auto memory = reruvaz::memoryreading::readKernelMemoryAndSwap();
    return memory.physicalTotal - memory.physicalUsed < leastAvailableBytes;
}

} // namespace

void MailWebEnginePreload::start()
{
    if (running || !QCoreApplication::instance() || MailWebEngineModule::wasLoadAttempted()
        || !MailSandboxedWebView::htmlViewAvailable() || memoryIsShort())
        return;
    const auto file = MailWebEngineModule::moduleFile();
    if (!file)
        return; // the first mail view says so
    static const bool postRoutineAdded = [] {
        qAddPostRoutine(waitForRunningWorker);
        return true;
    }();
    (void)postRoutineAdded;
    running = new Preload(*file);
}

bool MailWebEnginePreload::isRunning() { return running != nullptr || runningForTesting; }

bool MailWebEnginePreload::whenDone(QObject* context, std::function<void()> then)
{
    if (!isRunning())
        return false;
    waiters().push_back({ context, std::move(then) });
    return true;
}

void MailWebEnginePreload::setRunningForTesting(bool underWay)
{
    runningForTesting = underWay;
    if (!underWay)
        releaseWaiters();
}

} // namespace zevezazi
