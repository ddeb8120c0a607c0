#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <map>

#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Controllers/ZeveZaziMainMenu.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

TEST(ZeveZaziMainMenu, BindsTheMenuKeys)
{
    std::map<MainMenuCommand, QString> keys;
    for (const auto& entry : mainMenuEntries(ZirnLanguage::en)) {
        if (!entry.isSeparator())
            keys[entry.command] = entry.shortcut.toString(QKeySequence::PortableText);
    }
    struct Row {
        MainMenuCommand command;
        const char* key;
    };
    const Row rows[] = {
        { MainMenuCommand::openSettings, "Ctrl+," },
        { MainMenuCommand::quit, "Ctrl+Q" },
        { MainMenuCommand::openStudio, "Ctrl+0" },
        { MainMenuCommand::compose, "Ctrl+N" },
        { MainMenuCommand::syncAll, "Ctrl+R" },
        { MainMenuCommand::commandPalette, "Ctrl+K" },
        { MainMenuCommand::importMailFiles, "Ctrl+I" },
        { MainMenuCommand::receiptsAnalytics, "Ctrl+Shift+R" },
        { MainMenuCommand::pluginsHub, "Ctrl+Shift+P" },
        { MainMenuCommand::redo, "Ctrl+Shift+Z" },
        { MainMenuCommand::minimize, "Ctrl+M" },
        { MainMenuCommand::closeWindow, "Ctrl+W" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(keys[row.command], QString::fromLatin1(row.key));
    }
}

// Four menus with four titles (the application menu keeps the program's name, the commands go
// under "Mail"), and every text shown as written: "Settings & Accounts…" underlines no letter.
TEST(ZeveZaziMainMenu, BuildsFourMenusInEitherLanguageAndSendsMailCommands)
{
    reruvaz::test::widgetApplication();
    struct Row {
        ZirnLanguage language;
        std::vector<QString> menus;
        QString compose;
        QString settings;
    };
    const Row rows[] = {
        { ZirnLanguage::en, { "ZeveZazi", "Edit", "Mail", "Window" }, "Compose New Email", "Settings & Accounts…" },
        { ZirnLanguage::tr, { "ZeveZazi", "Düzen", "Posta", "Pencere" }, "Yeni E-Posta Oluştur",
            "Ayarlar & Hesaplar…" },
    };
    // The text a person reads: "&&" is one "&", a lone "&" marks the next letter and is not drawn.
    const auto shown = [](QString text) {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    };
    for (const auto& row : rows) {
        std::vector<MainMenuCommand> sent;
        QWidget window;
        QMenuBar* bar = buildMainMenu(&window, row.language, [&](MainMenuCommand command) { sent.push_back(command); });
        std::vector<QString> menus;
        QAction* compose = nullptr;
        QAction* settings = nullptr;
        for (QAction* top : bar->actions()) {
            menus.push_back(shown(top->menu()->title()));
            EXPECT_TRUE(QKeySequence::mnemonic(top->menu()->title()).isEmpty()) << top->menu()->title().toStdString();
            for (QAction* item : top->menu()->actions()) {
                EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << item->text().toStdString();
                if (shown(item->text()) == row.compose)
                    compose = item;
                if (shown(item->text()) == row.settings)
                    settings = item;
            }
        }
        EXPECT_EQ(menus, row.menus);
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(compose, nullptr);
        compose->trigger();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], MainMenuCommand::compose);
    }
}

// The Window menu ends with "Bring All to Front" after a separator, in both languages; it raises
// the program's windows itself (the handler never hears of it) and the window a person was in
// keeps the keyboard.
TEST(ZeveZaziMainMenu, WindowMenuBringsAllWindowsToFront)
{
    reruvaz::test::widgetApplication();
    const std::pair<ZirnLanguage, std::vector<QString>> rows[] = {
        { ZirnLanguage::en, { "Minimize", "Close Window", "", "Bring All to Front" } },
        { ZirnLanguage::tr, { "Küçült", "Pencereyi Kapat", "", "Tümünü Öne Getir" } },
    };
    for (const auto& [language, titles] : rows) {
        SCOPED_TRACE(reruvaz::toRaw(language));
        std::vector<MainMenuCommand> sent;
        QWidget window;
        QWidget other;
        QMenuBar* bar = buildMainMenu(&window, language, [&](MainMenuCommand command) { sent.push_back(command); });
        QMenu* windowMenu = bar->actions().constLast()->menu();
        std::vector<QString> shown;
        for (QAction* item : windowMenu->actions())
            shown.push_back(item->isSeparator() ? QString() : item->text());
        EXPECT_EQ(shown, titles);
        other.show();
        window.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&other));
        window.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&window));
        windowMenu->actions().constLast()->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(other.isVisible());
        EXPECT_EQ(QApplication::activeWindow(), &window);
    }
}

TEST(ZeveZaziMainMenu, EditCommandsReachTheFocusedField)
{
    reruvaz::test::widgetApplication();
    QWidget window;
    auto* field = new QLineEdit(QStringLiteral("hello"), &window);
    std::vector<MainMenuCommand> sent;
    QMenuBar* bar = buildMainMenu(&window, ZirnLanguage::en, [&](MainMenuCommand command) { sent.push_back(command); });
    window.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&window));
    field->setFocus();
    field->deselect();
    for (QAction* top : bar->actions()) {
        for (QAction* item : top->menu()->actions()) {
            if (item->text() == QStringLiteral("Select All"))
                item->trigger();
        }
    }
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
    EXPECT_TRUE(sent.empty());
    // Typing keeps the field's own keys: Ctrl+A selects in the field, not through the menu.
    field->deselect();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
}

} // namespace
