#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"
#include "ZeveZaziCore/Plugins/MailPluginCard.h"
#include "ZeveZaziCore/Plugins/MailPluginConfigField.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"
#include "ZeveZaziCore/Plugins/MailPluginHealthState.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

using namespace zevezazi;
using nlohmann::json;
using reruvaz::ZirnLanguage;

namespace {

template <class E, class FromRaw> void expectRoundTrip(std::span<const E> all, FromRaw fromRaw, std::size_t count)
{
    EXPECT_EQ(all.size(), count);
    for (const auto value : all) {
        const auto raw = std::string(toRaw(value));
        SCOPED_TRACE(raw);
        EXPECT_EQ(fromRaw(raw), value);
        // Another letter case or blanks around the text are no value.
        auto upper = raw;
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(fromRaw(upper), std::nullopt);
        EXPECT_EQ(fromRaw(" " + raw), std::nullopt);
    }
}

reruvaz::TimePoint at(std::int64_t seconds) { return reruvaz::TimePoint(std::chrono::seconds(seconds)); }

MailOpenEvent event(MailOpenEventKind kind, std::int64_t seconds)
{
    return { reruvaz::Uuid::random(), at(seconds), kind, "Gmail", "203.0.113.9", std::nullopt, "UA" };
}

} // namespace

TEST(MailPluginEnumerations, RawValuesAreExactCaseNames)
{
    expectRoundTrip(allMailPluginCategories(), mailPluginCategoryFromRaw, 5);
    expectRoundTrip(allMailPluginHooks(), mailPluginHookFromRaw, 6);
    expectRoundTrip(allMailPluginPermissions(), mailPluginPermissionFromRaw, 7);
    expectRoundTrip(allMailPluginRuntimeKinds(), mailPluginRuntimeKindFromRaw, 6);
    expectRoundTrip(allMailPluginStarterTemplates(), mailPluginStarterTemplateFromRaw, 4);
    EXPECT_EQ(toRaw(MailPluginRuntimeKind::automatic), "auto");
    EXPECT_EQ(mailPluginHookFromRaw("before_send"), std::nullopt);
}

TEST(MailPluginEnumerations, TitlesInBothLanguages)
{
    struct Row {
        std::string en;
        std::string tr;
        std::string gotEN;
        std::string gotTR;
    };
    const Row rows[] = {
        { "Before Send", "Gönderim Öncesi", title(MailPluginHook::beforeSend, ZirnLanguage::en),
            title(MailPluginHook::beforeSend, ZirnLanguage::tr) },
        { "Self Test", "Test", title(MailPluginHook::test, ZirnLanguage::en),
            title(MailPluginHook::test, ZirnLanguage::tr) },
        { "Keyring", "Anahtarlık", title(MailPluginPermission::keychain, ZirnLanguage::en),
            title(MailPluginPermission::keychain, ZirnLanguage::tr) },
        { "Enrichment", "Zenginleştirme", title(MailPluginCategory::enrichment, ZirnLanguage::en),
            title(MailPluginCategory::enrichment, ZirnLanguage::tr) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.en);
        EXPECT_EQ(row.gotEN, row.en);
        EXPECT_EQ(row.gotTR, row.tr);
    }
    for (const auto starter : allMailPluginStarterTemplates())
        EXPECT_TRUE(isValidPluginSlug(defaultSlug(starter))) << defaultSlug(starter);
}

TEST(MailPluginHealthState, FixedWordsInEveryLanguage)
{
    EXPECT_EQ(MailPluginHealthState::disabled().statusText(), "Off");
    EXPECT_EQ(MailPluginHealthState::idle().statusText(), "Ready");
    EXPECT_EQ(MailPluginHealthState::warning("Needs trust").statusText(), "Needs trust");
    EXPECT_NE(MailPluginHealthState::active("x"), MailPluginHealthState::warning("x"));
}

