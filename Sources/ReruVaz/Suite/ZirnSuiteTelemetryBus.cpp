#include "ReruVaz/Suite/ZirnSuiteTelemetryBus.h"

#include <algorithm>
#include <system_error>

#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"
#include "ReruVaz/Suite/ZirnVirtualMemoryReading.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

constexpr ZirnSuiteApp statusApps[] = { ZirnSuiteApp::zirnRAM, ZirnSuiteApp::zirnPulse, ZirnSuiteApp::zirnKill,
    ZirnSuiteApp::zirnMixer, ZirnSuiteApp::zirnMusic, ZirnSuiteApp::zirnFocus, ZirnSuiteApp::zirnTask };

template <class Record>
std::optional<Record> freshOnly(std::optional<Record> record, TimePoint now, double maxAgeSeconds)
{
    if (!record || !record->isFresh(now, maxAgeSeconds))
        return std::nullopt;
    return record;
}

bool qualifies(const ZirnScreenRect& dragged, const ZirnScreenRect& target)
{
    if (!(dragged.width > 1 && dragged.height > 1 && target.width > 1 && target.height > 1))
        return false;
    const double centerX = dragged.x + dragged.width / 2;
    const double centerY = dragged.y + dragged.height / 2;
    if (centerX >= target.x && centerX < target.x + target.width && centerY >= target.y
        && centerY < target.y + target.height)
        return true;
    const double overlapWidth
        = std::min(dragged.x + dragged.width, target.x + target.width) - std::max(dragged.x, target.x);
    const double overlapHeight
        = std::min(dragged.y + dragged.height, target.y + target.height) - std::max(dragged.y, target.y);
    if (!(overlapWidth > 0 && overlapHeight > 0))
        return false;
    return overlapWidth * overlapHeight / (dragged.width * dragged.height) >= 0.22;
}

} // namespace

ZirnSuiteTelemetryBus::ZirnSuiteTelemetryBus(std::optional<std::filesystem::path> baseDirectory,
    ZirnSuiteNotificationCenter* center, MemorySources memorySources)
    : m_baseDirectory(baseDirectory.value_or(suitefiles::defaultTelemetryDirectory()))
    , m_center(center)
    , m_memorySources(std::move(memorySources))
{
}

ZirnSuiteTelemetryBus& ZirnSuiteTelemetryBus::shared()
{
    static ZirnSuiteTelemetryBus bus;
    return bus;
}

std::optional<std::filesystem::path> ZirnSuiteTelemetryBus::statusFilePath(ZirnSuiteApp app) const
{
    if (std::find(std::begin(statusApps), std::end(statusApps), app) == std::end(statusApps))
        return std::nullopt;
    return m_baseDirectory / (lowercaseName(app) + "-live.json");
}

std::filesystem::path ZirnSuiteTelemetryBus::liveTilePath(ZirnSuiteApp app) const
{
    return m_baseDirectory / "LiveTiles" / (lowercaseName(app) + ".json");
}

bool ZirnSuiteTelemetryBus::isPIDAlive(std::int32_t pid) { return suitefiles::isPIDAlive(pid); }

void ZirnSuiteTelemetryBus::writeFile(
    const std::filesystem::path& folder, std::string_view name, const std::optional<std::string>& bytes) const
{
    if (bytes)
        (void)suitefiles::writeSharedFile(folder, name, *bytes);
}

void ZirnSuiteTelemetryBus::postUpdate() const
{
    (m_center ? *m_center : ZirnSuiteNotificationCenter::shared()).post(telemetryUpdatedNotification);
}

std::optional<std::string> ZirnSuiteTelemetryBus::readStatusFile(ZirnSuiteApp app) const
{
    return suitefiles::readSharedFile(*statusFilePath(app), suitefiles::maxTelemetryFileBytes);
}

#define SUITE_STATUS_WRITER(function, Record, app)                                                                     \
    void ZirnSuiteTelemetryBus::function(const Record& status) const                                                   \
    {                                                                                                                  \
        writeFile(m_baseDirectory, statusFilePath(app)->filename().string(), encodeLiveStatus(status));                \
    }
