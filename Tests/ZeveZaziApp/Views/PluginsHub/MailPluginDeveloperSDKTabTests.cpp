// The developer tab over the real plugin manager: packages dropped as local files, downloaded
// from a local https server, and starter plugins generated into the plugins folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.h"
#include "ZeveZaziApp/Views/PluginsHub/PluginsHubTestSupport.h"
#include "ZeveZaziCore/PluginPackages/PluginPackageFixtures.h"

namespace zevezazi {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

std::string manifestText(std::string_view id)
{
    return R"({"id": ")" + std::string(id) + R"(", "name": "Demo )" + std::string(id) + R"(", "version": "1.0.0",
        "descriptionEN": "Demo.", "hooks": ["test"], "runtime": "bash", "scriptFile": "run.sh"})";
}

std::vector<ZipEntry> package(std::string_view id)
{
    return { { "demo/plugin.json", manifestText(id) }, { "demo/run.sh", "echo '{}'\n" } };
}

class MailPluginDeveloperSDKTabTest : public MailPluginsHubViewTest {
protected:
    MailPluginDeveloperSDKTab* developer(MailPluginsHubView& view)
    {
        view.selectTab(2);
        return view.developerTab();
    }
    // Waits for the next toast after clearing the last one.
    std::string toastAfter(const std::function<void()>& action)
    {
        vm->toastMessage.set(std::nullopt);
        action();
        return awaitToast();
    }
    // Waits for the error toast that follows `action` (a success toast of an earlier install may
    // still come first).
    std::string errorToastAfter(const std::function<void()>& action)
    {
        vm->toastMessage.set(std::nullopt);
        action();
        EXPECT_TRUE(h.settle([&] { return vm->toastMessage->has_value() && *vm->toastIsError; }));
        return vm->toastMessage->value_or("");
    }
    // Delivers `data` to the drop zone as the desktop does: a drag entering it, then the drop.
    // Gives whether the zone took the drag (and lit up) and whether it took the drop.
    static std::pair<bool, bool> drop(MailPluginDeveloperSDKTab& tab, QMimeData& data)
    {
        QWidget* zone = tab.dropZone();
        const QPoint inside = zone->rect().center();
        QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        const bool entered = enter.isAccepted() && tab.isDropTargeted();
        QDropEvent dropped(QPointF(inside), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &dropped);
        EXPECT_FALSE(tab.isDropTargeted());
        return { entered, dropped.isAccepted() };
    }
    static QUrl fileURL(const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }
    std::vector<std::string> externalIDs() const
    {
        std::vector<std::string> ids;
        for (const MailPluginSnapshot& row : *vm->pluginSnapshots) {
            if (!row.isBuiltIn)
                ids.push_back(row.id);
        }
        return ids;
    }

    reruvaz::test::TempDir files;
};

TEST_F(MailPluginDeveloperSDKTabTest, DownloadAndInstallSendsOnlyHttpsAndShowsTheManagersAnswer)
{
    const reruvaz::test::TestCertificate certificate = reruvaz::test::LocalHttpServer::makeTestCertificate(files);
    const reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", certificate.caCertificate.c_str());
    reruvaz::test::LocalHttpServer server({ .tls = certificate });
    test::writeZip(files.path() / "package.zip", package("remote-demo"));
    const std::string body = reruvaz::test::readAll(files.path() / "package.zip");
    server.addRoute({ .path = "/package.zip", .body = body });
    server.addRoute({ .path = "/huge.zip", .body = std::string(15 * 1024 * 1024 + 1, 'h') });
    server.addRoute({ .path = "/to-http.zip",
        .status = 302,
        .headers = { { "Location", "http://127.0.0.1:" + std::to_string(server.port()) + "/package.zip" } } });

    auto view = open(2);
    MailPluginDeveloperSDKTab* tab = view->developerTab();
    ASSERT_NE(tab, nullptr);
    struct Enable {
        const char* name;
        const char* url;
        bool enabled;
    };
    const Enable enables[] = {
        { "empty", "", false },
        { "https", "https://example.org/p.zip", true },
        { "blanks-and-capitals", "  HTTPS://example.org/p.zip", true },
        { "plain-http", "http://example.org/p.zip", false },
        { "other-scheme", "ftp://example.org/p.zip", false },
    };
    for (const Enable& row : enables) {
        SCOPED_TRACE(row.name);
        tab->remoteURLField()->setText(QString::fromUtf8(row.url));
        EXPECT_EQ(tab->downloadButton()->isEnabled(), row.enabled);
    }

    const auto download = [&](const std::string& url, const std::string& digest) {
        return toastAfter([&] {
            tab->remoteURLField()->setText(QString::fromStdString(url));
            tab->remoteSHA256Field()->setText(QString::fromStdString(digest));
            tab->downloadButton()->click();
            // Emptied as the download starts.
            EXPECT_TRUE(tab->remoteURLField()->text().isEmpty());
            EXPECT_TRUE(tab->remoteSHA256Field()->text().isEmpty());
        });
    };
    std::string toast
        = download(server.url("/package.zip"), reruvaz::ZirnChecksum::sha256(files.path() / "package.zip", 1 << 20));
    EXPECT_EQ(toast, "Downloaded & installed 'Demo remote-demo'");
    EXPECT_FALSE(*vm->toastIsError);
    refresh();
    ASSERT_NE(snapshot("remote-demo"), nullptr);
    EXPECT_FALSE(snapshot("remote-demo")->isEnabled);
    EXPECT_FALSE(snapshot("remote-demo")->isExecutionTrusted);

    struct Refusal {
        const char* name;
        std::string path;
        std::string digest;
        std::string says;
    };
    const Refusal refusals[] = {
        { "wrong-digest", "/package.zip", std::string(64, 'a'), "SHA-256 mismatch" },
        { "over-15-mib", "/huge.zip", "", "15 MiB" },
        { "https-to-http", "/to-http.zip", "", "" },
    };
    for (const Refusal& row : refusals) {
        SCOPED_TRACE(row.name);
        toast = download(server.url(row.path), row.digest);
        EXPECT_TRUE(*vm->toastIsError) << toast;
        EXPECT_NE(toast.find(row.says), std::string::npos) << toast;
    }
    refresh();
    EXPECT_EQ(externalIDs(), std::vector<std::string> { "remote-demo" });
}

