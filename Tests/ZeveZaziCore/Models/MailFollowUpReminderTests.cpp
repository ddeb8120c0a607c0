#include "ZeveZaziCore/Models/MailFollowUpReminder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

constexpr std::string_view kReminderGolden = R"({
  "createdAt" : "2026-03-01T08:00:00Z",
  "id" : "11111111-2222-4333-8444-555555555555",
  "isTriggered" : true,
  "recipientEmail" : "ada@example.org",
  "remindAt" : "2026-03-04T08:00:00Z",
  "subject" : "Contract draft",
  "threadID" : "subject:contract draft\/ada"
})";

constexpr std::string_view kMinimalReminder = R"({
  "recipientEmail" : "ada@example.org",
  "remindAt" : "2026-03-04T08:00:00Z",
  "subject" : "Contract draft",
  "threadID" : "t-1"
})";

reruvaz::TimePoint reminderDate(std::string_view text) { return reruvaz::parseIso8601(text).value(); }

// Hands out 00000000-0000-0000-0000-000000000001, ...02 and so on.
reruvaz::UuidSource sequentialReminderIds()
{
    return [next = std::uint8_t { 0 }]() mutable {
        reruvaz::Uuid::Bytes bytes {};
        bytes.back() = ++next;
        return reruvaz::Uuid(bytes);
    };
}

} // namespace

TEST(MailFollowUpReminder, WritesTheGoldenFormAndReadsItBack)
{
    const MailFollowUpReminder reminder { reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555").value(),
        "subject:contract draft/ada", "Contract draft", "ada@example.org", reminderDate("2026-03-04T08:00:00Z"),
        reminderDate("2026-03-01T08:00:00Z"), true };
    EXPECT_EQ(reruvaz::writeJson(reminder.toJSON(), reruvaz::JsonStyle::pretty), kReminderGolden);
    EXPECT_EQ(MailFollowUpReminder::fromJSON(json::parse(kReminderGolden)), reminder);
}

TEST(MailFollowUpReminder, MissingOrNullOptionalKeysTakeTheirDefaults)
{
    reruvaz::ManualClock clock(reminderDate("2026-03-02T10:30:00Z"));
    const MailDecodingContext context { &clock, sequentialReminderIds() };

    const auto first = MailFollowUpReminder::fromJSON(json::parse(kMinimalReminder), context);
    EXPECT_EQ(first.id.string(), "00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(first.createdAt, clock.now());
    EXPECT_FALSE(first.isTriggered);
    EXPECT_EQ(first.remindAt, reminderDate("2026-03-04T08:00:00Z"));

    // Null reads like absent; the same object read again gets another identity and the new time.
    auto nulls = json::parse(kMinimalReminder);
    nulls["id"] = nullptr;
    nulls["createdAt"] = nullptr;
    nulls["isTriggered"] = nullptr;
    clock.advance(std::chrono::minutes(5));
    const auto second = MailFollowUpReminder::fromJSON(nulls, context);
    EXPECT_EQ(second.id.string(), "00000000-0000-0000-0000-000000000002");
    EXPECT_EQ(second.createdAt, reminderDate("2026-03-02T10:35:00Z"));
    EXPECT_FALSE(second.isTriggered);
}

TEST(MailFollowUpReminder, RefusesMissingRequiredOrMistypedFields)
{
    for (const char* key : { "threadID", "subject", "recipientEmail", "remindAt" }) {
        SCOPED_TRACE(key);
        auto absent = json::parse(kMinimalReminder);
        absent.erase(key);
        EXPECT_THROW(MailFollowUpReminder::fromJSON(absent), MailDecodingError);
        auto null = json::parse(kMinimalReminder);
        null[key] = nullptr;
        EXPECT_THROW(MailFollowUpReminder::fromJSON(null), MailDecodingError);
    }

    struct Failure {
        const char* name;
        const char* key;
        json value;
    };
    // A present key of the wrong type fails even where an absent one would take a default.
    const Failure failures[] = {
        { "id-not-a-uuid", "id", "reminder-1" },
        { "id-as-number", "id", 7 },
        { "created-not-a-date", "createdAt", "soon" },
        { "created-with-fraction", "createdAt", "2026-03-01T08:00:00.250Z" },
        { "triggered-as-text", "isTriggered", "yes" },
        { "remind-as-number", "remindAt", 1772611200 },
        { "thread-as-number", "threadID", 12 },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        auto object = json::parse(kMinimalReminder);
        object[failure.key] = failure.value;
        EXPECT_THROW(MailFollowUpReminder::fromJSON(object), MailDecodingError);
    }
    EXPECT_THROW(MailFollowUpReminder::fromJSON(json("t-1")), MailDecodingError);
}
