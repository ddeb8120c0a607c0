// Hook dispatch with real plugins: small python3 and bash scripts written here, trusted by
// pinning their digest in the state file, switched on through the manager.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Text/Iso8601.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

using namespace zevezazi;
namespace fs = std::filesystem;
using reruvaz::ZirnLanguage;

namespace {

reruvaz::TimePoint at(std::int64_t seconds) { return reruvaz::TimePoint(std::chrono::seconds(seconds)); }

class DispatchTest : public ::testing::Test {
protected:
    // A python3 plugin that prints `answer`; every run also appends its hook to "runs" in its
    // data folder, so a test can see which plugins started.
    void addPlugin(const std::string& id, const std::string& name, const std::string& hooks, const std::string& answer,
        bool enabled = true, bool trusted = true, const std::string& permissions = "[]")
    {
        const auto folder = "data/plugins/" + id;
        m_temp.write(folder + "/plugin.json",
            R"({"id":")" + id + R"(","name":")" + name + R"(","version":"1","descriptionEN":"d","hooks":)" + hooks
                + R"(,"permissions":)" + permissions + R"(,"scriptFile":"main.py","runtime":"python3"})");
        m_temp.write(folder + "/main.py",
            "import json, sys\nrequest = json.load(sys.stdin)\nopen('runs', 'a').write(request['hook'] + '\\n')\n"
            "payload = request['payload']\n"
                + answer + "\n");
        const auto manifest
            = ExternalMailPluginManifest::fromJSONText(reruvaz::test::readAll(m_temp.path() / folder / "plugin.json"));
        if (trusted)
            m_pins[id] = MailPluginScriptRunner::scriptSHA256(manifest, m_temp.path() / folder);
        m_enabled[id] = enabled;
    }

    // Writes the enable flags and trust pins into the state file first, unless reopening.
    std::unique_ptr<MailPluginManager> make(bool reopen = false, std::uint16_t beaconPort = 0)
    {
        nlohmann::json state = { { "enabledIDs", m_enabled }, { "trustedScriptSHA256s", m_pins } };
        if (!reopen)
            m_temp.write("data/plugins-state.json", state.dump());
        auto manager = std::make_unique<MailPluginManager>(MailPluginManager::Options {
            .baseDirectory = m_temp.path() / "data",
            .useKeychain = false,
            .clock = &m_clock,
            .workers = &m_workers,
            .beaconPortOverride = beaconPort,
            .maxQueuedBeaconEvents = m_maxQueuedBeaconEvents,
        });
        return manager;
    }

    std::string runsOf(const std::string& id)
    {
        const auto path = m_temp.path() / "data/plugins" / id / "data/runs";
        return fs::exists(path) ? reruvaz::test::readAll(path) : "";
    }

