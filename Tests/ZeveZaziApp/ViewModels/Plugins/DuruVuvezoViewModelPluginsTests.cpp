#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "ReruVaz/Concurrency/WorkerPool.h"

#include "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPlugins.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

// The plugin state the view model publishes once the bootstrap's refresh arrived.
bool pluginsBootstrapped(const DuruVuvezoViewModel& vm) { return !vm.pluginSnapshots->empty(); }

MailDraft plainDraft(std::string body)
{
    MailDraft draft;
    draft.accountID = realAccountID();
    draft.to = "you@example.net";
    draft.subject = "Numbers";
    draft.bodyText = std::move(body);
    draft.trackOpens = false;
    return draft;
}

// The undo delay keeps a passed draft in the queue, where the test can read it.
const MailDraft* queued(const DuruVuvezoViewModel& vm, const reruvaz::Uuid& id)
{
    for (const auto& pending : *vm.pendingOutgoing) {
        if (pending.draft.id == id)
            return &pending.draft;
    }
    return nullptr;
}

TEST(ViewModelPlugins, BootstrapPublishesTheHostsStateAndARefreshFollowsItsChanges)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    MailPluginManager& manager = vm.pluginManager();
    EXPECT_EQ(*vm.pluginSnapshots, manager.snapshots(*vm.language));
    EXPECT_EQ(*vm.trackedEmails, manager.trackedEmails());
    EXPECT_EQ(*vm.activePluginsCount, manager.activePluginCount());
    EXPECT_EQ(*vm.activeOutgoingPluginsCount, manager.activeOutgoingPluginCount());
    // The services were started: the beacon follows the tracker's settings, on loopback.
    ASSERT_TRUE(h.settle([&] { return vm.trackerServerStatus->isRunning; }));
    EXPECT_EQ(vm.trackerServerStatus->bindHost, "127.0.0.1");

    const std::int64_t before = *vm.activePluginsCount;
    manager.setPluginEnabled(std::string(BuiltInMailPluginCatalog::safetyGuardID), false);
    bool refreshed = false;
    vm.refreshPluginState([&] { refreshed = true; });
    ASSERT_TRUE(h.settle([&] { return refreshed; }));
    EXPECT_EQ(*vm.activePluginsCount, before - 1);
    EXPECT_EQ(*vm.pluginSnapshots, manager.snapshots(*vm.language));
}

TEST(ViewModelPlugins, ABlockedDraftWaitsForTheUserAndBypassQueuesIt)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    const MailDraft draft = plainDraft("Please find attached the numbers.");
    vm.activeComposeDraft.set(draft);
    vm.showComposerSheet.set(true);

    vm.evaluateBeforeSendAndQueue(draft);
    ASSERT_TRUE(h.settle([&] { return vm.pendingSendWarning->has_value(); }));
    EXPECT_EQ((*vm.pendingSendWarning)->draft, draft);
    EXPECT_NE((*vm.pendingSendWarning)->reason.find("attach"), std::string::npos);
    EXPECT_TRUE(*vm.showComposerSheet);
    EXPECT_TRUE(vm.pendingOutgoing->empty());

    vm.confirmBypassPluginWarningAndSend();
    EXPECT_FALSE(vm.pendingSendWarning->has_value());
    ASSERT_TRUE(h.settle([&] { return queued(vm, draft.id) != nullptr; }));
    EXPECT_TRUE(queued(vm, draft.id)->bypassPluginWarnings);
    EXPECT_FALSE(*vm.showComposerSheet);
    EXPECT_FALSE(vm.pendingSendWarning->has_value());
}

TEST(ViewModelPlugins, ReturningToTheDraftReopensTheComposerAndNoWarningChangesNothing)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    vm.confirmBypassPluginWarningAndSend();
    vm.cancelPluginWarningAndReturnToDraft();
    EXPECT_FALSE(*vm.showComposerSheet);
    EXPECT_FALSE(vm.activeComposeDraft->has_value());

    const MailDraft draft = plainDraft("See attached.");
    vm.evaluateBeforeSendAndQueue(draft);
    ASSERT_TRUE(h.settle([&] { return vm.pendingSendWarning->has_value(); }));
    vm.cancelPluginWarningAndReturnToDraft();
    EXPECT_FALSE(vm.pendingSendWarning->has_value());
    EXPECT_TRUE(*vm.showComposerSheet);
    EXPECT_EQ(*vm.activeComposeDraft, draft);
    EXPECT_TRUE(vm.pendingOutgoing->empty());
}

