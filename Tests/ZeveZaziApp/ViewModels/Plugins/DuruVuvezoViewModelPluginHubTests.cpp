#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "Support/LocalHttpServer.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziCore/PluginPackages/PluginPackageFixtures.h"

namespace zevezazi::test {
namespace {

bool bootstrapped(const DuruVuvezoViewModel& vm) { return !vm.pluginSnapshots->empty(); }

// A plugin folder outside the plugins folder, as a person would pick it in the install panel.
std::filesystem::path writePackageFolder(ViewModelHarness& h, const std::string& id)
{
    h.dir().write("downloads/" + id + "/plugin.json",
        R"({"id":")" + id
            + R"(","name":"Crm Logger","version":"1","descriptionEN":"d","hooks":["onReceive"],)"
              R"("scriptFile":"main.py","runtime":"python3"})");
    h.dir().write("downloads/" + id + "/main.py", "print('{}')\n");
    return h.dir().path() / "downloads" / id;
}

const MailPluginSnapshot* snapshot(const DuruVuvezoViewModel& vm, const std::string& id)
{
    const auto& list = *vm.pluginSnapshots;
    const auto found = std::find_if(list.begin(), list.end(), [&](const MailPluginSnapshot& s) { return s.id == id; });
    return found == list.end() ? nullptr : &*found;
}

TEST(ViewModelPluginHub, InstallGoesThroughThePanelAndCancelDoesNothing)
{
    ViewModelHarness h;
    auto panel = std::make_shared<PanelScript>();
    h.fileChooser = panel;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return bootstrapped(vm); }));
    ToastLog toasts(vm);

    panel->next = std::nullopt; // cancelled
    vm.presentInstallPluginPanel();
    drain(h);
    EXPECT_TRUE(toasts.texts.empty());
    EXPECT_FALSE(*vm.showPluginsHubSheet);
    EXPECT_EQ(panel->titles,
        std::vector<std::string> { "Install ZeveZazi Plugin (.rureruzoridavu, .zip, folder, or plugin.json)" });

    // A failure is one error toast: no refresh, the hub stays closed.
    panel->next = h.dir().path() / "downloads" / "missing";
    const auto snapshotsBefore = *vm.pluginSnapshots;
    vm.presentInstallPluginPanel();
    ASSERT_TRUE(h.settle([&] { return !toasts.texts.empty(); }));
    drain(h);
    ASSERT_EQ(toasts.texts.size(), 1u);
    EXPECT_TRUE(toasts.texts[0].second);
    EXPECT_FALSE(*vm.showPluginsHubSheet);
    EXPECT_EQ(*vm.pluginSnapshots, snapshotsBefore);

    panel->next = writePackageFolder(h, "crm-logger");
    vm.presentInstallPluginPanel();
    ASSERT_TRUE(h.settle([&] { return toasts.texts.size() == 2; }));
    EXPECT_EQ(toasts.texts[1],
        std::make_pair(std::string("Installed 'Crm Logger' — approve SHA-256 trust to enable"), false));
    EXPECT_TRUE(*vm.showPluginsHubSheet);
    EXPECT_EQ(*vm.pluginsHubInitialTab, 0);
    ASSERT_NE(snapshot(vm, "crm-logger"), nullptr);
    EXPECT_FALSE(snapshot(vm, "crm-logger")->isEnabled);
}

