#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"
#include "ReruVaz/Suite/ZirnSuiteCLIBridge.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

namespace reruvaz {

namespace {

constexpr double sendToolTimeoutSeconds = 45;

ZirnSuiteCommandResult invalidTarget()
{
    return { false, 2, {}, "Invalid target PID.", ZirnSuiteCommandTransport::unavailable(),
        zirnCurrentText("Invalid target process ID.", "Geçersiz hedef süreç kimliği.") };
}

ZirnSuiteCommandResult sentSilently(ZirnSuiteCommandKind kind, const std::string& target)
{
    return { true, 0, {}, {}, ZirnSuiteCommandTransport::liveDaemonSilentIPC(),
        zirnCurrentText("Sent " + std::string(toRaw(kind)) + " silently to running " + target + ".",
            target + " arka plan işlemine sessizce iletildi.") };
}

ZirnSuiteCommandResult enqueueFailed(const std::string& target)
{
    return { false, 1, {}, "Failed to enqueue silent IPC command.", ZirnSuiteCommandTransport::liveDaemonSilentIPC(),
        zirnCurrentText("Failed to send command to " + target + ".", target + " uygulamasına komut gönderilemedi.") };
}

ZirnSuiteCommandResult noRoute(const std::string& target)
{
    return { false, 127, {}, target + " CLI is unavailable and " + target + " is not running.",
        ZirnSuiteCommandTransport::unavailable(),
        zirnCurrentText(target + " CLI not found and app is not running in background.",
            target + " CLI bulunamadı ve arka planda çalışmıyor.") };
}

ZirnSuiteCommandResult dispatched(
    ZirnSuiteCommandKind kind, const std::string& target, ZirnSuiteCommandTransport transport)
{
    return { true, 0, {}, {}, std::move(transport),
        zirnCurrentText(
            "Dispatched " + std::string(toRaw(kind)) + " to " + target + ".", target + " uygulamasına iletildi.") };
}

ZirnSuiteCommandResult notInstalled(const std::string& target)
{
    return { false, 1, {}, target + " is not installed or unavailable.", ZirnSuiteCommandTransport::unavailable(),
        zirnCurrentText(target + " is not installed.", target + " kurulu değil.") };
}

} // namespace

ZirnSuiteCommandBus::Listening& ZirnSuiteCommandBus::Listening::operator=(Listening&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_observation = std::move(other.m_observation);
        m_active = std::move(other.m_active);
    }
    return *this;
}

ZirnSuiteCommandBus::Listening::~Listening() { cancel(); }

void ZirnSuiteCommandBus::Listening::cancel()
{
    if (m_active)
        m_active->store(false);
    m_observation.cancel();
}

ZirnSuiteCommandBus::ZirnSuiteCommandBus(
    std::optional<std::filesystem::path> baseDirectory, const Clock& clock, ZirnSuiteNotificationCenter* center)
    : m_commandsDirectory(baseDirectory.value_or(suitefiles::defaultTelemetryDirectory()) / "Commands")
    , m_clock(&clock)
    , m_center(center)
{
}

ZirnSuiteCommandBus& ZirnSuiteCommandBus::shared()
{
    static ZirnSuiteCommandBus bus;
    return bus;
}

std::string ZirnSuiteCommandBus::notificationName(ZirnSuiteApp app)
{
    return "com.davovav.suite.command." + lowercaseName(app);
}

std::filesystem::path ZirnSuiteCommandBus::pendingCommandPath(ZirnSuiteApp target) const
{
    return m_commandsDirectory / (lowercaseName(target) + "-cmd.json");
}

ZirnSuiteNotificationCenter& ZirnSuiteCommandBus::center() const
{
    return m_center ? *m_center : ZirnSuiteNotificationCenter::shared();
}

bool ZirnSuiteCommandBus::enqueue(const ZirnSuiteCommandEnvelope& envelope) const
{
    return suitefiles::writeSharedFile(m_commandsDirectory, pendingCommandPath(envelope.targetApp).filename().string(),
        encodeCommandEnvelope(envelope));
}

