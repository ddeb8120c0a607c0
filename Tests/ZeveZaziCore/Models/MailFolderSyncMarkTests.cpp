#include "ZeveZaziCore/Models/MailFolderSyncMark.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;

namespace {

constexpr std::string_view kMarkWithModSeq = R"({
  "accountID" : "6A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3",
  "firstKnownUID" : 30,
  "folder" : "INBOX",
  "highestModSeq" : 9223372036854775807,
  "highestUID" : 42,
  "lowestUID" : 7,
  "uidValidity" : 1700000001
})";

// A file written before mod-sequences were kept, and values no server can have sent: the mark
// loads either way, only without its mod-sequence (the next flags read then reads everything).
struct ModSeqCase {
    const char* name;
    std::string_view modSeq; // JSON text; empty: the key is absent
    std::optional<std::uint64_t> loaded;
};

constexpr ModSeqCase kModSeqCases[] = {
    { "old-file-without-the-key", "", std::nullopt },
    { "one", "1", 1 },
    { "zero", "0", std::nullopt },
    { "negative", "-5", std::nullopt },
    { "past-63-bits", "9223372036854775808", std::nullopt },
    { "text", R"("12")", std::nullopt },
    { "fraction", "1.5", std::nullopt },
};

} // namespace

TEST(MailFolderSyncMark, KeepsTheModSeqOfTheLastFlagsReadAndReadsItBack)
{
    const MailFolderSyncMark mark { reruvaz::Uuid::parse("6A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3").value(), "INBOX",
        1'700'000'001u, 42, 7, false, 9'223'372'036'854'775'807u, 30 };
    EXPECT_EQ(reruvaz::writeJson(mark.toJSON(), reruvaz::JsonStyle::pretty), kMarkWithModSeq);
    EXPECT_EQ(MailFolderSyncMark::fromJSON(nlohmann::json::parse(kMarkWithModSeq)), mark);
}

TEST(MailFolderSyncMark, AMarkLoadsWhateverItsModSeq)
{
    for (const auto& c : kModSeqCases) {
        SCOPED_TRACE(c.name);
        auto json = nlohmann::json::parse(kMarkWithModSeq);
        json.erase("highestModSeq");
        if (!c.modSeq.empty())
            json["highestModSeq"] = nlohmann::json::parse(c.modSeq);
        const MailFolderSyncMark loaded = MailFolderSyncMark::fromJSON(json);
        EXPECT_EQ(loaded.highestModSeq, c.loaded);
        EXPECT_EQ(loaded.highestUID, 42u);
        EXPECT_EQ(loaded.uidValidity, 1'700'000'001u);
    }
}

// The Message-IDs a refetch is narrowed to: a list that is not a short list of strings is
// dropped, which fetches again every message not stored rather than fewer.
TEST(MailFolderSyncMark, ARefetchListLoadsOnlyWhole)
{
    std::string tooMany = "[";
    for (std::size_t i = 0; i <= MailFolderSyncMark::maxRefetchMessageIDs; ++i)
        tooMany += (i ? ",\"<" : "\"<") + std::to_string(i) + "@x>\"";
    tooMany += "]";
    const struct {
        const char* name;
        std::string ids; // JSON text; empty: the key is absent
        std::vector<std::string> loaded;
    } cases[] = {
        { "absent", "", {} },
        { "two", R"(["<a@x>", "<b@x>"])", { "<a@x>", "<b@x>" } },
        { "not-a-list", R"("<a@x>")", {} },
        { "a-number-among-them", R"(["<a@x>", 7])", {} },
        { "past-the-bound", tooMany, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = nlohmann::json::parse(kMarkWithModSeq);
        json["refetchMissing"] = true;
        if (!c.ids.empty())
            json["refetchMessageIDs"] = nlohmann::json::parse(c.ids);
        const MailFolderSyncMark loaded = MailFolderSyncMark::fromJSON(json);
        EXPECT_EQ(loaded.refetchMessageIDs, c.loaded);
        EXPECT_TRUE(loaded.refetchMissing);
        EXPECT_EQ(MailFolderSyncMark::fromJSON(loaded.toJSON()), loaded);
    }
}

// The server's flags last read whole, two bits a UID: read back exactly, or, when the file holds
// anything but a whole baseline within its bound, not at all (the next read then starts anew
// rather than find changes in flags the server never had).
TEST(MailFolderSyncMark, ServerFlagsReadWholeLoadOnlyWhole)
{
    ServerFlagsBaseline read = ServerFlagsBaseline::covering(5, 9);
    read.set(5, true, false);
    read.set(9, false, true);
    read.set(7, true, true);
    read.set(7, false, false);
    EXPECT_EQ(read.at(5), std::pair(true, false));
    EXPECT_EQ(read.at(7), std::pair(false, false));
    EXPECT_EQ(read.at(9), std::pair(false, true));
    EXPECT_FALSE(read.covers(4));
    EXPECT_FALSE(read.covers(10));
    auto mark = MailFolderSyncMark::fromJSON(nlohmann::json::parse(kMarkWithModSeq));
    mark.serverFlags = read;
    EXPECT_EQ(mark.toJSON()["serverFlags"], nlohmann::json::parse(R"({"firstUID": 5, "count": 5, "bits": "AQI="})"));
    EXPECT_EQ(MailFolderSyncMark::fromJSON(mark.toJSON()), mark);

    const std::string pastTheBound
        = R"({"firstUID": 1, "count": 100001, "bits": ")" + reruvaz::base64::encoded(std::string(25'001, '\0')) + "\"}";
    const struct {
        const char* name;
        std::string serverFlags; // JSON text; empty: the key is absent
        bool loaded;
    } cases[] = {
        { "absent", "", false },
        { "whole", R"({"firstUID": 5, "count": 5, "bits": "AQI="})", true },
        { "bits-short-of-the-count", R"({"firstUID": 5, "count": 5, "bits": "AQ=="})", false },
        { "bits-past-the-count", R"({"firstUID": 5, "count": 5, "bits": "AQIA"})", false },
        { "not-base64", R"({"firstUID": 5, "count": 5, "bits": "A!I="})", false },
        { "uid-zero", R"({"firstUID": 0, "count": 5, "bits": "AQI="})", false },
        { "negative-count", R"({"firstUID": 5, "count": -5, "bits": "AQI="})", false },
        { "past-the-largest-uid", R"({"firstUID": 4294967295, "count": 2, "bits": "AA=="})", false },
        { "first-uid-past-64-bits-less-the-count", R"({"firstUID": 18446744073709551615, "count": 2, "bits": "AA=="})",
            false },
        { "past-the-bound", pastTheBound, false },
        { "not-an-object", R"("AQI=")", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = nlohmann::json::parse(kMarkWithModSeq);
        if (!c.serverFlags.empty())
            json["serverFlags"] = nlohmann::json::parse(c.serverFlags);
        const MailFolderSyncMark loaded = MailFolderSyncMark::fromJSON(json);
        EXPECT_EQ(loaded.serverFlags.has_value(), c.loaded);
        if (c.loaded) {
            EXPECT_EQ(loaded.serverFlags, read);
        }
        EXPECT_EQ(loaded.highestUID, 42u);
    }
}
