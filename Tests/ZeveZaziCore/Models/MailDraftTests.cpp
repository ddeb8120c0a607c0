#include "ZeveZaziCore/Models/MailDraft.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ZeveZaziCore/Models/MailReplyTone.h"
#include "ZeveZaziCore/Models/PendingOutgoingMail.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

constexpr std::string_view kDraftGolden = R"({
  "accountID" : "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
  "attachmentPaths" : [
    "\/home\/ada\/Offer.pdf"
  ],
  "bcc" : "",
  "bodyText" : "Hi **Bob**,\n\nsee attached.",
  "bypassPluginWarnings" : true,
  "cc" : "carol@example.org, dan@example.org",
  "extraHTMLFooter" : "<p>Sent with care<\/p>",
  "extraHeaders" : {
    "X-Campaign" : "spring",
    "X-Tracking-ID" : "42"
  },
  "followUpDays" : 3,
  "id" : "11111111-2222-4333-8444-555555555555",
  "inReplyToMessageID" : "<abc@example.org>",
  "overrideHTMLBody" : "",
  "referencesHeader" : "<root@example.org> <abc@example.org>",
  "scheduledSendDate" : "2026-03-02T07:30:00Z",
  "sendFingerprint" : "5b2e0e8d4c8f3a1e9d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d9c8b7a6f5e",
  "sendMessageID" : "<offer-1@example.org>",
  "sendState" : "possiblySent",
  "subject" : "Re: Offer",
  "to" : "bob@example.org",
  "trackOpens" : true,
  "updatedAt" : "2026-03-01T08:00:00Z"
})";

reruvaz::TimePoint draftDate(std::string_view text) { return reruvaz::parseIso8601(text).value(); }

reruvaz::UuidSource sequentialDraftIds()
{
    return [next = std::uint8_t { 0 }]() mutable {
        reruvaz::Uuid::Bytes bytes {};
        bytes.back() = ++next;
        return reruvaz::Uuid(bytes);
    };
}

MailDraft fullDraft()
{
    MailDraft draft;
    draft.id = reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555").value();
    draft.accountID = reruvaz::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    draft.to = "bob@example.org";
    draft.cc = "carol@example.org, dan@example.org";
    draft.subject = "Re: Offer";
    draft.bodyText = "Hi **Bob**,\n\nsee attached.";
    draft.inReplyToMessageID = "<abc@example.org>";
    draft.referencesHeader = "<root@example.org> <abc@example.org>";
    draft.attachmentPaths = { "/home/ada/Offer.pdf" };
    draft.scheduledSendDate = draftDate("2026-03-02T07:30:00Z");
    draft.updatedAt = draftDate("2026-03-01T08:00:00Z");
    draft.followUpDays = 3;
    draft.trackOpens = true;
    draft.extraHeaders = { { "X-Tracking-ID", "42" }, { "X-Campaign", "spring" } };
    draft.extraHTMLFooter = "<p>Sent with care</p>";
    draft.overrideHTMLBody = ""; // an empty text is a value, not an absent one
    draft.bypassPluginWarnings = true;
    draft.sendMessageID = "<offer-1@example.org>";
    draft.sendFingerprint = "5b2e0e8d4c8f3a1e9d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f1e0d9c8b7a6f5e";
    draft.sendState = MailDraftSendState::possiblySent;
    return draft;
}

} // namespace

TEST(MailDraft, WritesTheGoldenFormAndReadsItBack)
{
    const auto draft = fullDraft();
    EXPECT_EQ(reruvaz::writeJson(draft.toJSON(), reruvaz::JsonStyle::pretty), kDraftGolden);
    EXPECT_EQ(MailDraft::fromJSON(json::parse(kDraftGolden)), draft);
}

TEST(MailDraft, LeavesOutOnlyTheAbsentOptionals)
{
    MailDraft draft;
    draft.id = reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555").value();
    draft.updatedAt = draftDate("2026-03-01T08:00:00Z");
    EXPECT_EQ(reruvaz::writeJson(draft.toJSON(), reruvaz::JsonStyle::pretty), R"({
  "attachmentPaths" : [],
  "bcc" : "",
  "bodyText" : "",
  "bypassPluginWarnings" : false,
  "cc" : "",
  "extraHeaders" : {},
  "id" : "11111111-2222-4333-8444-555555555555",
  "subject" : "",
  "to" : "",
  "trackOpens" : false,
  "updatedAt" : "2026-03-01T08:00:00Z"
})");
    EXPECT_EQ(MailDraft::fromJSON(draft.toJSON()), draft);
}

