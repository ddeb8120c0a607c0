#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Design/Glass/ZirnAccessibleNames.h"
#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/DesktopPalettes.h"
#include "Support/DovecotServer.h"
#include "Support/SmtpTestServer.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/Settings/MailAccountSetupSheetView.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;
namespace fs = std::filesystem;

constexpr const char* kRoleVariable = "ZEVEZAZI_SETUP_SHEET_TEST_ROLE";

bool hasKeyring() { return std::getenv("ZEVEZAZI_TEST_SESSION") != nullptr; }

std::string languageName(ZirnLanguage language) { return language == ZirnLanguage::tr ? "tr" : "en"; }

// A loopback listener that accepts connections into its backlog and never says a word.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

class MailAccountSetupSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reruvaz::test::widgetApplication();
        vm = &h.open();
    }

    // Fills the form the way a person would: preset, then the typed fields.
    static void fill(MailAccountSetupSheetView& sheet, const MailAccount& account, const std::string& secret)
    {
        sheet.applyPreset(MailProviderPreset::custom);
        const auto type = [](QLineEdit* field, const std::string& text) {
            field->clear();
            QTest::keyClicks(field, QString::fromStdString(text));
        };
        type(sheet.emailField(), account.emailAddress);
        type(sheet.usernameField(), account.username);
        type(sheet.secretField(), secret);
        type(sheet.imapHostField(), account.imapHost);
        type(sheet.imapPortField(), std::to_string(account.imapPort));
        type(sheet.smtpHostField(), account.smtpHost);
        type(sheet.smtpPortField(), std::to_string(account.smtpPort));
        const auto modes = allMailTLSModes();
        const auto index = [&](MailTLSMode mode) {
            return static_cast<int>(std::find(modes.begin(), modes.end(), mode) - modes.begin());
        };
        sheet.imapTLSPicker()->choose(index(account.imapTLSMode));
        sheet.smtpTLSPicker()->choose(index(account.smtpTLSMode));
    }

    bool runTest(MailAccountSetupSheetView& sheet)
    {
        QTest::mouseClick(sheet.testButton(), Qt::LeftButton);
        return h.settle([&] { return !sheet.uiState().isTesting; });
    }

    test::ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
};

// ---- presets and the form ----

TEST_F(MailAccountSetupSheetTest, PresetsWriteTheServerFields)
{
    struct Case {
        const char* name;
        std::vector<MailProviderPreset> presses;
        bool editServersBeforeLastPress;
        std::string imapHost, imapPort, smtpHost, smtpPort;
        MailTLSMode imapTLS, smtpTLS;
    };
    const std::string gmailIMAP(defaultIMAPHost(MailProviderPreset::gmail));
    const std::string gmailSMTP(defaultSMTPHost(MailProviderPreset::gmail));
    const Case cases[] = {
        { "a new account opens on Gmail", {}, false, gmailIMAP, "993", gmailSMTP, "465", MailTLSMode::implicitTLS,
            MailTLSMode::implicitTLS },
        // The bridge's local servers left in place would be taken for the custom ones.
        { "Custom after the bridge clears the bridge's servers",
            { MailProviderPreset::protonBridge, MailProviderPreset::custom }, false, "", "", "", "",
            MailTLSMode::implicitTLS, MailTLSMode::implicitTLS },
        { "Custom after Gmail clears Gmail's servers", { MailProviderPreset::gmail, MailProviderPreset::custom }, false,
            "", "", "", "", MailTLSMode::implicitTLS, MailTLSMode::implicitTLS },
        { "Custom again keeps the custom servers typed", { MailProviderPreset::custom, MailProviderPreset::custom },
            true, "mail.example.org", "143", "", "25", MailTLSMode::startTLS, MailTLSMode::implicitTLS },
        { "the active preset restores edited values", { MailProviderPreset::gmail }, true, gmailIMAP, "993", gmailSMTP,
            "465", MailTLSMode::implicitTLS, MailTLSMode::implicitTLS },
    };
    const auto modeLabel = [](MailTLSMode mode) { return QString::fromStdString(displayName(mode, ZirnLanguage::en)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailAccountSetupSheetView sheet(*vm, std::nullopt);
        sheet.show();
        QTest::keyClicks(sheet.emailField(), QStringLiteral("me@example.org"));
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            if (c.editServersBeforeLastPress && i + 1 == c.presses.size()) {
                sheet.imapHostField()->setText(QStringLiteral("mail.example.org"));
                sheet.imapPortField()->setText(QStringLiteral("143"));
                sheet.smtpPortField()->setText(QStringLiteral("25"));
                sheet.imapTLSPicker()->choose(1);
            }
            sheet.applyPreset(c.presses[i]);
        }
        EXPECT_EQ(sheet.imapHostField()->text().toStdString(), c.imapHost);
        EXPECT_EQ(sheet.imapPortField()->text().toStdString(), c.imapPort);
        EXPECT_EQ(sheet.smtpHostField()->text().toStdString(), c.smtpHost);
        EXPECT_EQ(sheet.smtpPortField()->text().toStdString(), c.smtpPort);
        EXPECT_EQ(sheet.imapTLSPicker()->currentText(), modeLabel(c.imapTLS));
        EXPECT_EQ(sheet.smtpTLSPicker()->currentText(), modeLabel(c.smtpTLS));
        // Nothing but the servers follows a preset.
        EXPECT_EQ(sheet.emailField()->text(), QStringLiteral("me@example.org"));
        EXPECT_TRUE(sheet.usernameField()->text().isEmpty());
    }
}

