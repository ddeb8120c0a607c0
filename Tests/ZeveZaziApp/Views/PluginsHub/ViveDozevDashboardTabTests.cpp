// The tracking dashboard over the real plugin manager and its beacon on a loopback port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "Support/DesktopPalettes.h"
#include "ZeveZaziApp/Views/PluginsHub/PluginsHubTestSupport.h"
#include "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.h"
#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"

namespace zevezazi {
namespace {

using reruvaz::ZirnLanguage;
namespace tokens = reruvaz::ZirnGlassTokens;

reruvaz::TimePoint at(int seconds) { return test::harnessStart() + std::chrono::seconds(seconds); }

MailOpenEvent event(MailOpenEventKind kind, int seconds, std::string client)
{
    MailOpenEvent made;
    made.id = reruvaz::Uuid::random();
    made.kind = kind;
    made.timestamp = at(seconds);
    made.clientName = std::move(client);
    made.remoteAddress = "203.0.113.7";
    if (kind == MailOpenEventKind::click)
        made.clickedURL = "https://example.org/offer";
    return made;
}

// Whether something listens on `port` on every address (0.0.0.0 or ::) rather than on loopback.
bool listensOnAllAddresses(std::uint16_t port)
{
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port)
                continue;
            const std::string address = local.substr(0, colon);
            if (address.find_first_not_of('0') == std::string::npos)
                return true;
        }
    }
    return false;
}

class ViveDozevDashboardTest : public MailPluginsHubViewTest {
protected:
    ViveDozevDashboardTab* dashboard(MailPluginsHubView& view)
    {
        view.selectTab(1);
        return view.dashboard();
    }
    const ViveDozevDashboardTab::Row* row(ViveDozevDashboardTab& tab, const std::string& token)
    {
        for (const auto& candidate : tab.rows()) {
            if (candidate.token == token)
                return &candidate;
        }
        return nullptr;
    }
};

TEST_F(ViveDozevDashboardTest, CountersPillsAndRowsFollowTheTrackedEmails)
{
    auto view = open(1);
    ViveDozevDashboardTab* tab = view->dashboard();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->emptyCard(), nullptr);
    EXPECT_EQ(tab->counterValues()[1]->text(), QStringLiteral("0"));

    // Clicked without a pixel load: opened all the same.
    MailTrackedEmailRecord clicked(
        "tok-click", "<1@x>", "Offer", "ada@example.org", at(10), {}, 3, "http://127.0.0.1:1/t/tok-click.gif");
    MailTrackedEmailRecord read("tok-open", "<2@x>", "Minutes", "bob@example.org", at(20),
        { event(MailOpenEventKind::open, 30, "Thunderbird"), event(MailOpenEventKind::click, 40, "Apple Mail") }, 1,
        "http://127.0.0.1:1/t/tok-open.gif");
    MailTrackedEmailRecord waiting(
        "tok-wait", "<3@x>", "", "cy@example.org", at(5), {}, 0, "http://127.0.0.1:1/t/tok-wait.gif");
    vm->trackedEmails.set({ read, clicked, waiting });
    EXPECT_EQ(tab->emptyCard(), nullptr);
    EXPECT_EQ(tab->counterValues()[1]->text(), QStringLiteral("3"));
    EXPECT_EQ(tab->counterValues()[2]->text(), QStringLiteral("2"));
    EXPECT_EQ(tab->counterValues()[3]->text(), QStringLiteral("4"));
    ASSERT_EQ(tab->rows().size(), 3u);
    EXPECT_EQ(row(*tab, "tok-click")->pill->text(), QStringLiteral("Opened (0×)"));
    EXPECT_EQ(row(*tab, "tok-click")->clicks->text(), QStringLiteral("· 🔗 3"));
    EXPECT_EQ(row(*tab, "tok-open")->pill->text(), QStringLiteral("Opened (1×)"));
    EXPECT_EQ(row(*tab, "tok-wait")->pill->text(), QStringLiteral("Waiting"));
    EXPECT_EQ(row(*tab, "tok-wait")->clicks, nullptr);
    EXPECT_EQ(row(*tab, "tok-wait")->subject->text(), QStringLiteral("(No Subject)"));

    // One row open at a time, its events latest first.
    row(*tab, "tok-open")->expand->click();
    ASSERT_EQ(tab->expandedToken(), std::optional<std::string>("tok-open"));
    ASSERT_EQ(row(*tab, "tok-open")->eventTimes.size(), 2u);
    EXPECT_EQ(row(*tab, "tok-open")->eventTimes[0]->text().toStdString(),
        reruvaz::text::formatLocalDateTimeWithSeconds(at(40), reruvaz::locale(ZirnLanguage::en), ""));
    row(*tab, "tok-wait")->expand->click();
    EXPECT_EQ(row(*tab, "tok-open")->pixelURL, nullptr);
    ASSERT_NE(row(*tab, "tok-wait")->noEvents, nullptr);
    EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-dashboard-rows-en").empty());

    // The pixel URL is copied exactly.
    vm->toastMessage.set(std::nullopt);
    row(*tab, "tok-wait")->copyPixel->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://127.0.0.1:1/t/tok-wait.gif"));
    EXPECT_EQ(vm->toastMessage->value_or(""), "Pixel URL copied");
    EXPECT_FALSE(*vm->toastIsError);

    // The poll button cannot be pressed again while a poll runs, and turns its spinner meanwhile.
    vm->isPollingRemoteTracker.set(true);
    EXPECT_FALSE(tab->pollButton()->isEnabled());
    EXPECT_TRUE(tab->pollButton()->isBusy());
    vm->isPollingRemoteTracker.set(false);
    EXPECT_TRUE(tab->pollButton()->isEnabled());
    EXPECT_FALSE(tab->pollButton()->isBusy());
}

