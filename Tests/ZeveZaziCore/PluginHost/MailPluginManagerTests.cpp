#include "ZeveZaziCore/PluginHost/MailPluginManager.h"

#include <gtest/gtest.h>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

using namespace zevezazi;
namespace fs = std::filesystem;
using reruvaz::ZirnLanguage;

namespace {

reruvaz::TimePoint managerAt(std::int64_t seconds) { return reruvaz::TimePoint(std::chrono::seconds(seconds)); }

std::string manifestJSON(std::string_view id, std::string_view extra = "")
{
    return R"({"id":")" + std::string(id) + R"(","name":"N","version":"1","descriptionEN":"d","hooks":["beforeSend"],)"
        + R"("scriptFile":"main.py")" + std::string(extra) + "}";
}

class MailPluginManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<MailPluginManager> make(
        std::function<std::optional<MailPluginSandbox>()> sandbox = MailPluginSandbox::system)
    {
        return std::make_unique<MailPluginManager>(MailPluginManager::Options {
            .baseDirectory = m_temp.path() / "data",
            .useKeychain = false,
            .clock = &m_clock,
            .workers = &m_workers,
            .beaconPortOverride = 0,
            .sandbox = std::move(sandbox),
        });
    }
    void writePlugin(std::string_view folder, std::string_view json)
    {
        m_temp.write("data/plugins/" + std::string(folder) + "/plugin.json", json);
    }

