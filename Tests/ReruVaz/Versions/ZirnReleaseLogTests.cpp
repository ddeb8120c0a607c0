#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Versions/ZirnReleaseLog.h"
#include "Support/TempDir.h"

using namespace reruvaz;
using reruvaz::test::TempDir;

namespace {

std::vector<std::string> summaries(const std::vector<ZirnReleaseLogRecord>& records)
{
    std::vector<std::string> result;
    for (const auto& record : records)
        result.push_back(record.summary);
    return result;
}

constexpr std::string_view kLog = R"({"app":"Mail","summary":"A"}
{"app":"Calendar","summary":"B"}

not json
{"app":"mail","summary":"C","toBuild":"120"}
{"app":"MAIL","summary":"D","details":"one"}
{"app":"mAiL","summary":"E"}
{}
)";

} // namespace

TEST(ZirnReleaseLogReader, ReadsNewestFirstAndFilters)
{
    TempDir dir;
    const auto file = dir.write("release-log.jsonl", kLog);
    struct Row {
        const char* name;
        std::optional<std::string_view> app;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        { "no filter", std::nullopt, { "", "E", "B", "A" } },
        { "any case", "Mail", { "E", "A" } },
        { "other app", "calendar", { "B" } },
        { "unknown app", "Notes", {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(summaries(ZirnReleaseLogReader::load(file, row.app)), row.expected);
    }
    EXPECT_TRUE(ZirnReleaseLogReader::load(dir.path() / "missing.jsonl", std::nullopt).empty());
    EXPECT_TRUE(ZirnReleaseLogReader::load(dir.write("empty.jsonl", ""), std::nullopt).empty());
}

TEST(ZirnReleaseLogReader, ReadsTheBundleResource)
{
    TempDir dir;
    dir.write("release-log.jsonl", kLog);
    ZirnBundle bundle;
    bundle.resourceDirectory = dir.path();
    EXPECT_EQ(summaries(ZirnReleaseLogReader::loadBundled("MAIL", bundle)), (std::vector<std::string> { "E", "A" }));
    EXPECT_TRUE(ZirnReleaseLogReader::loadBundled(std::nullopt, ZirnBundle {}).empty());
}

TEST(ZirnReleaseLogRecord, DecodesWithDefaults)
{
    const auto empty = ZirnReleaseLogRecord::fromJSON(nlohmann::json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->toJSON(), nlohmann::json::parse(R"({"timestamp":"","app":"","fromVersion":"0.0.0",
        "toVersion":"1.0.0","fromBuild":0,"toBuild":100,"bumpKind":"patch","section":"Changed","summary":"",
        "details":[],"summary_i18n":{},"details_i18n":{},"gitCommit":""})"));

    const auto full = nlohmann::json::parse(R"({"timestamp":"2025-01-02T10:00:00Z","app":"Mail",
        "fromVersion":"1.1.0","toVersion":"1.2.0","fromBuild":110,"toBuild":120,"bumpKind":"minor",
        "section":"Added","summary":"S","details":["d"],"summary_i18n":{"de":"S-de"},
        "details_i18n":{"de":["d-de"]},"gitCommit":"abc123"})");
    const auto record = ZirnReleaseLogRecord::fromJSON(full);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->toJSON(), full);
    EXPECT_EQ(record->id(), "2025-01-02T10:00:00Z-Mail-1.2.0-120");
    EXPECT_EQ(record->shortDate(), "2025-01-02");
    ZirnReleaseLogRecord shortTime;
    shortTime.timestamp = "2025";
    EXPECT_EQ(shortTime.shortDate(), "2025");

    for (const char* wrong :
        { R"({"toBuild":"120"})", R"({"toBuild":1.5})", R"({"fromBuild":18446744073709551615})", R"({"details":[1]})",
            R"({"summary_i18n":{"de":["x"]}})", R"({"details_i18n":{"de":"x"}})", R"({"app":false})", R"([])" }) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(ZirnReleaseLogRecord::fromJSON(nlohmann::json::parse(wrong)));
    }
}

TEST(ZirnReleaseLogRecord, LocalizesSummaryAndDetails)
{
    ZirnReleaseLogRecord record;
    record.summary = "base";
    record.details = { "base detail" };
    record.summaryI18n = { { "pt-BR", "br" }, { "en", "english" }, { "de", "" }, { "tr", "türkçe" } };
    record.detailsI18n = { { "pt-BR", { "br detail" } }, { "en", { "english detail" } }, { "de", {} } };
    struct Row {
        ZirnLanguage language;
        const char* summary;
        std::vector<std::string> details;
    };
    const Row rows[] = {
        { ZirnLanguage::ptPT, "br", { "br detail" } },
        { ZirnLanguage::ptBR, "br", { "br detail" } },
        { ZirnLanguage::de, "english", { "english detail" } },
        { ZirnLanguage::tr, "türkçe", { "english detail" } },
        { ZirnLanguage::zhHant, "english", { "english detail" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(toRaw(row.language)));
        EXPECT_EQ(record.localizedSummary(row.language), row.summary);
        EXPECT_EQ(record.localizedDetails(row.language), row.details);
    }
    record.summaryI18n.clear();
    record.detailsI18n.clear();
    EXPECT_EQ(record.localizedSummary(ZirnLanguage::de), "base");
    EXPECT_EQ(record.localizedDetails(ZirnLanguage::de), std::vector<std::string> { "base detail" });
}