// A message sent while the beacon was out of the recipients' reach (loopback, a private network)
// carries no pixel and will never report its opening: its row says so in the Sent card's words,
// in both languages, closed and open. One on a public beacon, or one that reported already, waits
// as before.
TEST_F(ViveDozevDashboardTest, ARowThatCannotReportOpensSaysWhyInTheSentCardsWords)
{
    const struct {
        const char* name;
        const char* pixelURL;
        bool reported;
        bool saysWhy;
    } cases[] = {
        { "loopback beacon", "http://127.0.0.1:11442/t/tok-0.gif", false, true },
        { "private network", "http://192.168.1.20:11442/t/tok-1.gif", false, true },
        { "public beacon", "https://beacon.example.org/t/tok-2.gif", false, false },
        { "ping on loopback", "http://127.0.0.1:11442/t/tok-3.gif", true, false },
    };
    std::vector<MailTrackedEmailRecord> records;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::vector<MailOpenEvent> events;
        if (cases[i].reported)
            events.push_back(event(MailOpenEventKind::open, 30, "Thunderbird"));
        records.emplace_back("tok-" + std::to_string(i), "<" + std::to_string(i) + "@x>", cases[i].name,
            "ada@example.org", at(10 + static_cast<int>(i)), events, 0, cases[i].pixelURL);
    }
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        auto view = open(1);
        ViveDozevDashboardTab* tab = view->dashboard();
        ASSERT_NE(tab, nullptr);
        vm->trackedEmails.set(records);
        const std::string reason = ViveDozevEngine::trackingNeedsPublicBeaconText(language);
        const QString waiting = language == ZirnLanguage::tr ? QStringLiteral("Bekliyor") : QStringLiteral("Waiting");
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            const auto* shown = row(*tab, records[i].token);
            ASSERT_NE(shown, nullptr);
            const std::string sentCard = ViveDozevEngine::buildReaderCard(records[i], language).subtitle;
            EXPECT_EQ(sentCard == reason, cases[i].saysWhy);
            ASSERT_EQ(shown->cannotReport != nullptr, cases[i].saysWhy);
            if (cases[i].saysWhy) {
                EXPECT_EQ(shown->cannotReport->text().toStdString(), reason);
                EXPECT_EQ(shown->pill->text(), waiting);
            }
        }
        // Open, the row gives the whole text where the test-ping hint stood.
        for (const std::size_t i : { 0u, 2u }) {
            SCOPED_TRACE(cases[i].name);
            row(*tab, records[i].token)->expand->click();
            const auto* opened = row(*tab, records[i].token);
            ASSERT_NE(opened, nullptr);
            ASSERT_NE(opened->noEvents, nullptr);
            EXPECT_EQ(opened->noEvents->text().toStdString() == reason, cases[i].saysWhy);
            if (cases[i].saysWhy) {
                EXPECT_FALSE(reruvaz::test::saveArtifact(*view,
                    std::string("MailPluginsHub-dashboard-cannot-report-")
                        + (language == ZirnLanguage::tr ? "tr" : "en"))
                                 .empty());
            }
        }
    }
}

