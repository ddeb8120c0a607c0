#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ReruVaz/Suite/ZirnSuiteApp.h"

namespace reruvaz {

// Decides the route a command takes on the command bus.
enum class ZirnSuiteCommandExecutionStyle : std::uint8_t {
    // The sibling works without a window: its tool first, else the file to a running sibling;
    // never launched for it.
    headlessFeature,
    // An overlay or small panel: the file route; may launch, never brings it to the front.
    overlayOrMiniUI,
    // A window: the file route; may launch and, when asked, brings it to the front.
    openUI,
};

std::string_view toRaw(ZirnSuiteCommandExecutionStyle style);
std::optional<ZirnSuiteCommandExecutionStyle> executionStyleFromRaw(std::string_view raw);

// One command some sibling understands; its raw value is the case name ("mailCompose").
enum class ZirnSuiteCommandKind : std::uint8_t {
#define SUITE_KIND(name, app, style) name,
#include "ReruVaz/Suite/ZirnSuiteTables.def"
};

std::string_view toRaw(ZirnSuiteCommandKind kind);
// Exact and case-sensitive: "mailCompose" yes, "MailCompose" no.
std::optional<ZirnSuiteCommandKind> commandKindFromRaw(std::string_view raw);
// All 139 in declaration order (grouped by the sibling that carries them out).
std::span<const ZirnSuiteCommandKind> allCommandKinds();

ZirnSuiteCommandExecutionStyle executionStyle(ZirnSuiteCommandKind kind);
bool isHeadlessFeature(ZirnSuiteCommandKind kind);
// The sibling that carries the command out.
ZirnSuiteApp carrier(ZirnSuiteCommandKind kind);

} // namespace reruvaz
