#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"

#include <gtest/gtest.h>

using namespace zevezazi;
using reruvaz::ZirnLanguage;
namespace engine = zevezazi::ViveDozevEngine;

namespace {

MailDraft trackedDraft()
{
    MailDraft draft;
    draft.trackOpens = true;
    return draft;
}

const engine::Config kPublic { { "publicBaseURL", "https://t.example.com/" } };

reruvaz::TimePoint at(std::int64_t seconds) { return reruvaz::TimePoint(std::chrono::seconds(seconds)); }

} // namespace

TEST(ViveDozevEngine, TokensAreFreshLowerHex)
{
    const auto a = engine::generateTrackingToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, engine::generateTrackingToken());
}

TEST(ViveDozevEngine, BaseURL)
{
    const std::pair<engine::Config, std::string> rows[] = {
        { {}, "http://127.0.0.1:11442" },
        { { { "publicBaseURL", "https://t.example.com//" } }, "https://t.example.com" },
        { { { "publicBaseURL", "HTTPS://T.example.com" } }, "HTTPS://T.example.com" },
        { { { "publicBaseURL", "t.example.com" } }, "http://127.0.0.1:11442" },
        { { { "localServerPort", " 9000 " } }, "http://127.0.0.1:9000" },
        { { { "localServerPort", "0" } }, "http://127.0.0.1:11442" }, // never a port the system picks
        { { { "localServerPort", "70000" } }, "http://127.0.0.1:11442" },
        { { { "localServerPort", "port" } }, "http://127.0.0.1:11442" },
    };
    for (const auto& [config, base] : rows)
        EXPECT_EQ(engine::normalizedBaseURL(config), base);
}

TEST(ViveDozevEngine, OnlyPublicBasesCarryPixelsAndClickLinks)
{
    const std::pair<std::string, bool> rows[] = {
        { "https://t.example.com", true },
        { "http://203.0.113.7:8080", true },
        { "http://127.0.0.1:11442", false },
        { "http://localhost:11442", false },
        { "http://10.1.2.3", false },
        { "http://172.20.0.1", false },
        { "http://172.32.0.1", true },
        { "http://192.168.1.10", false },
        { "http://169.254.1.1", false },
        { "http://[::1]:11442", false },
        { "http://[fd00::5]", false },
        { "http://[::ffff:192.168.0.1]", false },
        { "http://printer.local", false },
    };
    for (const auto& [base, reachable] : rows) {
        SCOPED_TRACE(base);
        EXPECT_EQ(engine::isPubliclyReachableBase(base), reachable);
    }
}

