#include "ZeveZaziCore/Models/SmartSplitCategory.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zevezazi;
using reruvaz::ZirnLanguage;

TEST(SmartSplitCategory, CasesInTabOrderWithTheirTexts)
{
    struct Case {
        SmartSplitCategory category;
        std::string_view raw;
        std::string_view english;
        std::string_view turkish;
        std::string_view symbol;
    };
    using enum SmartSplitCategory;
    constexpr Case cases[] = {
        { all, "all", "All", "Tümü", "tray.full.fill" },
        { primary, "primary", "Primary", "Önemli", "person.crop.circle.fill" },
        { newsletters, "newsletters", "Newsletters", "Bültenler", "newspaper.fill" },
        { receipts, "receipts", "Receipts", "Faturalar", "creditcard.fill" },
        { notifications, "notifications", "Alerts", "Bildirimler", "bell.badge.fill" },
    };
    std::vector<SmartSplitCategory> order;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        order.push_back(c.category);
        EXPECT_EQ(toRaw(c.category), c.raw);
        EXPECT_EQ(smartSplitCategoryFromRaw(c.raw), c.category);
        EXPECT_EQ(title(c.category, ZirnLanguage::en), c.english);
        EXPECT_EQ(title(c.category, ZirnLanguage::tr), c.turkish);
        EXPECT_EQ(symbolName(c.category), c.symbol);
    }
    EXPECT_EQ(std::vector(allSmartSplitCategories().begin(), allSmartSplitCategories().end()), order);
}

TEST(SmartSplitCategory, RawValuesAreExact)
{
    // "alerts" is the English title of `notifications`, not a raw value.
    for (const auto raw : { "alerts", "Alerts", "Primary", "newsletter", "" }) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(smartSplitCategoryFromRaw(raw), std::nullopt);
    }
}
