#include "ZeveZaziCore/Models/MailMessage.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/Text.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

// Every field set, sorted as the store writes it.
constexpr std::string_view kFullGolden = R"({
  "accountID" : "6A1C2E9B-4F3D-4B8A-9C2D-1E5F7A8B9C0D",
  "aiSummary" : "Your order 42 shipped.",
  "attachments" : [
    {
      "byteSize" : 2048,
      "filename" : "invoice.pdf",
      "id" : "0F8E2D4C-6B5A-4978-8695-A4B3C2D1E0F9",
      "localPath" : "\/home\/ada\/.local\/share\/ZeveZazi\/attachments\/9f86d08188_invoice.pdf",
      "mimeType" : "application\/pdf",
      "sha256" : "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
    }
  ],
  "category" : "receipts",
  "cc" : [],
  "date" : "2026-03-14T09:26:53Z",
  "extractedInvoice" : {
    "amount" : 49.9,
    "currency" : "EUR",
    "detectedAt" : "2026-03-14T09:27:00Z",
    "formattedAmount" : "49,90 €",
    "invoiceNumber" : "INV-2026-0042",
    "vendor" : "Example Shop"
  },
  "extractedOTP" : "482913",
  "from" : {
    "email" : "billing@shop.example",
    "name" : "Example Shop"
  },
  "htmlBody" : "<p>Thanks! <a href=\"https:\/\/shop.example\/orders\/42\">Your order<\/a><\/p>",
  "id" : "C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F",
  "inReplyTo" : "<order-41@shop.example>",
  "isMuted" : true,
  "isRead" : true,
  "isSample" : false,
  "isStarred" : true,
  "labelIDs" : [
    "11111111-2222-4333-8444-555555555555"
  ],
  "listUnsubscribeMailto" : "mailto:unsubscribe@shop.example",
  "listUnsubscribeURL" : "https:\/\/shop.example\/unsubscribe?u=7",
  "mailbox" : "receipts",
  "messageIDHeader" : "<order-42@shop.example>",
  "plainTextBody" : "Thanks!\nYour order: https:\/\/shop.example\/orders\/42",
  "pluginBadges" : [
    {
      "id" : "weather.badge",
      "symbol" : "cloud.sun.fill",
      "text" : "Sunny",
      "tone" : "success",
      "tooltip" : "Forecast for the delivery day"
    }
  ],
  "privacyReport" : {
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
  },
  "rawSourcePreview" : "Message-ID: <order-42@shop.example>\r\nSubject: Your order\r\n",
  "references" : [
    "<order-40@shop.example>",
    "<order-41@shop.example>"
  ],
  "remoteFolderName" : "INBOX",
  "replyTo" : {
    "email" : "support@shop.example",
    "name" : ""
  },
  "snippet" : "Thanks! Your order: https:\/\/shop.example\/orders\/42",
  "snoozedUntil" : "2026-03-15T08:00:00Z",
  "subject" : "Your order",
  "threadID" : "<order-40@shop.example>",
  "to" : [
    {
      "email" : "ada@home.example",
      "name" : "Ada Lovelace"
    }
  ],
  "trackingToken" : "tok-7",
  "uid" : 4294967295
})";

// What a message holding only its account and sender reads as, written back.
constexpr std::string_view kMinimalGolden = R"json({
  "accountID" : "6A1C2E9B-4F3D-4B8A-9C2D-1E5F7A8B9C0D",
  "attachments" : [],
  "category" : "primary",
  "cc" : [],
  "date" : "2026-01-31T09:15:02Z",
  "from" : {
    "email" : "ada@home.example",
    "name" : " Ada "
  },
  "id" : "00000000-0000-4000-8000-000000000001",
  "isMuted" : false,
  "isRead" : false,
  "isSample" : false,
  "isStarred" : false,
  "labelIDs" : [],
  "mailbox" : "inbox",
  "messageIDHeader" : "",
  "plainTextBody" : "",
  "pluginBadges" : [],
  "privacyReport" : {
    "authBadge" : {
      "dkim" : "none",
      "dmarc" : "none",
      "spf" : "none"
    },
    "blockedPixelCount" : 0,
    "blockedTrackers" : [],
    "externalImageCount" : 0,
    "strippedUTMCount" : 0
  },
  "references" : [],
  "snippet" : "",
  "subject" : "(No Subject)",
  "threadID" : "",
  "to" : [],
  "uid" : 0
})json";