    reruvaz::test::TempDir m_temp;
    reruvaz::ManualClock m_clock { managerAt(1'777'627'800) };
    reruvaz::WorkerPool m_workers { 1 };
};

} // namespace

TEST_F(MailPluginManagerTest, EnablementDefaultsAndPersistence)
{
    writePlugin("crm", manifestJSON("crm-logger"));
    auto manager = make();
    EXPECT_TRUE(manager->isEnabled("mail-open-tracker"));
    EXPECT_TRUE(manager->isEnabled("send-safety-guard"));
    EXPECT_FALSE(manager->isEnabled("mail-webhook-bridge"));
    EXPECT_FALSE(manager->isEnabled("crm-logger")); // external plugins start off
    EXPECT_EQ(manager->activePluginCount(), 2);
    EXPECT_FALSE(fs::exists(manager->stateFilePath())); // creating writes nothing

    manager->setPluginEnabled("send-safety-guard", false);
    manager->setPluginEnabled("crm-logger", true);
    manager->setPluginEnabled("not-installed", true);
    manager = make();
    EXPECT_FALSE(manager->isEnabled("send-safety-guard"));
    EXPECT_EQ(manager->activePluginCount(), 2); // tracker and crm-logger; not-installed is not counted
    EXPECT_EQ(manager->activeOutgoingPluginCount(), 2);
}

TEST_F(MailPluginManagerTest, ScanTakesValidDirectSubfoldersInAFixedOrder)
{
    writePlugin("a", manifestJSON("b-plugin"));
    writePlugin(
        "bad", R"({"id":"Bad","name":"N","version":"1","descriptionEN":"d","hooks":["test"],"scriptFile":"x"})");
    writePlugin("reserved", manifestJSON("mail-open-tracker"));
    writePlugin(".hidden", manifestJSON("hidden-one"));
    writePlugin("deep/inner", manifestJSON("deep-one"));
    writePlugin("z1", manifestJSON("dup", R"(,"version":"1")"));
    writePlugin("z2", manifestJSON("dup", R"(,"author":"later")"));
    m_temp.write("data/plugins/plugin.json", manifestJSON("loose-one"));
    const auto manager = make();
    const auto rows = manager->snapshots(ZirnLanguage::en);
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    EXPECT_EQ(ids,
        (std::vector<std::string> { "mail-open-tracker", "send-safety-guard", "mail-webhook-bridge",
            "html-signature-card", "b-plugin", "dup" }));
    EXPECT_EQ(rows.back().author, "later"); // of two folders with one id, the later name wins
    EXPECT_EQ(rows[4].installFolderPath, (m_temp.path() / "data/plugins/a").string());
}

TEST_F(MailPluginManagerTest, ConfigurationMergesAndKeepsSecretsApart)
{
    auto manager = make();
    const std::string bridge(BuiltInMailPluginCatalog::webhookBridgeID);
    manager->updatePluginConfig(bridge, { { "webhookURL", " https://h.example " } }, {});
    manager->updatePluginConfig(bridge, { { "extra", "1" }, { "authBearer", "leak" } }, { { "authBearer", " tok " } });
    const auto values = manager->effectiveConfigValues(bridge);
    EXPECT_EQ(values.at("webhookURL"), " https://h.example ");
    EXPECT_EQ(values.at("extra"), "1");
    EXPECT_EQ(values.at("triggerOnSent"), "false"); // the field's default
    EXPECT_FALSE(values.contains("authBearer"));
    EXPECT_EQ(manager->configValue(bridge, "webhookURL", "x"), "https://h.example");
    EXPECT_EQ(manager->loadSecret(bridge, "authBearer"), "tok");
    EXPECT_EQ(manager->loadAllSecrets(bridge), (std::map<std::string, std::string> { { "authBearer", "tok" } }));
    EXPECT_EQ(reruvaz::test::readAll(manager->stateFilePath()).find("leak"), std::string::npos);
    EXPECT_EQ(reruvaz::test::readAll(manager->stateFilePath()).find("tok"), std::string::npos);

    const auto snapshot = manager->snapshots(ZirnLanguage::en)[2];
    EXPECT_EQ(snapshot.setSecretFieldIDs, (std::set<std::string> { "authBearer" }));
    EXPECT_FALSE(snapshot.values.contains("authBearer"));

    manager->updatePluginConfig(bridge, {}, { { "authBearer", "   " } });
    EXPECT_EQ(manager->loadSecret(bridge, "authBearer"), std::nullopt);
    EXPECT_TRUE(manager->snapshots(ZirnLanguage::en)[2].setSecretFieldIDs.empty());
    // Memory secrets live only as long as their manager.
    manager->updatePluginConfig(bridge, {}, { { "authBearer", "tok2" } });
    manager = make();
    EXPECT_EQ(manager->loadSecret(bridge, "authBearer"), std::nullopt);
}

TEST_F(MailPluginManagerTest, TrackerToggleReadings)
{
    auto manager = make();
    const std::string tracker(BuiltInMailPluginCatalog::openTrackerID);
    const std::pair<const char*, bool> rows[] = {
        { "TrUe", true },
        { "yes", true },
        { "maybe", true },
        { "  ", true },
        { "OFF", false },
        { "0", false },
    };
    for (const auto& [value, expected] : rows) {
        SCOPED_TRACE(value);
        manager->updatePluginConfig(tracker, { { "defaultTrackNewEmails", value } }, {});
        EXPECT_EQ(manager->defaultTrackNewEmails(), expected);
    }
    manager->setPluginEnabled(tracker, false);
    manager->updatePluginConfig(tracker, { { "defaultTrackNewEmails", "true" } }, {});
    EXPECT_FALSE(manager->defaultTrackNewEmails());
    EXPECT_FALSE(manager->shouldNotifyOnOpen());
    manager->updatePluginConfig(tracker, { { "localServerPort", " 9000 " }, { "publicBaseURL", "" } }, {});
    EXPECT_EQ(manager->configValue(tracker, "localServerPort", "11442"), "9000");
    EXPECT_EQ(manager->openTrackerPublicBaseURL(), "http://127.0.0.1:9000");
    EXPECT_EQ(manager->configuredTrackerPort(), 9000);
    manager->updatePluginConfig(tracker, { { "localServerPort", "0" } }, {});
    EXPECT_EQ(manager->configuredTrackerPort(), 11442);
}

TEST_F(MailPluginManagerTest, WebhookGate)
{
    reruvaz::test::LocalHttpServer server;
    server.addRoute({ .method = "POST", .path = "/hook", .status = 204 });
    auto manager = make();
    const std::string bridge(BuiltInMailPluginCatalog::webhookBridgeID);
    const auto fire = [&] { manager->triggerWebhookIfConfigured("mail_sent", "triggerOnSent", "s", { { "a", "b" } }); };
    manager->updatePluginConfig(bridge, { { "webhookURL", server.url("/hook") }, { "triggerOnSent", "on" } }, {});
    fire(); // disabled: nothing
    manager->setPluginEnabled(bridge, true);
    manager->updatePluginConfig(bridge, { { "triggerOnSent", "maybe" } }, {});
    fire(); // a word in neither list is off for webhook flags
    manager->updatePluginConfig(bridge, { { "triggerOnSent", "ON" }, { "webhookURL", "   " } }, {});
    fire(); // blank URL
    EXPECT_TRUE(server.requests().empty());
    manager->updatePluginConfig(bridge, { { "webhookURL", server.url("/hook") } }, {});
    fire();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find(R"("event":"mail_sent")"), std::string::npos);
}