TEST(MailPluginConfigField, MissingAndNullKeysTakeDefaults)
{
    const auto minimal = MailPluginConfigField::fromJSON(json::parse(R"({"id":"url","labelEN":"URL"})"));
    EXPECT_EQ(minimal, (MailPluginConfigField { "url", "URL", "URL", "", MailPluginFieldKind::text, "", {} }));
    const auto nulls = MailPluginConfigField::fromJSON(
        json::parse(R"({"id":"url","labelEN":"URL","labelTR":null,"kind":null,"choices":null,"placeholder":null})"));
    EXPECT_EQ(nulls, minimal);

    // A present but empty Turkish label is kept, and the English one is shown for Turkish.
    const auto emptyTR = MailPluginConfigField::fromJSON(json::parse(R"({"id":"a","labelEN":"Port","labelTR":""})"));
    EXPECT_EQ(emptyTR.labelTR, "");
    EXPECT_EQ(emptyTR.label(ZirnLanguage::tr), "Port");

    const auto full
        = MailPluginConfigField { "mode", "Mode", "Kip", "pick", MailPluginFieldKind::choice, "a", { "a", "b" } };
    EXPECT_EQ(MailPluginConfigField::fromJSON(full.toJSON()), full);
    EXPECT_EQ(full.toJSON().size(), 7u);
}

TEST(MailPluginConfigField, BadValuesFailTheField)
{
    const char* rows[] = {
        R"({"labelEN":"URL"})", // no id
        R"({"id":"url","labelEN":null})", // required key as null
        R"({"id":"url","labelEN":"URL","kind":"Secret"})", // unknown kind
        R"({"id":"url","labelEN":"URL","kind":1})",
        R"({"id":"url","labelEN":"URL","choices":"a"})",
        R"({"id":"url","labelEN":"URL","placeholder":false})",
        R"(["id"])",
    };
    for (const auto* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_THROW(MailPluginConfigField::fromJSON(json::parse(row)), MailDecodingError);
    }
}

TEST(MailPluginBadge, MissingIdIsDrawnAtEachReading)
{
    const auto stored = json::parse(R"({"text":"VIP"})");
    const auto first = MailPluginBadge::fromJSON(stored);
    const auto second = MailPluginBadge::fromJSON(stored);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(MailPluginBadge::fromJSON(first.toJSON()), first);
}

TEST(MailPluginCard, EveryKeyRequired)
{
    const MailPluginCard card { "c1", "p", "Plugin", "Title", "", "", "eye", MailPluginTone::success,
        { { "Opens", "2" }, { "Opens", "2" } }, { { "b1", "Refresh", "bolt.fill", "refresh" } } };
    EXPECT_EQ(card.metadata[0].id(), card.metadata[1].id());
    EXPECT_EQ(MailPluginCard::fromJSON(card.toJSON()), card);
    for (const auto* key : { "id", "subtitle", "tone", "metadata", "actions" }) {
        SCOPED_TRACE(key);
        auto broken = card.toJSON();
        broken.erase(key);
        EXPECT_THROW(MailPluginCard::fromJSON(broken), MailDecodingError);
    }
    const auto button = MailPluginActionButton::fromJSON(json::parse(R"({"label":"Go","actionKey":"go"})"));
    EXPECT_EQ(button.symbol, "bolt.fill");
    EXPECT_FALSE(button.id.empty());
}

TEST(MailPluginHookResults, OptionalKeysLeftOutAndRequiredOnesChecked)
{
    MailPluginBeforeSendResult result;
    result.trackingToken = "tok";
    const auto written = result.toJSON();
    EXPECT_FALSE(written.contains("appendHTML"));
    EXPECT_FALSE(written.contains("blockSendReason"));
    EXPECT_EQ(MailPluginBeforeSendResult::fromJSON(written), result);
    EXPECT_THROW(MailPluginBeforeSendResult::fromJSON(json::parse(R"({"badges":[]})")), MailDecodingError);
    EXPECT_THROW(MailPluginBeforeSendResult::fromJSON(json::parse(R"({"badges":[],"extraHeaders":{"X":1}})")),
        MailDecodingError);

    const MailPluginReceiveResult receive { {}, { "VIP" }, true, false, true };
    EXPECT_EQ(MailPluginReceiveResult::fromJSON(receive.toJSON()), receive);
    EXPECT_THROW(MailPluginReceiveResult::fromJSON(
                     json::parse(R"({"badges":[],"markStarred":true,"markRead":false,"autoArchive":false})")),
        MailDecodingError);
}