    reruvaz::test::TempDir m_temp;
    reruvaz::ManualClock m_clock { at(1'777'627'800) };
    reruvaz::WorkerPool m_workers { 2 };
    std::size_t m_maxQueuedBeaconEvents = 10'000;
    std::map<std::string, bool> m_enabled { { "mail-open-tracker", false } };
    std::map<std::string, std::string> m_pins;
};

MailMessage sentMessage()
{
    MailMessage message;
    message.messageIDHeader = "<m1@example.com>";
    message.subject = "Quarterly";
    message.to = { MailAddress("Bob", "bob@example.com"), MailAddress("", "carol@example.com") };
    message.from = MailAddress("Ann", "ann@example.com");
    message.date = at(1'777'627'800);
    return message;
}

} // namespace

TEST_F(DispatchTest, BeforeSendMergesInOrder)
{
    addPlugin("a-policy", "Policy", R"(["beforeSend"])",
        R"(print(json.dumps({"replaceHTML": "<p>A</p>", "blockSendReason": "No subject", "extraHeaders": {"X-Tag": "a", "x-tag": "lower"},)"
        R"( "badges": [{"text": "A"}], "trackingToken": "tok-a", "trackingPixelURL": "https://p/a.gif"})))");
    addPlugin("b-wrap", "Wrapper", R"(["beforeSend"])",
        R"(print(json.dumps({"replaceHTML": payload['draft']['renderedHTML'] + "<b>B</b>", "appendHTML": "<i>b</i>",)"
        R"( "extraHeaders": {"X-Tag": "b"}, "badges": [{"text": "B"}], "trackingToken": "tok-b"})))");
    addPlugin("c-broken", "Broken", R"(["beforeSend"])", "sys.exit(3)");
    addPlugin("d-off", "Off", R"(["beforeSend"])", "print('{}')", false);
    addPlugin("e-nohook", "NoHook", R"(["onReceive"])", "print('{}')");
    addPlugin("f-untrusted", "Untrusted", R"(["beforeSend"])", "print('{}')", true, false);
    auto manager = make();

    MailDraft draft;
    draft.subject = "Report";
    draft.bodyText = "see attached";
    draft.extraHeaders = { { "X-Tag", "draft" }, { "X-Draft", "1" } };
    const auto result = manager->runBeforeSend(draft, MailAddress("Me", "me@example.com"), ZirnLanguage::en);
    EXPECT_EQ(result.blockSendReason, "You mentioned 'attached' but didn't attach any file.\n\n[Policy] No subject");
    EXPECT_EQ(result.replaceHTML, "<p>A</p><b>B</b>"); // b was given a's document
    EXPECT_EQ(result.appendHTML, "<i>b</i>");
    EXPECT_EQ(result.extraHeaders,
        (std::map<std::string, std::string> { { "X-Draft", "1" }, { "X-Tag", "b" }, { "x-tag", "lower" } }));
    ASSERT_EQ(result.badges.size(), 2u);
    EXPECT_EQ(result.badges[0].text, "A");
    EXPECT_EQ(result.trackingToken, "tok-a"); // the first token wins, with its pixel
    EXPECT_EQ(result.trackingPixelURL, "https://p/a.gif");
    EXPECT_EQ(runsOf("d-off"), "");
    EXPECT_EQ(runsOf("e-nohook"), "");
    EXPECT_EQ(runsOf("f-untrusted"), "");
    EXPECT_EQ(runsOf("a-policy"), "beforeSend\n");

    draft.bypassPluginWarnings = true;
    const auto bypassed = manager->runBeforeSend(draft, MailAddress("Me", "me@example.com"), ZirnLanguage::en);
    EXPECT_EQ(bypassed.blockSendReason, std::nullopt);
    EXPECT_EQ(bypassed.replaceHTML, "<p>A</p><b>B</b>");
}

TEST_F(DispatchTest, BuiltInsOnTheirOwn)
{
    m_enabled["mail-open-tracker"] = true;
    m_enabled["html-signature-card"] = true;
    auto manager = make();
    manager->updatePluginConfig("html-signature-card", { { "fullName", "Ann" } }, {});
    manager->updatePluginConfig("mail-open-tracker", { { "publicBaseURL", "https://t.example.com" } }, {});
    MailDraft draft;
    draft.overrideHTMLBody = R"(<a href="https://x.example/">x</a>)";
    draft.trackOpens = true;
    const auto result = manager->runBeforeSend(draft, MailAddress("", "me@example.com"), ZirnLanguage::tr);
    ASSERT_TRUE(result.trackingToken);
    EXPECT_EQ(result.replaceHTML,
        "<a href=\"https://t.example.com/c/" + *result.trackingToken + "?u=https%3A%2F%2Fx.example%2F\">x</a>");
    ASSERT_TRUE(result.appendHTML);
    EXPECT_TRUE(result.appendHTML->starts_with("<table role=\"presentation\""));
    EXPECT_NE(result.appendHTML->find("\n<img src=\"https://t.example.com/t/"), std::string::npos);
    ASSERT_EQ(result.badges.size(), 2u);
    EXPECT_EQ(result.badges[0].text, "HTML İmza");
    EXPECT_EQ(result.badges[1].id, "vivedozev-" + *result.trackingToken);

    draft.trackOpens = false;
    EXPECT_EQ(manager->runBeforeSend(draft, MailAddress(), ZirnLanguage::en).trackingToken, std::nullopt);
}

TEST_F(DispatchTest, AfterSendRecordsAndReceiveMerges)
{
    reruvaz::test::LocalHttpServer hook;
    hook.addRoute({ .method = "POST", .path = "/hook", .status = 204 });
    addPlugin("r-one", "One", R"(["onReceive","afterSend"])",
        R"(print(json.dumps({"addLabels": ["VIP"], "markRead": True, "badges": [{"text": "R1"}]})))");
    addPlugin("r-two", "Two", R"(["onReceive"])", R"(print(json.dumps({"addLabels": ["VIP"], "markStarred": 1})))");
    addPlugin("r-three", "Three", R"(["onReceive"])", "print('not json')");
    m_enabled["mail-webhook-bridge"] = true;
    auto manager = make();
    manager->updatePluginConfig("mail-webhook-bridge",
        { { "webhookURL", hook.url("/hook") }, { "triggerOnSent", "true" }, { "triggerOnVIPReceive", "true" } }, {});

    manager->runAfterSend(sentMessage(), std::string("tok123"), std::nullopt, ZirnLanguage::en);
    const auto record = manager->trackedRecord("tok123");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recipient, "Bob <bob@example.com>");
    EXPECT_EQ(record->trackingPixelURL, "http://127.0.0.1:11442/t/tok123.gif");
    EXPECT_EQ(runsOf("r-one"), "afterSend\n");
    manager->runAfterSend(MailMessage {}, std::nullopt, std::nullopt, ZirnLanguage::en);
    EXPECT_EQ(manager->trackedCount(), 1);

    const auto merged = manager->runOnReceive(sentMessage(), true, ZirnLanguage::en);
    EXPECT_EQ(merged.addLabels, (std::vector<std::string> { "VIP", "VIP" }));
    EXPECT_TRUE(merged.markRead && merged.markStarred);
    EXPECT_FALSE(merged.autoArchive);
    ASSERT_EQ(merged.badges.size(), 1u);

    const auto requests = hook.requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto sent = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(sent["text"], "Sent 'Quarterly' to bob@example.com, carol@example.com");
    EXPECT_EQ(sent["data"]["trackingToken"], "tok123");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body)["data"]["trackingToken"], "");
    EXPECT_EQ(nlohmann::json::parse(requests[2].body)["text"], "VIP mail from Ann <ann@example.com>: Quarterly");
}

TEST_F(DispatchTest, CardsAndActions)
{
    addPlugin("k-card", "Card", R"(["onMessageOpen","onAction"])",
        R"(print(json.dumps({"card": {"title": "Hello " + str(payload.get('tracking', {}).get('openCount', '-'))},)"
        R"( "success": True, "message": "did " + payload.get('actionKey', '?')})))");
    addPlugin("k-off", "Off", R"(["onAction"])", R"(print(json.dumps({"success": True, "message": "ran"})))", false);
    addPlugin(
        "k-noaction", "NoAction", R"(["onMessageOpen"])", R"(print(json.dumps({"success": True, "message": "ran"})))");
    m_enabled["mail-open-tracker"] = true;
    auto manager = make();
    manager->recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "Bob", at(1), {}, 0, "p" });

    const auto cards = manager->runOnMessageOpen(sentMessage(), ZirnLanguage::en);
    ASSERT_GE(cards.size(), 2u);
    EXPECT_EQ(cards[0].id, "vivedozev-card-tok123"); // found by Message-ID, shown first
    EXPECT_EQ(cards[1].pluginID, "k-card");

    EXPECT_EQ(manager->runAction("k-card", "go", sentMessage(), ZirnLanguage::en).success, true);
    // A disabled plugin, or one without onAction, is never started by a card button.
    for (const auto* id : { "k-off", "k-noaction", "send-safety-guard" }) {
        SCOPED_TRACE(id);
        const auto refused = manager->runAction(id, "go", sentMessage(), ZirnLanguage::en);
        EXPECT_FALSE(refused.success);
        EXPECT_EQ(refused.message, "Plugin '" + std::string(id) + "' was not found.");
    }
    EXPECT_EQ(runsOf("k-off"), "");
    EXPECT_EQ(runsOf("k-noaction"), "onMessageOpen\n");

    const struct {
        const char* key;
        MailPluginActionResult expected;
    } tracker[] = {
        { "refresh_open_status", { true, "Tracking status refreshed", true } },
        { "explode", { false, "Unknown ViveDozev action 'explode'", false } },
    };
    for (const auto& row : tracker)
        EXPECT_EQ(manager->runAction("mail-open-tracker", row.key, sentMessage(), ZirnLanguage::en), row.expected);
    EXPECT_EQ(manager->runAction("mail-open-tracker", "simulate_open_ping", MailMessage {}, ZirnLanguage::tr),
        (MailPluginActionResult { false, "Bu e-posta için takip belirteci bulunamadı.", false }));
}

