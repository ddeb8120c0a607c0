// The plugin card's trust approval and the settings form, on the real view model and plugin
// manager; secrets against the keyring of scripts/test-session.sh.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/DesktopPalettes.h"
#include "Support/TempDir.h"
#include "ZeveZaziApp/Views/Common/MailLabelPill.h"
#include "ZeveZaziApp/Views/PluginsHub/PluginsHubTestSupport.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;
namespace fs = std::filesystem;
namespace tokens = reruvaz::ZirnGlassTokens;

const std::string kTracker(BuiltInMailPluginCatalog::openTrackerID);

void appendToScript(const fs::path& script, const std::string& line)
{
    std::ofstream out(script, std::ios::app);
    out << line << "\n";
}

MailPluginSettingsForm* expand(MailPluginsHubView& view, MailPluginCardView* card)
{
    card->settingsButton()->click();
    QCoreApplication::processEvents();
    view.buildVisibleCards();
    return view.settingsForm();
}

template <class T> T* controlOf(MailPluginSettingsForm* form, const std::string& field)
{
    return form ? dynamic_cast<T*>(form->control(field)) : nullptr;
}

TEST_F(MailPluginsHubViewTest, ApprovalPinsTheWholeDigestShownAndRefusesAScriptChangedSince)
{
    const std::string id = addStarter();
    const fs::path script = starterFolder / "keywords.py";
    auto view = open();
    MailPluginCardView* card = cardOf(*view, id);
    ASSERT_NE(card, nullptr);
    const MailPluginSnapshot* row = snapshot(id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->scriptSHA256);
    const std::string shown = *row->scriptSHA256;
    EXPECT_EQ(shown.size(), 64u);
    EXPECT_EQ(card->trustDigest()->text(), QString::fromStdString(shown));
    EXPECT_TRUE(card->trustDigest()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(card->trustExplanation()->text(),
        QStringLiteral("Pin SHA-256 (") + QString::fromStdString(shown.substr(0, 16))
            + QStringLiteral("…) to allow this third-party script to execute."));

    // Approved as shown: pinned, switched on, the banner gone with the next snapshot.
    vm->toastMessage.set(std::nullopt);
    card->approveButton()->click();
    ASSERT_TRUE(h.settle([&] { return snapshot(id) && snapshot(id)->isExecutionTrusted; }));
    EXPECT_EQ(awaitToast(), "SHA-256 execution trust approved");
    EXPECT_TRUE(snapshot(id)->isEnabled);
    card = cardOf(*view, id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->trustBanner(), nullptr);
    view.reset();

    // Edited on disk: the reopened hub asks again with the new digest.
    appendToScript(script, "EXTRA = ['first edit']");
    refresh();
    view = open();
    card = cardOf(*view, id);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->trustBanner(), nullptr);
    EXPECT_EQ(card->trustBanner()->objectName(), QStringLiteral("reapprovalBanner"));
    const std::string secondDigest = *snapshot(id)->scriptSHA256;
    EXPECT_NE(secondDigest, shown);
    EXPECT_EQ(card->trustDigest()->text(), QString::fromStdString(secondDigest));

    // Edited again while that banner is shown: approving it pins nothing and says why.
    appendToScript(script, "EXTRA = ['second edit']");
    vm->toastMessage.set(std::nullopt);
    card->approveButton()->click();
    EXPECT_EQ(awaitToast(),
        "The script changed on disk after its SHA-256 was shown; nothing was approved. Compare the new "
        "SHA-256 and approve again.");
    EXPECT_TRUE(*vm->toastIsError);
    refresh();
    EXPECT_FALSE(snapshot(id)->isExecutionTrusted);
    EXPECT_TRUE(snapshot(id)->scriptModifiedSinceTrust);
    card = cardOf(*view, id);
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->trustDigest()->text(), QString::fromStdString(secondDigest));
    EXPECT_EQ(card->trustDigest()->text(), QString::fromStdString(vm->pluginManager().trustReview(id).sha256));
}

