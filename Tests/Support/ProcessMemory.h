#pragma once

#include <string_view>

namespace reruvaz::test {

// A memory line of /proc/self/status in MiB: "VmHWM" (the peak resident set since the last
// reset) or "VmRSS" (the current one); 0 when the line is missing.
double processStatusMiB(std::string_view key);
inline double peakResidentMiB() { return processStatusMiB("VmHWM"); }
inline double residentMiB() { return processStatusMiB("VmRSS"); }

// Starts the peak resident size afresh ("5" into /proc/self/clear_refs); false when the kernel
// refuses.
bool resetPeakResident();

} // namespace reruvaz::test