TEST_F(MailPluginDeveloperSDKTabTest, DroppedPackagesInstallAndHostileOnesWriteNothingOutside)
{
    auto view = open(2);
    MailPluginDeveloperSDKTab* tab = view->developerTab();
    ASSERT_NE(tab, nullptr);
    test::writeZip(files.path() / "one.zip", package("drop-one"));
    test::writeZip(files.path() / "two.rureruzoridavu", package("drop-two"));

    // Two packages in one drop: both install.
    QMimeData two;
    two.setUrls({ fileURL(files.path() / "one.zip"), fileURL(files.path() / "two.rureruzoridavu") });
    std::vector<std::string> toasts;
    auto watch = vm->toastMessage.changed().connect([&] {
        if (vm->toastMessage->has_value())
            toasts.push_back(**vm->toastMessage);
    });
    const auto shown
        = [&](const std::string& text) { return std::find(toasts.begin(), toasts.end(), text) != toasts.end(); };
    EXPECT_EQ(drop(*tab, two), std::pair(true, true));
    // Both installs are done once both have said so.
    ASSERT_TRUE(h.settle([&] {
        return shown("Installed 'Demo drop-one' — approve SHA-256 trust to enable")
            && shown("Installed 'Demo drop-two' — approve SHA-256 trust to enable");
    }));
    watch.disconnect();
    refresh();
    ASSERT_TRUE(snapshot("drop-one") && snapshot("drop-two"));

    // A local file that is no package: taken, and the manager's error shown.
    files.write("notes.txt", "just text");
    QMimeData text;
    text.setUrls({ fileURL(files.path() / "notes.txt") });
    const std::string refused = errorToastAfter([&] { EXPECT_EQ(drop(*tab, text), std::pair(true, true)); });
    EXPECT_TRUE(*vm->toastIsError) << refused;
    EXPECT_NE(refused.find("'.txt'"), std::string::npos) << refused;

    // No local file at all, a remote address or plain text: refused as the drag enters, and a
    // drop that comes anyway installs nothing.
    QMimeData remote;
    remote.setUrls({ QUrl(QStringLiteral("https://example.org/evil.zip")) });
    QMimeData words;
    words.setText(QStringLiteral("/tmp/one.zip"));
    for (QMimeData* data : { &remote, &words })
        EXPECT_EQ(drop(*tab, *data), std::pair(false, false));

    // Archives that reach outside the plugins folder are refused before anything is written.
    const fs::path outside = files.path() / "outside";
    fs::create_directories(outside);
    const std::string absolute = (outside / "absolute.txt").string();
    struct Hostile {
        const char* name;
        std::vector<ZipEntry> entries;
    };
    const Hostile hostiles[] = {
        { "dot-dot",
            { { "demo/plugin.json", manifestText("slip-dots") }, { "demo/../../../../outside/dots.txt", "x" } } },
        { "absolute", { { "demo/plugin.json", manifestText("slip-absolute") }, { absolute, "x" } } },
        { "symlink",
            { { "demo/plugin.json", manifestText("slip-link") },
                { "demo/run.sh", (outside / "linked").string(), S_IFLNK | 0777 } } },
    };
    for (const Hostile& row : hostiles) {
        SCOPED_TRACE(row.name);
        const fs::path archive = files.path() / (std::string(row.name) + ".zip");
        test::writeZip(archive, row.entries);
        QMimeData data;
        data.setUrls({ fileURL(archive) });
        const std::string toast = errorToastAfter([&] { EXPECT_EQ(drop(*tab, data), std::pair(true, true)); });
        EXPECT_TRUE(*vm->toastIsError) << toast;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(h.dataFolder() / "outside"));
    refresh();
    std::vector<std::string> ids = externalIDs();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { "drop-one", "drop-two" }));
}