TEST(ViewModelPlugins, APassingDraftIsQueuedWithItsOwnHeaders)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    MailDraft draft = plainDraft("The numbers are fine.");
    draft.extraHeaders["X-Project"] = "Budget";
    vm.evaluateBeforeSendAndQueue(draft);
    ASSERT_TRUE(h.settle([&] { return queued(vm, draft.id) != nullptr; }));
    EXPECT_EQ(queued(vm, draft.id)->extraHeaders.at("X-Project"), "Budget");
    EXPECT_FALSE(vm.pendingSendWarning->has_value());
}

// A plugin may set its own "X-" fields and read-receipt requests to the sender; it can never
// add recipients, redirect replies or smuggle a second header through a line break.
TEST(ViewModelPlugins, PluginHeadersAreLimitedToSafeFields)
{
    struct Case {
        const char* name;
        std::string_view value;
        bool kept;
    };
    const Case cases[] = {
        { "X-CRM-Tag", "lead", true },
        { "x-lower", "ok", true },
        { "Bcc", "spy@example.net", false },
        { "Reply-To", "spy@example.net", false },
        { "To", "spy@example.net", false },
        { "X-Injected", "a\r\nBcc: spy@example.net", false },
        { "X-Lf", "a\nb", false },
        { "X-Nul", std::string_view("a\0b", 3), false },
        { "X Bad Name", "v", false },
        { "X-Colon:", "v", false },
        { "Disposition-Notification-To", "Me@Example.org", true },
        { "Return-Receipt-To", "spy@example.net", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailDraft draft;
        MailPluginBeforeSendResult result;
        result.extraHeaders[c.name] = std::string(c.value);
        DuruVuvezoViewModelPlugins::foldBeforeSendResult(draft, result, "me@example.org");
        EXPECT_EQ(draft.extraHeaders.contains(c.name), c.kept);
    }

    MailDraft draft;
    draft.extraHeaders["X-Tag"] = "mine";
    draft.extraHTMLFooter = "<p>old</p>";
    MailPluginBeforeSendResult result;
    result.extraHeaders["X-Tag"] = "plugin";
    result.replaceHTML = "<p>new body</p>";
    result.appendHTML = "<p>footer</p>";
    DuruVuvezoViewModelPlugins::foldBeforeSendResult(draft, result, "me@example.org");
    EXPECT_EQ(draft.extraHeaders.at("X-Tag"), "plugin");
    EXPECT_EQ(draft.overrideHTMLBody, "<p>new body</p>");
    EXPECT_EQ(draft.extraHTMLFooter, "<p>footer</p>");
}

TEST(ViewModelPlugins, QuickReplySendsTheTrimmedTextThroughTheCheck)
{
    ViewModelHarness h;
    auto latest = mail(1, h.clock.now(), "Budget");
    latest.replyTo = MailAddress("Desk", "desk@example.net");
    storeMail(h, { latest });
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    const auto threadOf = [](const MailMessage& message) {
        MailThread thread;
        thread.messages.push_back(std::make_shared<const MailMessage>(message));
        thread.id = message.messageIDHeader;
        return thread;
    };
    const MailThread thread = threadOf(latest);

    vm.quickReplyText.set(" \n ");
    vm.sendQuickReply(thread);
    EXPECT_EQ(*vm.quickReplyText, " \n ");

    // To a reply address that is no address: refused, and the text stays to send elsewhere.
    MailMessage unusable = latest;
    unusable.replyTo = MailAddress("Desk", "desk");
    vm.quickReplyText.set("Thanks.");
    vm.sendQuickReply(threadOf(unusable));
    EXPECT_EQ(*vm.quickReplyText, "Thanks.");
    EXPECT_TRUE(*vm.toastIsError);
    drain(h);
    EXPECT_TRUE(vm.pendingOutgoing->empty());

    vm.quickReplyText.set("  Thanks, looks right.\n");
    vm.sendQuickReply(thread);
    EXPECT_EQ(*vm.quickReplyText, "");
    EXPECT_FALSE(*vm.showComposerSheet);
    ASSERT_TRUE(h.settle([&] { return !vm.pendingOutgoing->empty(); }));
    const MailDraft& sent = vm.pendingOutgoing->front().draft;
    EXPECT_EQ(sent.to, "desk@example.net");
    EXPECT_EQ(sent.subject, "Re: Budget");
    EXPECT_EQ(sent.bodyText, "Thanks, looks right.");
    EXPECT_EQ(sent.accountID, realAccountID());
    EXPECT_FALSE(sent.trackOpens);
    EXPECT_EQ(sent.inReplyToMessageID, "<m1@example.org>");
    EXPECT_EQ(sent.referencesHeader, "<m1@example.org>");
    EXPECT_TRUE(
        std::none_of(vm.drafts->begin(), vm.drafts->end(), [&](const MailDraft& d) { return d.id == sent.id; }));
}

// A recipient piece that is no address was left out without a word and the mail went to the
// others. Every send path refuses it with the pieces named and loses nothing: nothing is queued,
// the plugins' warning keeps its draft, a scheduled copy (saved after its Send, so never checked)
// goes back to the drafts. (The quick reply's test has its own case.)
TEST(ViewModelPlugins, ARecipientThatIsNoAddressStopsEverySend)
{
    struct Case {
        const char* name;
        std::string to, cc, bcc;
        reruvaz::ZirnLanguage language;
        std::optional<std::string> toast;
    };
    const Case cases[] = {
        { "name-only-and-bare-angle", "Dave <dave@example.com>, Draft to reopen", "", "<bob>",
            reruvaz::ZirnLanguage::en,
            "Not an email address: \u201CDraft to reopen\u201D, \u201C<bob>\u201D. Correct or remove it, then send "
            "again." },
        { "turkish", "dave@example.com", "Bob Smith", "", reruvaz::ZirnLanguage::tr,
            "E-posta adresi değil: \u201CBob Smith\u201D. Düzeltin ya da silin, sonra yeniden gönderin." },
        { "group-named-with-an-address", "friends@example.com: ann@example.com;", "", "", reruvaz::ZirnLanguage::en,
            "Not an email address: \u201Cfriends@example.com:\u201D. Correct or remove it, then send again." },
        { "empty-group-beside-bcc", "undisclosed-recipients:;", "", "ann@example.com", reruvaz::ZirnLanguage::en,
            std::nullopt },
        { "all-addresses", "Ann <ann@example.com>", "bob@example.com", "", reruvaz::ZirnLanguage::en, std::nullopt },
    };
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.setLanguage(c.language);
        vm.toastMessage.set(std::nullopt);
        MailDraft draft = plainDraft("Fine.");
        draft.to = c.to;
        draft.cc = c.cc;
        draft.bcc = c.bcc;
        EXPECT_EQ(vm.evaluateBeforeSendAndQueue(draft), !c.toast);
        if (!c.toast) {
            ASSERT_TRUE(h.settle([&] { return queued(vm, draft.id) != nullptr; }));
            vm.undoPendingSend(vm.pendingOutgoing->front().id);
            continue;
        }
        EXPECT_EQ(*vm.toastMessage, c.toast);
        EXPECT_TRUE(*vm.toastIsError);
        drain(h);
        EXPECT_TRUE(vm.pendingOutgoing->empty());
    }
    vm.setLanguage(reruvaz::ZirnLanguage::en);

    MailDraft bad = plainDraft("Please find attached the numbers.");
    bad.to = "you@example.net, Bob Smith";
    vm.pendingSendWarning.set(PendingSendPluginWarning { reruvaz::Uuid::random(), bad, "Blocked" });
    vm.confirmBypassPluginWarningAndSend();
    ASSERT_TRUE(vm.pendingSendWarning->has_value());
    EXPECT_EQ((*vm.pendingSendWarning)->draft, bad);
    drain(h);
    EXPECT_TRUE(vm.pendingOutgoing->empty());

    bad.scheduledSendDate = h.clock.now() + 2h;
    vm.scheduledDrafts.set({ bad });
    vm.toastMessage.set(std::nullopt);
    vm.sendScheduledDraftNow(bad);
    EXPECT_TRUE(vm.scheduledDrafts->empty());
    ASSERT_EQ(vm.drafts->size(), 1u);
    EXPECT_EQ(vm.drafts->front().to, bad.to);
    EXPECT_NE(vm.toastMessage->value_or("").find("\u201CBob Smith\u201D"), std::string::npos);
    drain(h);
    EXPECT_TRUE(std::none_of(vm.messages->begin(), vm.messages->end(),
        [](const SharedMailMessage& m) { return m->mailbox == MailMailboxKind::sent; }));
    auto& reopened = h.open();
    ASSERT_EQ(reopened.drafts->size(), 1u);
    EXPECT_EQ(reopened.drafts->front().id, bad.id);
}

