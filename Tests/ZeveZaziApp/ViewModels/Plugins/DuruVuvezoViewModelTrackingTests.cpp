#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

namespace zevezazi::test {
namespace {

constexpr const char* trackerID = "mail-open-tracker";

bool trackingBootstrapped(const DuruVuvezoViewModel& vm) { return !vm.pluginSnapshots->empty(); }

MailTrackedEmailRecord trackedRecord(std::string token, std::string messageID)
{
    MailTrackedEmailRecord record;
    record.token = std::move(token);
    record.messageID = std::move(messageID);
    record.subject = "Plan";
    record.recipient = "Bob <bob@example.com>";
    return record;
}

MailOpenEvent openEvent(MailOpenEventKind kind)
{
    MailOpenEvent event;
    event.id = reruvaz::Uuid::random();
    event.kind = kind;
    event.clientName = "Thunderbird";
    return event;
}

TEST(ViewModelTracking, AHitIsAnnouncedAndReloadsOnlyTheCardsOfItsConversation)
{
    ViewModelHarness h;
    MailMessage sent = mail(1, h.clock.now(), "Plan");
    sent.mailbox = MailMailboxKind::inbox;
    sent.trackingToken = "tok1";
    storeMail(h, { sent });
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return trackingBootstrapped(vm); }));
    vm.pluginManager().recordTrackedEmail(trackedRecord("tok1", sent.messageIDHeader));
    vm.selectThread(vm.visibleThreads().front());
    ASSERT_TRUE(h.settle([&] { return !vm.activePluginCards->empty(); }));
    ToastLog toasts(vm);

    struct Row {
        const char* name;
        MailOpenEventKind kind;
        MailTrackedEmailRecord record;
        bool notify;
        std::string toast;
        bool reloadsCards;
    };
    const Row rows[] = {
        { "click-of-the-selection", MailOpenEventKind::click, trackedRecord("tok1", "<other@x>"), true,
            "🔗 Bob <bob@example.com> clicked a link in 'Plan' (Thunderbird)", true },
        { "open-by-message-id", MailOpenEventKind::open, trackedRecord("tok9", sent.messageIDHeader), true,
            "👁 Bob <bob@example.com> opened 'Plan' (Thunderbird)", true },
        { "elsewhere-without-notifications", MailOpenEventKind::open, trackedRecord("tok7", "<elsewhere@x>"), false,
            "👁 Bob <bob@example.com> opened 'Plan' (Thunderbird)", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vm.pluginManager().updatePluginConfig(trackerID, { { "notifyOnOpen", row.notify ? "true" : "false" } }, {});
        // A changed plugin setting reloads the cards by itself: let that pass before the marker goes in.
        reruvaz::WorkerPool::shared().waitUntilIdle();
        h.loop->runPending();
        reruvaz::WorkerPool::shared().waitUntilIdle();
        h.loop->runPending();
        const std::size_t notified = h.notifier->posted.size();
        MailPluginCard marker;
        marker.id = "marker";
        vm.activePluginCards.set({ marker });
        toasts.texts.clear();

        vm.handleLiveOpenEvent(row.record, openEvent(row.kind));
        ASSERT_TRUE(h.settle([&] { return !toasts.texts.empty(); }));
        EXPECT_EQ(toasts.texts.front().first, row.toast);
        // The notification and the decision on the cards come in one step on the main thread.
        reruvaz::WorkerPool::shared().waitUntilIdle();
        h.loop->runPending();
        if (row.notify) {
            ASSERT_EQ(h.notifier->posted.size(), notified + 1);
            EXPECT_EQ(h.notifier->posted.back(),
                std::make_pair(std::string("ViveDozev — Email Opened"),
                    std::string("Bob <bob@example.com> · Plan (Thunderbird)")));
        } else {
            EXPECT_EQ(h.notifier->posted.size(), notified);
        }
        if (row.reloadsCards) {
            ASSERT_TRUE(h.settle([&] { return vm.activePluginCards->front().id != "marker"; }));
        } else {
            reruvaz::WorkerPool::shared().waitUntilIdle();
            h.loop->runPending();
            EXPECT_EQ(vm.activePluginCards->front().id, "marker");
        }
    }
}

