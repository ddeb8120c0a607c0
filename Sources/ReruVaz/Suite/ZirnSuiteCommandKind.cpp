#include "ReruVaz/Suite/ZirnSuiteCommandKind.h"

#include <array>

namespace reruvaz {

namespace {

using Style = ZirnSuiteCommandExecutionStyle;

struct KindRow {
    ZirnSuiteCommandKind kind;
    std::string_view raw;
    ZirnSuiteApp app;
    Style style;
};

constexpr KindRow kindRows[] = {
#define SUITE_KIND(name, app, style) { ZirnSuiteCommandKind::name, #name, ZirnSuiteApp::app, Style::style },
#include "ReruVaz/Suite/ZirnSuiteTables.def"
};

constexpr std::array<ZirnSuiteCommandKind, std::size(kindRows)> allKinds = [] {
    std::array<ZirnSuiteCommandKind, std::size(kindRows)> kinds {};
    for (std::size_t index = 0; index < kinds.size(); ++index)
        kinds[index] = kindRows[index].kind;
    return kinds;
}();

constexpr std::size_t countOf(Style style)
{
    std::size_t count = 0;
    for (const auto& row : kindRows)
        count += row.style == style ? 1 : 0;
    return count;
}

// The vocabulary is shared with the siblings: its size and its split by style are fixed.
static_assert(std::size(kindRows) == 139);
static_assert(countOf(Style::headlessFeature) == 75);
static_assert(countOf(Style::overlayOrMiniUI) == 14);
static_assert(countOf(Style::openUI) == 50);
// Kinds are declared grouped by sibling, forty siblings with one to eleven kinds each.
static_assert([] {
    std::size_t groups = 0;
    std::size_t run = 0;
    for (std::size_t index = 0; index < std::size(kindRows); ++index) {
        if (index > 0 && kindRows[index].app == kindRows[index - 1].app) {
            ++run;
        } else {
            for (std::size_t earlier = 0; earlier < index; ++earlier) {
                if (kindRows[earlier].app == kindRows[index].app)
                    return false;
            }
            ++groups;
            run = 1;
        }
        if (run > 11)
            return false;
    }
    return groups == 40;
}());

constexpr std::string_view styleRaw[] = { "headlessFeature", "overlayOrMiniUI", "openUI" };

} // namespace

std::string_view toRaw(ZirnSuiteCommandExecutionStyle style) { return styleRaw[static_cast<std::size_t>(style)]; }

std::optional<ZirnSuiteCommandExecutionStyle> executionStyleFromRaw(std::string_view raw)
{
    for (std::size_t index = 0; index < std::size(styleRaw); ++index) {
        if (styleRaw[index] == raw)
            return static_cast<ZirnSuiteCommandExecutionStyle>(index);
    }
    return std::nullopt;
}

std::string_view toRaw(ZirnSuiteCommandKind kind) { return kindRows[static_cast<std::size_t>(kind)].raw; }

std::optional<ZirnSuiteCommandKind> commandKindFromRaw(std::string_view raw)
{
    for (const auto& row : kindRows) {
        if (row.raw == raw)
            return row.kind;
    }
    return std::nullopt;
}

std::span<const ZirnSuiteCommandKind> allCommandKinds() { return allKinds; }

ZirnSuiteCommandExecutionStyle executionStyle(ZirnSuiteCommandKind kind)
{
    return kindRows[static_cast<std::size_t>(kind)].style;
}

bool isHeadlessFeature(ZirnSuiteCommandKind kind) { return executionStyle(kind) == Style::headlessFeature; }

ZirnSuiteApp carrier(ZirnSuiteCommandKind kind) { return kindRows[static_cast<std::size_t>(kind)].app; }

} // namespace reruvaz
