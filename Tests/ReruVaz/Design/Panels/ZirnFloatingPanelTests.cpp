#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "ReruVaz/Design/Panels/ZirnFloatingPanel.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;

void mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

class FloatingPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }
};

// In y-down screen coordinates: 40 above the middle, 24 above the bottom, the top on screen.
TEST_F(FloatingPanel, CentringKeepsThePanelOnTheArea)
{
    struct Case {
        QRectF visible;
        QSizeF size;
        QPointF topLeft;
    };
    const std::vector<Case> cases {
        { { 0, 0, 1440, 875 }, { 400, 300 }, { 520, 247.5 } },
        { { 0, 25, 1440, 875 }, { 400, 300 }, { 520, 272.5 } },
        { { 0, 0, 800, 200 }, { 300, 400 }, { 250, 0 } },
        { { 0, 0, 800, 400 }, { 300, 340 }, { 250, 0 } },
        { { 0, 0, 800, 400 }, { 300, 200 }, { 250, 60 } },
        { { 1920, 100, 1280, 800 }, { 200, 100 }, { 2460, 410 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zirnCenteredPanelTopLeft(c.visible, c.size), c.topLeft) << c.visible.y() << " " << c.size.height();
}

TEST_F(FloatingPanel, OnDismissRunsOncePerPanelOnScreen)
{
    int dismissed = 0;
    ZirnFloatingPanelController controller({ 240, 120 }, true, [&] { ++dismissed; });
    controller.hide();
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(controller.isVisible());

    const auto content = [] { return new QLabel(QStringLiteral("Panel")); };
    controller.show(true, QRectF(30, 40, 10, 10), content);
    ASSERT_TRUE(controller.isVisible());
    EXPECT_EQ(controller.panel()->pos(), QPoint(30, 40));
    EXPECT_EQ(controller.panel()->size(), QSize(240, 120));
    EXPECT_TRUE(controller.panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(controller.panel()->windowFlags().testFlag(Qt::FramelessWindowHint));
    controller.hide();
    controller.hide();
    EXPECT_EQ(dismissed, 1);

    controller.toggle(true, std::nullopt, content);
    EXPECT_TRUE(controller.isVisible());
    EXPECT_EQ(controller.panel()->findChildren<QLabel*>().size(), 1);
    controller.toggle(true, std::nullopt, content);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissed, 2);
}

class DragRecorder {
public:
    explicit DragRecorder(ZirnDraggablePanelBehaviour& behaviour)
    {
        behaviour.onDragBegan = [this](QRect) { events.push_back("began"); };
        behaviour.onDragMoved = [this](QRect frame) { events.push_back("moved " + std::to_string(frame.x())); };
        behaviour.onDragEnded = [this](QPoint origin) { events.push_back("ended " + std::to_string(origin.x())); };
        behaviour.onDragCancelled = [this] { events.push_back("cancelled"); };
        behaviour.onEscapePressed = [this] { events.push_back("escape"); };
    }
    std::vector<std::string> events;
};

TEST_F(FloatingPanel, DraggingMovesThePanelOnlyPastFourPixelsAndSwallowsTheClick)
{
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto* column = new QVBoxLayout(&panel);
    auto* button = new QPushButton(QStringLiteral("Press"));
    auto* field = new QLineEdit(QStringLiteral("text"));
    auto* marked = new QLabel(QStringLiteral("own drag"));
    marked->setProperty(zirnTracksOwnDragProperty, true);
    column->addWidget(button);
    column->addWidget(field);
    column->addWidget(marked);
    ZirnDraggablePanelBehaviour behaviour(&panel);
    DragRecorder recorder(behaviour);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    panel.move(100, 100);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(&panel));
    const QPoint start = button->mapToGlobal(button->rect().center());

    // 3 pixels: a click.
    mouse(button, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(button, QEvent::MouseMove, start + QPoint(3, 0), Qt::LeftButton);
    mouse(button, QEvent::MouseButtonRelease, start + QPoint(3, 0), Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(panel.pos(), QPoint(100, 100));

    // 4 pixels: a drag, and the release clicks nothing.
    mouse(button, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(button, QEvent::MouseMove, start + QPoint(4, 0), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor,
        Qt::ClosedHandCursor);
    mouse(button, QEvent::MouseMove, start + QPoint(30, 0), Qt::LeftButton);
    mouse(button, QEvent::MouseButtonRelease, start + QPoint(30, 0), Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(panel.pos(), QPoint(130, 100));
    EXPECT_EQ(recorder.events,
        (std::vector<std::string> { "began", "moved " + std::to_string(panel.frameGeometry().x() - 26),
            "moved " + std::to_string(panel.frameGeometry().x()), "ended 130" }));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Controls and marked widgets keep their drags.
    recorder.events.clear();
    for (QWidget* keeper : { static_cast<QWidget*>(field), static_cast<QWidget*>(marked) }) {
        const QPoint at = keeper->mapToGlobal(keeper->rect().center());
        mouse(keeper, QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(keeper, QEvent::MouseMove, at + QPoint(40, 0), Qt::LeftButton);
        mouse(keeper, QEvent::MouseButtonRelease, at + QPoint(40, 0), Qt::NoButton);
    }
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(panel.pos(), QPoint(130, 100));

    // Escape cancels a drag and pops the cursor; without a drag it only reports Escape.
    button->setFocus();
    mouse(button, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(button, QEvent::MouseMove, start + QPoint(10, 0), Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(behaviour.isDragging());
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_EQ(recorder.events,
        (std::vector<std::string> {
            "began", "moved " + std::to_string(panel.frameGeometry().x()), "cancelled", "escape", "escape" }));
    EXPECT_FALSE(test::saveArtifact(panel, "ZirnDraggablePanel").empty());
}

TEST_F(FloatingPanel, TearingOffReportsLeavingTheGrownFrameAndTheDropPoint)
{
    QWidget host;
    host.setGeometry(200, 200, 300, 200);
    std::vector<std::string> events;
    auto* handle = new ZirnTearOffDragRegion([&](bool outside) { events.push_back(outside ? "out" : "in"); },
        [&](QPointF point) {
            events.push_back("dropped " + std::to_string(int(point.x())) + "," + std::to_string(int(point.y())));
        },
        &host);
    handle->setGeometry(10, 10, 40, 40);
    host.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&host));
    const QRect frame = host.frameGeometry();
    const QPoint start = handle->mapToGlobal(QPoint(20, 20));

    mouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, start + QPoint(7, 0), Qt::LeftButton);
    EXPECT_TRUE(events.empty());
    // On the grown edge: still inside; one pixel beyond: outside.
    mouse(handle, QEvent::MouseMove, QPoint(frame.left() - 4, start.y()), Qt::LeftButton);
    EXPECT_TRUE(events.empty());
    mouse(handle, QEvent::MouseMove, QPoint(frame.left() - 6, start.y()), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string> { "out" }));
    mouse(handle, QEvent::MouseMove, start + QPoint(20, 20), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string> { "out", "in" }));
    mouse(handle, QEvent::MouseMove, QPoint(frame.left() - 50, frame.top() - 50), Qt::LeftButton);
    mouse(handle, QEvent::MouseButtonRelease, QPoint(frame.left() - 50, frame.top() - 50), Qt::NoButton);
    EXPECT_EQ(events,
        (std::vector<std::string> { "out", "in", "out", "in",
            "dropped " + std::to_string(frame.left() - 50) + "," + std::to_string(frame.top() - 50) }));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Released inside: nothing more.
    events.clear();
    mouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, start + QPoint(30, 0), Qt::LeftButton);
    mouse(handle, QEvent::MouseButtonRelease, start + QPoint(30, 0), Qt::NoButton);
    EXPECT_TRUE(events.empty());
}

} // namespace
