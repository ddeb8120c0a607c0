#include "ZeveZaziCore/Models/MailPluginBadge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

MailDecodingContext fixedIds()
{
    MailDecodingContext context;
    context.newId = [] { return reruvaz::Uuid::parse("00000000-0000-4000-8000-0000000000AB").value(); };
    return context;
}

} // namespace

TEST(MailPluginTone, RawValuesInDeclarationOrder)
{
    using enum MailPluginTone;
    const std::vector<std::pair<MailPluginTone, std::string_view>> rows {
        { neutral, "neutral" },
        { accent, "accent" },
        { success, "success" },
        { warning, "warning" },
        { danger, "danger" },
    };
    std::vector<MailPluginTone> order;
    for (const auto& [tone, raw] : rows) {
        SCOPED_TRACE(raw);
        order.push_back(tone);
        EXPECT_EQ(toRaw(tone), raw);
        EXPECT_EQ(mailPluginToneFromRaw(raw), tone);
    }
    EXPECT_EQ(std::vector(allMailPluginTones().begin(), allMailPluginTones().end()), order);
    EXPECT_EQ(mailPluginToneFromRaw("Accent"), std::nullopt);
    EXPECT_EQ(mailPluginToneFromRaw("error"), std::nullopt);
}

TEST(MailPluginBadge, WritesAllFiveKeysAndReadsThemBack)
{
    const MailPluginBadge badge { "weather.badge", "Sunny / 24°", "cloud.sun.fill", MailPluginTone::success,
        "Forecast for the delivery day" };
    const auto golden = R"({
  "id" : "weather.badge",
  "symbol" : "cloud.sun.fill",
  "text" : "Sunny \/ 24°",
  "tone" : "success",
  "tooltip" : "Forecast for the delivery day"
})";
    EXPECT_EQ(reruvaz::writeJson(badge.toJSON(), reruvaz::JsonStyle::pretty), golden);
    EXPECT_EQ(MailPluginBadge::fromJSON(json::parse(golden)), badge);
}

TEST(MailPluginBadge, OnlyTheTextIsRequired)
{
    const MailPluginBadge expected { "00000000-0000-4000-8000-0000000000AB", "Sunny", "puzzlepiece.extension.fill",
        MailPluginTone::accent, "" };
    for (const auto row : {
             R"({"text":"Sunny"})",
             R"({"text":"Sunny","id":null,"symbol":null,"tone":null,"tooltip":null})",
         }) {
        SCOPED_TRACE(row);
        EXPECT_EQ(MailPluginBadge::fromJSON(json::parse(row), fixedIds()), expected);
    }
}

TEST(MailPluginBadge, RejectsAMissingTextAndMistypedValues)
{
    const char* rows[] = {
        R"({"id":"b"})",
        R"({"text":null})",
        R"({"text":5})",
        R"({"text":"x","id":7})",
        R"({"text":"x","tone":"Accent"})",
        R"({"text":"x","tone":"loud"})",
        R"({"text":"x","tone":1})",
        R"({"text":"x","symbol":false})",
        R"({"text":"x","tooltip":[]})",
        R"("x")",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_THROW(MailPluginBadge::fromJSON(json::parse(row), fixedIds()), MailDecodingError);
    }
}
