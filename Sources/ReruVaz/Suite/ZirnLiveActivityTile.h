#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteApp.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

namespace reruvaz {

// A small live status card an application of the suite publishes about itself, one per
// application, as "LiveTiles/<lower>.json" in the suite telemetry folder.
struct ZirnLiveActivityTile {
    enum class Tone : std::uint8_t { neutral, active, success, warning, danger };

    ZirnSuiteApp app = ZirnSuiteApp::zeveZazi;
    TimePoint timestamp;
    std::int32_t senderPID = 0;
    std::string titleEN;
    std::string titleTR;
    std::string primaryMetric;
    std::optional<std::string> secondaryMetric;
    // A fraction in [0, 1] when made by make(); a file may hold anything.
    std::optional<double> progress;
    std::string symbolName;
    Tone tone = Tone::neutral;
    std::int64_t priority = 0;

    // As the tile's maker builds it: a given progress is clamped into [0, 1] (not a number
    // becomes 0), and an absent symbol takes the application's registry symbol.
    static ZirnLiveActivityTile make(ZirnSuiteApp app, TimePoint timestamp, std::int32_t senderPID, std::string titleEN,
        std::string titleTR, std::string primaryMetric, std::optional<std::string> secondaryMetric,
        std::optional<double> progress, std::optional<std::string> symbolName, Tone tone, std::int64_t priority);

    // The raw name of the application: one tile per application.
    std::string_view id() const { return toRaw(app); }
    bool isFresh(TimePoint now, double maxAgeSeconds) const
    {
        return suitefiles::isFresh(timestamp, senderPID, now, maxAgeSeconds);
    }

    friend bool operator==(const ZirnLiveActivityTile&, const ZirnLiveActivityTile&) = default;
};

std::string_view toRaw(ZirnLiveActivityTile::Tone tone);

// Compact JSON with the field names as keys; "secondaryMetric" and "progress" only when set.
// None for a non-finite progress (which make() never leaves).
std::optional<std::string> encodeLiveTile(const ZirnLiveActivityTile& tile);
// Every other key required; unknown keys ignored; no clamping and no symbol filled in.
std::optional<ZirnLiveActivityTile> decodeLiveTile(std::string_view text);

} // namespace reruvaz