TEST_F(MailAccountSetupSheetTest, TheSheetLooksTheSameInBothLanguagesAndUnderEitherDesktopPalette)
{
    MailAccount edited = test::realAccount();
    edited.provider = MailProviderPreset::fastmail;
    edited.authMethod = MailAuthMethod::oauth2XOAUTH2;
    edited.accentHex = "#5cc4ff"; // the fourth swatch in lower case
    edited.syncLimit = 75; // no button of its own
    const QPalette original = QApplication::palette();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        for (const bool dark : { false, true }) {
            QApplication::setPalette(reruvaz::test::desktopPalette(dark));
            const std::string suffix = languageName(language) + (dark ? "-dark" : "-light");
            MailAccountSetupSheetView adding(*vm, std::nullopt);
            adding.show();
            EXPECT_FALSE(reruvaz::test::saveArtifact(adding, "MailAccountSetupSheet-add-" + suffix).empty());
            MailAccountSetupSheetView editing(*vm, edited);
            editing.show();
            EXPECT_FALSE(reruvaz::test::saveArtifact(editing, "MailAccountSetupSheet-edit-" + suffix).empty());
            // The close mark is a bare symbol: it names itself on hover.
            EXPECT_EQ(
                reruvaz::test::shownTooltip(*editing.closeButton()), language == ZirnLanguage::en ? "Close" : "Kapat");
        }
    }
    QApplication::setPalette(original);
    vm->setLanguage(ZirnLanguage::en);

    MailAccountSetupSheetView adding(*vm, std::nullopt);
    EXPECT_EQ(adding.titleLabel()->text(), QStringLiteral("Add IMAP / SMTP Account"));
    EXPECT_TRUE(adding.presetButtons().front()->isActive());
    EXPECT_EQ(adding.secretTitle()->text(), QStringLiteral("App Password"));
    EXPECT_EQ(adding.secretField()->placeholderText(), QStringLiteral("16-char App Password or IMAP password"));
    EXPECT_TRUE(adding.syncLimitButtons()[1]->isActive());
    EXPECT_TRUE(adding.swatchButtons()[3]->isChecked());
    EXPECT_TRUE(adding.sentCopyToggle()->isChecked());

    MailAccountSetupSheetView editing(*vm, edited);
    EXPECT_EQ(editing.titleLabel()->text(), QStringLiteral("Edit Mail Account"));
    EXPECT_TRUE(editing.presetButtons()[3]->isActive());
    EXPECT_EQ(editing.secretTitle()->text(), QStringLiteral("OAuth2 Token"));
    EXPECT_EQ(editing.secretField()->placeholderText(), QStringLiteral("Leave blank to keep existing keyring secret"));
    EXPECT_TRUE(editing.secretField()->text().isEmpty());
    EXPECT_EQ(editing.imapPortField()->text(), QStringLiteral("993"));
    EXPECT_TRUE(editing.swatchButtons()[3]->isChecked());
    for (auto* button : editing.syncLimitButtons())
        EXPECT_FALSE(button->isActive());
    EXPECT_EQ(editing.uiState().syncLimit, 75);
}

TEST_F(MailAccountSetupSheetTest, EscapeAndTheCloseButtonCloseWithoutSaving)
{
    const auto accountsBefore = *vm->accounts;
    for (const bool escape : { true, false }) {
        vm->showAccountSetupSheet.set(true);
        MailAccountSetupSheetView sheet(*vm, std::nullopt);
        sheet.show();
        QTest::keyClicks(sheet.emailField(), QStringLiteral("someone@example.org"));
        if (escape)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
        EXPECT_FALSE(*vm->showAccountSetupSheet);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(*vm->accounts, accountsBefore);
    }
}

// Tab walks the sheet in reading order with the focus always on a control one can see: from the
// close button to the first preset, and through each server card (host, port, security) before
// the next. The security pickers are made again whenever they change, and a widget made late
// joined the end of the window's order, so Tab left the IMAP card before its picker; the
// scrolling pane took a Tab stop of its own that showed nothing.
// Opened, the sheet takes what is typed in its first field, for a new account and an edited one.
TEST_F(MailAccountSetupSheetTest, TypingStartsInTheFirstField)
{
    for (const bool editing : { false, true }) {
        SCOPED_TRACE(editing ? "editing" : "adding");
        MailAccountSetupSheetView sheet(*vm, editing ? std::optional(vm->accounts->front()) : std::nullopt);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));
        EXPECT_EQ(QApplication::focusWidget(), sheet.displayNameField());
        for (const char key : std::string("Ada"))
            QTest::keyClick(sheet.windowHandle(), key);
        EXPECT_TRUE(sheet.displayNameField()->text().endsWith(QStringLiteral("Ada")));
        EXPECT_TRUE(sheet.isVisible());
    }
}

