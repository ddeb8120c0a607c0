#include "ReruVaz/Suite/ZirnMusicLiveStatus.h"

#include <algorithm>
#include <cmath>

#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnMusicLiveStatus>
void visitFields(Self& status, Visit&& visit)
{
    visit("timestamp", status.timestamp);
    visit("senderPID", status.senderPID);
    visit("title", status.title);
    visit("artist", status.artist);
    visit("album", status.album);
    visit("qualityBadge", status.qualityBadge);
    visit("isPlaying", status.isPlaying);
    visit("elapsedSeconds", status.elapsedSeconds);
    visit("durationSeconds", status.durationSeconds);
    visit("volume", status.volume);
}

ZirnMusicLiveStatus ZirnMusicLiveStatus::make(ZirnMusicLiveStatus fields)
{
    fields.elapsedSeconds = std::max(fields.elapsedSeconds, 0.0);
    fields.durationSeconds = std::max(fields.durationSeconds, 0.0);
    fields.volume = std::clamp(fields.volume, 0.0, 1.0);
    return fields;
}

double ZirnMusicLiveStatus::progress() const
{
    if (!(durationSeconds > 0))
        return 0;
    const double ratio = elapsedSeconds / durationSeconds;
    return std::isnan(ratio) ? 0.0 : std::clamp(ratio, 0.0, 1.0);
}

std::optional<std::string> encodeLiveStatus(const ZirnMusicLiveStatus& status)
{
    return suitejson::encodeRecord(status);
}

std::optional<ZirnMusicLiveStatus> decodeMusicLiveStatus(std::string_view text)
{
    return suitejson::decodeRecord<ZirnMusicLiveStatus>(text, suitejson::Leniency::strict);
}

} // namespace reruvaz
