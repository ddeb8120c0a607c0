#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Files/UniqueFd.h"

namespace zevezazi {

// Notices plugin folders being added, removed or moved in the plugins folder, and files being
// added, removed or moved inside them, and calls one callback per burst of changes, once the
// folder has been quiet for the debounce delay (measured on the given clock). One inotify watch
// per folder: the root and its direct, non-hidden subfolders; deeper folders are never watched.
// Writes to files are not changes (plugins append to their logs); a queue overflow is.
//
// The callback runs on the watcher's own thread; it must not call stop() and should only post
// work elsewhere.
class MailPluginDirectoryWatcher {
public:
    explicit MailPluginDirectoryWatcher(
        const reruvaz::Clock& clock = reruvaz::Clock::system(), std::chrono::milliseconds debounce = kDebounce);
    ~MailPluginDirectoryWatcher();
    MailPluginDirectoryWatcher(const MailPluginDirectoryWatcher&) = delete;
    MailPluginDirectoryWatcher& operator=(const MailPluginDirectoryWatcher&) = delete;

    static constexpr std::chrono::milliseconds kDebounce { 250 };

    // Stops any earlier watch, creates the folder when missing and watches it; the watches are
    // in place when this returns. Without inotify nothing is watched (and nothing is reported).
    // Start and stop may be called from different threads; one waits for the other.
    void start(const std::filesystem::path& directory, std::function<void()> onChange);
    // Cancels a pending callback, removes every watch and closes the descriptors; the watcher's
    // thread has ended when this returns. Callable from any thread but the callback's.
    void stop();

    // For tests: folders watched, and change events seen since start (so a test can wait for
    // them before moving the clock).
    std::size_t watchedFolderCount() const;
    std::uint64_t observedEventCount() const { return m_observedEvents.load(); }

private:
    void stopLocked();
    void run(std::stop_token stop);
    void syncWatches();
    void handleEvents();

    const reruvaz::Clock* m_clock;
    std::chrono::milliseconds m_debounce;

    std::mutex m_controlMutex; // serialises start() and stop()
    // Owned by the watcher thread while it runs, by start() and stop() otherwise.
    std::filesystem::path m_root;
    std::function<void()> m_onChange;
    reruvaz::UniqueFd m_inotify;
    reruvaz::UniqueFd m_wake; // an eventfd that interrupts the wait on stop
    int m_rootWatch = -1;
    std::map<int, std::filesystem::path> m_watches;
    bool m_pending = false;
    reruvaz::TimePoint m_deadline {};

    mutable std::mutex m_countMutex; // guards m_watchCount for readers on other threads
    std::size_t m_watchCount = 0;
    std::atomic<std::uint64_t> m_observedEvents { 0 };
    std::jthread m_thread;
};

} // namespace zevezazi