// A screen reader hears each identity field by its title as the Tab key reaches it, in the sheet's
// language. Before, it heard the placeholder, an example ("Ayşe Yılmaz", "ayse@example.com",
// "Sent with ZeveZazi") that reads as if the field were filled in already.
TEST_F(MailAccountSetupSheetTest, EachIdentityFieldIsReadByItsTitle)
{
    const auto names = std::make_unique<reruvaz::ZirnAccessibleNames>(*qApp);
    const struct {
        ZirnLanguage language;
        std::vector<QString> titles;
    } readings[] = {
        { ZirnLanguage::en, { "Display Name", "Email Address", "Username", "App Password", "Signature" } },
        { ZirnLanguage::tr, { "Görünen Ad", "E-Posta Adresi", "Kullanıcı Adı", "Uygulama Şifresi", "İmza" } },
    };
    for (const auto& reading : readings) {
        SCOPED_TRACE(reading.titles.front().toStdString());
        vm->setLanguage(reading.language);
        MailAccountSetupSheetView sheet(*vm, std::nullopt);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));
        QLineEdit* const fields[] = { sheet.displayNameField(), sheet.emailField(), sheet.usernameField(),
            sheet.secretField(), sheet.signatureField() };
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            // The authentication buttons stand between the username and the secret.
            for (int presses = 0; presses < 4 && QApplication::focusWidget() != fields[i]; ++presses)
                QTest::keyClick(sheet.windowHandle(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), fields[i]) << i;
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(fields[i]);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->text(QAccessible::Name), reading.titles[i]);
        }
    }
}

// The authentication modes and the sync limits read as options with the chosen one checked, and
// a screen reader's press chooses another.
TEST_F(MailAccountSetupSheetTest, TheAuthModesAndSyncLimitsReadAsOptions)
{
    MailAccountSetupSheetView sheet(*vm, std::nullopt);
    sheet.show();
    const auto spoken = [](QWidget* option) { return QAccessible::queryAccessibleInterface(option); };
    for (const auto* options : { &sheet.authButtons(), &sheet.syncLimitButtons() }) {
        int checked = 0;
        for (auto* option : *options) {
            EXPECT_EQ(spoken(option)->role(), QAccessible::RadioButton);
            EXPECT_EQ(spoken(option)->state().checked, option->isActive());
            checked += option->isActive() ? 1 : 0;
        }
        EXPECT_EQ(checked, 1);
    }
    auto* oauth = sheet.authButtons()[1];
    ASSERT_FALSE(oauth->isActive());
    spoken(oauth)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(spoken(oauth)->state().checked);
    EXPECT_FALSE(spoken(sheet.authButtons()[0])->state().checked);
    EXPECT_EQ(sheet.uiState().authMethod, MailAuthMethod::oauth2XOAUTH2);
}

TEST_F(MailAccountSetupSheetTest, TabWalksTheSheetInReadingOrder)
{
    MailAccountSetupSheetView sheet(*vm, std::nullopt);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));
    sheet.applyPreset(MailProviderPreset::custom);
    sheet.smtpTLSPicker()->choose(1); // made again once more
    QCoreApplication::processEvents();
    struct Walk {
        const char* name;
        QWidget* start;
        std::vector<QWidget*> then;
    };
    const Walk walks[] = {
        { "header-to-presets", sheet.closeButton(), { sheet.presetButtons()[0], sheet.presetButtons()[1] } },
        { "server-cards", sheet.imapHostField(),
            { sheet.imapPortField(), sheet.imapTLSPicker(), sheet.smtpHostField(), sheet.smtpPortField(),
                sheet.smtpTLSPicker() } },
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        walk.start->setFocus();
        ASSERT_TRUE(walk.start->hasFocus());
        for (std::size_t i = 0; i < walk.then.size(); ++i) {
            QTest::keyClick(sheet.windowHandle(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            EXPECT_TRUE(focused && (focused == walk.then[i] || walk.then[i]->isAncestorOf(focused)))
                << "step " << i << ": focus on " << (focused ? focused->metaObject()->className() : "nothing");
        }
    }
}

// A security mode chosen from the keyboard (Space, the arrow keys, Return) leaves the focus on the
// picker: the picker is made again for the new choice, and the focus went on to the next server's
// host field, where the port or host typed next landed.
TEST_F(MailAccountSetupSheetTest, ASecurityModeChosenByKeysKeepsTheFocusOnItsPicker)
{
    for (const auto& [language, plain] : { std::pair { ZirnLanguage::en, "Local Plain (127.0.0.1)" },
             std::pair { ZirnLanguage::tr, "Yerel Düz (127.0.0.1)" } }) {
        SCOPED_TRACE(plain);
        vm->setLanguage(language);
        MailAccountSetupSheetView sheet(*vm, std::nullopt);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));
        sheet.applyPreset(MailProviderPreset::custom);
        QCoreApplication::processEvents();
        auto* picker = sheet.imapTLSPicker()->findChild<QToolButton*>();
        ASSERT_NE(picker, nullptr);
        picker->setFocus(Qt::TabFocusReason);
        // The menu runs a loop of its own from the key press; its keys are sent from there.
        QTimer keys;
        keys.setInterval(20);
        QObject::connect(&keys, &QTimer::timeout, [&keys] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            keys.stop();
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        keys.start();
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Space);
        keys.stop();
        QCoreApplication::processEvents();
        ASSERT_EQ(sheet.imapTLSPicker()->currentText().toStdString(), plain) << "the keys chose another mode";
        // The window manager gives the sheet back its activation when the menu goes; offscreen, on a
        // busy machine, that can come late: the test does it, and the sheet's focus comes back
        // where the sheet kept it.
        sheet.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused && sheet.imapTLSPicker()->isAncestorOf(focused))
            << "the focus went to " << (focused ? focused->metaObject()->className() : "nothing");
        // Tab goes on to the next server from there.
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), sheet.smtpHostField());
    }
}

