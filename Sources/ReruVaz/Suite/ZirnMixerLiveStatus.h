#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

namespace reruvaz {

// One application's audio channel in the mixer; identified by `id`.
struct ZirnMixerAudioAppItem {
    std::string id;
    std::string bundleID;
    std::string appName;
    bool isPlayingAudio = false;
    bool isMuted = false;
    // In [0, 2] when made by make(); a file may hold anything.
    double volume = 1;
    // At least 0 when made by make().
    float rmsLevel = 0;

    static ZirnMixerAudioAppItem make(ZirnMixerAudioAppItem fields);

    friend bool operator==(const ZirnMixerAudioAppItem&, const ZirnMixerAudioAppItem&) = default;
};

// The audio mixer ZirnMixer's state ("zirnmixer-live.json").
struct ZirnMixerLiveStatus {
    TimePoint timestamp;
    std::int32_t senderPID = 0;
    // In [0, 1] when made by make().
    double masterVolume = 1;
    std::string outputDeviceName;
    std::vector<ZirnMixerAudioAppItem> channels;

    static ZirnMixerLiveStatus make(ZirnMixerLiveStatus fields);

    bool isFresh(TimePoint now, double maxAgeSeconds) const
    {
        return suitefiles::isFresh(timestamp, senderPID, now, maxAgeSeconds);
    }
    // Channels playing audio and not muted.
    std::int64_t activePlayingCount() const;
    // Muted channels, playing or not.
    std::int64_t mutedCount() const;

    friend bool operator==(const ZirnMixerLiveStatus&, const ZirnMixerLiveStatus&) = default;
};

std::optional<std::string> encodeLiveStatus(const ZirnMixerLiveStatus& status);
// Strict, values as they stand (a channel volume of 3.5 reads as 3.5).
std::optional<ZirnMixerLiveStatus> decodeMixerLiveStatus(std::string_view text);

} // namespace reruvaz
