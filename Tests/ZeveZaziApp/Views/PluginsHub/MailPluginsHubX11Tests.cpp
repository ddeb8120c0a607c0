// The hub on a real X server: the tracking dashboard's pixel-URL copy read back by another client
// (xclip), and the cards' names measured with a desktop's fonts.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QProcess>
#include <QTest>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Views/PluginsHub/PluginsHubTestSupport.h"
#include "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;

// Runs a tool to its end while this process's event loop turns (xclip asks us for the clipboard).
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(reruvaz::test::stateBoundMilliseconds)) << program.toStdString();
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return process.state() == QProcess::NotRunning; }))
        << program.toStdString();
    return process.readAllStandardOutput();
}

TEST_F(MailPluginsHubViewTest, ThePixelURLReachesOtherApplicationsExactly)
{
    const std::string url = "http://127.0.0.1:11442/t/tok-x11.gif";
    auto view = open(1);
    ViveDozevDashboardTab* tab = view->dashboard();
    ASSERT_NE(tab, nullptr);
    vm->trackedEmails.set(
        { MailTrackedEmailRecord("tok-x11", "<x@y>", "Subject", "ada@example.org", test::harnessStart(), {}, 0, url) });
    ASSERT_EQ(tab->rows().size(), 1u);
    tab->rows()[0].expand->click();
    ASSERT_EQ(tab->rows().size(), 1u);
    ASSERT_NE(tab->rows()[0].copyPixel, nullptr);
    runTool(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("/dev/null") });
    tab->rows()[0].copyPixel->click();
    const QByteArray read = runTool(
        QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard") });
    EXPECT_EQ(read.toStdString(), url);
    EXPECT_EQ(vm->toastMessage->value_or(""), "Pixel URL copied");
}

// A plugin's name shows whole beside a short status, with the fonts of a real desktop: the
// Turkish name of the built-in tracker was cut to "… Okunma Taki…" beside "Aktif". Beside a long
// status the name gives the room back, so the row grows no wider than before.
TEST_F(MailPluginsHubViewTest, ANameShowsWholeBesideAShortStatus)
{
    struct Row {
        const char* name;
        const char* status;
        bool whole;
    };
    const std::string longStatus(300, 'z');
    const Row rows[] = {
        { "ViveDozev \u2014 Open & Click Tracker", "Active", true },
        { "ViveDozev \u2014 Mail A\u00e7\u0131lma & Okunma Takip\u00e7isi", "Aktif", true },
        { "ViveDozev \u2014 Mail A\u00e7\u0131lma & Okunma Takip\u00e7isi", longStatus.c_str(), false },
    };
    auto view = open();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " / " + std::string(row.status).substr(0, 12));
        vm->pluginSnapshots.modify([&](auto& list) {
            list.front().name = row.name;
            list.front().health = MailPluginHealthState::error(row.status);
        });
        view->buildVisibleCards();
        MailPluginCardView* card = view->card(vm->pluginSnapshots->front().id);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->nameLabel()->text() == QString::fromUtf8(row.name), row.whole)
            << card->nameLabel()->text().toStdString();
        const QFontMetrics name(card->nameLabel()->font());
        const QFontMetrics pill(card->healthPill()->font());
        EXPECT_LE(
            name.horizontalAdvance(card->nameLabel()->text()) + pill.horizontalAdvance(card->healthPill()->text()),
            300 + 220);
    }
}

} // namespace
} // namespace zevezazi
