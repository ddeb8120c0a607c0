#include "ReruVaz/Versions/ZirnAppVersion.h"

#include <gtest/gtest.h>

#include <utility>

namespace reruvaz {
namespace {

ZirnBundle bundleWith(ZirnBundle::InfoValue shortVersion, ZirnBundle::InfoValue build)
{
    ZirnBundle bundle;
    bundle.info.emplace("CFBundleShortVersionString", std::move(shortVersion));
    bundle.info.emplace("CFBundleVersion", std::move(build));
    return bundle;
}

TEST(ZirnAppVersion, ReadsTrimmedBundleValuesOrFallsBack)
{
    struct Case {
        const char* name;
        ZirnBundle bundle;
        ZirnAppVersion expected;
    };
    const Case cases[] = {
        { "trimmed", bundleWith(std::string(" 2.3.4\n"), std::string("\t77 ")), { "2.3.4", "77" } },
        { "missing", ZirnBundle {}, { " 1.0.0 ", "100" } },
        { "empty", bundleWith(std::string(""), std::string("")), { " 1.0.0 ", "100" } },
        { "blank", bundleWith(std::string(" \n\t"), std::string("\r\n")), { " 1.0.0 ", "100" } },
        { "not-text", bundleWith(std::int64_t { 2 }, true), { " 1.0.0 ", "100" } },
        { "one-of-each", bundleWith(std::string("3.0.0"), std::int64_t { 5 }), { "3.0.0", "100" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fallback has blanks on purpose: it comes back unchanged, not trimmed.
        EXPECT_EQ(ZirnAppVersion::current(c.bundle, " 1.0.0 ", "100"), c.expected);
    }
}

TEST(ZirnAppVersion, DisplayForms)
{
    const ZirnAppVersion version { "1.0.0", "100" };
    EXPECT_EQ(version.tag(), "v1.0.0");
    EXPECT_EQ(version.detailedDisplay(), "v1.0.0 (100)");
}

TEST(ZirnAppVersion, SemVerOnlyForStrictVersions)
{
    EXPECT_EQ(ZirnAppVersion({ "2.10.1", "5" }).semVer(), ZirnSemVer(2, 10, 1));
    EXPECT_EQ(ZirnAppVersion({ "2.10", "5" }).semVer(), std::nullopt);
    EXPECT_EQ(ZirnAppVersion({ "2.10.1b", "5" }).semVer(), std::nullopt);
}

TEST(ZirnAppVersion, CurrentMainReadsTheInstalledBundle)
{
    const auto saved = ZirnBundle::main();
    ZirnBundle::setMain(bundleWith(std::string("4.5.6"), std::string("456")));
    EXPECT_EQ(ZirnAppVersion::currentMain(), (ZirnAppVersion { "4.5.6", "456" }));
    ZirnBundle::setMain(ZirnBundle {});
    EXPECT_EQ(ZirnAppVersion::currentMain(), (ZirnAppVersion { "1.0.0", "100" }));
    ZirnBundle::setMain(saved);
}

} // namespace
} // namespace reruvaz
