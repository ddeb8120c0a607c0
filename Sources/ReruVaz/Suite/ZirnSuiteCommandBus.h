#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteCommandEnvelope.h"
#include "ReruVaz/Suite/ZirnSuiteCommandResult.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"

namespace reruvaz {

// One-shot commands between the siblings of the suite. A command goes either to the target's
// command-line tool (headless kinds, see ZirnSuiteCLIBridge) or, as its pending-command file
// "<lower>-cmd.json" in the "Commands" folder of the suite telemetry folder, announced by the
// notification "com.davovav.suite.command.<lower>". There is one file per target and no queue:
// a newer command replaces one its target has not read yet.
//
// A receiver takes a command once: consuming renames the file to a private name before reading
// it, so a command written meanwhile stays for the next consume and two readers never both get
// one. Files over 64 KiB, links, FIFOs, other users' files, files more than 25 seconds away from
// the receiver's clock and files for another target are refused and removed without running
// anything. A command is only ever handed to the handler as data: nothing here acts on it.
class ZirnSuiteCommandBus {
public:
    static constexpr double listenerMaxAgeSeconds = 25;
    // When a listener first looks for a command that was written before it started.
    static constexpr std::chrono::milliseconds startupCheckDelay { 350 };

    using Handler = std::function<void(const ZirnSuiteCommandEnvelope&)>;

    // Ends a listener when destroyed or cancelled, the start-up check included; move-only.
    class Listening {
    public:
        Listening() = default;
        Listening(Listening&&) noexcept = default;
        Listening& operator=(Listening&& other) noexcept;
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;
        ~Listening();
        void cancel();

    private:
        friend class ZirnSuiteCommandBus;
        ZirnSuiteNotificationCenter::Observation m_observation;
        std::shared_ptr<std::atomic<bool>> m_active;
    };

    // Commands live in `baseDirectory`/"Commands" (default: the suite telemetry folder). The
    // clock dates new commands and judges the age of received ones; notifications go through
    // `center` (default: the process's shared one). Creates no folder.
    explicit ZirnSuiteCommandBus(std::optional<std::filesystem::path> baseDirectory = std::nullopt,
        const Clock& clock = Clock::system(), ZirnSuiteNotificationCenter* center = nullptr);

    static ZirnSuiteCommandBus& shared();

    // "com.davovav.suite.command." + lower-case raw name.
    static std::string notificationName(ZirnSuiteApp app);
    const std::filesystem::path& commandsDirectory() const { return m_commandsDirectory; }
    std::filesystem::path pendingCommandPath(ZirnSuiteApp target) const;

    // Writes the target's pending-command file (0600 in a 0700 folder); posts nothing.
    bool enqueue(const ZirnSuiteCommandEnvelope& envelope) const;
    // The pending command of `app`, left in place; none when there is none, it cannot be read or
    // decoded, it is for another target or its time is more than `maxAgeSeconds` from `now`.
    std::optional<ZirnSuiteCommandEnvelope> peekPendingCommand(
        ZirnSuiteApp app, TimePoint now, double maxAgeSeconds) const;
    // The same, taking the file away whatever the outcome.
    std::optional<ZirnSuiteCommandEnvelope> consumePendingCommand(
        ZirnSuiteApp app, TimePoint now, double maxAgeSeconds) const;

    // On every command notification for `app`, and once startupCheckDelay after this call,
    // consumes the pending command (25 seconds' tolerance) and calls `handler` with it on the main
    // actor. The start-up check works without a session bus too.
    [[nodiscard]] Listening startListening(ZirnSuiteApp app, Handler handler) const;
    // Calls `handler` on the main actor for every data-changed notification of `app`.
    [[nodiscard]] ZirnSuiteNotificationCenter::Observation observeDataChanged(
        ZirnSuiteApp app, std::function<void()> handler) const;

    // Sends one command by the route its kind's style selects and reports how it went. Blocks
    // while a tool runs: call it off the main thread.
    ZirnSuiteCommandResult execute(ZirnSuiteCommandKind kind, ZirnSuiteApp from, ZirnSuiteApp to,
        std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
        std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront,
        const std::vector<std::filesystem::path>& extraCLISearchDirectories, double timeoutSeconds) const;
    // The same without waiting for a tool (it runs on a thread of its own with a 45-second
    // time-out); true when the command was handed on or the tool started.
    bool send(ZirnSuiteCommandKind kind, ZirnSuiteApp from, ZirnSuiteApp to, std::optional<std::int32_t> targetPID,
        std::optional<std::string> targetName, std::optional<std::string> payload, bool launchIfNeeded,
        bool bringToFront) const;

private:
    enum class FileRoute { dispatchedToRunning, dispatchedByLaunch, enqueueFailed, notInstalled };

    ZirnSuiteNotificationCenter& center() const;
    ZirnSuiteCommandEnvelope makeEnvelope(ZirnSuiteCommandKind kind, ZirnSuiteApp from, ZirnSuiteApp to,
        std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
        std::optional<std::string> payload) const;
    std::optional<ZirnSuiteCommandEnvelope> acceptable(
        std::optional<ZirnSuiteCommandEnvelope> envelope, ZirnSuiteApp app, TimePoint now, double maxAgeSeconds) const;
    // Steps for kinds with a window or overlay: to a running sibling, else by launching it.
    FileRoute sendByFile(const ZirnSuiteCommandEnvelope& envelope, bool launchIfNeeded, bool bringToFront) const;

    std::filesystem::path m_commandsDirectory;
    const Clock* m_clock;
    ZirnSuiteNotificationCenter* m_center;
};

} // namespace reruvaz