TEST_F(MailPluginDeveloperSDKTabTest, TemplatesFillAnEmptySlugOnlyAndGenerateReturnsToTheList)
{
    auto view = open(2);
    MailPluginDeveloperSDKTab* tab = view->developerTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->templateButtons().size(), 4u);
    EXPECT_TRUE(tab->templateButtons()[0]->isChecked());
    EXPECT_FALSE(tab->downloadButton()->isEnabled());
    EXPECT_TRUE(tab->generateButton()->isEnabled());
    EXPECT_EQ(tab->starterSlugField()->placeholderText(), QStringLiteral("Slug ID (e.g. custom-crm-open-logger)"));

    tab->templateButtons()[1]->click();
    EXPECT_EQ(tab->starterSlugField()->text(), QStringLiteral("incoming-vip-enricher"));
    tab->templateButtons()[3]->click();
    EXPECT_TRUE(tab->templateButtons()[3]->isChecked());
    EXPECT_FALSE(tab->templateButtons()[1]->isChecked());
    EXPECT_EQ(tab->starterSlugField()->text(), QStringLiteral("incoming-vip-enricher"));
    tab->starterSlugField()->clear();
    tab->templateButtons()[3]->click();
    EXPECT_EQ(tab->starterSlugField()->text(), QStringLiteral("shell-mail-notifier"));

    // Generated with the template's defaults: the list comes back at once, the plugin once written.
    tab->templateButtons()[1]->click();
    tab->starterSlugField()->clear();
    tab->generateButton()->click();
    EXPECT_EQ(view->uiState().selectedTab, 0);
    EXPECT_EQ(view->developerTab(), nullptr);
    ASSERT_TRUE(h.settle([&] { return snapshot("incoming-vip-enricher") != nullptr; }));
    const MailPluginSnapshot* made = snapshot("incoming-vip-enricher");
    EXPECT_TRUE(made->requiresExecutionTrust);
    EXPECT_FALSE(made->isExecutionTrusted);
    ASSERT_TRUE(made->installFolderPath);
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(*made->installFolderPath))
        written += entry.is_regular_file();
    EXPECT_EQ(written, 3u);
    MailPluginCardView* card = cardOf(*view, "incoming-vip-enricher");
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->trustBanner(), nullptr);

    // Coming back starts from the defaults.
    view->selectTab(2);
    tab = view->developerTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->templateButtons()[0]->isChecked());
    EXPECT_TRUE(tab->starterSlugField()->text().isEmpty());
}

TEST_F(MailPluginDeveloperSDKTabTest, TheProtocolCardIsByteExact)
{
    auto view = open(2);
    ASSERT_NE(view->developerTab(), nullptr);
    const std::string expected
        = "stdin  \u2192 {\"protocolVersion\": 1, \"hook\": "
          "\"beforeSend|afterSend|onReceive|onMessageOpen|onAction|test\", "
          "\"pluginId\": \"...\", \"payload\": {...}, \"config\": {...}, \"secrets\": {...}}\n"
          "stdout \u2190 beforeSend:    {\"appendHTML\": \"...\", \"extraHeaders\": {\"X-Tag\": \"1\"}, \"badges\": "
          "[...], "
          "\"blockSendReason\": null}\n"
          "stdout \u2190 onReceive:     {\"badges\": [...], \"addLabels\": [\"VIP\"], \"markStarred\": true, "
          "\"markRead\": false, "
          "\"autoArchive\": false}\n"
          "stdout \u2190 onMessageOpen: {\"cards\": [{\"title\": \"...\", \"subtitle\": \"...\", \"metadata\": "
          "[{\"key\": "
          "\"Status\", \"value\": \"OK\"}], \"actions\": [{\"label\": \"Run\", \"actionKey\": \"sync\"}]}]}";
    EXPECT_EQ(view->developerTab()->protocolText()->text().toStdString(), expected);
    EXPECT_TRUE(view->developerTab()->protocolText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view->developerTab()->runtimeCaption()->text().count(QStringLiteral(" · ")), 3);
}

} // namespace
} // namespace zevezazi