TEST_F(MailPluginManagerTest, TrackedRecords)
{
    auto manager = make();
    const auto record = [](const char* token, std::int64_t sent, const char* messageID) {
        return MailTrackedEmailRecord(token, messageID, "s", "r", managerAt(sent), {}, 0, "p");
    };
    manager->recordTrackedEmail(record("t10", 36000, ""));
    manager->recordTrackedEmail(record("t12", 43200, "<b@x>"));
    manager->recordTrackedEmail(record("t11", 39600, "<b@x>"));
    std::vector<std::string> order;
    for (const auto& each : manager->trackedEmails())
        order.push_back(each.token);
    EXPECT_EQ(order, (std::vector<std::string> { "t12", "t11", "t10" }));
    EXPECT_EQ(manager->trackedRecordForMessageID(""), std::nullopt);
    EXPECT_EQ(manager->trackedRecordForMessageID("<b@x>")->token, "t11"); // the smallest token
    EXPECT_EQ(manager->trackedCount(), 3);

    fs::remove(manager->stateFilePath());
    manager->deleteTrackedEmail("unknown"); // still saves
    EXPECT_TRUE(fs::exists(manager->stateFilePath()));
    manager = make();
    EXPECT_EQ(manager->trackedCount(), 3);
}

TEST_F(MailPluginManagerTest, AFailedSaveReachesTheCaller)
{
    m_temp.write("data", "a file where the data folder should be");
    auto manager = make();
    EXPECT_ANY_THROW(manager->setPluginEnabled("send-safety-guard", false));
    EXPECT_ANY_THROW(manager->updatePluginConfig("html-signature-card", { { "fullName", "A" } }, {}));
    EXPECT_EQ(reruvaz::test::readAll(m_temp.path() / "data"), "a file where the data folder should be");
}

TEST_F(MailPluginManagerTest, HealthOfBuiltInsAndExternals)
{
    writePlugin("crm", manifestJSON("crm-logger"));
    auto manager = make();
    manager->setPluginEnabled("mail-webhook-bridge", true);
    manager->setPluginEnabled("html-signature-card", true);
    manager->setPluginEnabled("crm-logger", true);
    const auto health = [&](ZirnLanguage language) {
        std::vector<std::string> texts;
        for (const auto& row : manager->snapshots(language))
            texts.push_back(row.health.statusText());
        return texts;
    };
    EXPECT_EQ(health(ZirnLanguage::en),
        (std::vector<std::string> {
            "Remote Mode", "Active", "URL missing", "Configure name", "Awaiting SHA-256 trust" }));
    EXPECT_EQ(health(ZirnLanguage::tr),
        (std::vector<std::string> { "Uzak Mod", "Aktif", "URL eksik", "İsim girin", "SHA-256 güven onayı bekliyor" }));

    // Values of spaces count as present for the hub; only the webhook gate trims them.
    manager->updatePluginConfig("mail-webhook-bridge", { { "webhookURL", "  " } }, {});
    manager->updatePluginConfig("html-signature-card", { { "company", "Davovav" } }, {});
    manager->setPluginEnabled("mail-open-tracker", false);
    EXPECT_EQ(health(ZirnLanguage::en),
        (std::vector<std::string> { "Off", "Active", "Active", "Active", "Awaiting SHA-256 trust" }));
    const auto external = manager->snapshots(ZirnLanguage::en).back();
    EXPECT_TRUE(external.requiresExecutionTrust);
    EXPECT_FALSE(external.isExecutionTrusted);
    EXPECT_EQ(
        external.permissions, (std::vector { MailPluginPermission::outgoingTransform, MailPluginPermission::execute }));
}