// ---- the candidate account ----

TEST(MailAccountCandidate, PortsAreTrimmedDefaultedOrRefused)
{
    struct Case {
        const char* name;
        MailProviderPreset provider;
        const char* imapPort;
        const char* smtpPort;
        std::optional<std::int64_t> imap, smtp; // none: an inline error
    };
    const Case cases[] = {
        { "typed ports", MailProviderPreset::custom, "143", "587", 143, 587 },
        { "spaces around a port", MailProviderPreset::custom, " 993 ", " 25", 993, 25 },
        { "empty takes the bridge's defaults", MailProviderPreset::protonBridge, "", "", 1143, 1025 },
        { "empty takes iCloud's SMTP port", MailProviderPreset::icloud, "", "  ", 993, 587 },
        { "a plus sign", MailProviderPreset::custom, "+993", "+587", 993, 587 },
        { "letters", MailProviderPreset::icloud, "993", "abc", 993, std::nullopt },
        { "zero", MailProviderPreset::custom, "0", "465", std::nullopt, 465 },
        { "above 65535", MailProviderPreset::custom, "70000", "465", std::nullopt, 465 },
        { "negative", MailProviderPreset::custom, "-1", "-25", std::nullopt, std::nullopt },
        { "a number with a unit", MailProviderPreset::custom, "993 tls", "465", std::nullopt, 465 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailAccountSetupUIState state(std::nullopt);
        state.applyPreset(c.provider);
        state.emailAddress = "me@example.org";
        state.imapPort = c.imapPort;
        state.smtpPort = c.smtpPort;
        const MailAccountCandidate candidate
            = buildCandidateAccount(state, std::nullopt, reruvaz::Uuid::random(), ZirnLanguage::en);
        EXPECT_EQ(candidate.imapPortError.has_value(), !c.imap.has_value());
        EXPECT_EQ(candidate.smtpPortError.has_value(), !c.smtp.has_value());
        EXPECT_EQ(candidate.account.has_value(), c.imap && c.smtp);
        if (candidate.account) {
            EXPECT_EQ(candidate.account->imapPort, *c.imap);
            EXPECT_EQ(candidate.account->smtpPort, *c.smtp);
        }
        if (candidate.smtpPortError) {
            EXPECT_EQ(*candidate.smtpPortError,
                "SMTP port: enter a number from 1 to 65535, or leave it empty for the preset's port.");
        }
    }
}

TEST(MailAccountCandidate, AnEditKeepsWhatTheFormDoesNotShow)
{
    MailAccount stored = test::realAccount();
    stored.isEnabled = false;
    stored.lastSyncDate = test::harnessStart();
    stored.lastError = "Login failed";
    stored.customIMAPFolders = { "INBOX", "Projects" };
    MailAccountSetupUIState state(stored);
    state.displayName = "  ";
    state.username = "";
    state.emailAddress = " me@example.org ";

    MailConnectionTestResult failed { false, "IMAP", "", {}, {}, 12, "Authentication failed." };
    MailConnectionTestResult listed { true, "IMAP", "* OK", {}, { "INBOX", "Archive", "Sent" }, 12, std::nullopt };
    struct Case {
        const char* name;
        std::optional<MailConnectionTestResult> imapResult;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        { "no test keeps the folders", std::nullopt, { "INBOX", "Projects" } },
        { "a failed test keeps the folders", failed, { "INBOX", "Projects" } },
        { "a successful test lists them", listed, { "INBOX", "Archive", "Sent" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.imapTestResult = c.imapResult;
        const auto candidate = buildCandidateAccount(state, stored, reruvaz::Uuid::random(), ZirnLanguage::en);
        ASSERT_TRUE(candidate.account);
        const MailAccount& a = *candidate.account;
        EXPECT_EQ(a.id, stored.id);
        EXPECT_EQ(a.customIMAPFolders, c.folders);
        EXPECT_FALSE(a.isEnabled); // a paused account stays paused
        EXPECT_EQ(a.lastSyncDate, stored.lastSyncDate);
        EXPECT_EQ(a.lastError, stored.lastError);
        EXPECT_EQ(a.displayName, "me@example.org");
        EXPECT_EQ(a.username, "me@example.org");
    }
}

TEST(MailAccountCandidate, TheStoredSecretFollowsOnlyTheSameServersAndLogin)
{
    const MailAccount stored = test::realAccount();
    struct Case {
        const char* name;
        void (*change)(MailAccount&);
        bool reusable;
    };
    const Case cases[] = {
        { "a new name", [](MailAccount& a) { a.displayName = "Someone else"; }, true },
        { "a new IMAP host", [](MailAccount& a) { a.imapHost = "imap.attacker.example"; }, false },
        { "a new IMAP port", [](MailAccount& a) { a.imapPort = 143; }, false },
        { "a new IMAP TLS mode", [](MailAccount& a) { a.imapTLSMode = MailTLSMode::startTLS; }, false },
        { "a new SMTP host", [](MailAccount& a) { a.smtpHost = "smtp.attacker.example"; }, false },
        { "a new SMTP port", [](MailAccount& a) { a.smtpPort = 25; }, false },
        { "a new SMTP TLS mode", [](MailAccount& a) { a.smtpTLSMode = MailTLSMode::plainLocal; }, false },
        { "a new username", [](MailAccount& a) { a.username = "other"; }, false },
        { "a new login method", [](MailAccount& a) { a.authMethod = MailAuthMethod::oauth2XOAUTH2; }, false },
    };
    for (const Case& c : cases) {
        MailAccount candidate = stored;
        c.change(candidate);
        EXPECT_EQ(mayReuseStoredSecret(stored, candidate), c.reusable) << c.name;
    }
}

TEST_F(MailAccountSetupSheetTest, AnUnusablePortIsShownAndNothingIsTestedOrSaved)
{
    const auto accountsBefore = *vm->accounts;
    vm->showAccountSetupSheet.set(true);
    MailAccountSetupSheetView sheet(*vm, std::nullopt);
    sheet.show();
    QTest::keyClicks(sheet.emailField(), QStringLiteral("me@example.org"));
    sheet.smtpPortField()->setText(QStringLiteral("70000"));
    QTest::mouseClick(sheet.testButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.uiState().isTesting);
    EXPECT_TRUE(sheet.smtpPortError()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.imapPortError()->isVisibleTo(&sheet));
    EXPECT_FALSE(reruvaz::test::saveArtifact(sheet, "MailAccountSetupSheet-port-error-en").empty());
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_EQ(*vm->accounts, accountsBefore);
    EXPECT_TRUE(*vm->showAccountSetupSheet);
    EXPECT_EQ(sheet.smtpPortField()->text(), QStringLiteral("70000")); // what was typed stays
    QTest::keyClicks(sheet.smtpPortField(), QStringLiteral("x"));
    EXPECT_FALSE(sheet.smtpPortError()->isVisibleTo(&sheet));
}

// ---- the live test against real servers ----

class MailAccountLiveTest : public MailAccountSetupSheetTest {
protected:
    void SetUp() override
    {
        MailAccountSetupSheetTest::SetUp();
        dovecot = std::make_unique<reruvaz::test::DovecotServer>();
        reruvaz::test::SmtpTestServer::Options options;
        options.tls = reruvaz::test::LocalHttpServer::makeTestCertificate(dir);
        options.user = dovecot->username();
        options.password = dovecot->password();
        smtp = std::make_unique<reruvaz::test::SmtpTestServer>(options);
        // Both servers' test authorities in one trust file.
        const fs::path bundle = dir.path() / "test-cas.pem";
        std::ofstream out(bundle);
        for (const fs::path& ca : { dovecot->caFile(), options.tls.caCertificate })
            out << std::ifstream(ca).rdbuf() << "\n";
        out.close();
        trust = std::make_unique<reruvaz::test::ScopedEnv>("SSL_CERT_FILE", bundle.c_str());
    }

    MailAccount accountFor(MailTLSMode mode) const
    {
        MailAccount account = dovecot->account(mode);
        account.smtpHost = "127.0.0.1";
        account.smtpTLSMode = mode;
        account.smtpPort = mode == MailTLSMode::implicitTLS ? smtp->implicitTLSPort()
            : mode == MailTLSMode::startTLS                 ? smtp->startTLSPort()
                                                            : smtp->plainPort();
        return account;
    }

    reruvaz::test::TempDir dir;
    std::unique_ptr<reruvaz::test::DovecotServer> dovecot;
    std::unique_ptr<reruvaz::test::SmtpTestServer> smtp;
    std::unique_ptr<reruvaz::test::ScopedEnv> trust;
};

TEST_F(MailAccountLiveTest, EachTLSModeReportsBothServersIMAPFirst)
{
    for (const char* folder :
        { "Archive", "Drafts", "Sent", "Trash", "Junk", "Projects", "Receipts", "Travel", "Family" })
        dovecot->createFolder(folder);
    for (const MailTLSMode mode : allMailTLSModes()) {
        SCOPED_TRACE(std::string(toRaw(mode)));
        MailAccountSetupSheetView sheet(*vm, std::nullopt);
        sheet.show();
        fill(sheet, accountFor(mode), dovecot->password());
        ASSERT_TRUE(runTest(sheet)) << dovecot->log();
        const QStringList rows = sheet.resultTexts();
        ASSERT_EQ(rows.size(), 4) << rows.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(rows[0].startsWith(QStringLiteral("IMAP · OK · "))) << rows[0].toStdString();
        EXPECT_TRUE(rows[0].endsWith(QStringLiteral(" ms")));
        EXPECT_TRUE(rows[1].startsWith(QStringLiteral("Mailboxes: ")));
        EXPECT_EQ(rows[1].count(QStringLiteral(", ")), 5) << rows[1].toStdString(); // six of the ten
        EXPECT_TRUE(rows[2].startsWith(QStringLiteral("SMTP · OK · "))) << rows[2].toStdString();
        EXPECT_TRUE(rows[3].contains(QStringLiteral("ESMTP")) || !rows[3].isEmpty()) << rows[3].toStdString();
        ASSERT_TRUE(sheet.uiState().imapTestResult);
        EXPECT_EQ(sheet.uiState().imapTestResult->mailboxes.size(), 10u);
        EXPECT_FALSE(
            reruvaz::test::saveArtifact(sheet, "MailAccountSetupSheet-test-" + std::string(toRaw(mode))).empty());
    }
}

TEST_F(MailAccountLiveTest, RefusedLoginsAndPlainModeOffLoopbackShowErrorRows)
{
    MailAccountSetupSheetView sheet(*vm, std::nullopt);
    sheet.show();
    fill(sheet, accountFor(MailTLSMode::implicitTLS), "not the password");
    ASSERT_TRUE(runTest(sheet));
    QStringList rows = sheet.resultTexts();
    ASSERT_EQ(rows.size(), 4) << rows.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("IMAP · ERROR · ")));
    EXPECT_TRUE(rows[1].contains(QStringLiteral("Authentication failed"))) << rows[1].toStdString(); // Dovecot's words
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("SMTP · ERROR · ")));
    EXPECT_FALSE(rows[3].isEmpty());
    EXPECT_FALSE(reruvaz::test::saveArtifact(sheet, "MailAccountSetupSheet-test-refused").empty());

    // Plain mode never leaves the machine: the probes refuse before connecting.
    MailAccount remote = accountFor(MailTLSMode::plainLocal);
    remote.imapHost = "192.0.2.10";
    remote.smtpHost = "192.0.2.10";
    MailAccountSetupSheetView plain(*vm, std::nullopt);
    plain.show();
    fill(plain, remote, dovecot->password());
    ASSERT_TRUE(runTest(plain));
    rows = plain.resultTexts();
    ASSERT_EQ(rows.size(), 4) << rows.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("IMAP · ERROR · ")));
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("SMTP · ERROR · ")));
    EXPECT_TRUE(rows[1].contains(QStringLiteral("192.0.2.10"))) << rows[1].toStdString();
}

