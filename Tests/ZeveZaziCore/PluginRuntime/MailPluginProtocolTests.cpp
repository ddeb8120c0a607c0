#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonReader.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginProtocol.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {
namespace {

namespace protocol = MailPluginProtocol;
using nlohmann::json;

reruvaz::UuidSource fixedUuids()
{
    return [] { return *reruvaz::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); };
}
const std::string fixedUuidText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

json answer(std::string_view text)
{
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return protocol::parseResponseObject(bytes);
}

MailMessage sampleMessage()
{
    MailMessage message;
    message.id = *reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555");
    message.messageIDHeader = "<a/b@example.com>";
    message.threadID = "thread-1";
    message.mailbox = MailMailboxKind::receipts;
    message.from = MailAddress("Ayşe", "ayse@Mail.Example.COM");
    message.to = { MailAddress("Bob", "bob@example.com") };
    message.subject = "Fatura";
    message.date = reruvaz::TimePoint(std::chrono::seconds(1'700'000'000));
    message.snippet = "snip";
    message.plainTextBody = "body";
    message.category = SmartSplitCategory::receipts;
    message.privacyReport.blockedTrackers = { "a", "b", "c" };
    message.privacyReport.blockedPixelCount = 2;
    return message;
}

TEST(MailPluginProtocol, RequestIsCompactSortedAndStable)
{
    const auto payload = json { { "ping", true } };
    const std::map<std::string, std::string> config { { "zeta", "1/2" }, { "alpha", "ğ" } };
    const auto first = protocol::encodeRequest(MailPluginHook::test, "my-plugin", payload, config, {});
    EXPECT_EQ(first,
        R"({"config":{"alpha":"ğ","zeta":"1\/2"},"hook":"test","payload":{"ping":true},"pluginId":"my-plugin",)"
        R"("protocolVersion":1,"secrets":{}})");
    EXPECT_EQ(first, protocol::encodeRequest(MailPluginHook::test, "my-plugin", payload, config, {}));
}

TEST(MailPluginProtocol, MessagePayloadCarriesTheSixteenMembers)
{
    auto message = sampleMessage();
    const json payload = protocol::messagePayload(message);
    EXPECT_EQ(payload.size(), 16u);
    EXPECT_EQ(payload["id"], "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(payload["mailbox"], "receipts");
    EXPECT_EQ(payload["from"],
        (json { { "name", "Ayşe" }, { "email", "ayse@Mail.Example.COM" }, { "domain", "mail.example.com" } }));
    EXPECT_EQ(payload["date"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(payload["blockedTrackerCount"], 3);
    EXPECT_EQ(payload["cc"], json::array());
    EXPECT_FALSE(payload.contains("trackingToken"));

    message.trackingToken = "tok";
    message.from = MailAddress("", "no-at-sign");
    // 24,001 user-perceived characters, each of two code points: the cut counts characters.
    std::string body;
    for (int i = 0; i < 24'001; ++i)
        body += "e\xCC\x81";
    message.plainTextBody = body;
    const json second = protocol::messagePayload(message);
    EXPECT_EQ(second["trackingToken"], "tok");
    EXPECT_EQ(second["from"]["domain"], "");
    EXPECT_EQ(second["plainTextBody"].get<std::string>(), body.substr(0, body.size() - 3));
}

TEST(MailPluginProtocol, UnreadableAnswersFailWithTheirError)
{
    struct Case {
        const char* name;
        std::string_view output;
        MailPluginSDKError::Case expected;
        std::string detail;
    };
    const Case cases[] = {
        { "not-json", "hello", MailPluginSDKError::Case::invalidOutput, "" },
        { "top-level-array", "[1]", MailPluginSDKError::Case::invalidOutput, "Expected top-level JSON object." },
        { "bare-string", "\"x\"", MailPluginSDKError::Case::invalidOutput, "" },
        { "error-text-trimmed", R"({"error": "  broke \n"})", MailPluginSDKError::Case::executionFailed, "broke" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)answer(c.output);
            ADD_FAILURE() << "accepted";
        } catch (const MailPluginSDKError& error) {
            EXPECT_EQ(error.errorCase(), c.expected);
            if (!c.detail.empty()) {
                EXPECT_EQ(error.detail(), c.detail);
            }
        }
    }
    // Silence, blanks, invalid UTF-8 and a blank "error" are no failure.
    for (const std::string_view quiet : { "", " \n\t", "\xFF\xFE", R"({"error": "   "})" })
        EXPECT_TRUE(answer(quiet).is_object());
}

TEST(MailPluginProtocol, BeforeSendAnswerTable)
{
    const auto empty = protocol::decodeBeforeSend(answer(""), fixedUuids());
    EXPECT_EQ(empty, MailPluginBeforeSendResult {});

    const auto result = protocol::decodeBeforeSend(answer(R"({
        "appendHTML": "  <p>x</p>\n", "replaceHTML": "   ", "blockSendReason": 5,
        "extraHeaders": {"X-A": "", "X-N": 3, "": "v", "X-B": " keep "},
        "badges": [{"text": "Hi", "tone": "Success"}, {"id": "b2"}],
        "trackingToken": "t", "trackingPixelURL": " https://p "})"),
        fixedUuids());
    EXPECT_EQ(result.appendHTML, "<p>x</p>");
    EXPECT_EQ(result.replaceHTML, std::nullopt);
    EXPECT_EQ(result.blockSendReason, std::nullopt);
    EXPECT_EQ(result.extraHeaders, (std::map<std::string, std::string> { { "X-A", "" }, { "X-B", " keep " } }));
    ASSERT_EQ(result.badges.size(), 1u);
    EXPECT_EQ(result.badges[0].id, fixedUuidText);
    EXPECT_EQ(result.badges[0].tone, MailPluginTone::accent);
    EXPECT_EQ(result.badges[0].symbol, "puzzlepiece.extension.fill");
    EXPECT_EQ(result.badges[0].tooltip, "");
    EXPECT_EQ(result.trackingToken, "t");
    EXPECT_EQ(result.trackingPixelURL, "https://p");
}

TEST(MailPluginProtocol, ReceiveFlagsAndLabels)
{
    struct Case {
        const char* name;
        std::string_view output;
        std::vector<std::string> labels;
        bool markRead;
    };
    const Case cases[] = {
        { "blank-label-dropped-padded-kept", R"({"addLabels": ["  ", " Acil ", "x"], "markRead": 1})",
            { " Acil ", "x" }, true },
        { "mixed-array-gives-nothing", R"({"addLabels": ["a", 2], "markRead": 0})", {}, false },
        { "string-true-is-not-a-flag", R"({"markRead": "true"})", {}, false },
        { "number-two-is-not-a-flag", R"({"markRead": 2})", {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = protocol::decodeReceive(answer(c.output), fixedUuids());
        EXPECT_EQ(result.addLabels, c.labels);
        EXPECT_EQ(result.markRead, c.markRead);
    }
    const auto badges = protocol::decodeReceive(answer(R"({"badges": [{"text": "a"}, "b"]})"), fixedUuids()).badges;
    EXPECT_TRUE(badges.empty()) << "one element of another kind voids the whole array";
}

TEST(MailPluginProtocol, ActionAnswerTable)
{
    struct Case {
        const char* name;
        std::string_view output;
        bool success;
        std::string message;
        bool refresh;
    };
    const Case cases[] = {
        { "empty", "{}", true, "Action completed.", true },
        { "ok-false", R"({"ok": false})", false, "Action failed.", true },
        { "string-ok-falls-to-success", R"({"ok": "yes", "success": false})", false, "Action failed.", true },
        { "message-and-refresh", R"({"message": " Done ", "refreshCards": 0})", true, "Done", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = protocol::decodeAction(answer(c.output));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.refreshCards, c.refresh);
    }
}

TEST(MailPluginProtocol, CardsMetadataAndActions)
{
    const json response = answer(R"({"cards": [
            {"title": "One", "metadata": {"b": 2, "a": "x ", "c": 1.5}, "actions": [
                {"label": " Go ", "actionKey": " run "}, {"label": "No key"}, {"label": "L", "actionKey": "k", "id": "own"}]},
            {"subtitle": "no title"},
            {"title": "Two", "metadata": [{"key": "K", "value": " V "}, {"key": "N", "value": 3}], "tone": "danger"}
        ], "card": {"title": "Single", "id": "mine"}})");
    const auto cards = protocol::parseCards(reruvaz::optionalMember(response, "cards"),
        reruvaz::optionalMember(response, "card"), "plug", "Plug Name", fixedUuids());
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].id, "plug-" + fixedUuidText);
    EXPECT_EQ(cards[0].pluginName, "Plug Name");
    EXPECT_EQ(cards[0].metadata, (std::vector<MailPluginCardField> { { "a", "x " }, { "b", "2" }, { "c", "1.5" } }));
    ASSERT_EQ(cards[0].actions.size(), 2u);
    EXPECT_EQ(cards[0].actions[0].id, "plug-run");
    EXPECT_EQ(cards[0].actions[0].label, "Go");
    EXPECT_EQ(cards[0].actions[0].symbol, "bolt.fill");
    EXPECT_EQ(cards[0].actions[1].id, "own");
    EXPECT_EQ(cards[1].metadata, (std::vector<MailPluginCardField> { { "K", "V" } }));
    EXPECT_EQ(cards[1].tone, MailPluginTone::danger);
    EXPECT_EQ(cards[2].id, "mine");
}

TEST(MailPluginProtocol, TestSummaryFromTheAnswer)
{
    EXPECT_EQ(protocol::decodeTest(answer("{}"), 7),
        (MailPluginTestResult { true, "Protocol v1 self-test passed (7 ms)", 7 }));
    EXPECT_EQ(protocol::decodeTest(answer(R"({"ok": false})"), 1),
        (MailPluginTestResult { false, "Plugin test returned ok=false (1 ms)", 1 }));
    EXPECT_EQ(protocol::decodeTest(answer(R"({"message": "Ready"})"), 12).summary, "Ready (12 ms)");
}

} // namespace
} // namespace zevezazi