TEST_F(DispatchTest, SelfTests)
{
    addPlugin("t-ok", "Ok", R"(["test"])", R"(print(json.dumps({"ok": True, "message": "fine"})))", false);
    addPlugin("t-err", "Err", R"(["test"])", R"(print(json.dumps({"error": "broken"})))");
    auto manager = make();
    struct Row {
        std::string id;
        bool success;
        std::string summaryStart;
    };
    const Row rows[] = {
        { "send-safety-guard", true, "Attachment, API secret & Luhn card checks verified" },
        { "mail-webhook-bridge", false, "Enter a Webhook URL first." },
        { "html-signature-card", false, "Fill in Full Name or Company first." },
        { "mail-open-tracker", true, "Remote mode configured (http://127.0.0.1:11442)" },
        { "t-ok", true, "fine" },
        { "t-err", false, "Plugin script failed: broken" },
        { "nope", false, "Plugin 'nope' was not found." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto result = manager->testPlugin(row.id, ZirnLanguage::en);
        EXPECT_EQ(result.success, row.success);
        EXPECT_TRUE(result.summary.starts_with(row.summaryStart)) << result.summary;
    }
    // A guard whose check is off fails its test with a text of its own.
    manager->updatePluginConfig("send-safety-guard", { { "checkMissingAttachments", "off" } }, {});
    const auto guard = manager->testPlugin("send-safety-guard", ZirnLanguage::en);
    EXPECT_FALSE(guard.success);
    EXPECT_EQ(guard.summary, "The guard let a draft with a forgotten attachment through; check its settings.");
    const auto snapshots = manager->snapshots(ZirnLanguage::en);
    EXPECT_EQ(snapshots[1].lastTestedMessage, guard.summary);
}

TEST_F(DispatchTest, BeaconEventsAndTheTestPing)
{
    reruvaz::test::LocalHttpServer hook;
    hook.addRoute({ .method = "POST", .path = "/hook", .status = 204 });
    m_enabled["mail-open-tracker"] = true;
    m_enabled["mail-webhook-bridge"] = true;
    auto manager = make();
    manager->updatePluginConfig("mail-webhook-bridge", { { "webhookURL", hook.url("/hook") } }, {});
    std::mutex mutex;
    std::vector<std::string> opened;
    manager->configureCallbacks(
        [&](const MailTrackedEmailRecord& record, const MailOpenEvent& event) {
            std::lock_guard lock(mutex);
            opened.push_back(record.token + " " + event.clientName);
        },
        nullptr);
    manager->startServices();
    const auto status = manager->trackerServerStatus();
    ASSERT_TRUE(status.isRunning);
    EXPECT_EQ(status.bindHost, "127.0.0.1"); // the network only when the user turns it on
    manager->recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "Bob", at(1), {}, 0, "p" });

    const auto event = manager->simulateOpenPing("tok123");
    EXPECT_EQ(event.clientName, "ZeveZazi Test Ping");
    EXPECT_EQ(event.remoteAddress, "127.0.0.1");
    m_workers.waitUntilIdle();

    // The same event again (the relay may deliver what the beacon saw) changes nothing.
    manager->handleIncomingBeaconEvent("tok123", event);
    MailOpenEvent click = event;
    click.id = reruvaz::Uuid::random();
    click.kind = MailOpenEventKind::click;
    manager->handleIncomingBeaconEvent("tok123", click);
    manager->handleIncomingBeaconEvent("unknown-token", click);
    const auto record = manager->trackedRecord("tok123");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->events.size(), 2u);
    EXPECT_EQ(record->clickCount, 1);
    EXPECT_EQ(opened, (std::vector<std::string> { "tok123 ZeveZazi Test Ping", "tok123 ZeveZazi Test Ping" }));
    const auto requests = hook.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto first = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(first["event"], "mail_opened");
    EXPECT_EQ(first["text"], "Bob opened 'Quarterly' (ZeveZazi Test Ping)");
    EXPECT_EQ(first["data"]["openCount"], "1");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body)["event"], "mail_link_clicked");
    // Saved: a new manager reads both events back.
    EXPECT_EQ(make(true)->trackedRecord("tok123")->events.size(), 2u);

    try {
        manager->simulateOpenPing("nope");
        FAIL();
    } catch (const MailPluginSDKError& error) {
        EXPECT_EQ(error.description(ZirnLanguage::en), "Plugin 'Tracked token 'nope'' was not found.");
    }

    // Switching the tracker off stops the beacon; stopping the services never waits for a hook.
    manager->setPluginEnabled("mail-open-tracker", false);
    EXPECT_FALSE(manager->trackerServerStatus().isRunning);
    manager->setPluginEnabled("mail-open-tracker", true);
    EXPECT_TRUE(manager->trackerServerStatus().isRunning);
    manager->stopBackgroundServicesSync();
    EXPECT_FALSE(manager->trackerServerStatus().isRunning);
}

