#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

namespace reruvaz {

// The music player ZirnMusic's current track ("zirnmusic-live.json").
struct ZirnMusicLiveStatus {
    TimePoint timestamp;
    std::int32_t senderPID = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string qualityBadge;
    bool isPlaying = false;
    // Both at least 0 when made by make().
    double elapsedSeconds = 0;
    double durationSeconds = 0;
    // In [0, 1] when made by make().
    double volume = 1;

    static ZirnMusicLiveStatus make(ZirnMusicLiveStatus fields);

    bool isFresh(TimePoint now, double maxAgeSeconds) const
    {
        return suitefiles::isFresh(timestamp, senderPID, now, maxAgeSeconds);
    }
    // elapsed / duration in [0, 1]; 0 for a track without a length.
    double progress() const;

    friend bool operator==(const ZirnMusicLiveStatus&, const ZirnMusicLiveStatus&) = default;
};

std::optional<std::string> encodeLiveStatus(const ZirnMusicLiveStatus& status);
std::optional<ZirnMusicLiveStatus> decodeMusicLiveStatus(std::string_view text);

} // namespace reruvaz