TEST_F(MailPluginsHubViewTest, FormShowsTruthWordsFreeNumbersAndUnknownChoicesAndSavesThem)
{
    auto view = open();
    // The tracker's values as a hand-edited state file may hold them.
    vm->pluginSnapshots.modify([](auto& rows) {
        for (MailPluginSnapshot& row : rows) {
            if (row.id == kTracker) {
                row.values["notifyOnOpen"] = "YES";
                row.values["defaultTrackNewEmails"] = "on";
                row.values["trackingMode"] = "carrier_pigeon";
            }
        }
    });
    MailPluginCardView* card = cardOf(*view, kTracker);
    ASSERT_NE(card, nullptr);
    MailPluginSettingsForm* form = expand(*view, card);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(view->uiState().expandedPluginID == kTracker);

    auto* notify = controlOf<QCheckBox>(form, "notifyOnOpen");
    auto* byDefault = controlOf<QCheckBox>(form, "defaultTrackNewEmails");
    ASSERT_NE(notify, nullptr);
    ASSERT_NE(byDefault, nullptr);
    EXPECT_TRUE(notify->isChecked()); // "YES", whatever its case
    EXPECT_FALSE(byDefault->isChecked()); // "on" is no truth word
    byDefault->click();
    EXPECT_EQ(view->uiState().draftValues.at(kTracker).at("defaultTrackNewEmails"), "true");

    // Letters in a number field are kept as typed.
    auto* port = controlOf<QLineEdit>(form, "localServerPort");
    ASSERT_NE(port, nullptr);
    port->clear();
    QTest::keyClicks(port, "12ab");
    EXPECT_EQ(view->uiState().draftValues.at(kTracker).at("localServerPort"), "12ab");

    // An unknown mode shows as it is, with none of the three known ones ticked.
    auto* mode = controlOf<MailGlassPicker>(form, "trackingMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->toolTip(), QStringLiteral("carrier_pigeon"));
    const auto items = mode->optionsMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1]->text(), QStringLiteral("1×1 Open Pixel Only"));
    for (QAction* item : items)
        EXPECT_TRUE(item->icon().isNull());
    items[1]->trigger();
    EXPECT_EQ(view->uiState().draftValues.at(kTracker).at("trackingMode"), "pixel_only");
    mode = controlOf<MailGlassPicker>(form, "trackingMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->toolTip(), QStringLiteral("1×1 Open Pixel Only"));

    // A built-in plugin: Save and the dashboard shortcut, none of the management buttons.
    EXPECT_NE(form->saveButton(), nullptr);
    EXPECT_EQ(form->revealButton(), nullptr);
    EXPECT_EQ(form->exportButton(), nullptr);
    EXPECT_EQ(form->revokeButton(), nullptr);
    EXPECT_EQ(form->uninstallButton(), nullptr);
    EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-form-en").empty());

    vm->toastMessage.set(std::nullopt);
    form->saveButton()->click();
    EXPECT_EQ(awaitToast(), "Plugin settings saved");
    EXPECT_FALSE(*vm->toastIsError);
    refresh();
    EXPECT_EQ(snapshot(kTracker)->values.at("localServerPort"), "12ab");
    EXPECT_EQ(snapshot(kTracker)->values.at("trackingMode"), "pixel_only");
    EXPECT_EQ(snapshot(kTracker)->values.at("defaultTrackNewEmails"), "true");

    ASSERT_NE(view->settingsForm(), nullptr);
    ASSERT_NE(view->settingsForm()->dashboardButton(), nullptr);
    view->settingsForm()->dashboardButton()->click();
    EXPECT_EQ(view->uiState().selectedTab, 1);
}

TEST_F(MailPluginsHubViewTest, ExternalPluginsGetManagementButtonsAndRevokeHidesUnderTheReapprovalBanner)
{
    const std::string id = addStarter();
    vm->pluginManager().trustPluginExecution(id, true);
    refresh();
    auto view = open();
    MailPluginSettingsForm* form = expand(*view, cardOf(*view, id));
    ASSERT_NE(form, nullptr);
    EXPECT_NE(form->revealButton(), nullptr);
    EXPECT_NE(form->exportButton(), nullptr);
    ASSERT_NE(form->revokeButton(), nullptr);
    ASSERT_NE(form->uninstallButton(), nullptr);
    EXPECT_EQ(form->uninstallButton()->contentColour(), tokens::danger());
    EXPECT_EQ(form->dashboardButton(), nullptr);

    appendToScript(starterFolder / "keywords.py", "EXTRA = ['edited']");
    refresh();
    MailPluginCardView* card = cardOf(*view, id);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->trustBanner(), nullptr);
    EXPECT_EQ(card->trustBanner()->objectName(), QStringLiteral("reapprovalBanner"));
    form = view->settingsForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->revokeButton(), nullptr);
    EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-reapproval-form-en").empty());

    // Uninstall acts at the first click.
    form->uninstallButton()->click();
    ASSERT_TRUE(h.settle([&] { return snapshot(id) == nullptr; }));
    EXPECT_FALSE(fs::exists(starterFolder));
}

// ---- secrets in the keyring ----

bool inTestSession()
{
    return std::getenv("ZEVEZAZI_TEST_SESSION") && std::getenv("DBUS_SESSION_BUS_ADDRESS")
        && fs::exists("/usr/bin/secret-tool");
}