constexpr std::string_view kMinimalMessage
    = R"({"accountID":"6a1c2e9b-4f3d-4b8a-9c2d-1e5f7a8b9c0d","from":{"name":" Ada ","email":"ada@home.example"}})";

// "Now" is deliberately not on a whole second: the record keeps it exactly, the JSON form drops the fraction.
const reruvaz::TimePoint kNow = reruvaz::parseIso8601("2026-01-31T09:15:02Z").value() + std::chrono::milliseconds(750);

struct Fixed {
    reruvaz::ManualClock clock { kNow };
    MailDecodingContext context { &clock,
        [] { return reruvaz::Uuid::parse("00000000-0000-4000-8000-000000000001").value(); } };
};

// Reads through both entries, the copying one and the one that moves the bodies out, which must agree.
MailMessage read(const json& object)
{
    Fixed fixed;
    auto copied = MailMessage::fromJSON(object, fixed.context);
    auto moved = MailMessage::fromJSON(json(object), fixed.context);
    EXPECT_EQ(moved, copied);
    return copied;
}

json minimalMessageWith(const char* key, const char* value)
{
    auto object = json::parse(kMinimalMessage);
    if (value)
        object[key] = json::parse(value);
    else
        object.erase(key);
    return object;
}

// Writes through both forms, the value and the text straight from the fields, which must agree.
std::string pretty(const MailMessage& message)
{
    const auto fromValue = reruvaz::writeJson(message.toJSON(), reruvaz::JsonStyle::pretty);
    std::string fromFields;
    reruvaz::JsonPrettyWriter writer(fromFields);
    message.writeJSON(writer);
    EXPECT_EQ(fromFields, fromValue);
    return fromValue;
}

} // namespace

TEST(MailMessage, FullRecordRoundTripsThroughTheGoldenForm)
{
    const auto message = read(json::parse(kFullGolden));
    EXPECT_EQ(pretty(message), kFullGolden);
    EXPECT_EQ(read(message.toJSON()), message);
    EXPECT_EQ(message.uid, 4294967295u);
    EXPECT_EQ(message.extractedInvoice->amount, 49.9);
    EXPECT_EQ(message.replyTo, MailAddress("", "support@shop.example"));
}

// Addresses, attachments, plugin badges and the privacy report are written straight from their
// fields, the invoice from its value: lists of several, an attachment without a saved copy, empty
// texts and texts that need escaping must come out as the value gives them.
TEST(MailMessage, WritesItsNestedRecordsAsTheirValuesGiveThem)
{
    auto message = read(json::parse(kFullGolden));
    message.attachments.push_back(message.attachments.front());
    message.attachments.back().localPath.reset();
    message.attachments.back().filename = "fatura \"son\"/\xC5\x9Fubat.pdf";
    message.attachments.back().byteSize = 0;
    message.to = { MailAddress("Ay\xC5\x9F"
                               "e \"Y\"",
                       "ayse@example.test"),
        MailAddress("", "b@example.test") };
    message.cc = message.to;
    message.pluginBadges.push_back({ "", "", "", MailPluginTone::danger, "a\nb" });
    message.privacyReport.blockedTrackers.clear();
    message.privacyReport.authBadge = { MailAuthStatus::none, MailAuthStatus::fail, MailAuthStatus::pass };
    const auto text = pretty(message);
    EXPECT_EQ(read(json::parse(text)), message);
    EXPECT_NE(text.find("\"blockedTrackers\" : []"), std::string::npos);
}

// The messages file holds the records one level in; the text straight from the fields must
// indent nested records, arrays and empty containers as the writer does for the whole list.
TEST(MailMessage, WritesItsTextAsAnElementOfAList)
{
    const auto full = read(json::parse(kFullGolden));
    const auto minimal = read(json::parse(kMinimalMessage));
    std::string text;
    reruvaz::JsonPrettyWriter writer(text);
    writer.beginArray();
    full.writeJSON(writer);
    minimal.writeJSON(writer);
    writer.endArray();
    EXPECT_EQ(text, reruvaz::writeJson(json::array({ full.toJSON(), minimal.toJSON() }), reruvaz::JsonStyle::pretty));
}

