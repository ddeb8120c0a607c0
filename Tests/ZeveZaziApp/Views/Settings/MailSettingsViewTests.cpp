#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnStandardWidgetsLook.h"
#include "ReruVaz/Design/Menus/ZirnLanguagePicker.h"
#include "ReruVaz/Desktop/ZirnLaunchAtLogin.h"
#include "ReruVaz/UI/ZirnAIUnifiedSettingsCard.h"
#include "Support/DesktopPalettes.h"
#include "Support/KeyringItemLock.h"
#include "Support/LocalHttpServer.h"
#include "Support/PictureColours.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziApp/Views/Settings/MailSettingsView.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;
namespace fs = std::filesystem;

class MailSettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reruvaz::test::widgetApplication();
        vm = &h.open(); // the demo inbox and its account
        vm->showSettingsSheet.set(true);
    }

    std::unique_ptr<MailSettingsView> open()
    {
        auto view = std::make_unique<MailSettingsView>(
            *vm, [this] { vm->showSettingsSheet.set(false); }, QColor(0x5C, 0xC4, 0xFF));
        view->show();
        return view;
    }

    test::ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
};

TEST_F(MailSettingsViewTest, EveryTabLooksTheSameInBothLanguagesAndUnderEitherDesktopPalette)
{
    MailRule rule { reruvaz::Uuid::random(), "Newsletters", true, MailRuleMatchField::sender, "news",
        MailRuleAction::archive };
    vm->rules.set({ rule });
    const QPalette original = QApplication::palette();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        for (const bool dark : { false, true }) {
            QApplication::setPalette(reruvaz::test::desktopPalette(dark));
            auto view = open();
            for (const MailSettingsTab tab : allMailSettingsTabs()) {
                view->selectTab(tab);
                const std::string name = "MailSettings-" + std::string(toRaw(tab)) + "-"
                    + (language == ZirnLanguage::tr ? "tr" : "en") + (dark ? "-dark" : "-light");
                EXPECT_FALSE(reruvaz::test::saveArtifact(*view, name).empty());
            }
        }
    }
    QApplication::setPalette(original);
}

TEST_F(MailSettingsViewTest, PillsSwitchTheTabAndCloseClearsTheFlag)
{
    auto view = open();
    EXPECT_EQ(view->uiState().selectedTab, MailSettingsTab::accounts);
    EXPECT_TRUE(view->tabPills()[0]->isActive());
    QTest::mouseClick(view->tabPills()[4], Qt::LeftButton);
    EXPECT_EQ(view->uiState().selectedTab, MailSettingsTab::general);
    for (std::size_t i = 0; i < view->tabPills().size(); ++i)
        EXPECT_EQ(view->tabPills()[i]->isActive(), i == 4);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(*vm->showSettingsSheet);

    // Without a close action there is neither a close symbol nor Escape.
    vm->showSettingsSheet.set(true);
    MailSettingsView hosted(*vm, {}, QColor(0x5C, 0xC4, 0xFF));
    hosted.show();
    EXPECT_EQ(hosted.closeButton(), nullptr);
    QTest::keyClick(&hosted, Qt::Key_Escape);
    EXPECT_TRUE(hosted.isVisible());
    EXPECT_TRUE(*vm->showSettingsSheet);
}

// A screen reader reads the pills as tabs, in the window's language, hears which one is chosen,
// and chooses another with its "press". Before, they were push buttons and the chosen one was
// told apart by its look alone.
TEST_F(MailSettingsViewTest, APillIsATabAScreenReaderSeesChosenAndPresses)
{
    auto view = open();
    const auto spoken = [&](std::size_t i) { return QAccessible::queryAccessibleInterface(view->tabPills()[i]); };
    for (const auto& [language, general] :
        { std::pair(ZirnLanguage::en, "General"), std::pair(ZirnLanguage::tr, "Genel") }) {
        vm->setLanguage(language);
        EXPECT_EQ(spoken(4)->text(QAccessible::Name), QString::fromUtf8(general));
        EXPECT_EQ(spoken(4)->role(), QAccessible::PageTab);
    }
    EXPECT_TRUE(spoken(0)->state().selected);
    EXPECT_FALSE(spoken(4)->state().selected);
    QAccessibleActionInterface* press = spoken(4)->actionInterface();
    ASSERT_NE(press, nullptr);
    ASSERT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view->uiState().selectedTab, MailSettingsTab::general);
    EXPECT_TRUE(spoken(4)->state().selected);
    EXPECT_FALSE(spoken(0)->state().selected);
}

