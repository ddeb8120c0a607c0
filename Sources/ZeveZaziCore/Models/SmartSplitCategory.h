#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// The tabs of the split inbox. `all` is the unfiltered tab and is never assigned to a message;
// classification picks one of the other four. The raw value is the case name, which is also the
// identity and the JSON form; the declaration order is the tabs' order.
enum class SmartSplitCategory : std::uint8_t {
    all,
    primary,
    newsletters,
    receipts,
    notifications,
};

std::string_view toRaw(SmartSplitCategory category);
// Exact and case-sensitive.
std::optional<SmartSplitCategory> smartSplitCategoryFromRaw(std::string_view raw);
std::span<const SmartSplitCategory> allSmartSplitCategories();
// `notifications` is titled "Alerts".
std::string title(SmartSplitCategory category, reruvaz::ZirnLanguage language);
std::string_view symbolName(SmartSplitCategory category);

} // namespace zevezazi