// A plugin that asks for the beacon is forwarded its port only while the beacon listens there:
// with the beacon off, whatever other program holds the port gets nothing from the plugin.
TEST_F(DispatchTest, ABeaconPluginReachesNothingWhileTheBeaconIsOff)
{
    auto other = std::make_optional<reruvaz::test::LocalHttpServer>();
    const auto port = other->port();
    addPlugin("beacon-user", "Beacon", R"(["beforeSend"])",
        "import urllib.error, urllib.request\n"
        "try:\n"
        "    urllib.request.urlopen('http://127.0.0.1:"
            + std::to_string(port)
            + "/probe', timeout=3)\n"
              "    result = 'reached'\n"
              "except urllib.error.HTTPError:\n"
              "    result = 'reached'\n"
              "except Exception as error:\n"
              "    result = 'blocked'\n"
              "print(json.dumps({'appendHTML': result}))",
        true, true, R"(["localServer"])");
    auto manager = make(false, port);
    ASSERT_FALSE(manager->trackerServerStatus().isRunning);
    const MailAddress sender("Me", "me@example.com");
    EXPECT_EQ(manager->runBeforeSend(MailDraft {}, sender, ZirnLanguage::en).appendHTML,
        std::optional<std::string>("blocked"));
    EXPECT_TRUE(other->requests().empty()) << "the program on the beacon's port was reached";

    // The beacon itself on that port, once switched on, is reached where the run has a network.
    other.reset();
    manager->setPluginEnabled("mail-open-tracker", true);
    ASSERT_TRUE(manager->trackerServerStatus().isRunning);
    ASSERT_EQ(manager->trackerServerStatus().port, port);
    const auto sandbox = MailPluginSandbox::system();
    EXPECT_EQ(manager->runBeforeSend(MailDraft {}, sender, ZirnLanguage::en).appendHTML,
        std::optional<std::string>(!sandbox || sandbox->pasta ? "reached" : "blocked"));
    manager->stopBackgroundServicesSync();
}