// Tab goes round the window with the focus always on a control one can see: the strip of tab
// pills and the page's scrolling pane were stops of their own that showed no focus.
TEST_F(MailSettingsViewTest, TabGoesFromControlToControl)
{
    auto view = open();
    view->activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(view.get()));
    const struct {
        const char* name;
        QWidget* from;
        QWidget* to;
    } steps[] = {
        { "close-to-first-pill", view->closeButton(), view->tabPills().front() },
        { "last-pill-to-the-page", view->tabPills().back(), view->addAccountButton() },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.from->setFocus();
        ASSERT_TRUE(step.from->hasFocus());
        QTest::keyClick(view->windowHandle(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused, step.to) << "focus on " << (focused ? focused->metaObject()->className() : "nothing");
    }
}

TEST_F(MailSettingsViewTest, AccountsTabEditsAddsRemovesAndRestores)
{
    MailAccount real = test::realAccount();
    real.authMethod = MailAuthMethod::oauth2XOAUTH2;
    real.imapPort = 1993;
    real.syncLimit = 200;
    vm->accounts.modify([&](auto& list) { list.push_back(real); });
    auto view = open();
    ASSERT_EQ(view->accountRows().size(), 2u);
    EXPECT_EQ(view->accountRows()[0].edit, nullptr); // the demo account
    ASSERT_NE(view->accountRows()[1].edit, nullptr);
    EXPECT_EQ(
        view->accountRows()[1].serverLine, QStringLiteral("me@example.org · IMAP imap.example.org:1993 · Limit 200"));

    QTest::mouseClick(view->accountRows()[1].edit, Qt::LeftButton);
    ASSERT_TRUE(vm->editingAccount->has_value());
    EXPECT_EQ((*vm->editingAccount)->id, real.id);
    EXPECT_TRUE(*vm->showAccountSetupSheet);
    vm->showAccountSetupSheet.set(false);
    QTest::mouseClick(view->addAccountButton(), Qt::LeftButton);
    EXPECT_FALSE(vm->editingAccount->has_value());
    EXPECT_TRUE(*vm->showAccountSetupSheet);
    EXPECT_TRUE(*vm->showSettingsSheet); // the settings stay open under the setup sheet

    QTest::mouseClick(view->accountRows()[0].remove, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->accountRows().size(), 1u);
    EXPECT_EQ(*vm->toastMessage, "Account removed");
    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    EXPECT_EQ(view->accountRows().size(), 2u);
    EXPECT_EQ(*vm->toastMessage, "Sample inbox restored");
    vm->accounts.set({});
    EXPECT_TRUE(view->emptyAccountsLabel()->isVisibleTo(view.get()));
}

