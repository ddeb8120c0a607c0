#include "ZeveZaziCore/Models/MailPrivacyReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

constexpr std::string_view kGoldenReport = R"({
  "authBadge" : {
    "dkim" : "pass",
    "dmarc" : "none",
    "spf" : "fail"
  },
  "blockedPixelCount" : 2,
  "blockedTrackers" : [
    "Mailchimp",
    "pixel.shop.example"
  ],
  "externalImageCount" : 3,
  "strippedUTMCount" : 4
})";

json goldenReportWith(const char* key, const char* value)
{
    auto object = json::parse(kGoldenReport);
    if (value)
        object[key] = json::parse(value);
    else
        object.erase(key);
    return object;
}

} // namespace

TEST(MailPrivacyReport, ConstructionClampsNegativeCountsButReadingDoesNot)
{
    const MailPrivacyReport report({}, -1, -2, -3, {});
    EXPECT_EQ(report.blockedPixelCount, 0);
    EXPECT_EQ(report.externalImageCount, 0);
    EXPECT_EQ(report.strippedUTMCount, 0);
    const MailPrivacyReport kept({}, 1, 2, 3, {});
    EXPECT_EQ(kept.blockedPixelCount, 1);
    EXPECT_EQ(kept.externalImageCount, 2);
    EXPECT_EQ(kept.strippedUTMCount, 3);

    EXPECT_EQ(MailPrivacyReport::fromJSON(goldenReportWith("externalImageCount", "-7")).externalImageCount, -7);
}

TEST(MailPrivacyReport, TotalBlockedIsTheLargerCountNotTheSum)
{
    struct Case {
        const char* name;
        std::vector<std::string> trackers;
        std::int64_t pixels;
        std::int64_t total;
    };
    const Case cases[] = {
        { "labels-win", { "a", "b", "c" }, 1, 3 },
        { "pixels-win", {}, 4, 4 },
        { "equal", { "a", "b" }, 2, 2 },
        { "nothing", {}, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MailPrivacyReport(c.trackers, c.pixels, 0, 0, {}).totalBlockedCount(), c.total);
    }
}

TEST(MailPrivacyReport, WritesTheGoldenFormAndReadsItBack)
{
    const MailPrivacyReport report({ "Mailchimp", "pixel.shop.example" }, 2, 3, 4,
        { MailAuthStatus::fail, MailAuthStatus::pass, MailAuthStatus::none });
    EXPECT_EQ(reruvaz::writeJson(report.toJSON(), reruvaz::JsonStyle::pretty), kGoldenReport);
    EXPECT_EQ(MailPrivacyReport::fromJSON(json::parse(kGoldenReport)), report);
    EXPECT_EQ(reruvaz::writeJson(MailPrivacyReport().toJSON(), reruvaz::JsonStyle::compact),
        R"({"authBadge":{"dkim":"none","dmarc":"none","spf":"none"},"blockedPixelCount":0,"blockedTrackers":[],)"
        R"("externalImageCount":0,"strippedUTMCount":0})");
}

TEST(MailPrivacyReport, EveryKeyIsRequired)
{
    struct Case {
        const char* key;
        const char* value; // null: the key is removed
    };
    const Case cases[] = {
        { "blockedTrackers", nullptr },
        { "blockedTrackers", "null" },
        { "blockedTrackers", R"("Mailchimp")" },
        { "blockedTrackers", R"(["Mailchimp", 3])" },
        { "blockedPixelCount", nullptr },
        { "externalImageCount", "null" },
        { "strippedUTMCount", R"("4")" },
        { "authBadge", nullptr },
        { "authBadge", R"("pass")" },
        { "authBadge", R"({"spf":"softfail","dkim":"pass","dmarc":"pass"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(missing)"));
        EXPECT_THROW(MailPrivacyReport::fromJSON(goldenReportWith(c.key, c.value)), MailDecodingError);
    }
}