// While every worker is busy (a long sync, an import), beacon hits wait in a bounded queue:
// beyond it they are dropped, so a flood from outside cannot grow memory; the queued ones arrive.
TEST_F(DispatchTest, BeaconHitsBeyondTheQueueAreDroppedWhileEveryWorkerIsBusy)
{
    m_enabled["mail-open-tracker"] = true;
    m_maxQueuedBeaconEvents = 3;
    auto manager = make();
    manager->startServices();
    manager->recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "Bob", at(1), {}, 0, "p" });
    const auto hit = [&] {
        reruvaz::ZirnHttpRequest request;
        request.url = "http://127.0.0.1:" + reruvaz::number::formatInteger(manager->trackerServerStatus().port)
            + "/t/tok123.gif";
        // The program's own test ping: never taken for a repeat of the one before.
        request.headers = { { "User-Agent", "ZeveZazi/1.2 TestPing" } };
        const auto answer = reruvaz::ZirnHttpClient::send(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->statusCode, 200);
    };

    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    for (int worker = 0; worker < 2; ++worker)
        m_workers.post([released] { released.wait(); });
    for (int i = 0; i < 7; ++i)
        hit();
    release.set_value();
    m_workers.waitUntilIdle();
    EXPECT_EQ(manager->trackedRecord("tok123")->hitCount(), 3);

    hit();
    m_workers.waitUntilIdle();
    EXPECT_EQ(manager->trackedRecord("tok123")->hitCount(), 4);
}

TEST_F(DispatchTest, SnapshotsFollowTheScriptDigest)
{
    addPlugin("s-trusted", "Trusted", R"(["test"])", "print('{}')");
    addPlugin("s-never", "Never", R"(["test"])", "print('{}')", true, false);
    auto manager = make();
    const auto rows = [&] {
        std::map<std::string, MailPluginSnapshot> byID;
        for (auto& row : manager->snapshots(ZirnLanguage::en))
            byID.emplace(row.id, std::move(row));
        return byID;
    };
    auto before = rows();
    EXPECT_EQ(before.at("s-trusted").health.statusText(), "Trusted & Active");
    EXPECT_TRUE(before.at("s-trusted").isExecutionTrusted);
    EXPECT_EQ(before.at("s-trusted").scriptSHA256Short->size(), 16u);
    EXPECT_EQ(before.at("s-never").health.statusText(), "Awaiting SHA-256 trust");

    m_temp.write("data/plugins/s-trusted/main.py", "print('{\"changed\": 1}')\n");
    const auto after = rows().at("s-trusted");
    EXPECT_EQ(after.health.statusText(), "Script modified \u2014 re-approve");
    EXPECT_TRUE(after.scriptModifiedSinceTrust);
    EXPECT_FALSE(after.isExecutionTrusted);
}

