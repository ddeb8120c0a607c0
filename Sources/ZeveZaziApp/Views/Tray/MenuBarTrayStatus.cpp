#include "ZeveZaziApp/Views/Tray/MenuBarTrayStatus.h"

#include <algorithm>
#include <string_view>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

std::string countText(std::int64_t count) { return std::to_string(count); }

} // namespace

MenuBarStatus menuBarStatus(
    std::int64_t unreadCount, const std::optional<MenuBarCode>& code, reruvaz::ZirnLanguage language)
{
    MenuBarStatus status;
    const std::int64_t capped = std::min<std::int64_t>(unreadCount, 999);
    if (unreadCount >= 1)
        status.badge = countText(capped);
    if (code) {
        status.symbol = "envelope.badge.shield.half.filled.fill";
        status.coloured = true;
        status.title = " ";
        if (unreadCount >= 1)
            status.title += countText(capped) + "·";
        status.title += "OTP " + code->code;
    } else {
        status.symbol = unreadCount >= 1 ? "envelope.badge.fill" : "envelope.fill";
        if (unreadCount >= 1)
            status.title = " " + countText(capped);
    }
    status.tooltip = "ZeveZazi · "
        + reruvaz::zirnText(countText(unreadCount) + " unread", countText(unreadCount) + " okunmamış", language) + " · "
        + reruvaz::zirnText("Right-click for quick menu", "Hızlı menü için sağ tık", language);
    return status;
}

std::vector<MenuBarQuickItem> menuBarQuickMenu(const std::optional<MenuBarCode>& code, reruvaz::ZirnLanguage language)
{
    const auto text
        = [language](std::string_view en, std::string_view tr) { return reruvaz::zirnText(en, tr, language); };
    using A = MenuBarQuickAction;
    std::vector<MenuBarQuickItem> items;
    if (code) {
        items.push_back({ text("Copy OTP: ", "Kodu Kopyala: ") + code->code + " (" + code->sender + ")", A::copyCode });
        items.push_back({ "", A::copyCode });
    }
    items.push_back({ text("Compose New Email", "Yeni E-Posta Yaz"), A::compose });
    items.push_back({ text("Sync All Accounts Now", "Tüm Hesapları Şimdi Eşitle"), A::syncNow });
    items.push_back({ text("Open Unread Inbox", "Okunmamışları Aç"), A::openUnread });
    items.push_back({ "", A::openStudio });
    items.push_back({ text("Open ZeveZazi Studio", "ZeveZazi Stüdyoyu Aç"), A::openStudio });
    items.push_back({ text("Quit ZeveZazi", "ZeveZazi'den Çık"), A::quit });
    return items;
}

} // namespace zevezazi