TEST_F(ViveDozevDashboardTest, TheBeaconStartsOnLoopbackOnlyAndAPixelHitShowsLive)
{
    auto view = open(1);
    ViveDozevDashboardTab* tab = view->dashboard();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(vm->trackerServerStatus->isRunning);
    tab->serverButton()->click();
    ASSERT_TRUE(h.settle([&] { return !vm->trackerServerStatus->isRunning; }));
    EXPECT_EQ(tab->counterValues()[0]->text(), QStringLiteral("OFF"));
    EXPECT_EQ(tab->serverButton()->label(), QStringLiteral("Start"));
    EXPECT_EQ(tab->statusColour(), tokens::danger());

    tab->serverButton()->click();
    ASSERT_TRUE(h.settle([&] { return vm->trackerServerStatus->isRunning; }));
    const std::uint16_t port = vm->trackerServerStatus->port;
    const QString portText = QString::number(port);
    EXPECT_EQ(vm->trackerServerStatus->bindHost, "127.0.0.1");
    EXPECT_FALSE(listensOnAllAddresses(port));
    EXPECT_EQ(tab->counterValues()[0]->text(), QStringLiteral(":") + portText);
    EXPECT_EQ(tab->serverButton()->label(), QStringLiteral("Stop"));
    EXPECT_EQ(tab->statusColour(), tokens::success());
    EXPECT_EQ(tab->routesLine()->text(),
        QStringLiteral("GET http://127.0.0.1:") + portText
            + QStringLiteral("/t/<token>.gif  ·  /c/<token>?u=…  ·  /health"));
    EXPECT_EQ(tab->tunnelCommand()->text(), QStringLiteral("cloudflared tunnel --url http://127.0.0.1:") + portText);

    // A recipient's client loads the pixel: the row turns green while the tab is open.
    vm->pluginManager().recordTrackedEmail({ "tok123", "<m1@example.com>", "Quarterly", "bob@example.org", at(1), {}, 0,
        "http://127.0.0.1/t/tok123.gif" });
    vm->pluginManager().recordTrackedEmail(
        { "tok456", "<m2@example.com>", "Other", "cy@example.org", at(0), {}, 0, "http://127.0.0.1/t/tok456.gif" });
    refresh();
    ASSERT_NE(row(*tab, "tok123"), nullptr);
    ASSERT_NE(row(*tab, "tok456"), nullptr);
    EXPECT_EQ(row(*tab, "tok123")->pill->text(), QStringLiteral("Waiting"));
    QWidget* untouched = row(*tab, "tok456")->card;
    const auto curl = reruvaz::ZirnProcessRunner::run("/usr/bin/curl",
        { "-s", "-o", "/dev/null", "-A", "Mozilla/5.0 Thunderbird/115",
            "http://127.0.0.1:" + std::to_string(port) + "/t/tok123.gif" });
    ASSERT_EQ(curl.exitCode, 0);
    ASSERT_TRUE(h.settle(
        [&] { return row(*tab, "tok123") && row(*tab, "tok123")->pill->text() == QStringLiteral("Opened (1×)"); }));
    EXPECT_EQ(tab->counterValues()[2]->text(), QStringLiteral("1"));
    // Only the row of the e-mail opened is drawn again.
    ASSERT_NE(row(*tab, "tok456"), nullptr);
    EXPECT_EQ(row(*tab, "tok456")->card, untouched);

    // A test ping starts a stopped beacon first.
    tab->serverButton()->click();
    ASSERT_TRUE(h.settle([&] { return !vm->trackerServerStatus->isRunning; }));
    row(*tab, "tok123")->ping->click();
    ASSERT_TRUE(h.settle([&] {
        return vm->trackerServerStatus->isRunning && row(*tab, "tok123")
            && row(*tab, "tok123")->pill->text() == QStringLiteral("Opened (2×)");
    }));
    EXPECT_EQ(vm->trackerServerStatus->bindHost, "127.0.0.1");
    EXPECT_FALSE(listensOnAllAddresses(vm->trackerServerStatus->port));

    // Delete acts at once.
    row(*tab, "tok123")->remove->click();
    ASSERT_TRUE(h.settle([&] { return row(*tab, "tok123") == nullptr; }));
    EXPECT_EQ(tab->rows().size(), 1u);
}

// Another program holds the beacon's port when the program starts.
class BusyBeaconPortTest : public ViveDozevDashboardTest {
protected:
    void SetUp() override
    {
        holder = reruvaz::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(holder);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(holder.get(), 1), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        h.beaconPort = ntohs(address.sin_port);
        ViveDozevDashboardTest::SetUp();
    }
    reruvaz::UniqueFd holder { -1 };
};

