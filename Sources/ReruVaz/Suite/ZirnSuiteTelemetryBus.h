#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnFocusLiveStatus.h"
#include "ReruVaz/Suite/ZirnKillLiveStatus.h"
#include "ReruVaz/Suite/ZirnLiveActivityTile.h"
#include "ReruVaz/Suite/ZirnMixerLiveStatus.h"
#include "ReruVaz/Suite/ZirnMusicLiveStatus.h"
#include "ReruVaz/Suite/ZirnPulseLiveStatus.h"
#include "ReruVaz/Suite/ZirnRAMLiveStatus.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"
#include "ReruVaz/Suite/ZirnTaskLiveStatus.h"
#include "ReruVaz/Suite/ZirnVirtualMemorySummary.h"

namespace reruvaz {

// Where the memory summary reads the machine; tests lay out machines of their own.
struct ZirnSuiteMemorySources {
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path sysRoot = "/sys";
    std::optional<std::filesystem::path> mountRoot {}; // default /run/media/<user>
};

// The shared-file side of the suite bus: the live-status files of seven siblings
// ("zirnram-live.json" and so on) in the suite telemetry folder, the live tiles in its "LiveTiles"
// folder, the virtual-memory summary, and the notifications "com.davovav.suite.telemetryUpdated"
// and "com.davovav.suite.focusDockHover".
//
// Nothing here reports a failure: a write that fails is dropped, a file that is missing,
// unreadable, undecodable, stale or from a dead process reads as absent, and readers never delete
// anything.
class ZirnSuiteTelemetryBus {
public:
    static constexpr std::string_view telemetryUpdatedNotification = "com.davovav.suite.telemetryUpdated";
    static constexpr std::string_view focusDockHoverNotification = "com.davovav.suite.focusDockHover";
    // How recent the memory sibling's status must be for the summary to use it.
    static constexpr double ramStatusMaxAgeSeconds = 18;

    using MemorySources = ZirnSuiteMemorySources;

    // `baseDirectory` defaults to the suite telemetry folder; notifications go through `center`
    // (default: the process's shared one). Creates no folder.
    explicit ZirnSuiteTelemetryBus(std::optional<std::filesystem::path> baseDirectory = std::nullopt,
        ZirnSuiteNotificationCenter* center = nullptr, MemorySources memorySources = {});

    static ZirnSuiteTelemetryBus& shared();
    const std::filesystem::path& baseDirectory() const { return m_baseDirectory; }
    // The live-status file of one of the seven siblings that publish one; none for the others.
    std::optional<std::filesystem::path> statusFilePath(ZirnSuiteApp app) const;
    std::filesystem::path liveTilePath(ZirnSuiteApp app) const;

    static bool isPIDAlive(std::int32_t pid);

    // Each writer replaces its file atomically (a record with a non-finite number writes
    // nothing) and, where it takes `notifyPeers`, posts the update notification afterwards
    // whatever the write did. The monitor and process writers never post.
    void publishRAMStatus(const ZirnRAMLiveStatus& status, bool notifyPeers) const;
    void publishPulseStatus(const ZirnPulseLiveStatus& status) const;
    void publishKillStatus(const ZirnKillLiveStatus& status) const;
    void publishMixerStatus(const ZirnMixerLiveStatus& status, bool notifyPeers) const;
    void publishMusicStatus(const ZirnMusicLiveStatus& status, bool notifyPeers) const;
    void publishFocusStatus(const ZirnFocusLiveStatus& status, bool notifyPeers) const;
    void publishTaskStatus(const ZirnTaskLiveStatus& status, bool notifyPeers) const;

    // The record when its file reads and it is fresh for `now` and `maxAgeSeconds`.
    std::optional<ZirnRAMLiveStatus> readRAMStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZirnPulseLiveStatus> readPulseStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZirnKillLiveStatus> readKillStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZirnMixerLiveStatus> readMixerStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZirnMusicLiveStatus> readMusicStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZirnFocusLiveStatus> readFocusStatus(TimePoint now, double maxAgeSeconds) const;
    std::optional<ZirnTaskLiveStatus> readTaskStatus(TimePoint now, double maxAgeSeconds) const;

    // Deletes the sibling's status file; does nothing for applications without one.
    void clearStatus(ZirnSuiteApp app) const;

    void publishLiveTile(const ZirnLiveActivityTile& tile, bool notifyPeers) const;
    // Deletes the application's tile; posts nothing.
    void clearLiveTile(ZirnSuiteApp app) const;
    // Every fresh tile of the "LiveTiles" folder (".json" in any case, hidden files skipped),
    // higher priority first, then later time first, else in listing order.
    std::vector<ZirnLiveActivityTile> readLiveTiles(TimePoint now, double maxAgeSeconds) const;

    // The kernel's figures, merged with the memory sibling's status while that is fresh (18
    // seconds); without it, with the sibling's mounted sparse disks. Blocks on file reads.
    ZirnVirtualMemorySummary readVirtualMemorySummary(TimePoint now) const;

    // The handler runs on the main actor for every update notification.
    [[nodiscard]] ZirnSuiteNotificationCenter::Observation observeTelemetryUpdates(std::function<void()> handler) const;
    // Posts the dock target the focus sibling hovers over; none is sent as "none".
    void postFocusDockHoverTarget(std::optional<std::string_view> target) const;
    // The handler gets "mini" or "studio", or none for anything else.
    [[nodiscard]] ZirnSuiteNotificationCenter::Observation observeFocusDockHover(
        std::function<void(std::optional<std::string>)> handler) const;

    // "mini" or "studio" when the dragged frame would dock onto that target (its centre inside the
    // target, or an overlap of at least 22 % of its area; frames must be over 1 point in both
    // directions), the mini target first; none otherwise.
    static std::optional<std::string> detectDockDropTarget(const ZirnScreenRect& draggedFrame,
        const std::optional<ZirnScreenRect>& miniTarget, const std::optional<ZirnScreenRect>& studioTarget);

private:
    void writeFile(
        const std::filesystem::path& folder, std::string_view name, const std::optional<std::string>& bytes) const;
    void postUpdate() const;
    std::optional<std::string> readStatusFile(ZirnSuiteApp app) const;

    std::filesystem::path m_baseDirectory;
    ZirnSuiteNotificationCenter* m_center;
    MemorySources m_memorySources;
};

} // namespace reruvaz
