#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnFocusRing.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;

// Pixels of the ring's colour in `image` (the accent token, opaque enough to be the ring).
int ringPixels(const QImage& image)
{
    const QColor ring = ZirnGlassTokens::accentViolet();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - ring.red()) < 24 && std::abs(pixel.green() - ring.green()) < 24
                && std::abs(pixel.blue() - ring.blue()) < 24;
        }
    return count;
}

// A person moving with Tab sees where the focus is on every kind of button, and a click moves no
// ring; the ring takes no clicks of its own.
TEST(ZirnFocusRing, FollowsTheKeyboardFocusAroundEachButton)
{
    QApplication& application = test::widgetApplication();
    const auto rings = std::make_unique<ZirnFocusRing>(application);
    QWidget stage;
    auto* row = new QHBoxLayout(&stage);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto* ground = new ZirnGroundBackground(ZirnProductPalette::deepCobalt, &stage);
    auto* glass = new ZirnGlassButton(QStringLiteral("Archive"));
    auto* primary = new ZirnPrimaryButton(QStringLiteral("Send"));
    auto* tool = new QToolButton;
    tool->setText(QStringLiteral("Sort"));
    tool->setStyleSheet(QStringLiteral("QToolButton { border: none; color: white; }"));
    row->addWidget(glass);
    row->addWidget(primary);
    row->addWidget(tool);
    stage.resize(360, 80);
    ground->setGeometry(stage.rect());
    ground->lower();
    stage.show();
    stage.activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(&stage));

    const int before = ringPixels(stage.grab().toImage());
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*> { glass, primary, tool }) {
        SCOPED_TRACE(button->metaObject()->className());
        // The window's activation gave the first button the focus already, without a ring.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        button->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(rings->target(), button);
        ASSERT_NE(rings->ring(), nullptr);
        EXPECT_TRUE(rings->ring()->isVisible());
        EXPECT_TRUE(rings->ring()->geometry().contains(button->geometry()));
        EXPECT_GT(ringPixels(stage.grab().toImage()), before + 40);
        // Clicks go through the ring to the button.
        EXPECT_EQ(stage.childAt(button->geometry().center()), button);
        EXPECT_EQ(stage.childAt(button->geometry().topLeft() + QPoint(3, button->height() / 2)), button);
    }
    EXPECT_FALSE(test::saveArtifact(stage, "ZirnFocusRing-tool").empty());
    tool->clearFocus();
    primary->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(test::saveArtifact(stage, "ZirnFocusRing-primary").empty());

    // A click gives the focus without a ring, as the desktop's own focus frames do.
    glass->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(rings->target(), nullptr);
    EXPECT_EQ(ringPixels(stage.grab().toImage()), before);
    // A button that goes away takes the ring with it.
    glass->clearFocus();
    primary->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(rings->target(), primary);
    delete primary;
    QCoreApplication::processEvents();
    EXPECT_EQ(rings->target(), nullptr);
}

// A sheet opened from the keyboard gives its first button the focus through its activation: the
// ring shows there, as it does not for a sheet opened with the pointer.
TEST(ZirnFocusRing, ShowsOnASheetsFirstButtonWhenAKeyOpenedIt)
{
    QApplication& application = test::widgetApplication();
    const auto rings = std::make_unique<ZirnFocusRing>(application);
    struct Case {
        const char* name;
        bool byKey;
    };
    for (const Case c : { Case { "opened-by-key", true }, Case { "opened-by-click", false } }) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* opener = new ZirnGlassButton(QStringLiteral("Ayarlar"), &window);
        window.resize(200, 80);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&window));
        if (c.byKey)
            QTest::keyClick(window.windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
        else
            QTest::mouseClick(opener, Qt::LeftButton);
        QWidget sheet;
        auto* first = new ZirnGlassButton(QStringLiteral("Hesaplar"), &sheet);
        new ZirnGlassButton(QStringLiteral("Kapat"), &sheet);
        first->setFocus();
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(&sheet));
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), first);
        EXPECT_EQ(rings->target(), c.byKey ? first : nullptr);
    }
}

} // namespace
