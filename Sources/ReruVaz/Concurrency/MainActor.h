#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace reruvaz {

// The one main thread that owns all view state. Work from other threads reaches it through
// post(); nothing on the main thread waits for a worker. The Qt application installs a backend
// that posts into Qt's event loop; tests and command-line runs install a RunLoop.
class MainActor {
public:
    using Job = std::function<void()>;
    using Duration = std::chrono::milliseconds;

    class Backend {
    public:
        virtual ~Backend() = default;
        // Runs the job on the main thread, after the jobs posted before it. Callable from any thread.
        virtual void post(Job job) = 0;
        // Runs the job on the main thread once the delay has passed. Callable from any thread.
        virtual void postAfter(Duration delay, Job job) = 0;
        virtual bool isMainThread() const = 0;
    };

    // Stops a repeating timer when cancelled or destroyed; move-only.
    class Timer {
    public:
        Timer() = default;
        Timer(Timer&&) noexcept = default;
        Timer& operator=(Timer&& other) noexcept;
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;
        ~Timer();
        void cancel();
        bool isActive() const;

    private:
        friend class MainActor;
        struct Shared;
        explicit Timer(std::shared_ptr<Shared> shared);
        std::shared_ptr<Shared> m_shared;
    };

    // Replaces any backend installed before; installing null is the same as uninstall().
    static void install(std::shared_ptr<Backend> backend);
    static void uninstall();
    static bool isInstalled();

    // Without an installed backend these throw std::logic_error: posting into nowhere would lose work.
    static void post(Job job);
    static void postAfter(Duration delay, Job job);
    // Runs the job every interval on the main thread until the timer is cancelled or destroyed.
    // Each tick is a postAfter() on the backend installed at that moment; a tick that finds no
    // backend installed does not run and stops the timer. A tick whose job throws has already
    // scheduled the next one. An interval of zero or less throws std::invalid_argument: such a
    // timer would be due again the moment it ran and starve everything else on the main thread.
    [[nodiscard]] static Timer startRepeating(Duration interval, Job job);
    // False without an installed backend.
    static bool isMainThread();
};

} // namespace reruvaz
