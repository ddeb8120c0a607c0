#include "ZeveZaziApp/Controllers/ZeveZaziMainMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QShortcut>
#include <QWidget>

#include <string_view>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

const char* editSlot(MainMenuCommand command)
{
    switch (command) {
    case MainMenuCommand::undo:
        return "undo";
    case MainMenuCommand::redo:
        return "redo";
    case MainMenuCommand::cut:
        return "cut";
    case MainMenuCommand::copy:
        return "copy";
    case MainMenuCommand::paste:
        return "paste";
    case MainMenuCommand::selectAll:
        return "selectAll";
    default:
        return nullptr;
    }
}

bool isWindowCommand(MainMenuCommand command)
{
    return command == MainMenuCommand::minimize || command == MainMenuCommand::closeWindow
        || command == MainMenuCommand::bringAllToFront;
}

// Every window of the program that shows (menus, tooltips and pop-ups are not windows a person
// arranges), in the order Qt lists them, with the active one raised last so that it keeps the
// keyboard. Minimised windows stay down, as on the desktop the menu comes from.
void bringAllToFront()
{
    QWidget* active = QApplication::activeWindow();
    const auto arranged = [](QWidget* top) {
        const Qt::WindowType type = top->windowType();
        return top->isVisible() && !top->isMinimized() && (type == Qt::Window || type == Qt::Dialog);
    };
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != active && arranged(top))
            top->raise();
    if (active && arranged(active)) {
        active->raise();
        active->activateWindow();
    }
}

void runWindowCommand(MainMenuCommand command)
{
    if (command == MainMenuCommand::bringAllToFront) {
        bringAllToFront();
        return;
    }
    QWidget* window = QApplication::activeWindow();
    if (!window)
        return;
    if (command == MainMenuCommand::minimize)
        window->showMinimized();
    else
        window->close();
}

} // namespace

std::vector<MainMenuEntry> mainMenuEntries(reruvaz::ZirnLanguage language)
{
    const auto text
        = [language](std::string_view en, std::string_view tr) { return reruvaz::zirnText(en, tr, language); };
    using C = MainMenuCommand;
    // The application menu keeps the program's name; the commands the Mac names after the
    // program too get a menu of their own, so that no two menus share a title.
    const std::string app = "ZeveZazi";
    const std::string mail = text("Mail", "Posta");
    const std::string edit = text("Edit", "Düzen");
    const std::string window = text("Window", "Pencere");
    const auto key = [](const char* sequence) { return QKeySequence(QString::fromLatin1(sequence)); };
    return {
        { app, text("Settings & Accounts…", "Ayarlar & Hesaplar…"), key("Ctrl+,"), C::openSettings },
        // The kit's in-app feedback form; the header's feedback button opens the web page instead,
        // which needs a browser.
        { app, text("Feedback Form…", "Geri Bildirim Formu…"), {}, C::feedbackForm },
        { app, "", {}, C::openSettings },
        { app, text("Hide ZeveZazi", "ZeveZazi'i Gizle"), key("Ctrl+H"), C::hideWindow },
        { app, "", {}, C::openSettings },
        { app, text("Quit ZeveZazi", "ZeveZazi'den Çık"), key("Ctrl+Q"), C::quit },
        { edit, text("Undo", "Geri Al"), key("Ctrl+Z"), C::undo },
        { edit, text("Redo", "Yinele"), key("Ctrl+Shift+Z"), C::redo },
        { edit, "", {}, C::undo },
        { edit, text("Cut", "Kes"), key("Ctrl+X"), C::cut },
        { edit, text("Copy", "Kopyala"), key("Ctrl+C"), C::copy },
        { edit, text("Paste", "Yapıştır"), key("Ctrl+V"), C::paste },
        { edit, text("Select All", "Tümünü Seç"), key("Ctrl+A"), C::selectAll },
        { mail, text("Open ZeveZazi Studio", "ZeveZazi Stüdyoyu Aç"), key("Ctrl+0"), C::openStudio },
        { mail, "", {}, C::openStudio },
        { mail, text("Compose New Email", "Yeni E-Posta Oluştur"), key("Ctrl+N"), C::compose },
        { mail, text("Sync All Accounts", "Tüm Hesapları Eşitle"), key("Ctrl+R"), C::syncAll },
        { mail, text("Command Palette…", "Komut Paleti…"), key("Ctrl+K"), C::commandPalette },
        { mail, "", {}, C::openStudio },
        { mail, text("Import .eml / .mbox…", ".eml / .mbox İçe Aktar…"), key("Ctrl+I"), C::importMailFiles },
        { mail, text("Receipts & Subscriptions Analytics…", "Fatura & Abonelik Analizi…"), key("Ctrl+Shift+R"),
            C::receiptsAnalytics },
        { mail, text("Plugins & ViveDozev Hub…", "Eklentiler & ViveDozev Merkezi…"), key("Ctrl+Shift+P"),
            C::pluginsHub },
        { window, text("Minimize", "Küçült"), key("Ctrl+M"), C::minimize },
        { window, text("Close Window", "Pencereyi Kapat"), key("Ctrl+W"), C::closeWindow },
        { window, "", {}, C::bringAllToFront },
        { window, text("Bring All to Front", "Tümünü Öne Getir"), {}, C::bringAllToFront },
    };
}

QMenuBar* buildMainMenu(QWidget* parent, reruvaz::ZirnLanguage language, MainMenuHandler handler)
{
    auto* bar = new QMenuBar(parent);
    QMenu* menu = nullptr;
    std::string currentTitle;
    bool first = true;
    for (const auto& entry : mainMenuEntries(language)) {
        // A new top-level menu starts wherever the title changes. Titles are shown as written:
        // "Settings & Accounts…" has no shortcut letter.
        if (first || entry.menuTitle != currentTitle) {
            menu = bar->addMenu(reruvaz::zirnEscapedMnemonic(QString::fromStdString(entry.menuTitle)));
            currentTitle = entry.menuTitle;
            first = false;
        }
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(reruvaz::zirnEscapedMnemonic(QString::fromStdString(entry.title)));
        action->setShortcut(entry.shortcut);
        // The edit keys belong to whatever text field has the focus; the menu rows only mirror them.
        if (editSlot(entry.command))
            action->setShortcutContext(Qt::WidgetShortcut);
        const MainMenuCommand command = entry.command;
        QObject::connect(action, &QAction::triggered, bar, [command, handler] {
            if (const char* slot = editSlot(command)) {
                if (QWidget* focus = QApplication::focusWidget())
                    QMetaObject::invokeMethod(focus, slot);
                return;
            }
            if (isWindowCommand(command)) {
                runWindowCommand(command);
                return;
            }
            if (handler)
                handler(command);
        });
    }
    // F10 opens the first menu, as in the desktops' own programs; the arrow keys go on from there.
    // The titles carry no shortcut letters and the style has no Alt navigation, so without it the
    // menus were out of the keyboard's reach.
    // The bar owns the key, so a bar made again for another language leaves no second one behind.
    auto* openMenus = new QShortcut(QKeySequence(Qt::Key_F10), bar);
    openMenus->setObjectName(QStringLiteral("openMenuBar"));
    openMenus->setContext(Qt::WindowShortcut);
    QObject::connect(openMenus, &QShortcut::activated, bar, [bar] {
        if (!bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().constFirst());
    });
    return bar;
}

} // namespace zevezazi
