#pragma once

#include <QKeySequence>

#include <functional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QMenuBar;
class QWidget;

namespace zevezazi {

enum class MainMenuCommand {
    openSettings,
    feedbackForm,
    hideWindow,
    quit,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    openStudio,
    compose,
    syncAll,
    commandPalette,
    importMailFiles,
    receiptsAnalytics,
    pluginsHub,
    minimize,
    closeWindow,
    bringAllToFront,
};

// One row of the main menu; a separator has no title.
struct MainMenuEntry {
    std::string menuTitle;
    std::string title; // empty: a separator
    QKeySequence shortcut;
    MainMenuCommand command = MainMenuCommand::openStudio;
    bool isSeparator() const { return title.empty(); }
};

// The main menu in order, its texts in `language`: the application menu, Edit, the mail menu
// and Window.
std::vector<MainMenuEntry> mainMenuEntries(reruvaz::ZirnLanguage language);

// The mail commands, Settings, Hide and Quit go to `handler`. Edit commands go to the focused
// widget's own slot (undo, redo, cut, copy, paste, selectAll) when it has one; Minimize and Close
// Window act on the active window; Bring All to Front raises the program's own windows.
using MainMenuHandler = std::function<void(MainMenuCommand)>;
QMenuBar* buildMainMenu(QWidget* parent, reruvaz::ZirnLanguage language, MainMenuHandler handler);

} // namespace zevezazi