// One answer decides both what a run may reach and what the hub says about it.
TEST_F(MailPluginManagerTest, RunsAndSnapshotsFollowWhetherTheSandboxStarts)
{
    writePlugin("probe",
        R"({"id":"probe","name":"N","version":"1","descriptionEN":"d","hooks":["test"],)"
        R"("scriptFile":"main.py"})");
    // Beside its code, outside its data folder: read-only to a confined run.
    const fs::path outside = m_temp.path() / "data/plugins/probe/note.txt";
    m_temp.write("data/plugins/probe/main.py",
        "open('../note.txt', 'w').write('x')\nprint('{\"ok\": true, \"message\": \"wrote\"}')\n");
    struct Row {
        const char* name;
        std::function<std::optional<MailPluginSandbox>()> sandbox;
        bool unconfined;
    };
    const Row rows[] = {
        { "bubblewrap-cannot-start", [] { return std::optional<MailPluginSandbox>(); }, true },
        { "bubblewrap-starts", MailPluginSandbox::system, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.unconfined && !MailPluginSandbox::system())
            continue; // nothing to confine with on this machine
        fs::remove(outside);
        auto manager = make(row.sandbox);
        manager->trustPluginExecution("probe", true);
        for (const auto& snapshot : manager->snapshots(ZirnLanguage::en))
            EXPECT_EQ(snapshot.runsUnconfined, !snapshot.isBuiltIn && row.unconfined) << snapshot.id;
        EXPECT_EQ(manager->testPlugin("probe", ZirnLanguage::en).success, row.unconfined);
        EXPECT_EQ(fs::exists(outside), row.unconfined);
    }
}

// A scope whose memory limit does not hold (a cgroup v1 or hybrid host) bounds a run's memory
// per process only, as no scope at all does; the hub is told which.
TEST_F(MailPluginManagerTest, SnapshotsSayHowARunsMemoryIsBounded)
{
    writePlugin("probe",
        R"({"id":"probe","name":"N","version":"1","descriptionEN":"d","hooks":["test"],)"
        R"("scriptFile":"main.py"})");
    using Bound = MailPluginRunMemoryBound;
    const auto sandbox = [](std::optional<fs::path> systemdRun, bool scopeLimitsMemory) {
        return std::optional<MailPluginSandbox>(MailPluginSandbox {
            "/usr/bin/bwrap", "/usr/bin/prlimit", std::nullopt, std::move(systemdRun), scopeLimitsMemory });
    };
    struct Row {
        const char* name;
        std::optional<MailPluginSandbox> sandbox;
        Bound bound;
    };
    const Row rows[] = {
        { "scope-with-its-limit", sandbox("/usr/bin/systemd-run", true), Bound::wholeRun },
        { "scope-without-its-limit", sandbox("/usr/bin/systemd-run", false), Bound::perProcessUnenforcedScope },
        { "no-scope", sandbox(std::nullopt, false), Bound::perProcessWithoutCgroup },
        { "unconfined", std::nullopt, Bound::wholeRun },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto manager = make([&] { return row.sandbox; });
        const auto snapshots = manager->snapshots(ZirnLanguage::en);
        const auto probe = std::find_if(
            snapshots.begin(), snapshots.end(), [](const MailPluginSnapshot& s) { return s.id == "probe"; });
        ASSERT_NE(probe, snapshots.end());
        EXPECT_EQ(probe->runMemoryBound, row.bound);
    }
}

TEST_F(MailPluginManagerTest, WatcherReloadsOnAWorker)
{
    auto manager = make();
    std::atomic<int> reloads { 0 };
    manager->configureCallbacks(nullptr, [&] { ++reloads; });
    manager->startServices();
    writePlugin("crm", manifestJSON("crm-logger"));
    // The watcher's delay runs on the manager's clock; move it until the reload has happened.
    for (int i = 0; i < 2000 && reloads.load() == 0; ++i) {
        m_clock.advance(std::chrono::milliseconds(300));
        m_workers.waitUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(reloads.load(), 1);
    m_workers.waitUntilIdle();
    EXPECT_EQ(manager->snapshots(ZirnLanguage::en).size(), 5u);
    manager->stopBackgroundServicesSync();
    EXPECT_FALSE(fs::exists(manager->stateFilePath())); // stopping saves nothing
}
