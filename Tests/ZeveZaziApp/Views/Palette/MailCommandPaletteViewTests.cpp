// The palette as a person uses it: clicks land through the sheet's own window, at the centre of
// what is drawn there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/Palette/MailCommandPaletteView.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;

class CommandPalette : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reruvaz::test::widgetApplication(); }

    static std::function<MailCommandContext()> context(ZirnLanguage language)
    {
        return [language] {
            MailCommandContext context;
            context.language = language;
            return context;
        };
    }

    // A left click at the centre of `target`, sent to the palette's window as the pointer would.
    static void clickThroughWindow(MailCommandPaletteView& palette, QWidget* target)
    {
        const QPoint at = target->mapTo(&palette, target->rect().center());
        QTest::mouseClick(palette.windowHandle(), Qt::LeftButton, {}, at);
    }
};

TEST_F(CommandPalette, EveryShownCommandIsAClickableRowThatRunsItAfterClosing)
{
    MailCommandPaletteView palette(context(ZirnLanguage::en));
    palette.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
    ASSERT_EQ(palette.rows().size(), palette.shownCommands().size());
    for (std::size_t index = 0; index < palette.rows().size(); ++index) {
        EXPECT_EQ(palette.rows()[index]->accessibleName().toStdString(), palette.shownCommands()[index].title);
        EXPECT_FALSE(palette.rows()[index]->accessibleDescription().isEmpty());
    }
    EXPECT_FALSE(reruvaz::test::saveArtifact(palette, "MailCommandPaletteView-rows-en").empty());

    QSignalSpy chosen(&palette, &MailCommandPaletteView::commandChosen);
    const MailCommandAction first = palette.shownCommands().front().action;
    clickThroughWindow(palette, palette.rows().front());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].value<MailCommandAction>(), first);
    EXPECT_FALSE(palette.isVisible());
}

TEST_F(CommandPalette, TheEscCapsuleClosesWithoutRunningAnything)
{
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        MailCommandPaletteView palette(context(language));
        palette.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
        QSignalSpy chosen(&palette, &MailCommandPaletteView::commandChosen);
        QSignalSpy rejected(&palette, &QDialog::rejected);
        EXPECT_EQ(palette.escapeButton()->text(), QStringLiteral("ESC"));
        EXPECT_FALSE(palette.escapeButton()->accessibleName().isEmpty());
        clickThroughWindow(palette, palette.escapeButton());
        EXPECT_EQ(rejected.size(), 1);
        EXPECT_EQ(chosen.size(), 0);
        EXPECT_FALSE(palette.isVisible());
    }
}

TEST_F(CommandPalette, NarrowedRowsAreRebuiltAndStillTakeClicks)
{
    MailCommandPaletteView palette(context(ZirnLanguage::tr));
    palette.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
    palette.searchField()->insert(QStringLiteral("kağıt"));
    ASSERT_EQ(palette.shownCommands().size(), 1u);
    ASSERT_EQ(palette.rows().size(), 1u);
    QTest::qWait(0);
    EXPECT_FALSE(reruvaz::test::saveArtifact(palette, "MailCommandPaletteView-rows-filtered-tr").empty());
    QSignalSpy chosen(&palette, &MailCommandPaletteView::commandChosen);
    clickThroughWindow(palette, palette.rows().front());
    EXPECT_EQ(chosen.size(), 1);
}

} // namespace
} // namespace zevezazi