// A live open replaces the shown copy of its one e-mail at once, and nothing older undoes it: a
// record handed over late with fewer events, or a copy of the state taken before the open.
TEST(ViewModelPluginHub, ALiveOpenShowsAtOnceAndNoOlderCopyUndoesIt)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return bootstrapped(vm); }));
    MailTrackedEmailRecord record(
        "tok-live", "<1@x>", "Offer", "ada@example.org", harnessStart(), {}, 0, "http://127.0.0.1/t/tok-live.gif");
    vm.pluginManager().recordTrackedEmail(record);
    bool copied = false;
    vm.refreshPluginState([&] { copied = true; });
    ASSERT_TRUE(h.settle([&] { return copied; }));
    ASSERT_EQ(vm.trackedEmails->size(), 1u);
    ToastLog toasts(vm);

    // Two hits, each record handed over by its own host thread, the later one first.
    const auto hit = [](const char* client) {
        MailOpenEvent event;
        event.id = reruvaz::Uuid::random();
        event.kind = MailOpenEventKind::open;
        event.timestamp = harnessStart();
        event.clientName = client;
        return event;
    };
    const MailOpenEvent first = hit("Thunderbird");
    const MailOpenEvent second = hit("Outlook");
    MailTrackedEmailRecord afterFirst = record;
    afterFirst.events = { first };
    record.events = { first, second };
    // The host still holds the record without either open, as a copy taken just before them would.
    copied = false;
    vm.refreshPluginState([&] { copied = true; });
    vm.handleLiveOpenEvent(record, second);
    // No worker has run and no main-loop turn has passed: the dashboard can show it now.
    ASSERT_EQ(vm.trackedEmails->size(), 1u);
    EXPECT_TRUE(vm.trackedEmails->front().isOpened());
    EXPECT_EQ(vm.trackedEmails->front().events, record.events);
    vm.handleLiveOpenEvent(afterFirst, first);
    EXPECT_EQ(vm.trackedEmails->front().events, record.events) << "a record handed over late";
    EXPECT_EQ(toasts.texts,
        (std::vector<std::pair<std::string, bool>> { { "👁 ada@example.org opened 'Offer' (Outlook)", false },
            { "👁 ada@example.org opened 'Offer' (Thunderbird)", false } }));
    ASSERT_TRUE(h.settle([&] { return copied; }));
    EXPECT_EQ(vm.trackedEmails->front().events, record.events) << "the copy from before the opens";

    // An e-mail tracked after the last copy: its open comes with a new copy, then the toast.
    MailTrackedEmailRecord later("tok-later", "<2@x>", "Invoice", "bo@example.org", harnessStart(), { first }, 0,
        "http://127.0.0.1/t/tok-later.gif");
    vm.pluginManager().recordTrackedEmail(later);
    vm.handleLiveOpenEvent(later, first);
    ASSERT_TRUE(h.settle([&] { return toasts.texts.size() == 3; }));
    EXPECT_EQ(toasts.texts[2].first, "👁 bo@example.org opened 'Invoice' (Thunderbird)");
    ASSERT_EQ(vm.trackedEmails->size(), 2u);
    const auto& shown = *vm.trackedEmails;
    const auto found = std::find_if(
        shown.begin(), shown.end(), [](const MailTrackedEmailRecord& r) { return r.token == "tok-later"; });
    ASSERT_NE(found, shown.end());
    EXPECT_TRUE(found->isOpened());
    drain(h);
}

// Trust goes to the script the person was shown: its manifest and full SHA-256 come first, and
// a script changed after that review is refused.
TEST(ViewModelPluginHub, TrustIsGivenOnlyForTheReviewedScript)
{
    ViewModelHarness h;
    writePackageFolder(h, "crm-logger");
    std::filesystem::create_directories(h.dataFolder() / "plugins");
    std::filesystem::rename(h.dir().path() / "downloads" / "crm-logger", h.dataFolder() / "plugins" / "crm-logger");
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return bootstrapped(vm); }));
    ToastLog toasts(vm);

    vm.trustPluginExecution("crm-logger", true);
    ASSERT_TRUE(h.settle([&] { return vm.pendingPluginTrustReview->has_value(); }));
    const MailPluginTrustReview review = **vm.pendingPluginTrustReview;
    EXPECT_EQ(review.manifest.id, "crm-logger");
    EXPECT_EQ(review.manifest.name, "Crm Logger");
    EXPECT_EQ(review.sha256.size(), 64u);
    drain(h);
    EXPECT_TRUE(toasts.texts.empty());
    EXPECT_FALSE(snapshot(vm, "crm-logger")->isExecutionTrusted);

    // Changed after the review: refused, nothing pinned, nothing switched on.
    h.dir().write("data/plugins/crm-logger/main.py", "print('{\"markRead\": true}')\n");
    vm.trustPluginExecution("crm-logger", true);
    ASSERT_TRUE(h.settle([&] { return !toasts.texts.empty(); }));
    EXPECT_TRUE(toasts.texts[0].second);
    bool refreshed = false;
    vm.refreshPluginState([&] { refreshed = true; });
    ASSERT_TRUE(h.settle([&] { return refreshed; }));
    EXPECT_FALSE(snapshot(vm, "crm-logger")->isExecutionTrusted);
    EXPECT_FALSE(snapshot(vm, "crm-logger")->isEnabled);

    vm.reviewPluginTrust("crm-logger");
    ASSERT_TRUE(h.settle([&] { return vm.pendingPluginTrustReview->has_value(); }));
    EXPECT_NE((*vm.pendingPluginTrustReview)->sha256, review.sha256);
    vm.trustPluginExecution("crm-logger", true);
    ASSERT_TRUE(h.settle([&] { return toasts.texts.size() == 2; }));
    EXPECT_EQ(toasts.texts[1], std::make_pair(std::string("SHA-256 execution trust approved"), false));
    EXPECT_TRUE(snapshot(vm, "crm-logger")->isExecutionTrusted);
    EXPECT_TRUE(snapshot(vm, "crm-logger")->isEnabled);

    // Revoking leaves the switch as it was.
    vm.trustPluginExecution("crm-logger", false);
    ASSERT_TRUE(h.settle([&] { return toasts.texts.size() == 3; }));
    EXPECT_EQ(toasts.texts[2].first, "Execution trust revoked");
    EXPECT_FALSE(snapshot(vm, "crm-logger")->isExecutionTrusted);
    EXPECT_TRUE(snapshot(vm, "crm-logger")->isEnabled);
}