// A body that is a piece of the raw-source preview is escaped once and copied into the preview's
// text: the record must read as it does with texts of their own, wherever the piece lies and
// whatever needs escaping around its ends.
TEST(MailMessage, WritesBodiesSharedWithThePreviewAsTheirOwn)
{
    struct Piece {
        std::size_t offset;
        std::size_t size;
    };
    struct SharedCase {
        const char* name;
        std::string_view preview;
        std::optional<Piece> html;
        std::optional<Piece> plain;
    };
    constexpr std::string_view source = "Subject: a/b \"q\"\r\n\r\nFaturan\xC4\xB1z ekte/dir.\r\n\x01\\end\t";
    const SharedCase cases[] = {
        { "plain-after-headers", source, std::nullopt, Piece { 20, 22 } },
        { "html-at-the-start", source, Piece { 0, 13 }, std::nullopt },
        { "plain-at-the-end", source, std::nullopt, Piece { 20, source.size() - 20 } },
        { "whole-preview", source, std::nullopt, Piece { 0, source.size() } },
        { "both-bodies-overlapping", source, Piece { 9, 30 }, Piece { 20, 22 } },
        { "escapes-at-both-ends", source, Piece { 13, 7 }, Piece { 42, 5 } },
        { "two-byte-letter-first", source, std::nullopt, Piece { 27, 5 } },
        { "empty-piece", source, std::nullopt, Piece { 5, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = std::make_shared<const std::string>(c.preview);
        MailMessage shared = read(json::parse(kMinimalMessage));
        shared.rawSourcePreview = MailStoredText::sharing(whole);
        if (c.html)
            shared.htmlBody = MailStoredText::sharing(whole, c.html->offset, c.html->size);
        if (c.plain)
            shared.plainTextBody = MailStoredText::sharing(whole, c.plain->offset, c.plain->size);
        MailMessage own = shared;
        own.rawSourcePreview = MailStoredText(std::string(c.preview));
        own.htmlBody = shared.htmlBody.optional();
        own.plainTextBody = shared.plainTextBody.optional();
        EXPECT_EQ(pretty(shared), pretty(own));
    }
}

TEST(MailMessage, OnlyAccountAndSenderReadAsTheDefaults)
{
    const auto message = read(json::parse(kMinimalMessage));
    EXPECT_EQ(message.date, kNow);
    EXPECT_EQ(message.privacyReport, MailPrivacyReport());
    EXPECT_EQ(message.from.name, " Ada ");
    EXPECT_EQ(pretty(message), kMinimalGolden);
}

TEST(MailMessage, NullReadsLikeAMissingKey)
{
    const auto expected = read(json::parse(kMinimalMessage));
    const char* keys[] = { "id", "uid", "messageIDHeader", "inReplyTo", "references", "threadID", "mailbox", "to", "cc",
        "replyTo", "subject", "date", "snippet", "plainTextBody", "htmlBody", "attachments", "isRead", "isStarred",
        "snoozedUntil", "category", "privacyReport", "extractedOTP", "extractedInvoice", "listUnsubscribeURL",
        "listUnsubscribeMailto", "aiSummary", "isSample", "labelIDs", "isMuted", "rawSourcePreview", "remoteFolderName",
        "trackingToken", "pluginBadges" };
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(read(minimalMessageWith(key, "null")), expected);
    }
}

TEST(MailMessage, NormalisesUuidsAndDatesAndIgnoresUnknownKeys)
{
    auto object = minimalMessageWith("date", R"("2026-03-14T11:26:53+02:00")");
    object["labelIDs"] = json::parse(R"(["abcdef01-2345-4678-89ab-cdef01234567"])");
    object["futureField"] = json::parse(R"({"anything":[1,2]})");
    const auto written = read(object).toJSON();
    EXPECT_EQ(written["accountID"], "6A1C2E9B-4F3D-4B8A-9C2D-1E5F7A8B9C0D");
    EXPECT_EQ(written["labelIDs"][0], "ABCDEF01-2345-4678-89AB-CDEF01234567");
    EXPECT_EQ(written["date"], "2026-03-14T09:26:53Z");
    EXPECT_FALSE(written.contains("futureField"));
}

TEST(MailMessage, RejectsWhatItCannotRead)
{
    struct Case {
        const char* key;
        const char* value; // null: the key is removed
    };
    const Case cases[] = {
        { "accountID", nullptr },
        { "accountID", "null" },
        { "accountID", R"("account-1")" },
        { "accountID", "42" },
        { "from", nullptr },
        { "from", "null" },
        { "from", R"("ada@home.example")" },
        { "from", R"({"name":"Ada"})" },
        { "id", R"("C3D4E5F6")" },
        { "uid", "-1" },
        { "uid", "4294967296" },
        { "uid", R"("7")" },
        { "uid", "1.5" },
        { "messageIDHeader", "[]" },
        { "references", R"("<a@b>")" },
        { "references", R"(["<a@b>", 2])" },
        { "mailbox", R"("Inbox")" },
        { "mailbox", R"("spam")" },
        { "to", R"({"name":"","email":"a@b"})" },
        { "cc", R"([{"name":"A"}])" },
        { "replyTo", R"(["a@b"])" },
        { "subject", "5" },
        { "date", R"("2026-03-14 09:26:53")" },
        { "date", "1773480413" },
        { "snippet", "7" },
        { "plainTextBody", "[]" },
        { "htmlBody", "false" },
        { "rawSourcePreview", "12" },
        { "attachments", "[{}]" },
        { "isRead", R"("true")" },
        { "isStarred", "1" },
        { "snoozedUntil", R"("tomorrow")" },
        { "category", R"("Primary")" },
        { "category", "3" },
        { "privacyReport", R"("none")" },
        { "privacyReport",
            R"({"blockedTrackers":[],"blockedPixelCount":0,"externalImageCount":0,"strippedUTMCount":0,)"
            R"("authBadge":{"spf":"softfail","dkim":"pass","dmarc":"pass"}})" },
        { "extractedInvoice", R"({"vendor":"Shop"})" },
        { "labelIDs", R"(["not-a-uuid"])" },
        { "isMuted", "0" },
        { "pluginBadges", R"([{"text":"x","tone":"loud"}])" },
        { "trackingToken", "{}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(missing)"));
        EXPECT_THROW(MailMessage::fromJSON(minimalMessageWith(c.key, c.value)), MailDecodingError);
        const auto object = minimalMessageWith(c.key, c.value);
        EXPECT_THROW(MailMessage::fromJSON(object), MailDecodingError);
    }
    EXPECT_THROW(read(json::parse("[]")), MailDecodingError);
}