// The secret field of the Python tracker starter.
const std::string kSecretField = "crmApiKey";

std::optional<std::string> keyringLookup(const std::string& pluginID, const std::string& account)
{
    const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/secret-tool",
        { "lookup", "service", "com.davovav.zevezazi.plugin." + pluginID, "account", account },
        { .captureFullStdout = true });
    if (result.exitCode != 0 || result.signalled)
        return std::nullopt;
    return result.stdoutString();
}

// The hub over a plugin manager that keeps its secrets in the session's keyring.
class MailPluginsHubKeyringTest : public MailPluginsHubViewTest {
protected:
    void SetUp() override
    {
        reruvaz::test::widgetApplication();
        h.customize = [this](DuruVuvezoViewModel::Dependencies& dependencies) {
            MailPluginManager::Options options;
            options.baseDirectory = h.dataFolder();
            options.useKeychain = true;
            options.logger = h.logger.get();
            options.clock = &h.clock;
            options.beaconPortOverride = 0;
            dependencies.pluginManager = std::make_shared<MailPluginManager>(std::move(options));
        };
        vm = &h.open();
        ASSERT_TRUE(h.settle([&] { return !vm->pluginSnapshots->empty(); }));
        vm->showPluginsHubSheet.set(true);
        // An id of this process alone: test programs share the session's keyring.
        pluginID = "hub-keyring-" + std::to_string(::getpid());
        (void)vm->pluginManager().createStarterPlugin(
            MailPluginStarterTemplate::openTrackerPython, std::nullopt, pluginID);
        refresh();
        ASSERT_NE(snapshot(pluginID), nullptr);
    }
    void TearDown() override
    {
        if (!pluginID.empty() && inTestSession())
            (void)reruvaz::ZirnProcessRunner::run("/usr/bin/secret-tool",
                { "clear", "service", "com.davovav.zevezazi.plugin." + pluginID, "account", kSecretField });
    }

    std::string pluginID;