TEST_F(MailAccountSetupSheetTest, TheSheetStaysUsableDuringATestAndMayCloseBeforeItEnds)
{
    SilentListener silent;
    MailAccount account = test::realAccount();
    account.imapHost = account.smtpHost = "127.0.0.1";
    account.imapPort = account.smtpPort = silent.port();
    account.imapTLSMode = account.smtpTLSMode = MailTLSMode::plainLocal;

    auto sheet = std::make_unique<MailAccountSetupSheetView>(*vm, std::nullopt);
    sheet->setProbeTimeoutSeconds(1);
    sheet->show();
    fill(*sheet, account, "secret");
    QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->uiState().isTesting);
    EXPECT_FALSE(sheet->testButton()->isEnabled());
    QTest::keyClicks(sheet->displayNameField(), QStringLiteral("Still typing"));
    EXPECT_EQ(sheet->uiState().displayName, "Still typing");
    ASSERT_TRUE(h.settle([&] { return !sheet->uiState().isTesting; }));
    const QStringList rows = sheet->resultTexts();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("IMAP · ERROR · ")));

    // Closed mid-test: the answers arrive to nobody.
    QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->uiState().isTesting);
    sheet.reset();
    reruvaz::WorkerPool::shared().waitUntilIdle();
    h.loop->runPending();
}