TEST(MailMessage, AnEmptySnippetIsRebuiltFromThePlainTextBody)
{
    struct Case {
        const char* name;
        const char* snippet; // null: the key is removed
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        { "missing", nullptr, "  two\n\nwords  ", "two words" },
        { "null", "null", "  two\n\nwords  ", "two words" },
        { "empty", R"("")", "  two\n\nwords  ", "two words" },
        { "stored-kept-untrimmed", R"("Kept  as is ")", "other text", "Kept  as is " },
        { "cut-at-150", nullptr, std::string(151, 'a'), std::string(150, 'a') + "\u2026" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = minimalMessageWith("snippet", c.snippet);
        object["plainTextBody"] = c.body;
        EXPECT_EQ(read(object).snippet, c.expected);
    }

    MailMessage fields;
    fields.plainTextBody = "  two\n\nwords  ";
    EXPECT_EQ(MailMessage::make(fields).snippet, "two words");
    fields.snippet = "given";
    EXPECT_EQ(MailMessage::make(fields).snippet, "given");
}

TEST(MailMessage, MakeSnippet)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t maxLength;
        std::string_view snippet;
    };
    // Long bodies: only their start is collapsed when it already holds more than the snippet.
    std::string blankRun = "a";
    for (int i = 0; i < 750; ++i)
        blankRun += " \n";
    blankRun += "bcdef";
    std::string marks;
    for (int i = 0; i < 100; ++i)
        marks += "e\u0301";
    std::string words;
    while (words.size() < 3000)
        words += "Çağrı  teşekkürler\r\n";
    std::string japanese;
    while (japanese.size() < 3000)
        japanese += "お疲れ様です。\n会議の議事録を添付します。\n";
    const std::string japaneseSnippet = [&] {
        std::string expected;
        while (expected.size() < 1200)
            expected += "お疲れ様です。 会議の議事録を添付します。 ";
        return reruvaz::text::graphemePrefix(expected, 150) + "\u2026";
    }();
    std::string ideographicSpaces = "a";
    for (int i = 0; i < 400; ++i)
        ideographicSpaces += "\u3000";
    ideographicSpaces += "b";
    const std::string verticalTabsAtEnd = "abc" + std::string(40, '\x0B');
    const std::string verticalTabsThenMore = verticalTabsAtEnd + "d";
    const std::string wordsSnippet = [&] {
        std::string expected;
        while (expected.size() < 300)
            expected += "Çağrı teşekkürler ";
        return reruvaz::text::graphemePrefix(expected, 150) + "\u2026";
    }();
    const Case longCases[] = {
        { "long-body-cut-at-150", words, 150, wordsSnippet },
        { "blank-run-past-the-start", blankRun, 3, "a b\u2026" },
        { "marks-across-the-start", marks, 5, "e\u0301e\u0301e\u0301e\u0301e\u0301\u2026" },
        // Vertical tabs are white space to the trim but no blank to collapse.
        { "white-space-that-is-no-blank-after-the-start", verticalTabsThenMore, 3, "abc\u2026" },
        { "white-space-that-is-no-blank-at-the-end", verticalTabsAtEnd, 3, "abc" },
        // A body without ASCII letters is cut before a letter of its own script, never inside white
        // space outside ASCII.
        { "japanese-body-cut-at-150", japanese, 150, japaneseSnippet },
        { "ideographic-spaces-past-the-start", ideographicSpaces, 3, "a b" },
    };
    for (const auto& c : longCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MailMessage::makeSnippet(c.text, c.maxLength), c.snippet);
    }

    constexpr Case cases[] = {
        { "collapses-and-trims", "  two\n\n words\t\there \r\n", 150, "two words here" },
        { "exactly-max-after-collapsing", "a \n\n b", 3, "a b" },
        { "one-over-max", "abcdef", 5, "abcde\u2026" },
        { "cut-keeps-the-space-before-it", "ab cd", 3, "ab \u2026" },
        { "empty", "", 5, "" },
        { "only-white-space", " \n\t\r\n ", 5, "" },
        { "no-break-space-is-white-space", "a\u00A0\u00A0b", 5, "a b" },
        { "counts-graphemes-not-bytes", "e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301" },
        { "cuts-between-graphemes", "e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301\u2026" },
        { "flag-is-one-character", "\U0001F1F9\U0001F1F7\U0001F1F9\U0001F1F7", 1, "\U0001F1F9\U0001F1F7\u2026" },
        { "zero-length", "abc", 0, "\u2026" },
        // Two-byte characters are copied in runs; of them only U+00A0 is a blank, never U+0085,
        // and bytes that are no character stay as they were.
        { "no-break-space-between-two-byte-letters", "\u00E7\u00A0\u00A0\u015F", 150, "\u00E7 \u015F" },
        { "next-line-is-no-blank", "a\u0085b", 150, "a\u0085b" },
        { "line-separators-between-two-byte-letters", "\u015F\u2028\u2028\u0131", 150, "\u015F \u0131" },
        { "lead-byte-before-a-no-break-space",
            "a\xC2\xC2\xA0"
            "b",
            150, "a\xC2 b" },
        { "lead-byte-before-a-blank", "\u0436\xC2 x", 150, "\u0436\xC2 x" },
        { "lead-byte-at-the-end", "ab\xC2", 150, "ab\xC2" },
        { "overlong-pair",
            "a\xC0\x80"
            "b",
            150,
            "a\xC0\x80"
            "b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MailMessage::makeSnippet(c.text, c.maxLength), c.snippet);
    }
}

