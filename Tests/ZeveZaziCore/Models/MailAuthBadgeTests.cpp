#include "ZeveZaziCore/Models/MailAuthBadge.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;
using nlohmann::json;

TEST(MailAuthStatus, RawValuesAndLabels)
{
    struct Case {
        MailAuthStatus status;
        std::string_view raw;
        std::string_view label;
    };
    constexpr Case cases[] = {
        { MailAuthStatus::pass, "pass", "PASS" },
        { MailAuthStatus::fail, "fail", "FAIL" },
        { MailAuthStatus::none, "none", "\u2014" },
    };
    std::vector<MailAuthStatus> order;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        order.push_back(c.status);
        EXPECT_EQ(toRaw(c.status), c.raw);
        EXPECT_EQ(mailAuthStatusFromRaw(c.raw), c.status);
        EXPECT_EQ(label(c.status), c.label);
    }
    EXPECT_EQ(std::vector(allMailAuthStatuses().begin(), allMailAuthStatuses().end()), order);
    for (const auto raw : { "PASS", "Pass", "softfail", "neutral", "" }) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(mailAuthStatusFromRaw(raw), std::nullopt);
    }
}

TEST(MailAuthBadge, VerifiedAndFailed)
{
    using enum MailAuthStatus;
    struct Case {
        MailAuthBadge badge;
        bool verified;
        bool failed;
    };
    const Case cases[] = {
        { { pass, pass, pass }, true, false },
        { { pass, pass, none }, false, false },
        { { none, none, none }, false, false },
        { { pass, fail, pass }, false, true },
        { { none, none, fail }, false, true },
        { { fail, pass, none }, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toRaw(c.badge.spf)) + "/" + std::string(toRaw(c.badge.dkim)) + "/"
            + std::string(toRaw(c.badge.dmarc)));
        EXPECT_EQ(c.badge.isFullyVerified(), c.verified);
        EXPECT_EQ(c.badge.hasFailure(), c.failed);
    }
}

TEST(MailAuthBadge, WritesRawValuesAndReadsThemBack)
{
    const MailAuthBadge badge { MailAuthStatus::fail, MailAuthStatus::pass, MailAuthStatus::none };
    const auto golden = R"({
  "dkim" : "pass",
  "dmarc" : "none",
  "spf" : "fail"
})";
    EXPECT_EQ(reruvaz::writeJson(badge.toJSON(), reruvaz::JsonStyle::pretty), golden);
    EXPECT_EQ(MailAuthBadge::fromJSON(json::parse(golden)), badge);
}

TEST(MailAuthBadge, RejectsUnknownMissingAndMistypedStatuses)
{
    const char* rows[] = {
        R"({"spf":"softfail","dkim":"pass","dmarc":"pass"})",
        R"({"spf":"PASS","dkim":"pass","dmarc":"pass"})",
        R"({"spf":"pass","dmarc":"pass"})",
        R"({"spf":"pass","dkim":null,"dmarc":"pass"})",
        R"({"spf":"pass","dkim":"pass","dmarc":true})",
        R"(["pass","pass","pass"])",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_THROW(MailAuthBadge::fromJSON(json::parse(row)), MailDecodingError);
    }
}