#define SUITE_NOTIFYING_STATUS_WRITER(function, Record, app)                                                           \
    void ZirnSuiteTelemetryBus::function(const Record& status, bool notifyPeers) const                                 \
    {                                                                                                                  \
        writeFile(m_baseDirectory, statusFilePath(app)->filename().string(), encodeLiveStatus(status));                \
        if (notifyPeers)                                                                                               \
            postUpdate();                                                                                              \
    }
#define SUITE_STATUS_READER(function, Record, app, decode)                                                             \
    std::optional<Record> ZirnSuiteTelemetryBus::function(TimePoint now, double maxAgeSeconds) const                   \
    {                                                                                                                  \
        const auto bytes = readStatusFile(app);                                                                        \
        return bytes ? freshOnly(decode(*bytes), now, maxAgeSeconds) : std::nullopt;                                   \
    }

SUITE_NOTIFYING_STATUS_WRITER(publishRAMStatus, ZirnRAMLiveStatus, ZirnSuiteApp::zirnRAM)
SUITE_STATUS_WRITER(publishPulseStatus, ZirnPulseLiveStatus, ZirnSuiteApp::zirnPulse)
SUITE_STATUS_WRITER(publishKillStatus, ZirnKillLiveStatus, ZirnSuiteApp::zirnKill)
SUITE_NOTIFYING_STATUS_WRITER(publishMixerStatus, ZirnMixerLiveStatus, ZirnSuiteApp::zirnMixer)
SUITE_NOTIFYING_STATUS_WRITER(publishMusicStatus, ZirnMusicLiveStatus, ZirnSuiteApp::zirnMusic)
SUITE_NOTIFYING_STATUS_WRITER(publishFocusStatus, ZirnFocusLiveStatus, ZirnSuiteApp::zirnFocus)
SUITE_NOTIFYING_STATUS_WRITER(publishTaskStatus, ZirnTaskLiveStatus, ZirnSuiteApp::zirnTask)

SUITE_STATUS_READER(readRAMStatus, ZirnRAMLiveStatus, ZirnSuiteApp::zirnRAM, decodeRAMLiveStatus)
SUITE_STATUS_READER(readPulseStatus, ZirnPulseLiveStatus, ZirnSuiteApp::zirnPulse, decodePulseLiveStatus)
SUITE_STATUS_READER(readKillStatus, ZirnKillLiveStatus, ZirnSuiteApp::zirnKill, decodeKillLiveStatus)
SUITE_STATUS_READER(readMixerStatus, ZirnMixerLiveStatus, ZirnSuiteApp::zirnMixer, decodeMixerLiveStatus)
SUITE_STATUS_READER(readMusicStatus, ZirnMusicLiveStatus, ZirnSuiteApp::zirnMusic, decodeMusicLiveStatus)
SUITE_STATUS_READER(readFocusStatus, ZirnFocusLiveStatus, ZirnSuiteApp::zirnFocus, decodeFocusLiveStatus)
SUITE_STATUS_READER(readTaskStatus, ZirnTaskLiveStatus, ZirnSuiteApp::zirnTask, decodeTaskLiveStatus)

#undef SUITE_STATUS_WRITER
#undef SUITE_NOTIFYING_STATUS_WRITER
#undef SUITE_STATUS_READER

void ZirnSuiteTelemetryBus::clearStatus(ZirnSuiteApp app) const
{
    if (const auto path = statusFilePath(app)) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
}

void ZirnSuiteTelemetryBus::publishLiveTile(const ZirnLiveActivityTile& tile, bool notifyPeers) const
{
    const auto bytes = encodeLiveTile(tile);
    if (!bytes)
        return; // nothing written, nothing announced
    const auto path = liveTilePath(tile.app);
    writeFile(path.parent_path(), path.filename().string(), bytes);
    if (notifyPeers)
        postUpdate();
}

void ZirnSuiteTelemetryBus::clearLiveTile(ZirnSuiteApp app) const
{
    std::error_code ignored;
    std::filesystem::remove(liveTilePath(app), ignored);
}

