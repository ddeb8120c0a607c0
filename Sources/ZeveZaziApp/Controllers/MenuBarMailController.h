#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/Views/Tray/MenuBarTrayStatus.h"

class QMenu;
class QSystemTrayIcon;

namespace zevezazi {

class MenuBarMailPopoverView;
struct MenuBarPopoverContent;

// The application's item in the desktop's tray: the icon with the unread count painted on it and
// the title leading its tooltip, a popover with the mail summary on a click and the quick menu on
// a right click. Without a tray on the desktop there is no item (`isAvailable` is false). The
// item goes into the tray when placeInTray() is called, not when the controller is made.
class MenuBarMailController final : public QObject {
    Q_OBJECT

public:
    using QuickHandler = std::function<void(MenuBarQuickAction)>;

    MenuBarMailController(reruvaz::ZirnLanguage language, QuickHandler quickHandler, QObject* parent = nullptr);
    ~MenuBarMailController() override;

    static bool isAvailable();
    // Puts the item into the desktop's tray when the desktop has one, drawn as last rendered.
    // Asking whether it has one takes several D-Bus round trips, some 10 ms on a start.
    void placeInTray();
    // Whether this item is in the desktop's tray (the desktop had one when it was placed).
    bool hasTray() const { return m_tray != nullptr; }

    // Draws the item and keeps `language` for its quick menu.
    void render(std::int64_t unreadCount, const std::optional<MenuBarCode>& code, reruvaz::ZirnLanguage language);
    const MenuBarStatus& status() const { return m_status; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    // The popover, made on first use (popoverCreated tells the owner, who sets its content);
    // a start, which does not show it, does not build it.
    MenuBarMailPopoverView* popover();
    // The popover if it was made; none before its first use.
    MenuBarMailPopoverView* popoverIfMade() const { return m_popover; }
    void togglePopover();
    void tearDown();

    // The icon as drawn for `status`, at `side` pixels.
    static QPixmap paintIcon(const MenuBarStatus& status, int side);

Q_SIGNALS:
    // The popover was just made, on its first use.
    void popoverCreated(MenuBarMailPopoverView* popover);
    // The popover is about to show; its content should be brought up to date.
    void popoverAboutToShow();

private:
    void drawTrayItem();

    reruvaz::ZirnLanguage m_language;
    QuickHandler m_quickHandler;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<MenuBarMailPopoverView> m_popover;
    MenuBarStatus m_status;
    std::optional<MenuBarCode> m_code;
};

} // namespace zevezazi