TEST_F(MailSettingsViewTest, TheRuleFormAddsTrimmedRulesAndIgnoresABlankQuery)
{
    vm->rules.set({});
    auto view = open();
    view->selectTab(MailSettingsTab::privacyAndRules);
    struct Case {
        const char* name;
        const char* typedName;
        int field;
        const char* query;
        int action;
        std::optional<std::string> storedName; // none: nothing added
        std::string storedQuery;
    };
    const Case cases[] = {
        { "blank query", "Named", 0, "   ", 0, std::nullopt, "" },
        { "blank name takes the field's case name", "", 1, " invoice ", 3, "subject: invoice", "invoice" },
        { "a name is trimmed", "  Bills  ", 2, "billing", 1, "Bills", "billing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = vm->rules->size();
        view->ruleNameField()->setText(QString::fromUtf8(c.typedName));
        view->ruleFieldPicker()->choose(c.field);
        view->ruleQueryField()->setText(QString::fromUtf8(c.query));
        view->ruleActionPicker()->choose(c.action);
        QTest::mouseClick(view->addRuleButton(), Qt::LeftButton);
        if (!c.storedName) {
            EXPECT_EQ(vm->rules->size(), before);
            EXPECT_EQ(view->ruleNameField()->text(), QString::fromUtf8(c.typedName));
            continue;
        }
        ASSERT_EQ(vm->rules->size(), before + 1);
        const MailRule& rule = vm->rules->back();
        EXPECT_EQ(rule.name, *c.storedName);
        EXPECT_EQ(rule.matchQuery, c.storedQuery);
        EXPECT_TRUE(rule.isEnabled);
        EXPECT_EQ(rule.matchField, allMailRuleMatchFields()[static_cast<std::size_t>(c.field)]);
        EXPECT_EQ(rule.action, allMailRuleActions()[static_cast<std::size_t>(c.action)]);
        EXPECT_TRUE(view->ruleNameField()->text().isEmpty());
        EXPECT_TRUE(view->ruleQueryField()->text().isEmpty());
        EXPECT_EQ(view->ruleFieldPicker()->currentIndex(), c.field); // the pickers keep their choice
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->ruleRows().size(), 2u);
    EXPECT_EQ(view->ruleRows()[0].description->text(), QStringLiteral("Subject ∋ \"invoice\" → Move to Trash"));
    vm->setLanguage(ZirnLanguage::tr);
    EXPECT_EQ(view->ruleRows()[0].description->text(), QStringLiteral("Konu ∋ \"invoice\" → Çöpe Taşı"));
    // The trash of a rule is a bare symbol that says what it does on hover.
    EXPECT_EQ(reruvaz::test::shownTooltip(*view->ruleRows()[0].remove), "Kuralı Sil");
    EXPECT_EQ(vm->rules->front().name, "subject: invoice"); // the made-up name stays as it was made

    const reruvaz::Uuid first = vm->rules->front().id;
    view->ruleRows()[0].enabled->click();
    EXPECT_FALSE(vm->rules->front().isEnabled);
    view->ruleRows()[0].enabled->click();
    EXPECT_TRUE(vm->rules->front().isEnabled);
    QTest::mouseClick(view->ruleRows()[0].remove, Qt::LeftButton);
    QTest::mouseClick(view->ruleRows()[0].remove, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(vm->rules->empty());
    EXPECT_TRUE(view->emptyRulesLabel()->isVisibleTo(view.get()));
    (void)first;
}

TEST_F(MailSettingsViewTest, PrivacySwitchesAndSteppersSaveOncePerChangeWithinTheirRange)
{
    auto view = open();
    test::ChangeRecorder changes;
    changes.watch("settings", vm->settings);
    view->privacySwitches()[0]->click();
    EXPECT_EQ(vm->settings->blockTrackingPixels, view->privacySwitches()[0]->isChecked());
    EXPECT_EQ(changes.count("settings"), 1);

    struct Case {
        const char* name;
        bool undo;
        int delta;
        int presses;
        std::int64_t expected;
        int saves;
    };
    vm->settings.modify([](MailSettings& s) {
        s.undoSendSeconds = 2;
        s.syncIntervalMinutes = 58;
    });
    const Case cases[] = {
        { "undo down to zero and no further", true, -1, 4, 0, 2 },
        { "undo up to thirty and no further", true, 1, 35, 30, 30 },
        { "sync up to sixty and no further", false, 1, 5, 60, 2 },
        { "sync down to one and no further", false, -1, 70, 1, 59 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes.reset();
        for (int i = 0; i < c.presses; ++i) {
            if (c.undo)
                view->stepUndoSendSeconds(c.delta);
            else
                view->stepSyncIntervalMinutes(c.delta);
        }
        EXPECT_EQ(c.undo ? vm->settings->undoSendSeconds : vm->settings->syncIntervalMinutes, c.expected);
        EXPECT_EQ(changes.count("settings"), c.saves);
    }
    EXPECT_EQ(view->undoSendLabel()->text(), QStringLiteral("30 sec"));
    EXPECT_EQ(view->syncIntervalLabel()->text(), QStringLiteral("1 min"));

    bool reported = false;
    vm->onHideDockIconChanged = [&](bool hidden) { reported = hidden; };
    view->setTrayAvailable(true); // as on a desktop with a tray
    view->hideTaskbarIconSwitch()->click();
    EXPECT_TRUE(vm->settings->hideDockIcon);
    EXPECT_TRUE(reported);
}

// With the program's look on a light desktop, the Interface Language picker and its list are dark
// like the window around them, in both languages.
TEST_F(MailSettingsViewTest, TheLanguagePickerAndItsListFollowTheLookOnALightDesktop)
{
    const QPalette original = QApplication::palette();
    QApplication::setPalette(reruvaz::test::desktopPalette(false));
    {
        const reruvaz::ZirnStandardWidgetsLook look(*qApp);
        for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
            const std::string suffix(reruvaz::toRaw(language));
            SCOPED_TRACE(suffix);
            vm->setLanguage(language);
            auto view = open();
            view->selectTab(MailSettingsTab::general);
            auto* picker = view->findChild<reruvaz::ZirnLanguagePicker*>();
            ASSERT_NE(picker, nullptr);
            auto* combo = picker->findChild<QComboBox*>();
            ASSERT_NE(combo, nullptr);
            QCoreApplication::processEvents();
            // As it shows on the window: the field's glass is see-through.
            const QImage field = view->grab(QRect(combo->mapTo(view.get(), QPoint()), combo->size())).toImage();
            EXPECT_LT(reruvaz::test::lightShare(field), 0.2);
            combo->showPopup();
            QCoreApplication::processEvents();
            const QImage list = combo->view()->window()->grab().toImage();
            EXPECT_LT(reruvaz::test::lightShare(list), 0.2);
            EXPECT_FALSE(reruvaz::test::saveArtifact(list, "MailSettings-language-list-" + suffix).empty());
            combo->hidePopup();
            EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailSettings-general-with-look-" + suffix).empty());
        }
    }
    QApplication::setPalette(original);
}

// On a desktop without a tray the two tray settings are off, with the reason beside them in the
// window's language; a click changes nothing. With a tray they work and the reason goes.
TEST_F(MailSettingsViewTest, TraySettingsAreOffWithTheirReasonWhereTheDesktopHasNoTray)
{
    const std::pair<ZirnLanguage, QString> rows[] = {
        { ZirnLanguage::en, QStringLiteral("This desktop has no system tray") },
        { ZirnLanguage::tr, QStringLiteral("Bu masaüstünde sistem tepsisi yok") },
    };
    for (const auto& [language, reason] : rows) {
        SCOPED_TRACE(reruvaz::toRaw(language));
        vm->setLanguage(language);
        auto view = open();
        view->selectTab(MailSettingsTab::general);
        view->setTrayAvailable(false);
        QCoreApplication::processEvents();
        for (QCheckBox* box : { view->startInTraySwitch(), view->hideTaskbarIconSwitch() }) {
            EXPECT_FALSE(box->isEnabled());
            EXPECT_TRUE(box->toolTip().startsWith(reason)) << box->toolTip().toStdString();
            box->click();
        }
        EXPECT_FALSE(vm->settings->startInMenuBarOnly);
        EXPECT_FALSE(vm->settings->hideDockIcon);
        EXPECT_TRUE(view->noTrayNote()->isVisible());
        EXPECT_TRUE(view->noTrayNote()->text().startsWith(reason));
        EXPECT_FALSE(
            reruvaz::test::saveArtifact(*view, "MailSettings-general-no-tray-" + std::string(reruvaz::toRaw(language)))
                .empty());
        view->setTrayAvailable(true);
        EXPECT_TRUE(view->startInTraySwitch()->isEnabled());
        EXPECT_TRUE(view->hideTaskbarIconSwitch()->toolTip().isEmpty());
        EXPECT_FALSE(view->noTrayNote()->isVisible());
    }
}

// The General tab's "−" and "+" tell a screen reader what they change and where it stands, in the
// window's language, and its press steps the value. Before, they read "minus" and "plus" alone.
TEST_F(MailSettingsViewTest, TheSteppersSayWhatTheyChangeAndWhereItStands)
{
    vm->settings.modify([](MailSettings& s) {
        s.undoSendSeconds = 8;
        s.syncIntervalMinutes = 5;
    });
    auto view = open();
    view->selectTab(MailSettingsTab::general);
    std::vector<reruvaz::ZirnGlassButton*> steppers;
    for (auto* button : view->findChildren<reruvaz::ZirnGlassButton*>())
        if (button->label() == QStringLiteral("−") || button->label() == QStringLiteral("+"))
            steppers.push_back(button);
    ASSERT_EQ(steppers.size(), 4u);
    const auto spoken = [](QWidget* control, QAccessible::Text text) {
        return QAccessible::queryAccessibleInterface(control)->text(text);
    };
    const struct {
        ZirnLanguage language;
        std::array<QString, 4> names;
        QString undo, sync, undoAfterPress;
    } readings[] = {
        { ZirnLanguage::en,
            { "Decrease: Undo-Send Delay", "Increase: Undo-Send Delay", "Decrease: Background Sync Interval",
                "Increase: Background Sync Interval" },
            "8 sec", "5 min", "9 sec" },
        { ZirnLanguage::tr,
            { "Azalt: Geri Alma Süresi", "Artır: Geri Alma Süresi", "Azalt: Arka Plan Senkronizasyon Aralığı",
                "Artır: Arka Plan Senkronizasyon Aralığı" },
            "9 sn", "5 dk", "10 sn" },
    };
    for (const auto& reading : readings) {
        SCOPED_TRACE(reading.undo.toStdString());
        vm->setLanguage(reading.language);
        for (std::size_t i = 0; i < steppers.size(); ++i)
            EXPECT_EQ(spoken(steppers[i], QAccessible::Name), reading.names[i]);
        EXPECT_EQ(spoken(steppers[1], QAccessible::Description), reading.undo);
        EXPECT_EQ(spoken(steppers[3], QAccessible::Description), reading.sync);
        const std::int64_t before = vm->settings->undoSendSeconds;
        QAccessible::queryAccessibleInterface(steppers[1])
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        // The press is animated: the click comes from Qt's event loop.
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return vm->settings->undoSendSeconds == before + 1; }));
        EXPECT_EQ(spoken(steppers[1], QAccessible::Description), reading.undoAfterPress);
    }
}