TEST(ViewModelTracking, RecordsAreFoundByTokenThenMessageIDNewestFirst)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    vm.trackedEmails.set({ trackedRecord("tok1", "<a@x>"), trackedRecord("tok2", "<b@x>") });
    MailMessage byToken = mail(1, h.clock.now(), "A");
    byToken.trackingToken = "tok2";
    MailMessage byID = mail(2, h.clock.now(), "B");
    byID.trackingToken = "unknown";
    byID.messageIDHeader = "<a@x>";
    MailMessage none = mail(3, h.clock.now(), "C");
    none.messageIDHeader = "";
    EXPECT_EQ(vm.trackedRecord(byToken)->token, "tok2");
    EXPECT_EQ(vm.trackedRecord(byID)->token, "tok1");
    EXPECT_FALSE(vm.trackedRecord(none));

    MailThread thread;
    thread.messages = { std::make_shared<const MailMessage>(byID), std::make_shared<const MailMessage>(byToken),
        std::make_shared<const MailMessage>(none) };
    EXPECT_EQ(vm.trackedRecord(thread)->token, "tok2");

    // Lookups follow every later change of the list, whole or in place.
    vm.trackedEmails.modify([](auto& records) { records[0].messageID = "<c@x>"; });
    EXPECT_FALSE(vm.trackedRecord(byID));
    vm.trackedEmails.modify([](auto& records) { records.push_back(trackedRecord("tok3", "<a@x>")); });
    EXPECT_EQ(vm.trackedRecord(byID)->token, "tok3");
    vm.trackedEmails.set({});
    EXPECT_FALSE(vm.trackedRecord(byToken));
}

// The beacon listens on loopback unless the user turned on listening on the network.
TEST(ViewModelTracking, TheBeaconSwitchBindsLoopbackUnlessNetworkListeningIsOn)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return vm.trackerServerStatus->isRunning; }));
    ToastLog toasts(vm);

    vm.toggleTrackerServer();
    ASSERT_TRUE(h.settle([&] { return !vm.trackerServerStatus->isRunning; }));
    ASSERT_EQ(toasts.texts.size(), 1u);
    EXPECT_EQ(toasts.texts[0].first, "ViveDozev beacon server stopped");

    vm.toggleTrackerServer();
    ASSERT_TRUE(h.settle([&] { return vm.trackerServerStatus->isRunning; }));
    EXPECT_EQ(vm.trackerServerStatus->bindHost, "127.0.0.1");
    EXPECT_EQ(
        toasts.texts.back().first, "ViveDozev beacon listening on :" + std::to_string(vm.trackerServerStatus->port));

    vm.pluginManager().updatePluginConfig(trackerID, { { "allowNetworkListening", "true" } }, {});
    vm.toggleTrackerServer();
    ASSERT_TRUE(h.settle([&] { return toasts.texts.size() == 3; }));
    vm.toggleTrackerServer();
    EXPECT_TRUE(
        h.settle([&] { return vm.trackerServerStatus->isRunning && vm.trackerServerStatus->bindHost == "0.0.0.0"; }));
}