// A plugin learns whether each sender is a VIP, whatever the case of the sender's address.
TEST(ViewModelPlugins, ReceivePluginsAreToldWhichSendersAreVIPs)
{
    ViewModelHarness h;
    writePlugin(h, "r-vip", R"(["onReceive"])", R"({"markStarred": payload['isVIP']})");
    MailMessage fromVIP = mail(1, h.clock.now(), "One");
    fromVIP.from = MailAddress("Ann", "Ann@Example.COM");
    const MailMessage fromOther = mail(2, h.clock.now(), "Two");
    storeMail(h, { fromVIP, fromOther });
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    enablePlugin(vm, "r-vip");
    vm.toggleVIP("ann@example.com");

    vm.applyReceivePlugins({ fromOther.id, fromVIP.id });
    ASSERT_TRUE(h.settle([&] { return stored(vm, fromVIP.id).isStarred; }));
    EXPECT_FALSE(stored(vm, fromOther.id).isStarred);
}

TEST(ViewModelPlugins, ReceivePluginsLabelStarAndArchiveWithOneSaveAtTheEnd)
{
    ViewModelHarness h;
    writePlugin(h, "r-labels", R"(["onReceive"])",
        R"({"addLabels": [" urgent ", "Alpha", "Beta", "alpha", "  "], "markStarred": True, "autoArchive": True,)"
        R"( "badges": [{"id": "b-" + payload['message']['messageID'], "text": "R"}]})");
    MailMessage inInbox = mail(1, h.clock.now(), "One");
    MailMessage inVIP = mail(2, h.clock.now(), "Two");
    inVIP.mailbox = MailMailboxKind::vip;
    storeMail(h, { inInbox, inVIP });
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    enablePlugin(vm, "r-labels");
    const std::size_t labelsBefore = vm.labels->size();
    ASSERT_EQ(labelsBefore, 4u); // the starter set: Urgent, Client, Finance, Project

    vm.applyReceivePlugins({ inInbox.id, fixedUuid(99), inVIP.id });
    ASSERT_TRUE(h.settle([&] { return stored(vm, inVIP.id).isStarred; }));
    // Matched without regard to case, made once, in the next palette colours.
    ASSERT_EQ(vm.labels->size(), labelsBefore + 2);
    const MailLabel& alpha = (*vm.labels)[4];
    const MailLabel& beta = (*vm.labels)[5];
    EXPECT_EQ(alpha.name, "Alpha");
    EXPECT_EQ(alpha.hexColor, MailLabel::paletteHexSwatches[4]);
    EXPECT_EQ(beta.hexColor, MailLabel::paletteHexSwatches[5]);
    EXPECT_EQ(alpha.symbolName, "tag.fill");
    const MailMessage& one = stored(vm, inInbox.id);
    EXPECT_EQ(one.labelIDs, (std::vector<reruvaz::Uuid> { (*vm.labels)[0].id, alpha.id, beta.id }));
    EXPECT_EQ(one.mailbox, MailMailboxKind::archive);
    ASSERT_EQ(one.pluginBadges.size(), 1u);
    EXPECT_EQ(one.pluginBadges[0].id, "b-<m1@example.org>");
    // Archiving moves only inbox mail.
    EXPECT_EQ(stored(vm, inVIP.id).mailbox, MailMailboxKind::vip);

    // Saved: a fresh view model on the folder reads the same.
    vm.waitForPendingSaves();
    auto& reopened = h.open();
    EXPECT_EQ(reopened.labels->size(), labelsBefore + 2);
    EXPECT_EQ(stored(reopened, inInbox.id).labelIDs.size(), 3u);
}