TEST_F(MailSettingsViewTest, TheLoginSwitchWritesTheAutostartEntryAndShowsARefusal)
{
    auto view = open();
    const fs::path entry = reruvaz::ZirnLaunchAtLogin::entryPath();
    view->launchAtLoginSwitch()->click();
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(view->uiState().launchAtLogin);
    view->launchAtLoginSwitch()->click();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(view->launchAtLoginSwitch()->isChecked());

    // A file where the autostart folder should be: nothing can be written, whoever runs this.
    fs::create_directories(entry.parent_path().parent_path());
    fs::remove_all(entry.parent_path());
    std::ofstream(entry.parent_path()) << "not a folder";
    view->launchAtLoginSwitch()->click();
    EXPECT_FALSE(view->launchAtLoginSwitch()->isChecked());
    EXPECT_FALSE(view->uiState().launchAtLogin);
    EXPECT_TRUE(*vm->toastIsError);
    EXPECT_NE(vm->toastMessage->value_or("").find("Could not change the login item"), std::string::npos);
}

TEST_F(MailSettingsViewTest, ALanguageChoiceRelabelsTheWindow)
{
    auto view = open();
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("ZeveZazi · Settings"));
    vm->setLanguage(ZirnLanguage::tr);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("ZeveZazi · Ayarlar"));
    EXPECT_EQ(view->tabPills()[0]->label(), QStringLiteral("Hesaplar"));
    EXPECT_EQ(view->launchAtLoginSwitch()->text(), QStringLiteral("Oturum açılışında ZeveZazi'i başlat"));
    EXPECT_EQ(vm->settings->language.resolvedLanguage(), ZirnLanguage::tr);
}