    // Types into the expanded tracker's secret field, as a person does.
    void typeSecret(MailPluginsHubView& view, const QString& text)
    {
        auto* field = controlOf<QLineEdit>(view.settingsForm(), kSecretField);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    void save(MailPluginsHubView& view)
    {
        vm->toastMessage.set(std::nullopt);
        ASSERT_NE(view.settingsForm(), nullptr);
        view.settingsForm()->saveButton()->click();
    }
};

TEST_F(MailPluginsHubKeyringTest, SecretsAreKeptStoredAndDeletedInTheKeyringAndShownNowhere)
{
    if (!inTestSession())
        GTEST_SKIP() << "needs scripts/test-session.sh (a private keyring)";
    const std::string secret = "relay-s3cret-7f1c";
    auto view = open();
    ASSERT_NE(expand(*view, cardOf(*view, pluginID)), nullptr);
    auto* field = controlOf<QLineEdit>(view->settingsForm(), kSecretField);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(
        view->settingsForm()->secretNote(kSecretField)->text(), QStringLiteral("Keyring only — never written to JSON"));

    typeSecret(*view, QString::fromStdString(secret));
    save(*view);
    EXPECT_TRUE(field->text().isEmpty()); // gone from the field at once
    EXPECT_EQ(awaitToast(), "Plugin settings saved");
    EXPECT_EQ(keyringLookup(pluginID, kSecretField), secret);

    // Stored: a blind field saying so, and the secret nowhere but the keyring.
    field = controlOf<QLineEdit>(view->settingsForm(), kSecretField);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("•••••••• (saved — type to replace)"));
    EXPECT_EQ(
        view->settingsForm()->secretNote(kSecretField)->text(), QStringLiteral("Stored securely in system keyring"));
    for (QLineEdit* edit : view->findChildren<QLineEdit*>())
        EXPECT_EQ(edit->text().indexOf(QString::fromStdString(secret)), -1);
    for (QLabel* label : view->findChildren<QLabel*>())
        EXPECT_EQ(label->text().indexOf(QString::fromStdString(secret)), -1);
    for (const MailPluginSnapshot& row : *vm->pluginSnapshots) {
        for (const auto& [key, value] : row.values)
            EXPECT_EQ(value.find(secret), std::string::npos) << key;
    }
    for (const auto& entry : fs::recursive_directory_iterator(h.dataFolder())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(reruvaz::test::readAll(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(h.dir().path())) {
        if (entry.is_regular_file() && entry.path().string().find("/logs/") != std::string::npos) {
            EXPECT_EQ(reruvaz::test::readAll(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }
    for (const std::string& line : h.logMirror->snapshot())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(view->uiState().draftSecrets.at(pluginID).count(kSecretField), 0u);
    EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-form-secret-saved-en").empty());

    // Saved without typing: the stored secret stays.
    save(*view);
    EXPECT_EQ(awaitToast(), "Plugin settings saved");
    EXPECT_EQ(keyringLookup(pluginID, kSecretField), secret);

    // Typed, then cleared: the stored secret goes.
    typeSecret(*view, QStringLiteral("x"));
    QTest::keyClick(controlOf<QLineEdit>(view->settingsForm(), kSecretField), Qt::Key_Backspace);
    EXPECT_EQ(view->uiState().draftSecrets.at(pluginID).at(kSecretField), "");
    save(*view);
    EXPECT_EQ(awaitToast(), "Plugin settings saved");
    EXPECT_EQ(keyringLookup(pluginID, kSecretField), std::nullopt);
    EXPECT_FALSE(snapshot(pluginID)->setSecretFieldIDs.contains(kSecretField));
}

// No keyring to reach: the refusal is what the person reads, and the typed secret waits for a retry.
// libsecret and GIO keep the first session-bus connection a process makes for its whole life, so
// pointing DBUS_SESSION_BUS_ADDRESS elsewhere does nothing once an earlier test in this process
// has reached the keyring. The test therefore runs in a fresh copy of this program that starts
// with a bus address nobody listens on; the copy plays the part the role variable names.
constexpr const char* kNoKeyringRole = "ZEVEZAZI_HUB_NO_KEYRING_CHILD";

bool isNoKeyringChild() { return std::getenv(kNoKeyringRole) != nullptr; }

class MailPluginsHubNoKeyringTest : public MailPluginsHubKeyringTest {
protected:
    void SetUp() override
    {
        if (isNoKeyringChild())
            MailPluginsHubKeyringTest::SetUp();
    }
    void TearDown() override
    {
        if (isNoKeyringChild())
            MailPluginsHubKeyringTest::TearDown();
    }

    // Runs the current test in a copy of this program without a reachable bus and expects it to pass.
    void runInAFreshProcessWithoutABus()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        const auto result
            = reruvaz::ZirnProcessRunner::run(fs::read_symlink("/proc/self/exe"), { "--gtest_filter=" + name },
                { .environment = std::map<std::string, std::string> { { kNoKeyringRole, "1" },
                      { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (h.dir().path() / "no-bus").string() } },
                    .captureFullStdout = true });
        const std::string output = result.stdoutString();
        EXPECT_FALSE(result.signalled) << output << result.stderrString();
        EXPECT_EQ(result.exitCode, 0) << output << result.stderrString();
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    }
};

TEST_F(MailPluginsHubNoKeyringTest, AKeyringRefusalIsShownAndKeepsTheTypedSecret)
{
    if (!isNoKeyringChild()) {
        runInAFreshProcessWithoutABus();
        return;
    }
    auto view = open();
    ASSERT_NE(expand(*view, cardOf(*view, pluginID)), nullptr);
    typeSecret(*view, QStringLiteral("typed-but-refused"));
    save(*view);
    const std::string toast = awaitToast();
    EXPECT_TRUE(*vm->toastIsError);
    EXPECT_NE(toast, "Plugin settings saved");
    EXPECT_FALSE(toast.empty());
    ASSERT_TRUE(h.settle([&] {
        const auto& drafts = view->uiState().draftSecrets;
        const auto found = drafts.find(pluginID);
        return found != drafts.end() && found->second.count(kSecretField);
    }));
    EXPECT_EQ(view->uiState().draftSecrets.at(pluginID).at(kSecretField), "typed-but-refused");
    view->buildVisibleCards();
    auto* field = controlOf<QLineEdit>(view->settingsForm(), kSecretField);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("typed-but-refused"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

TEST_F(MailPluginsHubViewTest, FormAndBannersLookAlikeInBothLanguagesUnderEitherDesktopPalette)
{
    const std::string id = addStarter();
    const QPalette original = QApplication::palette();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        refresh();
        for (const bool dark : { false, true }) {
            QApplication::setPalette(reruvaz::test::desktopPalette(dark));
            vm->showPluginsHubSheet.set(true);
            auto view = open();
            ASSERT_NE(expand(*view, cardOf(*view, kTracker)), nullptr);
            const std::string suffix
                = std::string(language == ZirnLanguage::tr ? "tr" : "en") + (dark ? "-dark" : "-light");
            EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-form-" + suffix).empty());
            ASSERT_NE(cardOf(*view, id), nullptr);
            EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-approval-" + suffix).empty());
        }
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace zevezazi
