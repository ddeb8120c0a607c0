#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnViewParts.h"
#include "ReruVaz/Design/Sheets/ZirnSheetHeader.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;

struct HeaderCase {
    const char* name;
    ZirnSheetHeader::CloseLook look;
};

constexpr HeaderCase kHeaderCases[] = {
    { "glass close of the mail sheets", ZirnSheetHeader::CloseLook::glass },
    { "bare close of the kit's sheets", ZirnSheetHeader::CloseLook::bare },
};

// A sheet's header with one action before its ×, in a window of its own.
struct HeaderSheet {
    explicit HeaderSheet(ZirnSheetHeader::CloseLook look)
    {
        test::widgetApplication();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        header = new ZirnSheetHeader(ZirnViewParts::symbol("doc.text", Qt::white, 17),
            { .margins = { 16, 12, 16, 12 }, .titleFont = zirnFont(15, QFont::Bold), .closeLook = look },
            ZirnLanguage::en, window.get());
        column->addWidget(header);
        field = new QLineEdit(window.get());
        column->addWidget(field);
        header->title()->setText(QStringLiteral("Title"));
        header->addStretch();
        action = new ZirnGlassButton(QStringLiteral("Copy"), window.get());
        header->addWidget(action);
        close = header->addCloseButton([this] { ++closes; });
        window->resize(420, 120);
    }

    std::unique_ptr<QWidget> window;
    ZirnSheetHeader* header = nullptr;
    QLineEdit* field = nullptr;
    ZirnGlassButton* action = nullptr;
    QAbstractButton* close = nullptr;
    int closes = 0;
};

// The × says what it does in the sheet's language, to the pointer and to assistive tools alike,
// and follows a change of language.
TEST(ZirnSheetHeader, CloseIsNamedInTheLanguageAndRenamedWithIt)
{
    for (const auto& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        HeaderSheet sheet(c.look);
        EXPECT_EQ(sheet.close->accessibleName(), QStringLiteral("Close"));
        EXPECT_EQ(test::shownTooltip(*sheet.close), "Close");
        sheet.header->setLanguage(ZirnLanguage::tr);
        EXPECT_EQ(sheet.close->accessibleName(), QStringLiteral("Kapat"));
        EXPECT_EQ(test::shownTooltip(*sheet.close), "Kapat");
        EXPECT_EQ(sheet.header->subtitle(), nullptr);
    }
}

// Tab reaches the × after the sheet's actions, Space presses it, and a click runs the close once;
// a click on the window elsewhere leaves it alone.
TEST(ZirnSheetHeader, CloseComesAfterTheActionsAndRunsTheCloseOnce)
{
    for (const auto& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        HeaderSheet sheet(c.look);
        sheet.window->show();
        sheet.window->activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(sheet.window.get()));
        EXPECT_EQ(sheet.close->focusPolicy(), Qt::TabFocus);
        sheet.action->setFocus();
        QTest::keyClick(sheet.window->windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), sheet.close);
        QTest::keyClick(sheet.close, Qt::Key_Space);
        EXPECT_EQ(sheet.closes, 1);
        QTest::mouseClick(sheet.close, Qt::LeftButton);
        EXPECT_EQ(sheet.closes, 2);
        QTest::mouseClick(sheet.header->title(), Qt::LeftButton);
        EXPECT_EQ(sheet.closes, 2);
        EXPECT_GT(sheet.close->geometry().left(), sheet.action->geometry().right());
        test::saveArtifact(*sheet.window,
            std::string("ZirnSheetHeader-") + (c.look == ZirnSheetHeader::CloseLook::glass ? "glass" : "bare"));
    }
}

} // namespace