TEST(ViveDozevEngine, PixelAndClickGolden)
{
    const auto html = R"(<p><a href="https://shop.example/?a=1&amp;b=2">Shop</a> <a href='https://x.example'>q</a>)"
                      R"( <A class="c" HREF="mailto:a@b.c">m</A> <a href="#top">t</a>)"
                      R"( <a href="https://list.example/UnSubscribe">u</a></p>)";
    const auto result = engine::runBeforeSend(trackedDraft(), "me@example.com", html, kPublic, ZirnLanguage::en);
    ASSERT_TRUE(result.trackingToken);
    const auto& token = *result.trackingToken;
    const auto pixel = "https://t.example.com/t/" + token + ".gif";
    EXPECT_EQ(result.trackingPixelURL, pixel);
    EXPECT_EQ(result.appendHTML,
        "<img src=\"" + pixel
            + "\" width=\"1\" height=\"1\" alt=\"\" style=\"display:block;width:1px;height:1px;border:0;opacity:0;\" "
              "/>");
    EXPECT_EQ(result.replaceHTML,
        "<p><a href=\"https://t.example.com/c/" + token
            + "?u=https%3A%2F%2Fshop.example%2F%3Fa%3D1%26b%3D2\">Shop</a> <a href='https://x.example'>q</a>"
              R"( <A class="c" HREF="mailto:a@b.c">m</A> <a href="#top">t</a>)"
              R"( <a href="https://list.example/UnSubscribe">u</a></p>)");
    EXPECT_EQ(result.extraHeaders, (std::map<std::string, std::string> { { "X-ZeveZazi-Track-ID", token } }));
    ASSERT_EQ(result.badges.size(), 1u);
    EXPECT_EQ(result.badges[0],
        (MailPluginBadge { "vivedozev-" + token, "ViveDozev", "eye.fill", MailPluginTone::accent, pixel }));
    EXPECT_FALSE(result.blockSendReason);

    // Rewriting twice leaves click links alone.
    EXPECT_EQ(
        engine::rewriteLinksForClickTracking(*result.replaceHTML, "https://t.example.com", token), *result.replaceHTML);
}

TEST(ViveDozevEngine, ModesAndLocalBase)
{
    const auto html = R"(<a href="https://a.example">a</a>)";
    struct Row {
        const char* name;
        engine::Config config;
        std::string sender;
        bool pixel;
        bool rewritten;
        std::size_t headers;
        bool reportsOpens;
    };
    const Row rows[] = {
        { "pixel-only-any-case", { { "publicBaseURL", "https://t.example.com" }, { "trackingMode", "Pixel_Only" } },
            "me@x", true, false, 1, true },
        { "read-receipt", { { "publicBaseURL", "https://t.example.com" }, { "trackingMode", "read_receipt_header" } },
            "me@x", false, false, 3, true },
        { "read-receipt-no-sender", { { "trackingMode", "read_receipt_header" } }, "", false, false, 1, true },
        // The default loopback base reaches nobody else: the message keeps its links and gets no
        // pixel, and no tracking header either, since nothing could report its opening.
        { "loopback-default", {}, "me@x", false, false, 0, false },
        { "private-network", { { "publicBaseURL", "http://192.168.1.5:11442" } }, "me@x", false, false, 0, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = engine::runBeforeSend(trackedDraft(), row.sender, html, row.config, ZirnLanguage::en);
        EXPECT_EQ(result.appendHTML.has_value(), row.pixel);
        EXPECT_EQ(result.replaceHTML.has_value(), row.rewritten);
        EXPECT_EQ(result.extraHeaders.size(), row.headers);
        EXPECT_EQ(engine::canReportOpens(row.config), row.reportsOpens);
        EXPECT_TRUE(result.trackingToken && result.trackingPixelURL);
        EXPECT_EQ(result.badges.size(), 1u);
    }
    EXPECT_EQ(
        engine::runBeforeSend(MailDraft {}, "me@x", html, kPublic, ZirnLanguage::en), MailPluginBeforeSendResult {});
}

TEST(ViveDozevEngine, UnclosedAnchorsStayAsTheyAre)
{
    const std::string hostile = "<a href=\"https://x" + std::string(10000, 'a') + " <a <a href=";
    EXPECT_EQ(engine::rewriteLinksForClickTracking(hostile, "https://t.example.com", "tok"), hostile);
}

TEST(ViveDozevEngine, ReaderCardGolden)
{
    const auto event = [](MailOpenEventKind kind, std::int64_t seconds, const char* client) {
        return MailOpenEvent { reruvaz::Uuid::random(), at(seconds), kind, client, "203.0.113.9", std::nullopt, "UA" };
    };
    const MailTrackedEmailRecord record("abc", "<m@x>", "Hi", "bob@example.com", at(1'700'000'000),
        { event(MailOpenEventKind::open, 1'700'000'600, "Gmail"),
            event(MailOpenEventKind::open, 1'700'003'600, "Gmail"),
            event(MailOpenEventKind::click, 1'700'007'200, "Apple Mail") },
        1, "https://t.example.com/t/abc.gif");
    const engine::DateStyle dates { "en_US", "UTC" };
    const auto card = engine::buildReaderCard(record, ZirnLanguage::en, dates);
    EXPECT_EQ(card.id, "vivedozev-card-abc");
    EXPECT_EQ(card.title, "ViveDozev \u00B7 Opened 2\u00D7");
    EXPECT_EQ(card.subtitle, "Last activity: Nov 15, 2023, 12:13\u202FAM");
    EXPECT_EQ(card.body,
        "\U0001F517 12:13\u202FAM \u00B7 Apple Mail (203.0.113.9)\n"
        "\U0001F441 11:13\u202FPM \u00B7 Gmail (203.0.113.9)\n"
        "\U0001F441 10:23\u202FPM \u00B7 Gmail (203.0.113.9)");
    EXPECT_EQ(card.metadata,
        (std::vector<MailPluginCardField> { { "Opens", "2" }, { "Clicks", "1" }, { "Clients", "Gmail, Apple Mail" },
            { "First Open", "Nov 14, 2023, 10:23\u202FPM" }, { "Pixel URL", "https://t.example.com/t/abc.gif" } }));
    EXPECT_EQ(card.symbol, "eye.fill");
    EXPECT_EQ(card.tone, MailPluginTone::success);
    ASSERT_EQ(card.actions.size(), 2u);
    EXPECT_EQ(card.actions[0].actionKey, "simulate_open_ping");
    EXPECT_EQ(card.actions[1].id, "vivedozev-refresh-abc");

    const MailTrackedEmailRecord clickedOnly("t", "m", "s", "r", at(1), {}, 1, "https://t.example.com/t/t.gif");
    const auto turkish = engine::buildReaderCard(clickedOnly, ZirnLanguage::tr, dates);
    EXPECT_EQ(turkish.title, "ViveDozev \u00B7 Bağlantıya Tıklandı (1\u00D7)");
    EXPECT_EQ(turkish.subtitle, "Alıcının e-posta istemcisinin takip pikselini yüklemesi bekleniyor");
    EXPECT_EQ(turkish.metadata.size(), 4u);
    EXPECT_EQ(turkish.metadata[2].value, "\u2014");
    EXPECT_EQ(turkish.tone, MailPluginTone::success);

    // A message tracked on the loopback beacon cannot report its opening: the card says what to set.
    const MailTrackedEmailRecord local("l", "m", "s", "r", at(1), {}, 0, "http://127.0.0.1:11442/t/l.gif");
    EXPECT_EQ(engine::buildReaderCard(local, ZirnLanguage::en, dates).subtitle,
        "Opens cannot be reported: tracking needs a public beacon address or the relay. Set \u201cPublic Beacon Base "
        "URL\u201d "
        "in Plugins & ViveDozev Hub \u2192 ViveDozev settings.");
    EXPECT_EQ(engine::buildReaderCard(local, ZirnLanguage::tr, dates).subtitle,
        engine::trackingNeedsPublicBeaconText(ZirnLanguage::tr));
}
