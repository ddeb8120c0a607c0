// The palette as a person uses it: clicks land through the sheet's own window, at the centre of
// what is drawn there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"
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
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&palette));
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

// Typed and run from the keyboard, as a palette is used: Return ran nothing before, so a person
// who typed a command and pressed it was left looking at the palette. Keys go through the window.
TEST_F(CommandPalette, ReturnRunsTheMarkedRowAndTheArrowsMoveTheMark)
{
    struct Case {
        const char* name;
        const char* typed;
        std::vector<Qt::Key> keys;
        int runs; // the shown row that runs, -1 for none
    };
    const Case cases[] = {
        { "the first row is marked", "", { Qt::Key_Return }, 0 },
        { "down moves the mark", "", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter }, 2 },
        { "up stops at the first", "", { Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return }, 0 },
        { "a narrowed list marks its first", "sync", { Qt::Key_Return }, 0 },
        { "nothing shown runs nothing", "zzzz", { Qt::Key_Down, Qt::Key_Return }, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailCommandPaletteView palette(context(ZirnLanguage::en));
        palette.show();
        palette.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&palette));
        ASSERT_TRUE(palette.searchField()->hasFocus());
        for (const char* letter = c.typed; *letter; ++letter)
            QTest::keyClick(palette.windowHandle(), *letter);
        const std::vector<MailCommandItem> shown = palette.shownCommands();
        QSignalSpy chosen(&palette, &MailCommandPaletteView::commandChosen);
        for (const Qt::Key key : c.keys)
            QTest::keyClick(palette.windowHandle(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        if (c.runs < 0) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(chosen.size(), 0);
            EXPECT_TRUE(palette.isVisible());
            continue;
        }
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0][0].value<MailCommandAction>(), shown.at(static_cast<std::size_t>(c.runs)).action);
        EXPECT_FALSE(palette.isVisible());
    }
}

TEST_F(CommandPalette, TheEscCapsuleClosesWithoutRunningAnything)
{
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        MailCommandPaletteView palette(context(language));
        palette.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&palette));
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
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&palette));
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
