#pragma once

// When the kernel's memory pressure (/proc/pressure/memory, the share of the last ten seconds in
// which tasks waited for memory) counts as "warning" or "critical". "some" is the time at least
// one task stalled, "full" the time all of them did. A machine that is merely busy shows a few
// percent of "some"; "full" stalls mean the system as a whole is thrashing.
namespace reruvaz::memorypressure {

inline constexpr double warningSomeAvg10Percent = 10.0;
inline constexpr double warningFullAvg10Percent = 2.0;
inline constexpr double criticalSomeAvg10Percent = 40.0;
inline constexpr double criticalFullAvg10Percent = 10.0;

} // namespace reruvaz::memorypressure