TEST(MailDraft, EmptyObjectReadsAsAFreshDraftStampedNow)
{
    reruvaz::ManualClock clock(draftDate("2026-03-02T10:30:00Z"));
    const MailDecodingContext context { &clock, sequentialDraftIds() };

    const auto first = MailDraft::fromJSON(json::object(), context);
    MailDraft expected;
    expected.id = reruvaz::Uuid::parse("00000000-0000-0000-0000-000000000001").value();
    expected.updatedAt = clock.now();
    EXPECT_EQ(first, expected);

    // Null reads like absent; the same object read again is another draft.
    auto nulls = fullDraft().toJSON();
    for (auto& [key, value] : nulls.items())
        value = nullptr;
    clock.advance(std::chrono::minutes(5));
    const auto second = MailDraft::fromJSON(nulls, context);
    EXPECT_EQ(second.id.string(), "00000000-0000-0000-0000-000000000002");
    EXPECT_EQ(second.updatedAt, draftDate("2026-03-02T10:35:00Z"));
    EXPECT_NE(second, first);
    expected.id = second.id;
    expected.updatedAt = second.updatedAt;
    EXPECT_EQ(second, expected);
}

TEST(MailDraft, KeepsFollowUpDaysAndEmptyTextsAsStored)
{
    struct Row {
        const char* name;
        json value;
        std::optional<std::int64_t> expected;
    };
    const Row rows[] = {
        { "zero", 0, 0 },
        { "negative", -3, -3 },
        { "large", 400, 400 },
        { "null", nullptr, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MailDraft::fromJSON(json { { "followUpDays", row.value } }).followUpDays, row.expected);
    }
    const auto draft = MailDraft::fromJSON(json { { "inReplyToMessageID", "" }, { "extraHeaders", json::object() } });
    EXPECT_EQ(draft.inReplyToMessageID, std::optional<std::string>(""));
    EXPECT_TRUE(draft.extraHeaders.empty());
}

TEST(MailDraft, RefusesMistypedValues)
{
    struct Row {
        const char* name;
        const char* key;
        json value;
    };
    const Row rows[] = {
        { "id-not-a-uuid", "id", "draft-1" },
        { "account-not-a-uuid", "accountID", "E621E1F8" },
        { "to-as-array", "to", json::array({ "a@b.c" }) },
        { "follow-up-as-text", "followUpDays", "3" },
        { "follow-up-with-fraction", "followUpDays", 1.5 },
        { "header-value-number", "extraHeaders", json { { "X-Count", 3 } } },
        { "headers-as-array", "extraHeaders", json::array() },
        { "attachment-not-string", "attachmentPaths", json::array({ 1 }) },
        { "updated-not-a-date", "updatedAt", "yesterday" },
        { "schedule-without-zone", "scheduledSendDate", "2026-03-02T07:30:00" },
        { "track-as-number", "trackOpens", 1 },
        { "footer-as-bool", "extraHTMLFooter", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(MailDraft::fromJSON(json { { row.key, row.value } }), MailDecodingError);
    }
    EXPECT_THROW(MailDraft::fromJSON(json("draft")), MailDecodingError);
}

TEST(PendingOutgoingMail, NeverStartsWithNegativeSecondsLeft)
{
    const auto id = reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555").value();
    const auto sendAt = draftDate("2026-03-02T10:30:08Z");
    struct Row {
        std::int64_t given;
        std::int64_t stored;
    };
    for (const auto row : { Row { -4, 0 }, Row { 0, 0 }, Row { 8, 8 } }) {
        SCOPED_TRACE(row.given);
        const PendingOutgoingMail pending(id, fullDraft(), sendAt, row.given);
        EXPECT_EQ(pending.remainingSeconds, row.stored);
        EXPECT_EQ(pending.draft, fullDraft());
    }
    PendingOutgoingMail pending(id, fullDraft(), sendAt, 1);
    pending.remainingSeconds = -1;
    EXPECT_EQ(pending.remainingSeconds, -1);
}

TEST(MailReplyTone, TitlesAndRawValues)
{
    using reruvaz::ZirnLanguage;
    struct Row {
        MailReplyTone tone;
        std::string_view raw;
        std::string_view english;
        std::string_view turkish;
    };
    const Row rows[] = {
        { MailReplyTone::formal, "formal", "Formal", "Resmi" },
        { MailReplyTone::friendly, "friendly", "Friendly", "Samimi" },
        { MailReplyTone::brief, "brief", "Brief", "Kısa ve Net" },
    };
    ASSERT_EQ(allMailReplyTones().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allMailReplyTones()[i], row.tone);
        EXPECT_EQ(mailReplyToneFromRaw(row.raw), row.tone);
        EXPECT_EQ(title(row.tone, ZirnLanguage::en), row.english);
        EXPECT_EQ(title(row.tone, ZirnLanguage::tr), row.turkish);
    }
    EXPECT_FALSE(mailReplyToneFromRaw("Brief"));
}
