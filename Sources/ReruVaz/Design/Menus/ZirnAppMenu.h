#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace reruvaz {

// One row of a menu model. Titles, enabled and hidden rules and the rows of a submenu are
// closures read each time the menu is shown, so they follow the interface language without a
// rebuild. Everything runs on the main thread.
struct ZirnMenuElement {
    enum class Kind { item, divider, submenu };

    Kind kind = Kind::item;
    std::function<std::string()> title;
    // A key such as "z", "," or "Q" (empty: none), pressed with `modifiers` (Ctrl stands for the
    // Command key of other systems).
    std::string keyEquivalent;
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    std::function<bool()> isEnabled;
    std::function<bool()> isHidden;
    // Disabled while a text field has the keyboard focus.
    bool skipWhenEditingText = false;
    std::function<void()> action;
    std::function<std::vector<ZirnMenuElement>()> items;

    static ZirnMenuElement item(std::function<std::string()> title, std::string keyEquivalent,
        Qt::KeyboardModifiers modifiers, std::function<void()> action, std::function<bool()> isEnabled = {},
        std::function<bool()> isHidden = {}, bool skipWhenEditingText = false);
    static ZirnMenuElement divider(std::function<bool()> isHidden = {});
    static ZirnMenuElement submenu(
        std::function<std::string()> title, std::function<std::vector<ZirnMenuElement>()> items);
    // "Language": the system row (checked while the system is followed), a divider and every
    // language, the current one checked ("✓ " before its name). Choosing a row stores it (the
    // system row keeps "system" stored) and hands the language to `onSelect`. A choice that
    // applies but could not be stored is told to `onNotKept`, in the chosen language, for the person.
    static ZirnMenuElement languageSubmenu(std::function<ZirnLanguage()> current,
        std::function<void(ZirnLanguage)> onSelect, std::function<void(const std::string&)> onNotKept = {});
};

// An extra top-level menu.
struct ZirnCustomMenu {
    ZirnCustomMenu(std::function<std::string()> title, std::vector<ZirnMenuElement> elements);
    ZirnCustomMenu(std::string fixedTitle, std::vector<ZirnMenuElement> elements);

    std::function<std::string()> title;
    std::vector<ZirnMenuElement> elements;
};

// What the Edit menu runs instead of handing the command to the focused text field.
struct ZirnEditMenuOverrides {
    std::function<void()> undo;
    std::function<bool()> canUndo;
    std::function<void()> redo;
    std::function<bool()> canRedo;
    std::function<void()> cut;
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> duplicate;
    std::function<void()> selectAll;
};

// A window's menu bar built from the model: the application menu (Settings, Send Feedback &
// Ideas, Hide, Quit), an optional File menu, the Edit menu, the custom menus and the Window menu
// (Minimize, Close Window, Bring All to Front and the open windows). Titles and states are read
// again when a menu opens, and a row is checked again before its shortcut runs. "Hide Others" and
// "Show All" have no counterpart on Linux and are left out.
class ZirnAppMenuController final : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::string appName;
        std::function<ZirnLanguage()> language;
        std::function<std::string()> settingsTitle;
        std::function<void()> onOpenSettings;
        std::vector<ZirnMenuElement> fileMenuItems;
        std::optional<ZirnEditMenuOverrides> editOverrides;
        std::vector<ZirnCustomMenu> customMenus;
        std::string closeWindowKeyEquivalent = "w";
        Qt::KeyboardModifiers closeWindowModifiers = Qt::ControlModifier;
        // Opens the feedback page; by default the maker's page in the browser.
        std::function<void()> openFeedback;
    };

    // Builds the menu bar for `window` (which takes it over when it is a QMainWindow).
    ZirnAppMenuController(Options options, QWidget* window);
    ~ZirnAppMenuController() override;

    QMenuBar* mainMenu() const { return m_menuBar; }
    QMenu* windowsMenu() const { return m_windowsMenu; }

    // True when a line edit, text edit or plain text edit has the keyboard focus.
    static bool isTextInputFocused();

    // What opening the menu does: titles, hidden and enabled states read again, a dynamic submenu
    // rebuilt.
    void refresh(QMenu* menu);
    // Whether the row may run now; refreshes its title and hidden state first.
    bool validate(QAction* action);
    // How many rows, menus and dividers have live registrations (for tests).
    std::size_t registrationCount() const;

private:
    struct Binding {
        std::function<std::string()> title;
        std::function<bool()> isEnabled;
        std::function<bool()> isHidden;
        bool skipWhenEditingText = false;
        std::function<void()> action;
    };

    QString text(const char* en, const char* tr) const;
    QMenu* addTopMenu(std::function<std::string()> title);
    void appendElements(const std::vector<ZirnMenuElement>& elements, QMenu* menu);
    void populateEditMenu(QMenu* menu);
    QAction* addStandard(
        QMenu* menu, std::function<std::string()> title, const QString& key, std::function<void()> run);
    QAction* addBound(QMenu* menu, Binding binding, const QString& key);
    void unregisterBindings(QMenu* menu);
    void handle(QAction* action);
    void refreshWindowList();

    Options m_options;
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_windowsMenu = nullptr;
    std::vector<QAction*> m_windowRows;
    std::unordered_map<QAction*, Binding> m_itemBindings;
    std::unordered_map<QAction*, std::function<bool()>> m_hiddenChecks;
    std::unordered_map<QAction*, std::function<std::string()>> m_titleUpdaters;
    std::unordered_map<QMenu*, std::function<std::string()>> m_menuTitleUpdaters;
    std::unordered_map<QMenu*, std::function<std::vector<ZirnMenuElement>()>> m_dynamicSubmenuBuilders;
};

// The text of a key equivalent as a shortcut ("Ctrl+Shift+Z"); empty without a key.
QString zirnShortcutText(const std::string& keyEquivalent, Qt::KeyboardModifiers modifiers);

} // namespace reruvaz