std::optional<ZirnSuiteCommandEnvelope> ZirnSuiteCommandBus::acceptable(
    std::optional<ZirnSuiteCommandEnvelope> envelope, ZirnSuiteApp app, TimePoint now, double maxAgeSeconds) const
{
    if (!envelope || envelope->targetApp != app || !suitefiles::isWithinAge(envelope->timestamp, now, maxAgeSeconds))
        return std::nullopt;
    return envelope;
}

std::optional<ZirnSuiteCommandEnvelope> ZirnSuiteCommandBus::peekPendingCommand(
    ZirnSuiteApp app, TimePoint now, double maxAgeSeconds) const
{
    const auto bytes = suitefiles::readSharedFile(pendingCommandPath(app), suitefiles::maxCommandFileBytes);
    if (!bytes)
        return std::nullopt;
    return acceptable(decodeCommandEnvelope(*bytes), app, now, maxAgeSeconds);
}

std::optional<ZirnSuiteCommandEnvelope> ZirnSuiteCommandBus::consumePendingCommand(
    ZirnSuiteApp app, TimePoint now, double maxAgeSeconds) const
{
    // Taking the file under a private name first makes the take atomic: a sender's newer file
    // lands at the public name afterwards and waits for the next consume instead of being
    // deleted unread, and of two readers racing only one rename succeeds.
    const auto path = pendingCommandPath(app);
    // Built by appending, not `"." + text`, which GCC 12 misreads at -O3 (-Wrestrict, its bug 105651).
    std::string takenName = ".";
    takenName.append(path.filename().string()).append(".taken-").append(Uuid::random().string());
    const auto taken = m_commandsDirectory / takenName;
    if (std::rename(path.c_str(), taken.c_str()) != 0)
        return std::nullopt;
    const auto bytes = suitefiles::readSharedFile(taken, suitefiles::maxCommandFileBytes);
    std::error_code ignored;
    std::filesystem::remove(taken, ignored);
    if (!bytes)
        return std::nullopt;
    return acceptable(decodeCommandEnvelope(*bytes), app, now, maxAgeSeconds);
}

ZirnSuiteCommandBus::Listening ZirnSuiteCommandBus::startListening(ZirnSuiteApp app, Handler handler) const
{
    Listening listening;
    listening.m_active = std::make_shared<std::atomic<bool>>(true);
    const auto deliver = [bus = *this, app, handler, active = std::weak_ptr(listening.m_active)] {
        const auto flag = active.lock();
        if (!flag || !flag->load())
            return;
        if (auto envelope = bus.consumePendingCommand(app, bus.m_clock->now(), listenerMaxAgeSeconds))
            handler(*envelope);
    };
    listening.m_observation = center().observe(notificationName(app), [deliver](std::optional<std::string>) {
        // The notification only says that a file may be waiting; what it carries is ignored.
        deliver();
    });
    try {
        MainActor::postAfter(startupCheckDelay, deliver);
    } catch (const std::logic_error&) {
        // No main actor: there is nowhere to run the handler, so there is nothing to check for.
    }
    return listening;
}

ZirnSuiteNotificationCenter::Observation ZirnSuiteCommandBus::observeDataChanged(
    ZirnSuiteApp app, std::function<void()> handler) const
{
    return center().observe(ZirnSuiteCLIBridge::dataChangedNotificationName(app),
        [handler = std::move(handler)](std::optional<std::string>) { handler(); });
}

ZirnSuiteCommandEnvelope ZirnSuiteCommandBus::makeEnvelope(ZirnSuiteCommandKind kind, ZirnSuiteApp from,
    ZirnSuiteApp to, std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
    std::optional<std::string> payload) const
{
    return { Uuid::random(), m_clock->now(), from, to, kind, targetPID, std::move(targetName), std::move(payload) };
}