TEST_F(DispatchTest, RelayPollMergesByID)
{
    reruvaz::test::LocalHttpServer relay;
    relay.addRoute({ .path = "/relay/api/events",
        .body
        = R"({"ok":true,"byToken":{"tok123":[)"
          R"({"id":"0b8f6a8e-2b7c-4d3e-9f10-1a2b3c4d5e6f","timestamp":"2025-03-01T09:30:00.123Z","kind":"open","userAgent":"Thunderbird/115","remoteAddress":"edge"},)"
          R"({"id":"1b8f6a8e-2b7c-4d3e-9f10-1a2b3c4d5e6f","kind":"click","clickedURL":"https://example.com/a"}],)"
          R"("untracked":[{"kind":"open"}]}})" });
    m_enabled["mail-open-tracker"] = true;
    auto manager = make();
    manager->updatePluginConfig(
        "mail-open-tracker", { { "publicBaseURL", relay.url("/relay/") } }, { { "apiSecret", "s3cret" } });
    std::vector<std::string> seen;
    manager->configureCallbacks(
        [&](const MailTrackedEmailRecord& record, const MailOpenEvent& event) {
            seen.push_back(
                record.token + " " + event.clientName + " " + reruvaz::number::formatInteger(record.clickCount));
        },
        nullptr);

    EXPECT_EQ(manager->pollRemoteTrackerEvents(), 0); // nothing tracked: no request
    EXPECT_TRUE(relay.requests().empty());

    manager->recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "Bob", at(1), {}, 0, "p" });
    manager->recordTrackedEmail({ "tok456", "<m2@example.com>", "Other", "Carol", at(2), {}, 0, "p" });
    EXPECT_EQ(manager->pollRemoteTrackerEvents(), 2);
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/relay/api/events?tokens=tok123,tok456");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer s3cret");
    const auto record = manager->trackedRecord("tok123");
    ASSERT_EQ(record->events.size(), 2u);
    EXPECT_EQ(record->clickCount, 1);
    EXPECT_EQ(record->events[0].clientName, "Thunderbird");
    EXPECT_EQ(seen, (std::vector<std::string> { "tok123 Thunderbird 0", "tok123 Unknown Client 1" }));
    EXPECT_FALSE(manager->trackedRecord("untracked"));
    EXPECT_EQ(make(true)->trackedRecord("tok123")->events.size(), 2u); // saved

    // The same answer again adds nothing and writes nothing.
    fs::remove(manager->stateFilePath());
    EXPECT_EQ(manager->pollRemoteTrackerEvents(), 0);
    EXPECT_FALSE(fs::exists(manager->stateFilePath()));
    EXPECT_EQ(seen.size(), 2u);

    // A failing relay changes nothing and says why.
    relay.reset();
    try {
        manager->pollRemoteTrackerEvents();
        FAIL();
    } catch (const MailPluginSDKError& error) {
        EXPECT_EQ(error.description(ZirnLanguage::tr), "Eklenti ağ hatası: Remote tracker returned HTTP 404.");
    }
    EXPECT_EQ(manager->trackedRecord("tok123")->events.size(), 2u);
}

TEST_F(DispatchTest, TestPingWithoutItsOpenFailsAndRecordsNothing)
{
    m_enabled["mail-open-tracker"] = true;
    make(); // writes the state file
    reruvaz::WorkerPool busy { 1 };
    std::promise<void> release;
    busy.post([gate = release.get_future().share()] { gate.wait(); });
    MailPluginManager manager({
        .baseDirectory = m_temp.path() / "data",
        .useKeychain = false,
        .clock = &m_clock,
        .workers = &busy, // the beacon's event waits behind a job that never ends in time
        .beaconPortOverride = 0,
        .pingEventWait = std::chrono::milliseconds(50),
    });
    manager.startServices();
    manager.recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "Bob", at(1), {}, 0, "p" });
    try {
        manager.simulateOpenPing("tok123");
        FAIL();
    } catch (const MailPluginSDKError& error) {
        EXPECT_EQ(error.errorDescription(),
            "ViveDozev beacon server error: The test open did not reach the tracked message in time.");
    }
    EXPECT_TRUE(manager.trackedRecord("tok123")->events.empty());
    release.set_value();
    busy.waitUntilIdle();
}

