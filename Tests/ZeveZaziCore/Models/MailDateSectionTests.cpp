#include "ZeveZaziCore/Models/MailDateSection.h"

#include <climits>
#include <gtest/gtest.h>

using namespace zevezazi;
using reruvaz::ZirnLanguage;

TEST(MailDateSection, ReadsOnlyTheFiveRawValues)
{
    struct RawCase {
        int raw;
        std::optional<MailDateSection> want;
    };
    const RawCase cases[] = {
        { INT_MIN, std::nullopt },
        { -1, std::nullopt },
        { 0, MailDateSection::today },
        { 1, MailDateSection::yesterday },
        { 2, MailDateSection::thisWeek },
        { 3, MailDateSection::thisMonth },
        { 4, MailDateSection::older },
        { 5, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(mailDateSectionFromRaw(c.raw), c.want);
    }
}

TEST(MailDateSection, HeadingsInOrderWithEnglishAndTurkishTitles)
{
    struct TitleCase {
        std::string_view en;
        std::string_view tr;
    };
    const TitleCase titles[] = {
        { "Today", "Bugün" },
        { "Yesterday", "Dün" },
        { "This Week", "Bu Hafta" },
        { "This Month", "Bu Ay" },
        { "Older", "Daha Eski" },
    };
    const auto sections = allMailDateSections();
    ASSERT_EQ(sections.size(), std::size(titles));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(titles[i].en);
        EXPECT_EQ(toRaw(sections[i]), static_cast<int>(i));
        EXPECT_EQ(title(sections[i], ZirnLanguage::en), titles[i].en);
        EXPECT_EQ(title(sections[i], ZirnLanguage::tr), titles[i].tr);
    }
}
