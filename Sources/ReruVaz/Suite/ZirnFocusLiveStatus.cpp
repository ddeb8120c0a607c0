#include "ReruVaz/Suite/ZirnFocusLiveStatus.h"

#include <algorithm>
#include <cmath>

#include "ReruVaz/Suite/SuiteJsonFields.h"

namespace reruvaz {

template <class Self, class Visit>
requires std::same_as<std::remove_const_t<Self>, ZirnFocusLiveStatus>
void visitFields(Self& status, Visit&& visit)
{
    visit("timestamp", status.timestamp);
    visit("senderPID", status.senderPID);
    visit("isRunning", status.isRunning);
    visit("isBreak", status.isBreak);
    visit("sessionModeRaw", status.sessionModeRaw);
    visit("remainingSeconds", status.remainingSeconds);
    visit("totalSeconds", status.totalSeconds);
    visit("currentIntention", status.currentIntention);
    visit("activeTaskID", status.activeTaskID);
    visit("activeTaskTitle", status.activeTaskTitle);
    visit("activeProjectName", status.activeProjectName);
    visit("isShieldActive", status.isShieldActive);
    visit("lockedAppsCount", status.lockedAppsCount);
    visit("blockedDomainsCount", status.blockedDomainsCount);
    visit("isStrictMode", status.isStrictMode);
    visit("isAmbientPlaying", status.isAmbientPlaying);
    visit("focusScorePercent", status.focusScorePercent);
    visit("completedSessionsToday", status.completedSessionsToday);
    visit("currentStreakDays", status.currentStreakDays);
    visit("todayProductiveSeconds", status.todayProductiveSeconds);
    visit("isDockedInsideZirnTask", status.isDockedInsideZirnTask);
}

ZirnFocusLiveStatus ZirnFocusLiveStatus::make(ZirnFocusLiveStatus fields)
{
    for (auto* count : { &fields.remainingSeconds, &fields.lockedAppsCount, &fields.blockedDomainsCount,
             &fields.completedSessionsToday, &fields.currentStreakDays })
        *count = std::max<std::int64_t>(*count, 0);
    fields.totalSeconds = std::max<std::int64_t>(fields.totalSeconds, 1);
    fields.focusScorePercent = std::clamp<std::int64_t>(fields.focusScorePercent, 0, 100);
    fields.todayProductiveSeconds
        = std::isnan(fields.todayProductiveSeconds) ? 0.0 : std::max(fields.todayProductiveSeconds, 0.0);
    return fields;
}

double ZirnFocusLiveStatus::progress() const
{
    const double ratio
        = static_cast<double>(remainingSeconds) / static_cast<double>(std::max<std::int64_t>(totalSeconds, 1));
    return std::clamp(1.0 - ratio, 0.0, 1.0);
}

std::optional<std::string> encodeLiveStatus(const ZirnFocusLiveStatus& status)
{
    return suitejson::encodeRecord(status);
}

std::optional<ZirnFocusLiveStatus> decodeFocusLiveStatus(std::string_view text)
{
    auto status = suitejson::decodeRecord<ZirnFocusLiveStatus>(text, suitejson::Leniency::lenient);
    if (!status)
        return std::nullopt;
    // Present values pass through the maker's limits.
    return ZirnFocusLiveStatus::make(std::move(*status));
}

} // namespace reruvaz
