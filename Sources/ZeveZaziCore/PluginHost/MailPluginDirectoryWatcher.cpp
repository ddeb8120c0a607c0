#include "ZeveZaziCore/PluginHost/MailPluginDirectoryWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <array>
#include <set>
#include <system_error>

namespace zevezazi {

namespace {

// Folder entries created, deleted or moved in or out, attribute changes, and the folder itself
// going away. IN_MODIFY is left out on purpose: plugins append to logs beside their scripts.
constexpr std::uint32_t kWatchMask
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// While a callback waits out its delay, the clock is looked at this often.
constexpr int kPendingPollMilliseconds = 5;

} // namespace

MailPluginDirectoryWatcher::MailPluginDirectoryWatcher(const reruvaz::Clock& clock, std::chrono::milliseconds debounce)
    : m_clock(&clock)
    , m_debounce(debounce)
{
}

MailPluginDirectoryWatcher::~MailPluginDirectoryWatcher() { stop(); }

void MailPluginDirectoryWatcher::start(const std::filesystem::path& directory, std::function<void()> onChange)
{
    std::lock_guard control(m_controlMutex);
    stopLocked();
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    m_root = directory;
    m_onChange = std::move(onChange);
    m_inotify = reruvaz::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    m_wake = reruvaz::UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_inotify || !m_wake) {
        m_inotify.reset();
        m_wake.reset();
        return;
    }
    m_observedEvents = 0;
    syncWatches();
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void MailPluginDirectoryWatcher::stop()
{
    std::lock_guard control(m_controlMutex);
    stopLocked();
}

void MailPluginDirectoryWatcher::stopLocked()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
        m_thread.join();
    }
    m_thread = {};
    // Closing the inotify descriptor drops every watch with it.
    m_inotify.reset();
    m_wake.reset();
    m_watches.clear();
    m_rootWatch = -1;
    m_pending = false;
    m_onChange = nullptr;
    std::lock_guard lock(m_countMutex);
    m_watchCount = 0;
}

std::size_t MailPluginDirectoryWatcher::watchedFolderCount() const
{
    std::lock_guard lock(m_countMutex);
    return m_watchCount;
}

void MailPluginDirectoryWatcher::syncWatches()
{
    std::set<std::filesystem::path> wanted { m_root };
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_root, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        std::error_code typeError;
        if (!name.starts_with('.') && it->is_directory(typeError) && !typeError)
            wanted.insert(it->path());
    }
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (wanted.erase(it->second) == 0) {
            ::inotify_rm_watch(m_inotify.get(), it->first);
            it = m_watches.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& path : wanted) {
        // Adding a watch for a path already watched returns the same descriptor, so a folder
        // can never hold two watches.
        const int watch = ::inotify_add_watch(m_inotify.get(), path.c_str(), kWatchMask);
        if (watch < 0)
            continue; // vanished or unreadable: watched again at the next change of the root
        m_watches[watch] = path;
        if (path == m_root)
            m_rootWatch = watch;
    }
    std::lock_guard lock(m_countMutex);
    m_watchCount = m_watches.size();
}

void MailPluginDirectoryWatcher::handleEvents()
{
    alignas(inotify_event) std::array<char, 16 * 1024> buffer {};
    bool rootChanged = false;
    std::uint64_t events = 0;
    for (;;) {
        const auto got = ::read(m_inotify.get(), buffer.data(), buffer.size());
        if (got <= 0)
            break;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_IGNORED) {
                m_watches.erase(event->wd); // the folder is gone; its watch went with it
                continue;
            }
            if (event->mask & IN_Q_OVERFLOW) {
                rootChanged = true; // events were lost: assume everything changed
                ++events;
                continue;
            }
            rootChanged = rootChanged || event->wd == m_rootWatch;
            ++events;
        }
    }
    if (rootChanged) {
        syncWatches();
    } else {
        std::lock_guard lock(m_countMutex);
        m_watchCount = m_watches.size();
    }
    if (events > 0) {
        m_pending = true;
        m_deadline = m_clock->now() + m_debounce;
        m_observedEvents += events; // counted once the delay is set, so a test may move the clock next
    }
}

void MailPluginDirectoryWatcher::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::array<pollfd, 2> fds { { { m_inotify.get(), POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } } };
        const int ready = ::poll(fds.data(), fds.size(), m_pending ? kPendingPollMilliseconds : -1);
        if (stop.stop_requested())
            return;
        if (ready > 0 && (fds[0].revents & POLLIN))
            handleEvents();
        if (m_pending && m_clock->now() >= m_deadline) {
            m_pending = false;
            if (m_onChange)
                m_onChange();
        }
    }
}

} // namespace zevezazi