// A second copy of the program holds the beacon's port: the tracker's card and the toast say what
// failed and what to do in the interface language, also after the language changed since.
TEST(ViewModelTracking, ATakenBeaconPortIsReportedInTheInterfaceLanguage)
{
    MailOpenTrackerServer other;
    const std::uint16_t port = other.start(0, true);
    const std::string number = std::to_string(port);
    const std::string inUse = std::generic_category().message(EADDRINUSE);
    ViewModelHarness h;
    h.beaconPort = port;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return trackingBootstrapped(vm); }));
    const auto cardText = [&] {
        for (const MailPluginSnapshot& row : *vm.pluginSnapshots)
            if (row.id == trackerID)
                return row.health.statusText();
        return std::string();
    };

    struct Row {
        const char* name;
        reruvaz::ZirnLanguage language;
        std::string card;
        std::string toastPrefix;
    };
    const Row rows[] = {
        { "turkish", reruvaz::ZirnLanguage::tr,
            number + " portu dinlenemedi: " + inUse
                + ". Bu portu başka bir program kullanıyor: onu kapatın ya da başka bir Yerel Sunucu Portu seçin.",
            "ViveDozev takip sunucusu hatası: " },
        { "english", reruvaz::ZirnLanguage::en,
            "Could not listen on port " + number + ": " + inUse
                + ". Another program is using this port: close it or choose another Local Beacon Port.",
            "ViveDozev beacon server error: " },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vm.setLanguage(row.language);
        EXPECT_TRUE(h.settle([&] { return cardText() == row.card; })) << cardText();
        ToastLog toasts(vm);
        vm.toggleTrackerServer();
        ASSERT_TRUE(h.settle([&] { return !toasts.texts.empty(); }));
        EXPECT_EQ(toasts.texts.back(), std::make_pair(row.toastPrefix + row.card, true));
        EXPECT_FALSE(vm.trackerServerStatus->isRunning);
    }
}

// The default beacon listens on loopback, where no recipient's mail client reaches it: the
// composer is told; a public beacon address (the relay's, say) mends it.
TEST(ViewModelTracking, OpensCanBeReportedOnlyThroughAPublicBeacon)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return !*vm.canReportOpens; }));
    vm.savePluginConfig(std::string(trackerID), { { "publicBaseURL", "https://track.example.com" } }, {});
    ASSERT_TRUE(h.settle([&] { return *vm.canReportOpens; }));
    vm.savePluginConfig(std::string(trackerID), { { "publicBaseURL", "http://192.168.1.20:11442" } }, {});
    EXPECT_TRUE(h.settle([&] { return !*vm.canReportOpens; }));
}

TEST(ViewModelTracking, PollsNeverOverlapAndTheWorkerScriptIsCopiedAsASecret)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return vm.trackerServerStatus->isRunning; }));
    ToastLog toasts(vm);

    vm.pollRemoteTrackerEvents();
    EXPECT_TRUE(*vm.isPollingRemoteTracker);
    vm.pollRemoteTrackerEvents(); // ignored: one poll runs
    ASSERT_TRUE(h.settle([&] { return !*vm.isPollingRemoteTracker; }));
    reruvaz::WorkerPool::shared().waitUntilIdle();
    h.loop->runPending();
    ASSERT_EQ(toasts.texts.size(), 1u);
    EXPECT_EQ(toasts.texts[0], std::make_pair(std::string("No new remote tracking events"), false));

    vm.pluginManager().updatePluginConfig(trackerID, {}, { { "apiSecret", "s3cr'et" } });
    vm.copyCloudflareWorkerTemplate();
    ASSERT_TRUE(h.settle([&] { return !h.clipboard->texts.empty(); }));
    EXPECT_TRUE(h.clipboard->texts.back().second);
    EXPECT_NE(h.clipboard->texts.back().first.find(R"('s3cr\'et')"), std::string::npos);
    EXPECT_EQ(toasts.texts.back().first, "Cloudflare Worker JS copied to clipboard");
}

TEST(ViewModelTracking, DeletingATrackedEmailRemovesItWithoutAToast)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return trackingBootstrapped(vm); }));
    vm.pluginManager().recordTrackedEmail(trackedRecord("tok1", "<a@x>"));
    bool refreshed = false;
    vm.refreshPluginState([&] { refreshed = true; });
    ASSERT_TRUE(h.settle([&] { return refreshed; }));
    ASSERT_EQ(vm.trackedEmails->size(), 1u);
    ToastLog toasts(vm);
    vm.deleteTrackedEmail("tok1");
    ASSERT_TRUE(h.settle([&] { return vm.trackedEmails->empty(); }));
    EXPECT_TRUE(toasts.texts.empty());
}

} // namespace
} // namespace zevezazi::test