std::vector<ZirnLiveActivityTile> ZirnSuiteTelemetryBus::readLiveTiles(TimePoint now, double maxAgeSeconds) const
{
    std::vector<ZirnLiveActivityTile> tiles;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_baseDirectory / "LiveTiles", error), end; !error && it != end;
         it.increment(error)) {
        const auto& path = it->path();
        if (path.filename().string().starts_with(".") || text::lowercased(path.extension().string()) != ".json")
            continue;
        const auto bytes = suitefiles::readSharedFile(path, suitefiles::maxTelemetryFileBytes);
        if (!bytes)
            continue;
        if (auto tile = decodeLiveTile(*bytes); tile && tile->isFresh(now, maxAgeSeconds))
            tiles.push_back(std::move(*tile));
    }
    std::stable_sort(tiles.begin(), tiles.end(), [](const auto& a, const auto& b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return a.timestamp > b.timestamp;
    });
    return tiles;
}

ZirnVirtualMemorySummary ZirnSuiteTelemetryBus::readVirtualMemorySummary(TimePoint now) const
{
    const auto kernel = memoryreading::readKernelMemoryAndSwap(m_memorySources.procRoot, m_memorySources.sysRoot);
    ZirnVirtualMemorySummary summary;
    summary.physicalTotalBytes = kernel.physicalTotal;
    summary.physicalUsedBytes = kernel.physicalUsed;
    summary.compressedBytes = kernel.compressed;
    summary.swapTotalBytes = kernel.swapTotal;
    summary.swapUsedBytes = kernel.swapUsed;
    summary.swapEncrypted = kernel.swapEncrypted;
    summary.pressureLevel = kernel.pressureLevel;

    const auto ram = readRAMStatus(now, ramStatusMaxAgeSeconds);
    if (!ram) {
        auto disks = memoryreading::detectMountedSparseDisks(
            m_memorySources.mountRoot.value_or(memoryreading::defaultMountRoot()));
        summary.mountedSparseDiskCount = disks.count;
        summary.sparseDiskVirtualBytes = disks.totalCapacityBytes;
        summary.sparseDiskActualBytes = disks.usedBytes;
        summary.sparseDiskNames = std::move(disks.names);
        return summary;
    }
    if (ram->physicalTotalBytes > 0)
        summary.physicalTotalBytes = ram->physicalTotalBytes;
    if (ram->physicalUsedBytes > 0)
        summary.physicalUsedBytes = ram->physicalUsedBytes;
    if (ram->compressedBytes > 0)
        summary.compressedBytes = ram->compressedBytes;
    summary.swapTotalBytes = std::max(kernel.swapTotal, ram->swapTotalBytes);
    summary.swapUsedBytes = std::max(kernel.swapUsed, ram->swapUsedBytes);
    summary.swapFileCount = ram->swapFileCount;
    summary.swapEncrypted = ram->swapEncrypted;
    summary.pressureLevel = ram->pressureLevel;
    summary.isZirnRAMRunning = true;
    static_cast<ZirnVirtualDiskFigures&>(summary) = *ram;
    return summary;
}

ZirnSuiteNotificationCenter::Observation ZirnSuiteTelemetryBus::observeTelemetryUpdates(
    std::function<void()> handler) const
{
    return (m_center ? *m_center : ZirnSuiteNotificationCenter::shared())
        .observe(
            telemetryUpdatedNotification, [handler = std::move(handler)](std::optional<std::string>) { handler(); });
}

void ZirnSuiteTelemetryBus::postFocusDockHoverTarget(std::optional<std::string_view> target) const
{
    (m_center ? *m_center : ZirnSuiteNotificationCenter::shared())
        .post(focusDockHoverNotification, target.value_or("none"));
}

ZirnSuiteNotificationCenter::Observation ZirnSuiteTelemetryBus::observeFocusDockHover(
    std::function<void(std::optional<std::string>)> handler) const
{
    return (m_center ? *m_center : ZirnSuiteNotificationCenter::shared())
        .observe(focusDockHoverNotification, [handler = std::move(handler)](std::optional<std::string> object) {
            if (object && *object != "mini" && *object != "studio")
                object.reset();
            handler(std::move(object));
        });
}

std::optional<std::string> ZirnSuiteTelemetryBus::detectDockDropTarget(const ZirnScreenRect& draggedFrame,
    const std::optional<ZirnScreenRect>& miniTarget, const std::optional<ZirnScreenRect>& studioTarget)
{
    if (miniTarget && qualifies(draggedFrame, *miniTarget))
        return "mini";
    if (studioTarget && qualifies(draggedFrame, *studioTarget))
        return "studio";
    return std::nullopt;
}

} // namespace reruvaz