TEST_F(DispatchTest, StoppingServicesNeverWaitsForARunningHook)
{
    // The plugin holds its run until the test creates "go" in its data folder.
    addPlugin("w-slow", "Slow", R"(["beforeSend"])",
        "import os, time\nwhile not os.path.exists('go'): time.sleep(0.02)\nprint('{}')");
    m_enabled["mail-open-tracker"] = true;
    auto manager = make();
    manager->startServices();
    auto send = std::async(std::launch::async,
        [&] { return manager->runBeforeSend(MailDraft {}, MailAddress("Me", "me@example.com"), ZirnLanguage::en); });
    for (int i = 0; i < 3000 && runsOf("w-slow").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(runsOf("w-slow"), "beforeSend\n");

    auto stop = std::async(std::launch::async, [&] { manager->stopBackgroundServicesSync(); });
    // A bound against a hang, not a timing claim: the hook is still held when the stop returns.
    EXPECT_EQ(stop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(manager->trackerServerStatus().isRunning);
    EXPECT_EQ(send.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    m_temp.write("data/plugins/w-slow/data/go", "");
    send.get();
    stop.get();
}

namespace {

// One hit as a flooding client sends it: its own connection, the answer read to its end.
int pixelHit(std::uint16_t port, const std::string& token, const std::string& extraHeaders)
{
    reruvaz::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 0;
    const auto request = "GET /t/" + token + ".gif HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return 0;
    std::string answer;
    char buffer[512];
    for (ssize_t got = 0; (got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

} // namespace

// 20,000 opens of one token once left 20,034 events and an 11.2 MB state file. Repeats from one
// address within the window count once; every other open counts, and the record keeps its first
// and most recent events only.
TEST_F(DispatchTest, AFloodingClientLeavesExactCountsAndABoundedStateFile)
{
    m_enabled["mail-open-tracker"] = true;
    auto manager = make();
    manager->startServices();
    const auto port = manager->trackerServerStatus().port;
    manager->recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "Bob", at(1), {}, 0, "p" });
    // A local tunnel in front of the beacon names the readers.
    manager->updatePluginConfig("mail-open-tracker", { { "trustedRelayAddress", "127.0.0.1" } }, {});

    int answered = 0;
    for (int i = 0; i < 2'000; ++i)
        answered += pixelHit(port, "tok123", "") == 200 ? 1 : 0;
    for (int i = 0; i < 1'000; ++i) {
        const auto address = "198.51." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        answered += pixelHit(port, "tok123", "X-Forwarded-For: " + address + "\r\n") == 200 ? 1 : 0;
    }
    EXPECT_EQ(answered, 3'000);
    m_workers.waitUntilIdle();

    const auto record = manager->trackedRecord("tok123");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->openCount(), 1'001);
    EXPECT_EQ(record->clickCount, 0);
    ASSERT_EQ(record->events.size(), MailTrackedEmailRecord::maxKeptEvents);
    EXPECT_EQ(record->events.front().remoteAddress, "127.0.0.1"); // the first open stays
    EXPECT_EQ(record->events.back().remoteAddress, "198.51.3.231");
    EXPECT_LT(fs::file_size(manager->stateFilePath()), 64u * 1024);
    const auto reloaded = make(true)->trackedRecord("tok123");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->openCount(), 1'001);
    EXPECT_EQ(reloaded->events.size(), MailTrackedEmailRecord::maxKeptEvents);
}

// Any program on this machine raised a sent message's open count by naming a new address in
// X-Forwarded-For with every hit. Only the relay the tracker's settings name may do that.
TEST_F(DispatchTest, ForwardedAddressesCountOnlyFromTheRelayTheSettingsName)
{
    m_enabled["mail-open-tracker"] = true;
    auto manager = make();
    manager->startServices();
    const auto port = manager->trackerServerStatus().port;
    manager->recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "Bob", at(1), {}, 0, "p" });
    ASSERT_EQ(pixelHit(port, "tok123", ""), 200);
    struct Row {
        const char* name;
        const char* trustedRelay; // none: the setting left as it is
        std::int64_t openCount;
    };
    const Row rows[] = {
        { "no-relay-by-default", nullptr, 1 },
        { "another-relay-named", "192.0.2.10", 1 },
        { "not-an-address", "relay.example", 1 },
        { "this-machine-named", "127.0.0.1", 6 },
        { "setting-cleared", "", 6 },
    };
    int next = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.trustedRelay)
            manager->updatePluginConfig("mail-open-tracker", { { "trustedRelayAddress", row.trustedRelay } }, {});
        for (int i = 0; i < 5; ++i, ++next)
            ASSERT_EQ(pixelHit(port, "tok123", "X-Forwarded-For: 203.0.113." + std::to_string(next) + "\r\n"), 200);
        m_workers.waitUntilIdle();
        EXPECT_EQ(manager->trackedRecord("tok123")->openCount(), row.openCount);
    }
}

// A relay lists the events it keeps on every poll: those let go of here must not come back and
// count again, and all tracked e-mails together keep a bounded number of events.
TEST_F(DispatchTest, RelayEventsStayWithinBoundsAndCountOnce)
{
    const auto base = at(1'740'821'400);
    nlohmann::json byToken = nlohmann::json::object();
    const auto events = [&](int opens, int clicks) {
        auto list = nlohmann::json::array();
        for (int i = 0; i < opens + clicks; ++i) {
            nlohmann::json event = { { "id", reruvaz::Uuid::random().string() },
                { "timestamp", reruvaz::formatIso8601(base + std::chrono::seconds(i)) },
                { "kind", i < opens ? "open" : "click" }, { "remoteAddress", "edge" } };
            if (i >= opens)
                event["clickedURL"] = "https://example.com/" + std::to_string(i);
            list.push_back(std::move(event));
        }
        return list;
    };
    std::vector<std::string> tokens;
    for (int i = 0; i < 60; ++i) {
        tokens.push_back("tok" + std::to_string(100 + i));
        byToken[tokens.back()] = events(100, 0);
    }
    byToken["tokbig"] = events(120, 30);
    reruvaz::test::LocalHttpServer relay;
    relay.addRoute(
        { .path = "/relay/api/events", .body = nlohmann::json { { "ok", true }, { "byToken", byToken } }.dump() });
    m_enabled["mail-open-tracker"] = true;
    auto manager = make();
    manager->updatePluginConfig(
        "mail-open-tracker", { { "publicBaseURL", relay.url("/relay/") } }, { { "apiSecret", "s3cret" } });
    for (const auto& token : tokens)
        manager->recordTrackedEmail({ token, "<" + token + "@example.com>", "S", "R", at(1), {}, 0, "p" });
    manager->recordTrackedEmail({ "tokbig", "<big@example.com>", "S", "R", at(1), {}, 0, "p" });

    const auto check = [&](const MailPluginManager& host) {
        std::size_t kept = 0;
        for (const auto& record : host.trackedEmails()) {
            SCOPED_TRACE(record.token);
            kept += record.events.size();
            EXPECT_LE(record.events.size(), MailTrackedEmailRecord::maxKeptEvents);
            EXPECT_EQ(record.openCount(), record.token == "tokbig" ? 120 : 100);
            EXPECT_EQ(record.clickCount, record.token == "tokbig" ? 30 : 0);
            ASSERT_FALSE(record.events.empty());
            EXPECT_EQ(record.events.front().timestamp, base) << "the first event stays";
        }
        EXPECT_EQ(kept, MailPluginManager::maxKeptEventsInAll);
    };
    EXPECT_EQ(manager->pollRemoteTrackerEvents(), 60 * 100 + 150);
    check(*manager);
    EXPECT_EQ(manager->pollRemoteTrackerEvents(), 0);
    check(*manager);
    check(*make(true));
}

// Without a relay the program reads its own beacon's events list, which now wants the beacon's
// token and its loopback name.
TEST_F(DispatchTest, TheOwnBeaconAnswersTheProgramsPoll)
{
    m_enabled["mail-open-tracker"] = true;
    auto manager = make();
    manager->startServices();
    const auto port = std::to_string(manager->trackerServerStatus().port);
    manager->recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "Bob", at(1), {}, 0, "p" });
    (void)manager->simulateOpenPing("tok123");
    m_workers.waitUntilIdle();
    for (const auto* host : { "127.0.0.1", "localhost" }) {
        SCOPED_TRACE(host);
        manager->updatePluginConfig(
            "mail-open-tracker", { { "publicBaseURL", std::string("http://") + host + ":" + port } }, {});
        EXPECT_EQ(manager->pollRemoteTrackerEvents(), 0); // answered: its one event is known already
    }
    EXPECT_EQ(manager->trackedRecord("tok123")->openCount(), 1);
}