TEST(ViewModelPlugins, CardsComeFromTheLatestAndTrackedMessagesOfTheSelectionOnly)
{
    ViewModelHarness h;
    writePlugin(h, "k-cards", R"(["onMessageOpen"])",
        R"({"cards": [{"id": "shared", "title": "Shared"}, {"id": "c-" + payload['message']['messageID'], "title": "Own"}]})");
    MailMessage earlier = mail(1, h.clock.now(), "Plan", 10);
    earlier.trackingToken = "tok1";
    MailMessage latest = mail(2, h.clock.now(), "Re: Plan");
    latest.threadID = earlier.threadID;
    MailMessage other = mail(3, h.clock.now(), "Other", 5);
    other.remoteFolderName = "Receipts";
    storeMail(h, { earlier, latest, other });
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    enablePlugin(vm, "k-cards");

    const auto threadOf = [&](const MailMessage& m) {
        for (const MailThread& t : vm.visibleThreads()) {
            if (std::any_of(
                    t.messages.begin(), t.messages.end(), [&](const SharedMailMessage& x) { return x->id == m.id; }))
                return t;
        }
        throw std::logic_error("no thread");
    };
    vm.selectThread(threadOf(latest));
    ASSERT_TRUE(h.settle([&] { return vm.activePluginCards->size() == 3; }));
    std::vector<std::string> ids;
    for (const MailPluginCard& card : *vm.activePluginCards)
        ids.push_back(card.id);
    // Latest message first; the card both answers carry once.
    EXPECT_EQ(ids, (std::vector<std::string> { "shared", "c-<m2@example.org>", "c-<m1@example.org>" }));

    // Cards of a conversation left before they arrive are never shown for the new one.
    vm.selectThread(threadOf(other));
    vm.selectedThreadID.set(std::nullopt);
    vm.loadPluginCardsForSelectedThread();
    EXPECT_TRUE(vm.activePluginCards->empty());
    reruvaz::WorkerPool::shared().waitUntilIdle();
    h.loop->runPending();
    EXPECT_TRUE(vm.activePluginCards->empty());

    // Opening a server folder selects its first conversation and shows that one's cards only.
    vm.selectRemoteFolder(vm.accounts->front(), "Receipts");
    ASSERT_EQ(*vm.selectedThreadID, threadOf(other).id);
    ASSERT_TRUE(h.settle([&] { return vm.activePluginCards->size() == 2; }));
    ids.clear();
    for (const MailPluginCard& card : *vm.activePluginCards)
        ids.push_back(card.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "shared", "c-<m3@example.org>" }));
}

