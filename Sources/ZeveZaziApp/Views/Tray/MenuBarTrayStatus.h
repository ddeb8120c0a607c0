#pragma once

// What the tray item shows and offers, as plain records: the tray's popover reads the active code
// and the controller above it draws the item and its quick menu from them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// The newest one-time code still in its window, as the tray shows it.
struct MenuBarCode {
    std::string code;
    std::string sender;
};

// What the tray item shows for an unread count and the active code.
struct MenuBarStatus {
    std::string symbol;
    // Drawn in the code's light blue instead of the panel's own text colour.
    bool coloured = false;
    // " 999", " 4·OTP 123456" or empty; the tray shows no title beside its icon, so it leads the
    // tooltip.
    std::string title;
    // The unread count painted onto the icon as a badge ("999" at most), also while a code is
    // shown; empty without unread mail.
    std::string badge;
    std::string tooltip;
};

MenuBarStatus menuBarStatus(
    std::int64_t unreadCount, const std::optional<MenuBarCode>& code, reruvaz::ZirnLanguage language);

enum class MenuBarQuickAction { copyCode, compose, syncNow, openUnread, openStudio, quit };

struct MenuBarQuickItem {
    std::string title; // empty: a separator
    MenuBarQuickAction action = MenuBarQuickAction::openStudio;
};

// The quick menu of a right click: the copy row and its separator only while a code is active.
std::vector<MenuBarQuickItem> menuBarQuickMenu(const std::optional<MenuBarCode>& code, reruvaz::ZirnLanguage language);

} // namespace zevezazi
