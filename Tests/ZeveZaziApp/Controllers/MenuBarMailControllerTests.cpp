#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Controllers/MenuBarMailController.h"
#include "ZeveZaziApp/Views/Tray/MenuBarMailPopoverView.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

TEST(MenuBarMailController, ShowsTheCappedCountAndTheActiveCode)
{
    const MenuBarCode code { "482913", "GitHub" };
    struct Row {
        const char* name;
        std::int64_t unread;
        std::optional<MenuBarCode> code;
        ZirnLanguage language;
        const char* symbol;
        const char* title;
        const char* tooltip;
    };
    const Row rows[] = {
        { "nothing", 0, std::nullopt, ZirnLanguage::en, "envelope.fill", "",
            "ZeveZazi · 0 unread · Right-click for quick menu" },
        { "one unread", 1, std::nullopt, ZirnLanguage::en, "envelope.badge.fill", " 1",
            "ZeveZazi · 1 unread · Right-click for quick menu" },
        { "1,500 unread", 1500, std::nullopt, ZirnLanguage::en, "envelope.badge.fill", " 999",
            "ZeveZazi · 1500 unread · Right-click for quick menu" },
        { "a code alone", 0, code, ZirnLanguage::en, "envelope.badge.shield.half.filled.fill", " OTP 482913",
            "ZeveZazi · 0 unread · Right-click for quick menu" },
        { "a code and four unread, Turkish", 4, code, ZirnLanguage::tr, "envelope.badge.shield.half.filled.fill",
            " 4·OTP 482913", "ZeveZazi · 4 okunmamış · Hızlı menü için sağ tık" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto status = menuBarStatus(row.unread, row.code, row.language);
        EXPECT_EQ(status.symbol, row.symbol);
        EXPECT_EQ(status.title, row.title);
        EXPECT_EQ(status.tooltip, row.tooltip);
        EXPECT_EQ(status.coloured, row.code.has_value());
    }
}

TEST(MenuBarMailController, QuickMenuOffersTheCopyRowOnlyWithACode)
{
    const auto plain = menuBarQuickMenu(std::nullopt, ZirnLanguage::en);
    ASSERT_EQ(plain.size(), 6u);
    EXPECT_EQ(plain.front().title, "Compose New Email");
    EXPECT_EQ(plain.back().action, MenuBarQuickAction::quit);
    const auto withCode = menuBarQuickMenu(MenuBarCode { "482913", "GitHub" }, ZirnLanguage::tr);
    ASSERT_EQ(withCode.size(), 8u);
    EXPECT_EQ(withCode[0].title, "Kodu Kopyala: 482913 (GitHub)");
    EXPECT_TRUE(withCode[1].title.empty());
    EXPECT_EQ(withCode[7].title, "ZeveZazi'den Çık");
}

TEST(MenuBarMailController, PaintsTheIconAndThePopover)
{
    reruvaz::test::widgetApplication();
    const QPixmap icon = MenuBarMailController::paintIcon(menuBarStatus(1500, std::nullopt, ZirnLanguage::en), 48);
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_FALSE(reruvaz::test::saveArtifact(icon.toImage(), "MenuBarMailController-icon-999").empty());
    // The unread badge (red pixels in the bottom-right quarter) shows in both states of the
    // tray: a one-time code, shown up to 12 hours, does not hide it.
    const auto badgePixels = [](const QImage& image) {
        int red = 0;
        for (int y = image.height() / 2; y < image.height(); ++y)
            for (int x = image.width() / 2; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                red += pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() < 120 && pixel.blue() < 120;
            }
        return red;
    };
    const struct {
        const char* name;
        std::int64_t unread;
        std::optional<MenuBarCode> code;
        bool badge;
    } rows[] = {
        { "unread", 4, std::nullopt, true },
        { "unread-with-code", 4, MenuBarCode { "482913", "GitHub" }, true },
        { "code-alone", 0, MenuBarCode { "482913", "GitHub" }, false },
        { "nothing", 0, std::nullopt, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage painted
            = MenuBarMailController::paintIcon(menuBarStatus(row.unread, row.code, ZirnLanguage::en), 48).toImage();
        EXPECT_EQ(badgePixels(painted) > 20, row.badge) << badgePixels(painted);
        EXPECT_FALSE(
            reruvaz::test::saveArtifact(painted, std::string("MenuBarMailController-icon-") + row.name).empty());
    }

    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        MenuBarMailPopoverView popover;
        MenuBarPopoverContent content;
        content.language = language;
        content.unreadCount = 7;
        content.blockedTrackers = 12;
        content.code = MenuBarCode { "482913", "GitHub" };
        for (int i = 0; i < 7; ++i)
            content.conversations.push_back({ "t" + std::to_string(i), i == 0 ? "" : "Sender " + std::to_string(i),
                "Subject " + std::to_string(i) });
        popover.setContent(content);
        QSignalSpy chosen(&popover, &MenuBarMailPopoverView::conversationChosen);
        const auto rows = popover.findChildren<QPushButton*>(QStringLiteral("conversation"));
        // Five of seven, the first without a sender named as unknown.
        ASSERT_EQ(rows.size(), 5);
        EXPECT_TRUE(rows[0]->text().startsWith(language == ZirnLanguage::en ? "Unknown" : "Bilinmiyor"));
        rows[2]->click();
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("t2"));
        const std::string suffix = language == ZirnLanguage::en ? "en" : "tr";
        EXPECT_FALSE(reruvaz::test::saveArtifact(popover, "MenuBarMailPopoverView-" + suffix).empty());

        content.conversations.clear();
        content.code.reset();
        content.isSyncing = true;
        popover.setContent(content);
        EXPECT_EQ(popover.findChildren<QPushButton*>(QStringLiteral("codeCard")).size(), 0);
        EXPECT_NE(popover.findChild<QLabel*>(QStringLiteral("caughtUp")), nullptr);
        EXPECT_FALSE(popover.findChild<QAbstractButton*>(QStringLiteral("sync"))->isEnabled());
        EXPECT_FALSE(reruvaz::test::saveArtifact(popover, "MenuBarMailPopoverView-empty-" + suffix).empty());
    }
}

