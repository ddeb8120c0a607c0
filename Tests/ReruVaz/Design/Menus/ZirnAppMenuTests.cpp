#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "ReruVaz/Design/Menus/ZirnAppMenu.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;

std::vector<std::string> titles(const QList<QAction*>& actions)
{
    std::vector<std::string> result;
    for (QAction* action : actions)
        result.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    return result;
}

QMenu* topMenu(ZirnAppMenuController& menus, int index) { return menus.mainMenu()->actions().at(index)->menu(); }

void saveMenu(QMenu* menu, const std::string& name)
{
    menu->adjustSize();
    EXPECT_FALSE(test::saveArtifact(*menu, name).empty());
}

class AppMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }
    void SetUp() override { EXPECT_FALSE(language::setCurrent(ZirnLanguage::en)); }
    void TearDown() override { EXPECT_FALSE(language::setCurrent(ZirnLanguage::en)); }

    ZirnAppMenuController::Options options()
    {
        ZirnAppMenuController::Options o;
        o.appName = "ZeveZazi";
        o.language = [this] { return m_language; };
        o.openFeedback = [this] { ++m_feedback; };
        return o;
    }

    QMainWindow m_window;
    ZirnLanguage m_language = ZirnLanguage::en;
    int m_feedback = 0;
};

TEST_F(AppMenu, TheMenuBarListsItsMenusAndRowsInBothLanguages)
{
    struct Case {
        bool withFile;
        bool withSettings;
        bool withDuplicate;
        std::vector<std::string> bar;
        std::vector<std::string> app;
        std::vector<std::string> edit;
    };
    const std::vector<Case> cases {
        { false, false, false, { "ZeveZazi", "Edit", "Tom && Jerry", "Window" },
            { "Send Feedback && Ideas…", "—", "Hide ZeveZazi", "—", "Quit ZeveZazi" },
            { "Undo", "Redo", "—", "Cut", "Copy", "Paste", "Select All" } },
        { true, true, true, { "ZeveZazi", "File", "Edit", "Tom && Jerry", "Window" },
            { "Preferences…", "—", "Send Feedback && Ideas…", "—", "Hide ZeveZazi", "—", "Quit ZeveZazi" },
            { "Undo", "Redo", "—", "Cut", "Copy", "Paste", "Duplicate", "Select All" } },
    };
    for (const auto& c : cases) {
        auto o = options();
        if (c.withFile)
            o.fileMenuItems.push_back(
                ZirnMenuElement::item([] { return std::string("New"); }, "n", Qt::ControlModifier, [] {}));
        if (c.withSettings) {
            o.onOpenSettings = [] {};
            o.settingsTitle = [] { return std::string("Preferences…"); };
        }
        if (c.withDuplicate) {
            ZirnEditMenuOverrides overrides;
            overrides.duplicate = [] {};
            o.editOverrides = overrides;
        }
        o.customMenus.emplace_back(std::string("Tom & Jerry"), std::vector<ZirnMenuElement> {});
        QMainWindow window;
        ZirnAppMenuController menus(o, &window);
        EXPECT_EQ(titles(menus.mainMenu()->actions()), c.bar);
        EXPECT_EQ(titles(topMenu(menus, 0)->actions()), c.app);
        QMenu* edit = topMenu(menus, c.withFile ? 2 : 1);
        EXPECT_EQ(titles(edit->actions()), c.edit);
        EXPECT_EQ(titles(menus.windowsMenu()->actions()),
            (std::vector<std::string> { "Minimize", "Close Window", "—", "Bring All to Front" }));
        EXPECT_EQ(menus.windowsMenu()->actions().at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));

        // Titles are read again when a menu opens; a fixed custom title stays as it was.
        m_language = ZirnLanguage::tr;
        for (QAction* top : menus.mainMenu()->actions())
            menus.refresh(top->menu());
        EXPECT_EQ(edit->title().toStdString(), "Düzen");
        EXPECT_EQ(edit->actions().at(0)->text().toStdString(), "Geri Al");
        EXPECT_EQ(topMenu(menus, 0)->actions().at(c.withSettings ? 4 : 2)->text().toStdString(),
            "ZeveZazi Uygulamasını Gizle");
        EXPECT_EQ(menus.mainMenu()->actions().at(c.withFile ? 3 : 2)->text().toStdString(), "Tom && Jerry");
        EXPECT_EQ(menus.windowsMenu()->title().toStdString(), "Pencere");
        if (c.withFile) {
            saveMenu(edit, "ZirnAppMenu-edit-tr");
            saveMenu(topMenu(menus, 0), "ZirnAppMenu-app-tr");
        }
        m_language = ZirnLanguage::en;
        menus.refresh(edit);
        if (c.withFile)
            saveMenu(edit, "ZirnAppMenu-edit-en");
    }
}