// The answer lands below the server fields, out of sight in a sheet of the usual height; unless
// the sheet brings it into view, a person sees the click do nothing. The IMAP row shows as soon
// as it comes, also while a silent SMTP server keeps the test going.
TEST_F(MailAccountSetupSheetTest, TheTestsAnswerIsBroughtIntoSight)
{
    SilentListener silent;
    std::uint16_t closedPort = 0;
    {
        SilentListener gone;
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        bool smtpAnswers;
    };
    const Case cases[] = { { "both-refused", true }, { "smtp-silent", false } };
    for (const Case& c : cases) {
        for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
            SCOPED_TRACE(std::string(c.name) + "-" + languageName(language));
            vm->setLanguage(language);
            MailAccount account = test::realAccount();
            account.imapHost = account.smtpHost = "127.0.0.1";
            account.imapPort = closedPort;
            account.smtpPort = c.smtpAnswers ? closedPort : silent.port();
            account.imapTLSMode = account.smtpTLSMode = MailTLSMode::plainLocal;
            MailAccountSetupSheetView sheet(*vm, std::nullopt);
            sheet.setProbeTimeoutSeconds(1);
            sheet.show();
            fill(sheet, account, "secret");
            QTest::mouseClick(sheet.testButton(), Qt::LeftButton);
            ASSERT_TRUE(h.settle([&] {
                return c.smtpAnswers ? !sheet.uiState().isTesting : sheet.uiState().imapTestResult.has_value();
            }));
            ASSERT_EQ(sheet.resultTexts().size(), c.smtpAnswers ? 4 : 2);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const QRegion seen = sheet.resultsCard()->visibleRegion();
            EXPECT_EQ(seen.boundingRect().height(), sheet.resultsCard()->height())
                << "in sight: " << seen.boundingRect().height() << " of " << sheet.resultsCard()->height();
            EXPECT_FALSE(reruvaz::test::saveArtifact(
                sheet, "MailAccountSetupSheet-answer-in-sight-" + std::string(c.name) + "-" + languageName(language))
                             .empty());
            ASSERT_TRUE(h.settle([&] { return !sheet.uiState().isTesting; }));
        }
    }
    vm->setLanguage(ZirnLanguage::en);
}