// The code card and a conversation take clicks sent through the popover's own window, at the
// centre of what is drawn there, and name what they hold for a screen reader.
TEST(MenuBarMailController, TheCodeCardAndARowTakeClicksThroughThePopoverWindow)
{
    reruvaz::test::widgetApplication();
    MenuBarMailPopoverView popover;
    MenuBarPopoverContent content;
    content.code = MenuBarCode { "482913", "GitHub" };
    content.conversations.push_back({ "t1", "Ada", "Hello" });
    popover.setContent(content);
    popover.popUp(QPoint(40, 40));
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&popover));
    auto* card = popover.findChild<QPushButton*>(QStringLiteral("codeCard"));
    auto* row = popover.findChild<QPushButton*>(QStringLiteral("conversation"));
    ASSERT_NE(card, nullptr);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(card->accessibleName().contains(QStringLiteral("482913")));
    EXPECT_TRUE(row->accessibleName().contains(QStringLiteral("Ada")));
    QSignalSpy copied(&popover, &MenuBarMailPopoverView::copyCodeRequested);
    QSignalSpy chosen(&popover, &MenuBarMailPopoverView::conversationChosen);
    QTest::mouseClick(popover.windowHandle(), Qt::LeftButton, {}, card->mapTo(&popover, card->rect().center()));
    QTest::mouseClick(popover.windowHandle(), Qt::LeftButton, {}, row->mapTo(&popover, row->rect().center()));
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0][0].toString(), QStringLiteral("482913"));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("t1"));
}

// The popover opens with the keyboard on its first conversation, or on its first control when it
// lists none, and keeps the keyboard inside when new content replaces its controls: opened from
// the tray, keys and a screen reader otherwise started nowhere.
TEST(MenuBarMailController, ThePopoverOpensWithTheKeyboardOnItsFirstConversation)
{
    reruvaz::test::widgetApplication();
    MenuBarPopoverContent content;
    content.code = MenuBarCode { "482913", "GitHub" };
    content.conversations = { { "t1", "Ada", "Hello" }, { "t2", "Bora", "Plans" } };
    {
        MenuBarMailPopoverView popover;
        popover.setContent(content);
        popover.popUp(QPoint(40, 40));
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&popover));
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->accessibleName().contains(QStringLiteral("Ada")));
        content.conversations.erase(content.conversations.begin());
        popover.setContent(content);
        QCoreApplication::processEvents();
        focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->accessibleName().contains(QStringLiteral("Bora")));
        popover.hide();
    }
    content.conversations.clear();
    content.code.reset();
    MenuBarMailPopoverView popover;
    popover.setContent(content);
    popover.popUp(QPoint(40, 40));
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&popover));
    auto* sync = popover.findChild<QAbstractButton*>(QStringLiteral("sync"));
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), sync);
}

// The sync button shows only its symbol: resting the pointer on it says what it does, in the
// popover's language. It had a name for screen readers but no tooltip.
TEST(MenuBarMailController, ThePopoversSyncButtonNamesItselfOnHover)
{
    reruvaz::test::widgetApplication();
    const struct {
        ZirnLanguage language;
        const char* tooltip;
    } rows[] = { { ZirnLanguage::en, "Sync All Accounts Now" }, { ZirnLanguage::tr, "Tüm Hesapları Şimdi Eşitle" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tooltip);
        MenuBarMailPopoverView popover;
        MenuBarPopoverContent content;
        content.language = row.language;
        popover.setContent(content);
        popover.popUp(QPoint(40, 40));
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&popover));
        auto* sync = popover.findChild<QAbstractButton*>(QStringLiteral("sync"));
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(reruvaz::test::shownTooltip(*sync), row.tooltip);
    }
}

} // namespace