TEST_F(AppMenu, AnOverriddenUndoDefersToAFocusedLineEdit)
{
    int undone = 0;
    bool canUndo = false;
    auto o = options();
    ZirnEditMenuOverrides overrides;
    overrides.undo = [&] { ++undone; };
    overrides.canUndo = [&] { return canUndo; };
    o.editOverrides = overrides;
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    auto* field = new QLineEdit;
    auto* other = new QWidget;
    other->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(field);
    column->addWidget(other);
    m_window.setCentralWidget(central);
    ZirnAppMenuController menus(o, &m_window);
    m_window.show();
    m_window.activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(&m_window));
    QAction* undo = topMenu(menus, 1)->actions().at(0);

    other->setFocus();
    EXPECT_FALSE(ZirnAppMenuController::isTextInputFocused());
    EXPECT_FALSE(menus.validate(undo));
    canUndo = true;
    EXPECT_TRUE(menus.validate(undo));
    undo->trigger();
    EXPECT_EQ(undone, 1);

    canUndo = false;
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    ASSERT_TRUE(ZirnAppMenuController::isTextInputFocused());
    EXPECT_TRUE(menus.validate(undo));
    undo->trigger();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(field->text(), QString());
    QTest::keyClicks(field, QStringLiteral("xy"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(undone, 1);
}

TEST_F(AppMenu, RowsAreCheckedAgainBeforeTheyRun)
{
    int ran = 0;
    bool enabled = true;
    bool hidden = false;
    auto o = options();
    o.customMenus.emplace_back(std::string("Tools"),
        std::vector<ZirnMenuElement> {
            ZirnMenuElement::item([] { return std::string("Run"); }, "r", Qt::ControlModifier, [&] { ++ran; },
                [&] { return enabled; }, [&] { return hidden; }),
            ZirnMenuElement::divider([&] { return hidden; }),
            ZirnMenuElement::item(
                [] { return std::string("Format"); }, "", Qt::ControlModifier, [&] { ran += 10; }, {}, {}, true),
        });
    auto* field = new QLineEdit;
    m_window.setCentralWidget(field);
    ZirnAppMenuController menus(o, &m_window);
    m_window.show();
    m_window.activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(&m_window));
    QMenu* tools = topMenu(menus, 2);
    QAction* run = tools->actions().at(0);
    QAction* format = tools->actions().at(2);
    EXPECT_EQ(run->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));

    menus.refresh(tools);
    EXPECT_TRUE(run->isEnabled());
    enabled = false; // changed after the menu was shown: the shortcut checks again
    run->trigger();
    EXPECT_EQ(ran, 0);
    enabled = true;
    hidden = true;
    menus.refresh(tools);
    EXPECT_FALSE(run->isVisible());
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(tools->actions().at(1)->isVisible());

    field->setFocus();
    EXPECT_FALSE(menus.validate(format));
    format->trigger();
    EXPECT_EQ(ran, 0);
    field->clearFocus();
    m_window.setFocus();
    EXPECT_TRUE(menus.validate(format));
    format->trigger();
    EXPECT_EQ(ran, 10);

    QAction* feedback = topMenu(menus, 0)->actions().at(0);
    feedback->trigger();
    EXPECT_EQ(m_feedback, 1);
}

