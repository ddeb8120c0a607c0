#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <memory>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Design/Launcher/ZirnAppLauncher.h"
#include "ReruVaz/Design/Window/QtMainActorBackend.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;

class AppLauncher : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }
    void SetUp() override
    {
        if (!MainActor::isInstalled())
            MainActor::install(std::make_shared<QtMainActorBackend>());
    }
};

TEST_F(AppLauncher, TheLaunchLineNamesVersionBuildAndSystem)
{
    struct Case {
        const char* app;
        ZirnAppVersion version;
        const char* system;
        const char* line;
    };
    const Case cases[] = {
        { "Studio", { "1.0.0", "100" }, "Debian GNU/Linux 12", "Studio v1.0.0 (100) launched (Debian GNU/Linux 12)" },
        { "", { "2.3", "7" }, "Linux", " v2.3 (7) launched (Linux)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZirnAppActivationDelegate::launchLine(c.app, c.version, c.system), c.line);
    EXPECT_EQ(ZirnFeedbackService::osDescription("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", ""),
        "Debian GNU/Linux 12");
}

TEST_F(AppLauncher, FrontingRestoresTheMainWindowAndSkipsPanels)
{
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.show();
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Studio"));
    main.show();
    main.showMinimized();
    ASSERT_TRUE(main.isMinimized());
    EXPECT_FALSE(ZirnAppActivationDelegate::hasVisibleWindows());
    ZirnAppActivationDelegate::bringStudioWindowToFront();
    EXPECT_FALSE(main.isMinimized());
    EXPECT_TRUE(ZirnAppActivationDelegate::hasVisibleWindows());

    int posted = 0;
    auto connection = zirnReopenStudioWindow().connect([&] { ++posted; });
    ZirnAppActivationDelegate delegate;
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(posted, 0);
    main.hide();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(posted, 1);
}

// Two connections to the test's private session bus stand for the first and the second launch.
TEST_F(AppLauncher, ASecondLaunchFrontsTheFirstOrPostsReopen)
{
    auto first = ZirnSuiteNotificationCenter::connect();
    auto second = ZirnSuiteNotificationCenter::connect();
    ASSERT_TRUE(first && first->isConnected());
    ASSERT_TRUE(second && second->isConnected());

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Demo"));
    main.show();
    main.showMinimized();
    auto delegate = std::make_shared<ZirnAppActivationDelegate>();
    ZirnAppKitLauncher::Options options;
    options.menus.appName = "Demo";
    options.busName = "com.davovav.kitdemo";
    options.objectPath = "/com/davovav/kitdemo";
    options.version = { "1.0.0", "100" };
    ASSERT_TRUE(ZirnAppKitLauncher::start(main, delegate, options, *first));
    ASSERT_NE(main.menuBar(), nullptr);
    EXPECT_EQ(main.menuBar()->actions().size(), 3);
    // The launch-time fronting restores the minimised window.
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return !main.isMinimized(); }));
    EXPECT_NE(
        ZirnAppLogger::shared("Demo")
            .exportPlainText(50, ZirnLogLevel::info)
            .find(ZirnAppActivationDelegate::launchLine("Demo", options.version, ZirnFeedbackService::currentOSName())),
        std::string::npos);

    int posted = 0;
    auto connection = zirnReopenStudioWindow().connect([&] { ++posted; });
    main.hide();
    EXPECT_FALSE(ZirnAppKitLauncher::start(main, delegate, options, *second));
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return posted == 1; }));

    main.show();
    main.showMinimized();
    main.showNormal();
    EXPECT_FALSE(ZirnAppKitLauncher::start(main, delegate, options, *second));
    QTest::qWait(200);
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(test::saveArtifact(main, "ZirnAppLauncher-main").empty());
}

} // namespace
