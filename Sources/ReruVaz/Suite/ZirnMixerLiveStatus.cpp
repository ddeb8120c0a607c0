#include "ReruVaz/Suite/ZirnMixerLiveStatus.h"

#include <algorithm>

#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnMixerAudioAppItem>
void visitFields(Self& item, Visit&& visit)
{
    visit("id", item.id);
    visit("bundleID", item.bundleID);
    visit("appName", item.appName);
    visit("isPlayingAudio", item.isPlayingAudio);
    visit("isMuted", item.isMuted);
    visit("volume", item.volume);
    visit("rmsLevel", item.rmsLevel);
}

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnMixerLiveStatus>
void visitFields(Self& status, Visit&& visit)
{
    visit("timestamp", status.timestamp);
    visit("senderPID", status.senderPID);
    visit("masterVolume", status.masterVolume);
    visit("outputDeviceName", status.outputDeviceName);
    visit("channels", status.channels);
}

ZirnMixerAudioAppItem ZirnMixerAudioAppItem::make(ZirnMixerAudioAppItem fields)
{
    fields.volume = std::clamp(fields.volume, 0.0, 2.0);
    fields.rmsLevel = std::max(fields.rmsLevel, 0.0f);
    return fields;
}

ZirnMixerLiveStatus ZirnMixerLiveStatus::make(ZirnMixerLiveStatus fields)
{
    fields.masterVolume = std::clamp(fields.masterVolume, 0.0, 1.0);
    return fields;
}

std::int64_t ZirnMixerLiveStatus::activePlayingCount() const
{
    return std::count_if(
        channels.begin(), channels.end(), [](const auto& c) { return c.isPlayingAudio && !c.isMuted; });
}

std::int64_t ZirnMixerLiveStatus::mutedCount() const
{
    return std::count_if(channels.begin(), channels.end(), [](const auto& c) { return c.isMuted; });
}

std::optional<std::string> encodeLiveStatus(const ZirnMixerLiveStatus& status)
{
    return suitejson::encodeRecord(status);
}

std::optional<ZirnMixerLiveStatus> decodeMixerLiveStatus(std::string_view text)
{
    return suitejson::decodeRecord<ZirnMixerLiveStatus>(text, suitejson::Leniency::strict);
}

} // namespace reruvaz
