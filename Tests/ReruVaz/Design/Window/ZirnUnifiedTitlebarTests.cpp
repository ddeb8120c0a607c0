#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/HeaderWindow.h"
#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"
#include "Support/WidgetArtifacts.h"

namespace {

using namespace reruvaz;
using Metrics = ZirnUnifiedTitlebarMetrics;

TEST(ZirnUnifiedTitlebar, CalculateRule)
{
    struct Row {
        const char* name;
        qreal maxX, centre, bottom;
        bool fullScreen;
        Metrics expected;
    };
    const Row rows[] = {
        { "full screen ignores the buttons", 66, 11, 22, true, { 16, 26, 0, 16, true } },
        { "nothing measured", 0, 0, 0, false, { 93, 26, 23, 37, false } },
        { "measured buttons", 66, 11, 22, false, { 80, 11, 22, 36, false } },
        { "fraction rounds up", 65.5, 11, 22, false, { 80, 11, 22, 36, false } },
        { "negative values fall back", -4, -1, -2, false, { 93, 26, 23, 37, false } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Metrics::calculate(row.maxX, row.centre, row.bottom, row.fullScreen, 16, 14, 14), row.expected);
    }
    // Before the first report views read 33 as the bottom, not the measuring fallback 23.
    EXPECT_EQ(Metrics::defaultMetrics(), (Metrics { 93, 26, 33, 37, false }));
}

TEST(ZirnUnifiedTitlebar, DesktopSettingsTables)
{
    struct SideRow {
        const char* layout;
        std::optional<ZirnTitlebarSide> side;
    };
    const SideRow sides[] = {
        { "close,minimize,maximize:", ZirnTitlebarSide::leading },
        { ":minimize,maximize,close", ZirnTitlebarSide::trailing },
        { "appmenu:close", ZirnTitlebarSide::trailing },
        { "close:appmenu", ZirnTitlebarSide::leading },
        { "minimize,maximize", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& row : sides) {
        SCOPED_TRACE(row.layout);
        EXPECT_EQ(zirnTitlebarSideFromButtonLayout(row.layout), row.side);
    }

    using Click = ZirnTitlebarDoubleClick;
    struct ClickRow {
        std::optional<std::string_view> stored;
        std::optional<std::string_view> desktop;
        Click action;
    };
    const ClickRow clicks[] = {
        { std::nullopt, std::nullopt, Click::zoom },
        { "Maximize", "minimize", Click::zoom },
        { "Minimize", std::nullopt, Click::minimize },
        { "None", "toggle-maximize", Click::none },
        { "Anything", std::nullopt, Click::zoom },
        { std::nullopt, "minimize", Click::minimize },
        { std::nullopt, "none", Click::none },
        { std::nullopt, "toggle-maximize-vertically", Click::zoom },
    };
    for (const auto& row : clicks) {
        SCOPED_TRACE(std::string(row.stored.value_or("-")) + " / " + std::string(row.desktop.value_or("-")));
        EXPECT_EQ(zirnTitlebarDoubleClick(row.stored, row.desktop), row.action);
    }
}

TEST(ZirnUnifiedTitlebar, ResizeEdgesOfAPoint)
{
    const QSize size(200, 100);
    struct Row {
        QPoint at;
        Qt::Edges edges;
    };
    const Row rows[] = {
        { { 100, 50 }, {} },
        { { 0, 50 }, Qt::LeftEdge },
        { { 5, 50 }, Qt::LeftEdge },
        { { 6, 50 }, {} },
        { { 199, 50 }, Qt::RightEdge },
        { { 100, 0 }, Qt::TopEdge },
        { { 100, 99 }, Qt::BottomEdge },
        { { 2, 2 }, Qt::LeftEdge | Qt::TopEdge },
        { { 198, 97 }, Qt::RightEdge | Qt::BottomEdge },
    };
    for (const auto& row : rows)
        EXPECT_EQ(zirnResizeEdges(row.at, size, 6), row.edges) << row.at.x() << "," << row.at.y();
}

class TitlebarWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }
};

TEST_F(TitlebarWindow, ReportsEachChangeOnceOnEitherSide)
{
    for (const auto side : { ZirnTitlebarSide::leading, ZirnTitlebarSide::trailing }) {
        SCOPED_TRACE(side == ZirnTitlebarSide::leading ? "leading" : "trailing");
        test::HeaderWindow h(side);
        std::vector<Metrics> reports;
        // Hidden, nothing is measured: views read the default metrics.
        ZirnTitlebarObserver observer(&h.window, h.controls, [&](const Metrics& m) { reports.push_back(m); });
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(observer.metrics(), (Metrics { 93, 26, 33, 37, false }));
        h.layOut();
        ASSERT_EQ(reports.size(), 1u);
        // Three 14 px buttons 8 apart, 20 from the edge, centred in the 52 px header.
        EXPECT_EQ(reports[0], (Metrics { 20 + 58 + 14, 26, 33, 47, false }));
        EXPECT_EQ(observer.metrics(), reports[0]);

        // The buttons stay where they are: nothing new to report.
        h.window.resize(700, 300);
        QCoreApplication::sendPostedEvents();
        observer.reportCurrentMetrics();
        EXPECT_EQ(reports.size(), 1u);

        h.window.showFullScreen();
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1], (Metrics { 16, 26, 0, 16, true }));
        h.window.showNormal();
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(reports[2], reports[0]);

        h.controls->hide();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(reports.back(), (Metrics { 93, 26, 23, 37, false }));
        h.controls->show();
        EXPECT_FALSE(test::saveArtifact(h.window,
            side == ZirnTitlebarSide::leading ? "ZirnUnifiedTitlebar-leading" : "ZirnUnifiedTitlebar-trailing")
                         .empty());
    }
}

TEST_F(TitlebarWindow, DoubleClickFollowsTheSettingAndHeaderControlsStayClickable)
{
    test::HeaderWindow h(ZirnTitlebarSide::leading);
    h.layOut();
    const QPoint empty(h.header->width() - 60, 26);
    ASSERT_EQ(h.header->childAt(empty), h.drag);
    const QPoint onAction = h.action->geometry().center();
    EXPECT_EQ(h.header->childAt(onAction), h.action);
    int actions = 0;
    QObject::connect(h.action, &QAbstractButton::clicked, [&] { ++actions; });
    QTest::mouseClick(h.action, Qt::LeftButton);
    EXPECT_EQ(actions, 1);

    h.drag->setDoubleClickAction(ZirnTitlebarDoubleClick::none);
    QTest::mouseDClick(h.drag, Qt::LeftButton, {}, empty);
    EXPECT_FALSE(h.window.isMaximized());
    h.drag->setDoubleClickAction(ZirnTitlebarDoubleClick::zoom);
    QTest::mouseDClick(h.drag, Qt::LeftButton, {}, empty);
    EXPECT_TRUE(h.window.isMaximized());
    QTest::mouseDClick(h.drag, Qt::LeftButton, {}, empty);
    EXPECT_FALSE(h.window.isMaximized());
    h.drag->setDoubleClickAction(ZirnTitlebarDoubleClick::minimize);
    QTest::mouseDClick(h.drag, Qt::LeftButton, {}, empty);
    EXPECT_TRUE(h.window.isMinimized());
}

TEST_F(TitlebarWindow, WithoutACompositorTheWindowStaysSolid)
{
    QWidget window;
    zirnConfigureUnifiedTitlebar(&window);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The offscreen platform composites nothing.
    EXPECT_FALSE(zirnHasCompositor());
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
}

} // namespace