TEST_F(MailSettingsViewTest, TheAIKeyIsSavedAndRemovedOnWorkersAndBlanksCountAsNone)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    const reruvaz::test::KeyringItemLock held(reruvaz::test::aiKeyItem);
    std::optional<bool> flag;
    vm->saveAIAPIKey("sk-test-key", [&](bool saved) { flag = saved; });
    ASSERT_TRUE(h.settle([&] { return flag.has_value(); }));
    EXPECT_TRUE(*flag);
    EXPECT_EQ(*vm->toastMessage, "AI API key saved in keyring");
    EXPECT_EQ(vm->store().loadAIAPIKey(), "sk-test-key");

    flag.reset();
    vm->removeAIAPIKey([&](bool stillSaved) { flag = stillSaved; });
    ASSERT_TRUE(h.settle([&] { return flag.has_value(); }));
    EXPECT_FALSE(*flag);
    EXPECT_EQ(*vm->toastMessage, "AI API key removed from keyring");

    vm->store().saveAIAPIKey("  \n ");
    flag.reset();
    vm->loadSavedAIKeyState([&](bool saved) { flag = saved; });
    ASSERT_TRUE(h.settle([&] { return flag.has_value(); }));
    EXPECT_FALSE(*flag);

    // A look overtaken by a save (the settings window's own, begun as it opened), or begun while
    // one runs (the window opened again at once), could read the key before the save was told,
    // and show it saved for no host, a warning flashing, until the save's answer came: the save's
    // answer alone tells, and so does a removal's.
    for (const bool save : { true, false }) {
        for (const bool lookFirst : { true, false }) {
            SCOPED_TRACE(std::string(save ? "save" : "removal") + (lookFirst ? ", overtaken" : ", while it runs"));
            std::optional<bool> looked;
            flag.reset();
            if (lookFirst)
                vm->loadSavedAIKeyState([&](bool saved) { looked = saved; });
            if (save)
                vm->saveAIAPIKey("sk-overtaking-key", [&](bool saved) { flag = saved; });
            else
                vm->removeAIAPIKey([&](bool saved) { flag = saved; });
            if (!lookFirst)
                vm->loadSavedAIKeyState([&](bool saved) { looked = saved; });
            ASSERT_TRUE(h.settle([&] { return flag.has_value(); }));
            drain(h);
            EXPECT_EQ(*flag, save);
            EXPECT_EQ(looked, std::nullopt);
        }
    }
    // Once the writes are answered, a look is answered again.
    std::optional<bool> looked;
    vm->loadSavedAIKeyState([&](bool saved) { looked = saved; });
    ASSERT_TRUE(h.settle([&] { return looked.has_value(); }));
    EXPECT_FALSE(*looked);
    vm->store().deleteAIAPIKey();
}

