#include "ReruVaz/Suite/ZirnLiveActivityTile.h"

#include <algorithm>
#include <cmath>

#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

namespace {

constexpr std::string_view toneRaw[] = { "neutral", "active", "success", "warning", "danger" };

std::optional<ZirnLiveActivityTile::Tone> toneFromRaw(std::string_view raw)
{
    for (std::size_t index = 0; index < std::size(toneRaw); ++index) {
        if (toneRaw[index] == raw)
            return static_cast<ZirnLiveActivityTile::Tone>(index);
    }
    return std::nullopt;
}

} // namespace

std::string_view toRaw(ZirnLiveActivityTile::Tone tone) { return toneRaw[static_cast<std::size_t>(tone)]; }

ZirnLiveActivityTile ZirnLiveActivityTile::make(ZirnSuiteApp app, TimePoint timestamp, std::int32_t senderPID,
    std::string titleEN, std::string titleTR, std::string primaryMetric, std::optional<std::string> secondaryMetric,
    std::optional<double> progress, std::optional<std::string> symbolName, Tone tone, std::int64_t priority)
{
    if (progress)
        progress = std::isnan(*progress) ? 0.0 : std::clamp(*progress, 0.0, 1.0);
    return { app, timestamp, senderPID, std::move(titleEN), std::move(titleTR), std::move(primaryMetric),
        std::move(secondaryMetric), progress,
        symbolName ? std::move(*symbolName) : std::string(reruvaz::symbolName(app)), tone, priority };
}

std::optional<std::string> encodeLiveTile(const ZirnLiveActivityTile& tile)
{
    suitejson::FieldWriter writer;
    writer.put("app", std::string(toRaw(tile.app)));
    writer.put("timestamp", tile.timestamp);
    writer.put("senderPID", tile.senderPID);
    writer.put("titleEN", tile.titleEN);
    writer.put("titleTR", tile.titleTR);
    writer.put("primaryMetric", tile.primaryMetric);
    writer.put("secondaryMetric", tile.secondaryMetric);
    writer.put("progress", tile.progress);
    writer.put("symbolName", tile.symbolName);
    writer.put("tone", std::string(toRaw(tile.tone)));
    writer.put("priority", tile.priority);
    return writer.text();
}

std::optional<ZirnLiveActivityTile> decodeLiveTile(std::string_view text)
{
    const auto object = suitejson::parseObject(text);
    if (!object)
        return std::nullopt;
    suitejson::FieldReader reader(*object);
    ZirnLiveActivityTile tile;
    const auto app = suiteAppFromRaw(reader.required<std::string>("app"));
    tile.timestamp = reader.required<TimePoint>("timestamp");
    tile.senderPID = reader.required<std::int32_t>("senderPID");
    tile.titleEN = reader.required<std::string>("titleEN");
    tile.titleTR = reader.required<std::string>("titleTR");
    tile.primaryMetric = reader.required<std::string>("primaryMetric");
    tile.secondaryMetric = reader.optional<std::string>("secondaryMetric");
    tile.progress = reader.optional<double>("progress");
    tile.symbolName = reader.required<std::string>("symbolName");
    const auto tone = toneFromRaw(reader.required<std::string>("tone"));
    tile.priority = reader.required<std::int64_t>("priority");
    if (!reader.ok() || !app || !tone)
        return std::nullopt;
    tile.app = *app;
    tile.tone = *tone;
    return tile;
}

} // namespace reruvaz