TEST(MailTrackedEmailRecord, DerivedValues)
{
    struct Row {
        const char* name;
        std::vector<MailOpenEvent> events;
        std::int64_t clicks;
        bool opened;
        std::int64_t opens;
        std::optional<reruvaz::TimePoint> first;
        std::optional<reruvaz::TimePoint> last;
    };
    const Row rows[] = {
        { "only-a-click", { event(MailOpenEventKind::click, 50) }, 1, true, 0, at(50), at(50) },
        { "clicks-without-events", {}, 2, true, 0, std::nullopt, std::nullopt },
        { "nothing", {}, 0, false, 0, std::nullopt, std::nullopt },
        { "opens-out-of-order",
            { event(MailOpenEventKind::open, 90), event(MailOpenEventKind::click, 10),
                event(MailOpenEventKind::open, 40) },
            1, true, 2, at(10), at(90) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MailTrackedEmailRecord record("t", "<m@x>", "Hi", "a@b", at(1), row.events, row.clicks, "http://p");
        EXPECT_EQ(record.isOpened(), row.opened);
        EXPECT_EQ(record.openCount(), row.opens);
        EXPECT_EQ(record.firstOpenedAt(), row.first);
        EXPECT_EQ(record.lastOpenedAt(), row.last);
    }
}

TEST(MailTrackedEmailRecord, NegativeClicksClampedOnlyByTheConstructor)
{
    const MailTrackedEmailRecord record(
        "t", "m", "s", "r", at(1'700'000'000), { event(MailOpenEventKind::open, 5) }, -3, "http://p");
    EXPECT_EQ(record.clickCount, 0);
    auto stored = record.toJSON();
    EXPECT_EQ(stored["sentAt"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(MailTrackedEmailRecord::fromJSON(stored), record);
    stored["clickCount"] = -3;
    EXPECT_EQ(MailTrackedEmailRecord::fromJSON(stored).clickCount, -3);
    stored["events"][0]["kind"] = "Open";
    EXPECT_THROW(MailTrackedEmailRecord::fromJSON(stored), MailDecodingError);
}

TEST(MailPluginSDKError, DescriptionsInBothLanguages)
{
    struct Row {
        MailPluginSDKError error;
        std::string en;
        std::string tr;
    };
    const Row rows[] = {
        { MailPluginSDKError::invalidManifest("x"), "Invalid plugin.json: x", "Geçersiz plugin.json: x" },
        { MailPluginSDKError::reservedPluginID("mail-open-tracker"),
            "Plugin ID 'mail-open-tracker' is reserved by a built-in ZeveZazi plugin.",
            "'mail-open-tracker' kimliği yerleşik bir ZeveZazi eklentisi için ayrılmıştır." },
        { MailPluginSDKError::scriptModifiedSinceTrust("p"),
            "Security alert: 'p' script changed on disk \u2014 re-approve execution trust.",
            "Güvenlik uyarısı: 'p' betiği diskte değiştirildi \u2014 çalıştırma onayını yenileyin." },
        { MailPluginSDKError::runtimeUnavailable("node"), "Required runtime 'node' was not found on this computer.",
            "Gerekli 'node' çalışma zamanı bu bilgisayarda bulunamadı." },
        { MailPluginSDKError::executionTimedOut(120), "Plugin script timed out after 120s.",
            "Eklenti betiği 120 sn içinde yanıt vermedi." },
        { MailPluginSDKError::notFound("zz"), "Plugin 'zz' was not found.", "'zz' eklentisi bulunamadı." },
        { MailPluginSDKError::serverError("bind"), "ViveDozev beacon server error: bind",
            "ViveDozev takip sunucusu hatası: bind" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.en);
        EXPECT_EQ(row.error.description(ZirnLanguage::en), row.en);
        EXPECT_EQ(row.error.description(ZirnLanguage::tr), row.tr);
        EXPECT_EQ(std::string(row.error.what()), row.en);
    }
    EXPECT_EQ(MailPluginSDKError::notFound("a"), MailPluginSDKError::notFound("a"));
    EXPECT_FALSE(MailPluginSDKError::notFound("a") == MailPluginSDKError::networkError("a"));
}
