#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reruvaz {

// The sibling desktop applications of the suite, this program (`zeveZazi`) among them. Every name
// a sibling goes by on the suite bus derives from its raw name ("ZeveZazi", "ZirnRAM"): the bus
// name and bundle identifier "com.davovav.<lower>", the desktop entry "<lower>.desktop" under
// that identifier, the command file "<lower>-cmd.json", its tools "<lower>-cli" and "<lower>".
enum class ZirnSuiteApp : std::uint8_t {
#define SUITE_APP(name, raw, symbol) name,
#include "ReruVaz/Suite/ZirnSuiteTables.def"
};

// The raw name, exact letter case: "ZirnRAM".
std::string_view toRaw(ZirnSuiteApp app);
// Exact and case-sensitive: "ZeveZazi" yes, "zevezazi" no.
std::optional<ZirnSuiteApp> suiteAppFromRaw(std::string_view raw);
// All 49 in declaration order.
std::span<const ZirnSuiteApp> allSuiteApps();

// The raw name in lower case: "zirnram".
std::string lowercaseName(ZirnSuiteApp app);
// "com.davovav." + lower-case raw name; also the sibling's name on the session bus.
std::string bundleIdentifier(ZirnSuiteApp app);
// The object path its org.freedesktop.Application interface lives at: "/com/davovav/zirnram".
std::string applicationObjectPath(ZirnSuiteApp app);
// A symbol of the maker's icon set; distinct per sibling.
std::string_view symbolName(ZirnSuiteApp app);
// The file names its command-line tool may have, in order of preference.
std::vector<std::string> cliBinaryNames(ZirnSuiteApp app);

} // namespace reruvaz