// A card button pressed again while its action still runs does not run it twice (a webhook would
// fire twice); once it has ended, a press runs it again.
TEST(ViewModelPlugins, ACardActionRunsOnceWhileItRuns)
{
    ViewModelHarness h;
    // A plugin writes only into its data folder, where it runs.
    const auto runs = h.dir().path() / "data/plugins/a-once/data/runs.txt";
    writePlugin(h, "a-once", R"(["onAction"])",
        "(open('runs.txt', 'a').write('x'), {'message': 'Pinged', 'refreshCards': False})[1]");
    storeMail(h, { mail(1, h.clock.now(), "Plan") });
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return pluginsBootstrapped(vm); }));
    enablePlugin(vm, "a-once");
    const MailMessage message = *vm.messages->front();
    const auto runCount = [&] {
        std::ifstream in(runs);
        return std::string(std::istreambuf_iterator<char>(in), {}).size();
    };

    vm.runPluginCardAction("a-once", "ping", message);
    vm.runPluginCardAction("a-once", "ping", message);
    EXPECT_EQ(vm.runningPluginActions->size(), 1u);
    ASSERT_TRUE(h.settle([&] { return vm.runningPluginActions->empty(); }));
    EXPECT_EQ(*vm.toastMessage, "Pinged");
    EXPECT_EQ(runCount(), 1u);

    vm.runPluginCardAction("a-once", "ping", message);
    ASSERT_TRUE(h.settle([&] { return vm.runningPluginActions->empty(); }));
    EXPECT_EQ(runCount(), 2u);
}

} // namespace
} // namespace zevezazi::test