TEST_F(AppMenu, TheLanguageSubmenuChecksOneRowAndKeepsSystemStored)
{
    ZirnLanguage chosen = ZirnLanguage::en;
    auto o = options();
    o.language = [] { return language::current(); };
    o.customMenus.emplace_back(std::string("View"),
        std::vector<ZirnMenuElement> { ZirnMenuElement::languageSubmenu([] { return language::current(); },
            [&](ZirnLanguage language) {
                chosen = language;
                EXPECT_FALSE(language::setCurrent(language));
            }) });
    ZirnAppMenuController menus(o, &m_window);
    QMenu* view = topMenu(menus, 2);
    QMenu* languages = view->actions().at(0)->menu();
    ASSERT_NE(languages, nullptr);
    const auto countChecks = [&] {
        int checks = 0;
        for (QAction* row : languages->actions())
            checks += row->text().startsWith(QStringLiteral("\u2713 ")) ? 1 : 0;
        return checks;
    };

    menus.refresh(languages);
    const std::size_t registered = menus.registrationCount();
    menus.refresh(languages);
    EXPECT_EQ(menus.registrationCount(), registered);
    ASSERT_EQ(languages->actions().size(), 39);
    EXPECT_TRUE(languages->actions().at(1)->isSeparator());
    EXPECT_EQ(countChecks(), 1);
    EXPECT_EQ(languages->actions().at(0)->text().startsWith(QStringLiteral("System Language (")), true);

    const auto sorted = language::sortedCases();
    const auto position = std::find(sorted.begin(), sorted.end(), ZirnLanguage::tr) - sorted.begin();
    QAction* turkish = languages->actions().at(2 + static_cast<int>(position));
    turkish->trigger();
    EXPECT_EQ(chosen, ZirnLanguage::tr);
    EXPECT_EQ(language::current(), ZirnLanguage::tr);
    menus.refresh(languages);
    EXPECT_EQ(countChecks(), 1);
    EXPECT_EQ(languages->title().toStdString(), "Dil");
    saveMenu(languages, "ZirnAppMenu-language-tr");

    languages->actions().at(0)->trigger();
    EXPECT_EQ(language::storedPreferenceCode(), "system");
    menus.refresh(languages);
    EXPECT_TRUE(languages->actions().at(0)->text().startsWith(QStringLiteral("\u2713 ")));
    EXPECT_EQ(countChecks(), 1);
    EXPECT_EQ(menus.registrationCount(), registered);
}

TEST_F(AppMenu, NestedDynamicSubmenusLeaveNoStaleRegistrations)
{
    int builds = 0;
    auto o = options();
    o.customMenus.emplace_back(std::string("Go"),
        std::vector<ZirnMenuElement> { ZirnMenuElement::submenu([] { return std::string("Recent"); },
            [&] {
                ++builds;
                return std::vector<ZirnMenuElement> {
                    ZirnMenuElement::item([] { return std::string("One"); }, "", Qt::ControlModifier, [] {}),
                    ZirnMenuElement::divider([] { return false; }),
                    ZirnMenuElement::submenu([] { return std::string("More"); },
                        [] {
                            return std::vector<ZirnMenuElement> { ZirnMenuElement::item(
                                [] { return std::string("Two"); }, "", Qt::ControlModifier, [] {}) };
                        }),
                };
            }) });
    ZirnAppMenuController menus(o, &m_window);
    QMenu* recent = topMenu(menus, 2)->actions().at(0)->menu();
    const std::size_t registered = menus.registrationCount();
    for (int i = 0; i < 3; ++i) {
        menus.refresh(recent);
        EXPECT_EQ(titles(recent->actions()), (std::vector<std::string> { "One", "—", "More" }));
        EXPECT_EQ(menus.registrationCount(), registered);
    }
    EXPECT_EQ(builds, 4);
}

} // namespace
