#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// 1 in AddressSanitizer builds (GCC says so with __SANITIZE_ADDRESS__, Clang with __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define ZEVEZAZI_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEVEZAZI_TEST_SANITIZED 1
#endif
#endif
#ifndef ZEVEZAZI_TEST_SANITIZED
#define ZEVEZAZI_TEST_SANITIZED 0
#endif

namespace reruvaz::test {

// Sanitizer builds keep shadow memory, redzones and a quarantine of freed blocks, several times
// what the code itself holds: memory budgets measured there say nothing, so those tests skip.
inline constexpr bool builtWithSanitizers = ZEVEZAZI_TEST_SANITIZED != 0;

// A memory line of /proc/self/status in MiB: "VmHWM" (the peak resident set since the last
// reset) or "VmRSS" (the current one); 0 when the line is missing.
double processStatusMiB(std::string_view key);
inline double peakResidentMiB() { return processStatusMiB("VmHWM"); }
inline double residentMiB() { return processStatusMiB("VmRSS"); }

// Starts the peak resident size afresh ("5" into /proc/self/clear_refs), after giving the memory
// freed so far back to the system; false when the kernel refuses.
bool resetPeakResident();

// The mapping that holds an address, as /proc/self/smaps lists it.
struct MappingSeen {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string permissions;
    std::string name;
    std::string flags; // its VmFlags line
};
std::optional<MappingSeen> mappingHolding(const void* pointer);

} // namespace reruvaz::test