// A long body's snippet is made from a piece of its start; it must be what the whole body,
// collapsed and trimmed, gives: its first characters, and the ellipsis when there are more.
TEST(MailMessage, MakeSnippetFromTheStartIsTheWholeBodys)
{
    const auto repeated = [](std::string_view text, std::size_t bytes) {
        std::string body;
        while (body.size() < bytes)
            body += text;
        return body;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "ascii", repeated("Thank you for your order, it ships today. ", 4000) },
        { "turkish", repeated("Toplantı notları ektedir; teşekkürler, görüşmek üzere. ", 4000) },
        { "mixed-scripts", repeated("Report отчёт 報告 rapor ", 4000) },
        { "blank-lines-between-words", repeated("word\r\n\r\n\r\n  \t ", 4000) },
        { "no-break-spaces", repeated("a\u00A0\u00A0\u00A0b ", 4000) },
        { "marks-after-letters", repeated("e\u0301a\u0308 ", 4000) },
        { "blank-start-then-words", std::string(700, ' ') + repeated("kargo sipariş ", 3000) },
        { "bytes-that-are-no-utf8",
            repeated("ab\xC3 \xFF\x80"
                     "cd ",
                4000) },
        { "only-white-space", std::string(4000, '\n') },
        { "one-word-after-blanks", std::string(3000, ' ') + "son" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = MailMessage::makeSnippet(c.text, std::numeric_limits<std::size_t>::max());
        const std::string start = reruvaz::text::graphemePrefix(whole, MailMessage::snippetLength);
        EXPECT_EQ(MailMessage::makeSnippet(c.text, MailMessage::snippetLength),
            start.size() < whole.size() ? start + "\u2026" : start);
    }
}

