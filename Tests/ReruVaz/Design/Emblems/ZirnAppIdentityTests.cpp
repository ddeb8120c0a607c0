#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>
#include <string>

#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"
#include "ReruVaz/Suite/ZirnSuiteApp.h"

namespace {

using reruvaz::ZirnAppIdentity;
namespace appIdentity = reruvaz::appIdentity;

TEST(ZirnAppIdentity, ResolvesNamesBundleIdentifiersAndLegacyNames)
{
    struct Row {
        const char* name;
        std::optional<ZirnAppIdentity> identity;
    };
    const Row rows[] = {
        { "com.davovav.zevezazi", ZirnAppIdentity::zeveZazi },
        { "ZeveZazi", ZirnAppIdentity::zeveZazi },
        { "ZozoVoru", ZirnAppIdentity::zozoVoru },
        { "ZeveZazi.app", std::nullopt },
        { "", std::nullopt },
        { ".", std::nullopt },
        { "...", std::nullopt },
        { "zevezazi.", ZirnAppIdentity::zeveZazi },
        { "Zirn Mail", ZirnAppIdentity::zeveZazi },
        { "zirn-mail", ZirnAppIdentity::zeveZazi },
        { "ZIRN_MAIL", ZirnAppIdentity::zeveZazi },
        { "Zirn Notes", ZirnAppIdentity::zirnNote },
        { "ZIRN-AGENDA", ZirnAppIdentity::zirnCalendar },
        { "zirn_planner", ZirnAppIdentity::zirnCalendar },
        { "Zirn Finder", ZirnAppIdentity::zirnSearch },
        { "com.davovav.Zirn Archive", ZirnAppIdentity::zirnBackup },
        { "Zirn RAM", ZirnAppIdentity::zirnRAM },
        { "Mail", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(appIdentity::resolve(row.name), row.identity);
    }
    EXPECT_EQ(appIdentity::zirnArchive, appIdentity::allCases()[50]);
    EXPECT_EQ(appIdentity::fromRaw("ZozoVoru"), std::nullopt);
    EXPECT_EQ(appIdentity::fromRaw("zozovoru"), ZirnAppIdentity::zozoVoru);
    EXPECT_EQ(appIdentity::fromRaw("zirnmail"), std::nullopt);
}

TEST(ZirnAppIdentity, TheTableKeepsItsFormAndTheSuiteSiblings)
{
    const auto& all = appIdentity::allCases();
    ASSERT_EQ(all.size(), 75u);
    const std::pair<ZirnAppIdentity, std::size_t> named[]
        = { { ZirnAppIdentity::rezuZive, 23 }, { ZirnAppIdentity::zeveZazi, 24 }, { ZirnAppIdentity::zozoVoru, 35 },
              { ZirnAppIdentity::zirnRAM, 44 }, { ZirnAppIdentity::zirnPulse, 45 }, { ZirnAppIdentity::zirnKill, 46 } };
    for (const auto& [identity, position] : named)
        EXPECT_EQ(all[position], identity);
    std::set<std::string> raws;
    int prefixed = 0;
    for (const auto identity : all) {
        const std::string raw(appIdentity::toRaw(identity));
        SCOPED_TRACE(raw);
        EXPECT_GE(raw.size(), 6u);
        EXPECT_LE(raw.size(), 16u);
        EXPECT_EQ(raw.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
        prefixed += raw.rfind("zirn", 0) == 0 ? 1 : 0;
        EXPECT_TRUE(raws.insert(raw).second);
        EXPECT_EQ(appIdentity::resolve(raw), identity);
    }
    EXPECT_EQ(prefixed, 70);
    // Every suite sibling is an identity under its own word, so its bundle identifier resolves.
    for (const auto sibling : reruvaz::allSuiteApps()) {
        SCOPED_TRACE(std::string(toRaw(sibling)));
        const auto identity = appIdentity::resolve(reruvaz::bundleIdentifier(sibling));
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(appIdentity::toRaw(*identity), reruvaz::lowercaseName(sibling));
    }
}

TEST(ZirnAppIdentity, JsonIsTheRawValue)
{
    EXPECT_EQ(nlohmann::json(ZirnAppIdentity::zeveZazi), nlohmann::json("zevezazi"));
    EXPECT_EQ(nlohmann::json("zevezazi").get<ZirnAppIdentity>(), ZirnAppIdentity::zeveZazi);
    ZirnAppIdentity decoded = ZirnAppIdentity::zirnKill;
    EXPECT_THROW(nlohmann::json("ZeveZazi").get_to(decoded), std::invalid_argument);
    EXPECT_THROW(nlohmann::json(24).get_to(decoded), nlohmann::json::type_error);
    EXPECT_EQ(decoded, ZirnAppIdentity::zirnKill);
}

TEST(ZirnAppIdentity, CurrentTriesIdentifierDisplayNameBundleNameInThatOrder)
{
    struct Row {
        const char* name;
        std::map<std::string, std::string> info;
        std::optional<ZirnAppIdentity> identity;
    };
    const Row rows[] = {
        { "identifier first",
            { { "CFBundleIdentifier", "com.davovav.zevezazi" }, { "CFBundleDisplayName", "ZozoVoru" } },
            ZirnAppIdentity::zeveZazi },
        { "display name when the identifier names nothing",
            { { "CFBundleIdentifier", "org.example.other" }, { "CFBundleDisplayName", "ZozoVoru" },
                { "CFBundleName", "ZirnKill" } },
            ZirnAppIdentity::zozoVoru },
        { "bundle name last", { { "CFBundleName", "ZirnKill" } }, ZirnAppIdentity::zirnKill },
        // The test program's own name is no identity.
        { "nothing resolves", { { "CFBundleName", "Other" } }, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reruvaz::ZirnBundle bundle;
        for (const auto& [key, value] : row.info)
            bundle.info[key] = value;
        EXPECT_EQ(appIdentity::current(bundle), row.identity);
    }
}

} // namespace
