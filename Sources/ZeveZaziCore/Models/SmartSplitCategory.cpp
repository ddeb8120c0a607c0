#include "ZeveZaziCore/Models/SmartSplitCategory.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

struct CategoryInfo {
    SmartSplitCategory category;
    std::string_view raw;
    std::string_view english;
    std::string_view turkish;
    std::string_view symbol;
};

// One row per case, in declaration order.
constexpr std::array<CategoryInfo, 5> kCategories { {
    { SmartSplitCategory::all, "all", "All", "Tümü", "tray.full.fill" },
    { SmartSplitCategory::primary, "primary", "Primary", "Önemli", "person.crop.circle.fill" },
    { SmartSplitCategory::newsletters, "newsletters", "Newsletters", "Bültenler", "newspaper.fill" },
    { SmartSplitCategory::receipts, "receipts", "Receipts", "Faturalar", "creditcard.fill" },
    { SmartSplitCategory::notifications, "notifications", "Alerts", "Bildirimler", "bell.badge.fill" },
} };

constexpr std::array<SmartSplitCategory, kCategories.size()> kAllCategories = [] {
    std::array<SmartSplitCategory, kCategories.size()> categories {};
    for (std::size_t i = 0; i < kCategories.size(); ++i)
        categories[i] = kCategories[i].category;
    return categories;
}();

constexpr bool rowsMatchDeclarationOrder()
{
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
        if (static_cast<std::size_t>(kCategories[i].category) != i)
            return false;
    }
    return true;
}
static_assert(rowsMatchDeclarationOrder());

const CategoryInfo& info(SmartSplitCategory category) { return kCategories[static_cast<std::size_t>(category)]; }

} // namespace

std::string_view toRaw(SmartSplitCategory category) { return info(category).raw; }

std::optional<SmartSplitCategory> smartSplitCategoryFromRaw(std::string_view raw)
{
    for (const auto& row : kCategories) {
        if (row.raw == raw)
            return row.category;
    }
    return std::nullopt;
}

std::span<const SmartSplitCategory> allSmartSplitCategories() { return kAllCategories; }

std::string title(SmartSplitCategory category, reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText(info(category).english, info(category).turkish, language);
}

std::string_view symbolName(SmartSplitCategory category) { return info(category).symbol; }

} // namespace zevezazi