TEST(MailMessage, PrimaryArticleURL)
{
    struct Case {
        const char* name;
        std::optional<std::string> html;
        std::string plain;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "skips-unsubscribe-and-image",
            R"(<a href="https://news.example/unsubscribe?u=1">Leave</a> <img src="https://cdn.example/spacer.gif">)"
            R"( <a href="https://news.example/2026/03/story">Read</a>)",
            "", "https://news.example/2026/03/story" },
        { "empty-html-wins-over-plain", "", "https://news.example/story", std::nullopt },
        { "plain-when-no-html", std::nullopt, "Read it at https://news.example/story.", "https://news.example/story" },
        { "track-in-capitals", std::nullopt, "https://news.example/TRACK/c?id=1 https://news.example/story",
            "https://news.example/story" },
        { "pixel-and-open", std::nullopt, "https://t.example/pixel?id=1 https://open.example/x https://news.example/s",
            "https://news.example/s" },
        { "other-schemes-skipped-case-kept",
            R"(<a href="mailto:a@news.example">Mail</a> ftp://files.example/a HTTPS://News.Example/Story)", "",
            "HTTPS://News.Example/Story" },
        { "www-is-http", std::nullopt, "See www.news.example/story today", "http://www.news.example/story" },
        { "images-only", "<img src=\"https://cdn.example/logo.png\"><img src=\"https://cdn.example/a.SVG\">", "",
            std::nullopt },
        { "no-links", std::nullopt, "Nothing to read here.", std::nullopt },
        { "markup-ampersands-decoded", R"(<a href="https://news.example/s?id=7&amp;utm_source=mail">Read</a>)", "",
            "https://news.example/s?id=7&utm_source=mail" },
        { "plain-ampersands-kept", std::nullopt, "https://news.example/s?q=a&amp;b",
            "https://news.example/s?q=a&amp;b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage message;
        message.plainTextBody = c.plain;
        message.htmlBody = c.html;
        EXPECT_EQ(message.primaryArticleURL(), c.expected);
    }
}

TEST(MailMessage, EqualityCoversEveryField)
{
    const auto message = read(json::parse(kFullGolden));
    auto summarised = message;
    summarised.aiSummary = "Another summary.";
    EXPECT_NE(summarised, message);
    auto retoned = message;
    retoned.pluginBadges[0].tone = MailPluginTone::danger;
    EXPECT_NE(retoned, message);
    auto snoozedLater = message;
    *snoozedLater.snoozedUntil += std::chrono::nanoseconds(1);
    EXPECT_NE(snoozedLater, message);
}