// The beacon showed only "OFF", as if the person had stopped it; its card now says why and what
// to do, until the beacon runs.
TEST_F(BusyBeaconPortTest, ABeaconThatCannotListenSaysWhyOnItsCard)
{
    auto view = open(0);
    QTest::mouseClick(view->tabPills()[1], Qt::LeftButton);
    ViveDozevDashboardTab* tab = view->dashboard();
    ASSERT_NE(tab, nullptr);
    ASSERT_FALSE(vm->trackerServerStatus->isRunning);
    QLabel* error = tab->beaconError();
    ASSERT_TRUE(h.settle([&] { return error->isVisibleTo(tab); }));
    EXPECT_TRUE(error->text().contains(QStringLiteral("Another program is using this port")))
        << error->text().toStdString();
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));

    holder.reset();
    QTest::mouseClick(tab->serverButton(), Qt::LeftButton);
    ASSERT_TRUE(h.settle([&] { return vm->trackerServerStatus->isRunning; }));
    EXPECT_FALSE(error->isVisibleTo(tab));
}

TEST_F(ViveDozevDashboardTest, TheWorkerScriptIsCopiedAsASecretAndComposeTurnsTrackingOn)
{
    auto view = open(1);
    ViveDozevDashboardTab* tab = view->dashboard();
    ASSERT_NE(tab, nullptr);
    tab->copyWorkerButton()->click();
    ASSERT_TRUE(h.settle([&] { return !h.clipboard->texts.empty(); }));
    EXPECT_TRUE(h.clipboard->texts.back().second);
    EXPECT_NE(h.clipboard->texts.back().first.find("export default"), std::string::npos);

    // Tracking is on in the new draft even when new mail is not tracked by default.
    vm->defaultTrackNewEmails.set(false);
    tab->composeButton()->click();
    EXPECT_FALSE(*vm->showPluginsHubSheet);
    EXPECT_TRUE(*vm->showComposerSheet);
    ASSERT_TRUE(vm->activeComposeDraft->has_value());
    EXPECT_TRUE((*vm->activeComposeDraft)->trackOpens);
}

// The empty list's hint was laid out for fewer lines than it wraps to, and its last line was cut.
TEST_F(ViveDozevDashboardTest, TheEmptyListHintIsShownWholeInBothLanguages)
{
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::tr ? "tr" : "en");
        vm->setLanguage(language);
        vm->showPluginsHubSheet.set(true);
        auto view = open(0);
        QTest::mouseClick(view->tabPills()[1], Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_NE(view->dashboard(), nullptr);
        QWidget* empty = view->dashboard()->emptyCard();
        ASSERT_NE(empty, nullptr);
        int wrapped = 0;
        for (QLabel* label : empty->findChildren<QLabel*>()) {
            if (!label->wordWrap() || label->text().isEmpty())
                continue;
            ++wrapped;
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_LE(label->geometry().bottom(), empty->contentsRect().bottom());
        }
        EXPECT_EQ(wrapped, 1);
    }
}

TEST_F(ViveDozevDashboardTest, LooksAlikeInBothLanguagesUnderEitherDesktopPalette)
{
    MailTrackedEmailRecord read("tok-open", "<2@x>", "Minutes", "bob@example.org", at(20),
        { event(MailOpenEventKind::open, 30, "Thunderbird") }, 0, "http://127.0.0.1:1/t/tok-open.gif");
    const QPalette original = QApplication::palette();
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        vm->setLanguage(language);
        for (const bool dark : { false, true }) {
            QApplication::setPalette(reruvaz::test::desktopPalette(dark));
            vm->showPluginsHubSheet.set(true);
            auto view = open(1);
            vm->trackedEmails.set({ read });
            ASSERT_NE(view->dashboard(), nullptr);
            // The relay card's buttons are shown whole, side by side or one under the other.
            for (const QAbstractButton* button :
                { static_cast<const QAbstractButton*>(view->dashboard()->copyWorkerButton()),
                    static_cast<const QAbstractButton*>(view->dashboard()->pollButton()) }) {
                SCOPED_TRACE(button->objectName().toStdString());
                EXPECT_GE(button->width(), button->sizeHint().width());
            }
            const std::string suffix
                = std::string(language == ZirnLanguage::tr ? "tr" : "en") + (dark ? "-dark" : "-light");
            EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-dashboard-" + suffix).empty());
            view->selectTab(2);
            ASSERT_NE(view->developerTab(), nullptr);
            EXPECT_FALSE(reruvaz::test::saveArtifact(*view, "MailPluginsHub-developer-" + suffix).empty());
        }
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace zevezazi
