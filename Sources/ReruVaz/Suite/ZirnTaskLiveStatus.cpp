#include "ReruVaz/Suite/ZirnTaskLiveStatus.h"

#include <algorithm>

#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

// Frames read strictly and unclamped, also inside the leniently read task record.
template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnScreenRect>
void visitFields(Self& rect, Visit&& visit)
{
    visit("x", rect.x);
    visit("y", rect.y);
    visit("width", rect.width);
    visit("height", rect.height);
}

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnTaskLiveStatus>
void visitFields(Self& status, Visit&& visit)
{
    visit("timestamp", status.timestamp);
    visit("senderPID", status.senderPID);
    visit("openTodayCount", status.openTodayCount);
    visit("completedTodayCount", status.completedTodayCount);
    visit("overdueCount", status.overdueCount);
    visit("inProgressCount", status.inProgressCount);
    visit("plannedMinutesToday", status.plannedMinutesToday);
    visit("dailyCapacityMinutes", status.dailyCapacityMinutes);
    visit("nextBestTaskID", status.nextBestTaskID);
    visit("nextBestTaskTitle", status.nextBestTaskTitle);
    visit("nextBestTaskMinutes", status.nextBestTaskMinutes);
    visit("miniPanelFrame", status.miniPanelFrame);
    visit("studioWindowFrame", status.studioWindowFrame);
    visit("isFocusDockedInside", status.isFocusDockedInside);
}

ZirnScreenRect ZirnScreenRect::make(double x, double y, double width, double height)
{
    return { x, y, std::max(width, 0.0), std::max(height, 0.0) };
}

ZirnTaskLiveStatus ZirnTaskLiveStatus::make(ZirnTaskLiveStatus fields)
{
    for (auto* count : { &fields.openTodayCount, &fields.completedTodayCount, &fields.overdueCount,
             &fields.inProgressCount, &fields.plannedMinutesToday })
        *count = std::max<std::int64_t>(*count, 0);
    fields.dailyCapacityMinutes = std::max<std::int64_t>(fields.dailyCapacityMinutes, 30);
    fields.nextBestTaskMinutes = std::max<std::int64_t>(fields.nextBestTaskMinutes, 5);
    return fields;
}

std::optional<std::string> encodeLiveStatus(const ZirnTaskLiveStatus& status)
{
    return suitejson::encodeRecord(status);
}

std::optional<ZirnTaskLiveStatus> decodeTaskLiveStatus(std::string_view text)
{
    auto status = suitejson::decodeRecord<ZirnTaskLiveStatus>(text, suitejson::Leniency::lenient);
    if (!status)
        return std::nullopt;
    // Present values pass through the maker's limits.
    return ZirnTaskLiveStatus::make(std::move(*status));
}

} // namespace reruvaz