// A key typed for one endpoint went to any other the person later typed or picked from the
// catalog, while the card said it would not. It now goes to its own host only, until the person
// allows another from the card.
TEST_F(MailSettingsViewTest, TheAIKeyGoesOnlyToTheHostItWasSavedForUntilAnotherIsAllowed)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    const reruvaz::test::KeyringItemLock held(reruvaz::test::aiKeyItem);
    constexpr const char* chatPath = "/v1/chat/completions";
    reruvaz::test::LocalHttpServer server;
    server.addRoute({ .method = "POST",
        .path = chatPath,
        .status = 200,
        .headers = { { "Content-Type", "application/json" } },
        .body = R"({"choices":[{"message":{"role":"assistant","content":"- Done"}}]})" });
    vm->settings.modify([&](MailSettings& s) {
        s.aiConfig = reruvaz::ZirnAIConfig { reruvaz::ZirnAIProvider::openAI, server.url(chatPath), "m" };
    });
    ASSERT_TRUE(vm->selectedThread().has_value());
    const auto summarize = [&] {
        vm->summarizeSelectedThread();
        ASSERT_TRUE(h.settle([&] { return !*vm->isGeneratingAI; }));
    };

    auto view = open();
    QTest::mouseClick(view->tabPills()[3], Qt::LeftButton);
    reruvaz::ZirnAIUnifiedSettingsCard* card = view->aiCard();
    ASSERT_NE(card, nullptr);
    auto* keyField = card->findChild<QLineEdit*>(QStringLiteral("apiKeyField"));
    ASSERT_NE(keyField, nullptr);
    QTest::keyClicks(keyField, "sk-typed-key");
    QTest::mouseClick(card->findChild<QAbstractButton*>(QStringLiteral("saveKey")), Qt::LeftButton);
    // Until the save's answer: the window's own check of the keyring, begun as it opened, can find
    // the key first and show the badge before the key is bound to this host.
    ASSERT_TRUE(h.settle([&] {
        return card->findChild<QWidget*>(QStringLiteral("savedBadge")) != nullptr
            && *vm->toastMessage == std::optional<std::string>("AI API key saved in keyring");
    })) << "the toast says "
        << vm->toastMessage->value_or("nothing") << "; the card "
        << (card->findChild<QWidget*>(QStringLiteral("savedBadge")) ? "shows" : "does not show") << " the key saved";
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("keyHostWarning")), nullptr);
    summarize();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), std::optional<std::string>("Bearer sk-typed-key"));

    // The same server under another name is another host: the key stays back, and the toast says
    // why and how to allow it.
    auto* endpoint = card->findChild<QLineEdit*>(QStringLiteral("endpointField"));
    ASSERT_NE(endpoint, nullptr);
    endpoint->selectAll();
    QTest::keyClicks(endpoint, QString::fromStdString("http://localhost:" + std::to_string(server.port()) + chatPath));
    auto* warning = card->findChild<QLabel*>(QStringLiteral("keyHostWarning"));
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->text().contains(QStringLiteral("localhost"))) << warning->text().toStdString();
    summarize();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(*vm->toastMessage,
        std::optional<std::string>(
            "AI summary failed: API key or Davovav credit token is required for this provider. Your "
            "API key was saved for 127.0.0.1 and was not sent to localhost. Choose \"Use Key with "
            "localhost\" in Settings › AI & Credits to allow it."));

    // Allowed from the card: the key goes there from now on, and the warning is gone.
    auto* allow = card->findChild<QAbstractButton*>(QStringLiteral("confirmKeyHost"));
    ASSERT_NE(allow, nullptr);
    QTest::mouseClick(allow, Qt::LeftButton);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("keyHostWarning")), nullptr);
    summarize();
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("Authorization"), std::optional<std::string>("Bearer sk-typed-key"));

    std::optional<bool> stillSaved;
    vm->removeAIAPIKey([&](bool saved) { stillSaved = saved; });
    ASSERT_TRUE(h.settle([&] { return stillSaved.has_value(); }));
}

} // namespace
} // namespace zevezazi
