#include "ZeveZaziApp/ViewModels/ViewModelDesktopServices.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Desktop/FileManagerReveal.h"
#include "ReruVaz/Desktop/ZirnDesktopNotifier.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Suite/ZirnLiveActivityTile.h"
#include "ReruVaz/Suite/ZirnSuiteTelemetryBus.h"

namespace zevezazi {

namespace {

// Every save and every landing of a loading mailbox publishes the tile, and its atomic write
// waits for the disk on the main thread (a rename over the old file flushes the new one's data
// first): a tenth of a second on a busy disk. A worker writes it instead, one write at a time,
// and a tile published meanwhile replaces the one waiting.
class SuiteLiveTile final : public ViewModelLiveTile {
public:
    explicit SuiteLiveTile(reruvaz::ZirnSuiteTelemetryBus& bus)
        : m_state(std::make_shared<State>(bus))
    {
    }

    void publish(const reruvaz::ZirnLiveActivityTile& tile) override
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->waiting = tile;
            if (std::exchange(m_state->writing, true))
                return;
        }
        reruvaz::WorkerPool::shared().post([state = m_state] { state->writeWaiting(); });
    }

    // At quit: the one write under way is short, and a tile written after the clear would stand
    // for a program that is gone.
    void clear() override
    {
        {
            std::unique_lock lock(m_state->mutex);
            m_state->waiting.reset();
            m_state->idle.wait(lock, [&] { return !m_state->writing; });
        }
        m_state->bus.clearLiveTile(reruvaz::ZirnSuiteApp::zeveZazi);
    }

private:
    struct State {
        explicit State(reruvaz::ZirnSuiteTelemetryBus& bus)
            : bus(bus)
        {
        }
        void writeWaiting()
        {
            std::unique_lock lock(mutex);
            while (waiting) {
                const reruvaz::ZirnLiveActivityTile tile = std::move(*waiting);
                waiting.reset();
                lock.unlock();
                try {
                    bus.publishLiveTile(tile, true);
                } catch (const std::exception&) {
                    // Not written: the next tile replaces it. The writer must still end, or the
                    // clear at quit would wait for it for ever.
                }
                lock.lock();
            }
            writing = false;
            idle.notify_all();
        }

        reruvaz::ZirnSuiteTelemetryBus& bus;
        std::mutex mutex;
        std::condition_variable idle;
        std::optional<reruvaz::ZirnLiveActivityTile> waiting;
        bool writing = false;
    };
    std::shared_ptr<State> m_state;
};

class SessionNotifier final : public ViewModelNotifier {
public:
    void post(const std::string& title, const std::string& body) override { m_notifier->notify(title, body); }

private:
    std::unique_ptr<reruvaz::ZirnDesktopNotifier> m_notifier = reruvaz::ZirnDesktopNotifier::connect("ZeveZazi");
};

class SessionBadge final : public ViewModelTaskbarBadge {
public:
    void setCount(std::optional<std::int64_t> count) override { m_badge->setCount(count); }

private:
    std::unique_ptr<reruvaz::ZirnLauncherBadge> m_badge = reruvaz::ZirnLauncherBadge::connect("zevezazi.desktop");
};

class BrowserOpener final : public ViewModelURLOpener {
public:
    bool open(std::string_view url) override { return reruvaz::ZirnWebBrowser::open(url); }
};

class SessionFileBrowser final : public ViewModelFileBrowser {
public:
    void reveal(const std::filesystem::path& item) override { reruvaz::showInFileManager(item, item.parent_path()); }
    void openFolder(const std::filesystem::path& folder) override { reruvaz::showInFileManager(std::nullopt, folder); }
};

} // namespace

ViewModelDesktopServices makeSessionDesktopServices()
{
    ViewModelDesktopServices services;
    services.liveTile = makeSuiteLiveTile(reruvaz::ZirnSuiteTelemetryBus::shared());
    services.notifier = std::make_shared<SessionNotifier>();
    services.taskbarBadge = std::make_shared<SessionBadge>();
    services.urlOpener = std::make_shared<BrowserOpener>();
    services.fileBrowser = std::make_shared<SessionFileBrowser>();
    return services;
}

std::shared_ptr<ViewModelLiveTile> makeSuiteLiveTile(reruvaz::ZirnSuiteTelemetryBus& bus)
{
    return std::make_shared<SuiteLiveTile>(bus);
}

} // namespace zevezazi