ZirnSuiteCommandBus::FileRoute ZirnSuiteCommandBus::sendByFile(
    const ZirnSuiteCommandEnvelope& envelope, bool launchIfNeeded, bool bringToFront) const
{
    const ZirnSuiteApp to = envelope.targetApp;
    const bool activate = bringToFront && executionStyle(envelope.kind) == ZirnSuiteCommandExecutionStyle::openUI;
    if (suitepresence::isRunning(to)) {
        if (!enqueue(envelope))
            return FileRoute::enqueueFailed;
        center().post(notificationName(to));
        if (activate)
            suitepresence::launch(to);
        return FileRoute::dispatchedToRunning;
    }
    if (!launchIfNeeded || !suitepresence::isInstalled(to))
        return FileRoute::notInstalled;
    if (!enqueue(envelope))
        return FileRoute::enqueueFailed;
    // No notification: the sibling reads the file when it starts listening. A start that fails
    // is reported, not taken for a delivery; the written file then ages out.
    return suitepresence::launch(to) ? FileRoute::dispatchedByLaunch : FileRoute::notInstalled;
}

ZirnSuiteCommandResult ZirnSuiteCommandBus::execute(ZirnSuiteCommandKind kind, ZirnSuiteApp from, ZirnSuiteApp to,
    std::optional<std::int32_t> targetPID, std::optional<std::string> targetName, std::optional<std::string> payload,
    bool launchIfNeeded, bool bringToFront, const std::vector<std::filesystem::path>& extraCLISearchDirectories,
    double timeoutSeconds) const
{
    if (targetPID && *targetPID <= 1)
        return invalidTarget();
    const auto envelope = makeEnvelope(kind, from, to, targetPID, std::move(targetName), std::move(payload));
    const std::string target(toRaw(to));

    if (isHeadlessFeature(kind)) {
        if (auto result = ZirnSuiteCLIBridge::runCLI(envelope, extraCLISearchDirectories, timeoutSeconds))
            return std::move(*result);
        // Headless work never starts its sibling: without a tool it goes only to a running one.
        if (!suitepresence::isRunning(to))
            return noRoute(target);
        if (!enqueue(envelope))
            return enqueueFailed(target);
        center().post(notificationName(to));
        return sentSilently(kind, target);
    }

    switch (sendByFile(envelope, launchIfNeeded, bringToFront)) {
    case FileRoute::dispatchedToRunning:
        return dispatched(kind, target, ZirnSuiteCommandTransport::liveDaemonSilentIPC());
    case FileRoute::dispatchedByLaunch:
        return dispatched(kind, target, ZirnSuiteCommandTransport::guiLaunch());
    case FileRoute::enqueueFailed:
        return enqueueFailed(target);
    case FileRoute::notInstalled:
        return notInstalled(target);
    }
    return notInstalled(target);
}

bool ZirnSuiteCommandBus::send(ZirnSuiteCommandKind kind, ZirnSuiteApp from, ZirnSuiteApp to,
    std::optional<std::int32_t> targetPID, std::optional<std::string> targetName, std::optional<std::string> payload,
    bool launchIfNeeded, bool bringToFront) const
{
    if (targetPID && *targetPID <= 1)
        return false;
    const auto envelope = makeEnvelope(kind, from, to, targetPID, std::move(targetName), std::move(payload));
    if (!isHeadlessFeature(kind)) {
        const auto route = sendByFile(envelope, launchIfNeeded, bringToFront);
        return route == FileRoute::dispatchedToRunning || route == FileRoute::dispatchedByLaunch;
    }
    if (const auto invocation = ZirnSuiteCLIBridge::invocation(envelope)) {
        if (const auto tool = ZirnSuiteCLIBridge::cliExecutableURL(invocation->targetApp, {})) {
            try {
                std::thread([tool = *tool, arguments = invocation->arguments] {
                    (void)ZirnSuiteCLIBridge::runExecutable(tool, arguments, sendToolTimeoutSeconds);
                }).detach();
                return true;
            } catch (const std::system_error&) {
                return false; // no thread to run it on
            }
        }
    }
    if (!suitepresence::isRunning(to) || !enqueue(envelope))
        return false;
    center().post(notificationName(to));
    return true;
}

} // namespace reruvaz