// Once the person moves on to a field, the answer no longer pulls the form back down: a later
// change of the form's height (here a smaller sheet) left the field being edited out of sight.
TEST_F(MailAccountSetupSheetTest, TheAnswerStopsPullingTheFormOnceAFieldIsTakenUp)
{
    std::uint16_t closedPort = 0;
    {
        SilentListener gone;
        closedPort = gone.port();
    }
    MailAccount account = test::realAccount();
    account.imapHost = account.smtpHost = "127.0.0.1";
    account.imapPort = account.smtpPort = closedPort;
    account.imapTLSMode = account.smtpTLSMode = MailTLSMode::plainLocal;
    MailAccountSetupSheetView sheet(*vm, std::nullopt);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));
    fill(sheet, account, "secret");
    sheet.runLiveConnectionTest();
    ASSERT_TRUE(h.settle([&] { return !sheet.uiState().isTesting; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QScrollArea* scroll = nullptr;
    for (QScrollArea* candidate : sheet.findChildren<QScrollArea*>()) {
        if (candidate->isAncestorOf(sheet.resultsCard()))
            scroll = candidate;
    }
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->value(), 0) << "the answer was brought into sight";

    sheet.emailField()->setFocus();
    sheet.displayNameField()->setFocus();
    ASSERT_TRUE(sheet.displayNameField()->hasFocus());
    bar->setValue(0);
    const int range = bar->maximum();
    sheet.resize(sheet.width(), sheet.height() - 120);
    ASSERT_TRUE(h.settle([&] { return bar->maximum() != range; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

// ---- saving ----

TEST_F(MailAccountSetupSheetTest, SavingPutsTheSecretInTheKeyringAndABlankOneKeepsIt)
{
    if (!hasKeyring())
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    MailAccount account = test::realAccount(reruvaz::Uuid::random());
    account.imapHost = account.smtpHost = "127.0.0.1";
    account.imapPort = account.smtpPort = 1; // refused at once
    account.imapTLSMode = account.smtpTLSMode = MailTLSMode::plainLocal;

    vm->showAccountSetupSheet.set(true);
    auto sheet = std::make_unique<MailAccountSetupSheetView>(*vm, std::nullopt);
    sheet->show();
    fill(*sheet, account, "first secret");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // Saved and closed at once; the keyring answers later, from a worker, through the main actor.
    EXPECT_FALSE(*vm->showAccountSetupSheet);
    ASSERT_EQ(vm->accounts->size(), 1u);
    const MailAccount saved = vm->accounts->front();
    EXPECT_FALSE(vm->toastMessage->has_value());
    ASSERT_TRUE(h.settle([&] { return vm->toastMessage->has_value(); }));
    EXPECT_EQ(*vm->toastMessage, "Account saved securely in keyring");
    EXPECT_EQ(vm->store().loadPassword(saved.id), "first secret");
    ASSERT_TRUE(h.settle([&] { return !*vm->isSyncing; }));

    // Editing with a blank secret keeps it while the servers stay.
    vm->showAccountSetupSheet.set(true);
    sheet = std::make_unique<MailAccountSetupSheetView>(*vm, saved);
    sheet->show();
    sheet->displayNameField()->setText(QStringLiteral("Renamed"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(vm->accounts->front().displayName, "Renamed");
    EXPECT_EQ(vm->store().loadPassword(saved.id), "first secret");
    ASSERT_TRUE(h.settle([&] { return !*vm->isSyncing; }));

    // A new server does not get the old secret: Test and Save ask for it again. A test run
    // without one came back "Authentication failed" for a password no one had typed wrong.
    vm->showAccountSetupSheet.set(true);
    sheet = std::make_unique<MailAccountSetupSheetView>(*vm, vm->accounts->front());
    sheet->show();
    sheet->imapHostField()->setText(QStringLiteral("localhost"));
    QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->uiState().isTesting);
    EXPECT_TRUE(sheet->secretError()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->resultsCard()->isVisibleTo(sheet.get()));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(*vm->showAccountSetupSheet);
    EXPECT_TRUE(sheet->secretError()->isVisibleTo(sheet.get()));
    EXPECT_EQ(vm->accounts->front().imapHost, "127.0.0.1");
    EXPECT_FALSE(reruvaz::test::saveArtifact(*sheet, "MailAccountSetupSheet-secret-needed-en").empty());
    QTest::keyClicks(sheet->secretField(), QStringLiteral("second secret"));
    vm->toastMessage.set(std::nullopt);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(vm->accounts->front().imapHost, "localhost");
    ASSERT_TRUE(h.settle([&] { return vm->toastMessage->has_value(); }));
    EXPECT_EQ(*vm->toastMessage, "Account saved securely in keyring");
    EXPECT_EQ(vm->store().loadPassword(saved.id), "second secret");
    ASSERT_TRUE(h.settle([&] { return !*vm->isSyncing; }));
    vm->store().deletePassword(saved.id);
}

// Without a keyring the secret cannot be kept: the error is the last word and no sync starts.
TEST_F(MailAccountSetupSheetTest, ARefusedSecretShowsItsErrorAndStartsNoSync)
{
    if (const char* role = std::getenv(kRoleVariable); role && std::string(role) == "no-keyring") {
        MailAccount account = test::realAccount(reruvaz::Uuid::random());
        account.imapHost = account.smtpHost = "127.0.0.1";
        account.imapPort = account.smtpPort = 1;
        account.imapTLSMode = account.smtpTLSMode = MailTLSMode::plainLocal;
        vm->showAccountSetupSheet.set(true);
        MailAccountSetupSheetView sheet(*vm, std::nullopt);
        sheet.show();
        fill(sheet, account, "secret");
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        // The click did not wait for the keyring: the record is kept and the sheet closed, and
        // the refusal arrives afterwards on the main thread.
        EXPECT_FALSE(*vm->showAccountSetupSheet);
        ASSERT_EQ(vm->accounts->size(), 1u);
        EXPECT_EQ(vm->accounts->front().emailAddress, account.emailAddress);
        EXPECT_FALSE(vm->toastMessage->has_value());
        EXPECT_TRUE(h.settle([&] { return vm->toastMessage->has_value(); }));
        EXPECT_EQ(*vm->toastMessage, "Keyring save failed");
        EXPECT_TRUE(*vm->toastIsError);
        EXPECT_FALSE(*vm->isSyncing);
        // Nothing started later either: the pool is idle and the error is still the last word.
        reruvaz::WorkerPool::shared().waitUntilIdle();
        h.loop->runPending();
        EXPECT_FALSE(*vm->isSyncing);
        EXPECT_EQ(*vm->toastMessage, "Keyring save failed");
        return;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    reruvaz::test::TempDir temp;
    const std::map<std::string, std::string> overlay {
        { kRoleVariable, "no-keyring" },
        { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string() },
    };
    const auto result = reruvaz::ZirnProcessRunner::run(fs::read_symlink("/proc/self/exe"),
        { "--gtest_filter=" + std::string(info->test_suite_name()) + "." + info->name() },
        { .environment = overlay, .captureFullStdout = true });
    EXPECT_EQ(result.exitCode, 0) << result.stdoutString() << result.stderrString();
    EXPECT_NE(result.stdoutString().find("[  PASSED  ] 1 test"), std::string::npos) << result.stdoutString();
}

} // namespace
} // namespace zevezazi
