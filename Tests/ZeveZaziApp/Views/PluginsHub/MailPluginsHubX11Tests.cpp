// The tracking dashboard's pixel-URL copy on a real X server, read back by another client (xclip).
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ZeveZaziApp/Views/PluginsHub/PluginsHubTestSupport.h"
#include "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.h"

namespace zevezazi {
namespace {

// Runs a tool to its end while this process's event loop turns (xclip asks us for the clipboard).
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) << program.toStdString();
    return process.readAllStandardOutput();
}

TEST_F(MailPluginsHubViewTest, ThePixelURLReachesOtherApplicationsExactly)
{
    const std::string url = "http://127.0.0.1:11442/t/tok-x11.gif";
    auto view = open(1);
    ViveDozevDashboardTab* tab = view->dashboard();
    ASSERT_NE(tab, nullptr);
    vm->trackedEmails.set({ MailTrackedEmailRecord("tok-x11", "<x@y>", "Subject", "ada@example.org", test::harnessStart(), {}, 0, url) });
    ASSERT_EQ(tab->rows().size(), 1u);
    tab->rows()[0].expand->click();
    ASSERT_EQ(tab->rows().size(), 1u);
    ASSERT_NE(tab->rows()[0].copyPixel, nullptr);
    runTool(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("/dev/null") });
    tab->rows()[0].copyPixel->click();
    const QByteArray read = runTool(QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard") });
    EXPECT_EQ(read.toStdString(), url);
    EXPECT_EQ(vm->toastMessage->value_or(""), "Pixel URL copied");
}

} // namespace
} // namespace zevezazi