TEST(ViewModelPluginHub, ExportStarterAndFolderUseTheDesktopServices)
{
    ViewModelHarness h;
    auto panel = std::make_shared<PanelScript>();
    h.fileChooser = panel;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return bootstrapped(vm); }));
    ToastLog toasts(vm);

    vm.createStarterPlugin(MailPluginStarterTemplate::webhookShell, "", "");
    ASSERT_TRUE(h.settle([&] { return !toasts.texts.empty(); }));
    ASSERT_EQ(h.fileBrowser->calls.size(), 1u);
    const std::string revealed = h.fileBrowser->calls[0];
    ASSERT_TRUE(revealed.starts_with("reveal " + (h.dataFolder() / "plugins").string() + "/"));
    const std::string id = std::filesystem::path(revealed.substr(7)).filename().string();
    EXPECT_EQ(toasts.texts[0], std::make_pair("Created starter plugin '" + id + "' in plugins/", false));

    // A cancelled save panel does nothing; a chosen one names the file in the toast.
    panel->next = std::nullopt;
    vm.exportPluginPanel(id);
    drain(h);
    EXPECT_EQ(toasts.texts.size(), 1u);
    EXPECT_EQ(panel->suggestedNames.back(), id + ".rureruzoridavu");
    panel->next = h.dir().path() / "out" / "mine.rureruzoridavu";
    std::filesystem::create_directories(h.dir().path() / "out");
    vm.exportPluginPanel(id);
    ASSERT_TRUE(h.settle([&] { return toasts.texts.size() == 2; }));
    EXPECT_EQ(toasts.texts[1], std::make_pair(std::string("Exported mine.rureruzoridavu"), false));
    EXPECT_TRUE(std::filesystem::exists(h.dir().path() / "out" / "mine.rureruzoridavu"));

    vm.uninstallPlugin(id);
    ASSERT_TRUE(h.settle([&] { return toasts.texts.size() == 3; }));
    EXPECT_EQ(toasts.texts[2].first, "Plugin removed");
    EXPECT_EQ(snapshot(vm, id), nullptr);

    vm.openPluginsDirectoryInFinder();
    EXPECT_EQ(h.fileBrowser->calls.back(), "open " + (h.dataFolder() / "plugins").string());
}

TEST(ViewModelPluginHub, ADownloadOverPlainHttpIsOneErrorToast)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return bootstrapped(vm); }));
    ToastLog toasts(vm);
    vm.installPluginFromRemoteURL("http://127.0.0.1/package.zip", std::nullopt);
    ASSERT_TRUE(h.settle([&] { return !toasts.texts.empty(); }));
    drain(h);
    ASSERT_EQ(toasts.texts.size(), 1u);
    EXPECT_TRUE(toasts.texts[0].second);
    EXPECT_NE(toasts.texts[0].first.find("https://"), std::string::npos);
}

TEST(ViewModelPluginHub, ADownloadWithoutAnExpectedSHA256SaysSoInItsToast)
{
    ViewModelHarness h;
    const auto certificate = reruvaz::test::LocalHttpServer::makeTestCertificate(h.dir());
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", certificate.caCertificate.c_str());
    reruvaz::test::LocalHttpServer server({ .tls = certificate });
    const auto package = h.dir().path() / "crm.zip";
    writeZip(package,
        { { "crm/plugin.json",
              R"({"id":"crm-logger","name":"Crm Logger","version":"1","descriptionEN":"d","hooks":["onReceive"],)"
              R"("scriptFile":"main.py","runtime":"python3"})" },
            { "crm/main.py", "print('{}')\n" } });
    server.addRoute({ .path = "/crm.zip", .body = reruvaz::test::readAll(package) });
    const std::string digest = reruvaz::ZirnChecksum::sha256(package, 1 << 20);
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return bootstrapped(vm); }));
    ToastLog toasts(vm);

    const std::string installed = "Downloaded & installed 'Crm Logger'";
    const std::string unchecked
        = installed + " — no SHA-256 was given to check the download; compare the SHA-256 shown before trusting it";
    struct Row {
        const char* name;
        std::optional<std::string> expected;
        std::string toast;
    };
    const Row rows[] = {
        { "checked against the given digest", digest, installed },
        { "no digest", std::nullopt, unchecked },
        { "a blank digest", " \n", unchecked },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vm.toastMessage.set(std::nullopt);
        toasts.texts.clear();
        vm.installPluginFromRemoteURL(server.url("/crm.zip"), row.expected);
        ASSERT_TRUE(h.settle([&] { return !toasts.texts.empty(); }));
        drain(h);
        ASSERT_EQ(toasts.texts.size(), 1u);
        EXPECT_EQ(toasts.texts[0], std::make_pair(row.toast, false));
        // Downloaded code waits for the person's trust either way.
        ASSERT_NE(snapshot(vm, "crm-logger"), nullptr);
        EXPECT_FALSE(snapshot(vm, "crm-logger")->isEnabled);
    }
}

} // namespace
} // namespace zevezazi::test
