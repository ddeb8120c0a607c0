#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Text/VisibleText.h"
#include "Support/DovecotServer.h"
#include "Support/LoopbackHelper.h"
#include "Support/ScriptedMailPeer.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/Sync/MovedMessage.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

std::string rawMail(int n, const std::string& subject)
{
    return "From: Sender " + std::to_string(n) + " <sender" + std::to_string(n)
        + "@example.net>\r\nTo: alice@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <sync-" + std::to_string(n)
        + "@example.net>\r\nDate: Mon, 2 Mar 2026 09:" + (n < 10 ? "0" : "") + std::to_string(n % 60)
        + ":00 +0000\r\n\r\nBody " + std::to_string(n) + "\r\n";
}

// Numbered messages n = first..last with the subject "<subject> n", appended in one session of the
// server's helper: one helper process and one login for all of them instead of one each.
void appendNumbered(const reruvaz::test::DovecotServer& server, const std::string& folder, int first, int last,
    const std::string& subject)
{
    std::vector<reruvaz::test::DovecotServer::AppendItem> items;
    for (int n = first; n <= last; ++n)
        items.push_back({ rawMail(n, subject + " " + std::to_string(n)) });
    server.appendMany(folder, items);
}

std::size_t inboxCount(const DuruVuvezoViewModel& vm)
{
    return static_cast<std::size_t>(std::count_if(vm.messages->begin(), vm.messages->end(),
        [](const auto& m) { return m->remoteFolderName && *m->remoteFolderName == "INBOX"; }));
}

class ViewModelSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
            GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
        server = std::make_unique<reruvaz::test::DovecotServer>();
        trust = std::make_unique<reruvaz::test::ScopedEnv>("SSL_CERT_FILE", server->caFile().c_str());
        account = server->account(MailTLSMode::implicitTLS);
        // An account of each test's own: the write-back remembers the moves it made for as long
        // as the process runs, and a new server's INBOX made within the same second has the last
        // one's UIDVALIDITY, so a test after a move would see its message 1 as moved away.
        account.id = reruvaz::Uuid::random();
        account.syncLimit = 10;
        storeMail(h, {}, { account });
    }

    DuruVuvezoViewModel& open(bool withSecret = true)
    {
        auto& vm = h.open();
        if (withSecret)
            vm.store().savePassword(server->password(), account.id);
        else
            vm.store().deletePassword(account.id);
        return vm;
    }

    bool syncAndWait(DuruVuvezoViewModel& vm)
    {
        vm.syncAllAccounts();
        return h.settle([&] { return !*vm.isSyncing; });
    }
    // What the store holds once the program quit: its messages in UID order, and the marks.
    struct Stored {
        std::vector<SharedMailMessage> messages;
        std::vector<MailFolderSyncMark> marks;
    };
    Stored storedAfterQuit()
    {
        h.dropModel();
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        auto loaded = store.loadAll();
        Stored stored { store.shareLoadedMessages(std::move(loaded.messages)), loaded.syncMarks };
        std::sort(stored.messages.begin(), stored.messages.end(),
            [](const auto& a, const auto& b) { return a->uid < b->uid; });
        return stored;
    }
    // After stored mail was lost: a sync brings back the `lost` messages, and the inbox holds
    // `inInbox`, each UID once, the mark asking for nothing more. Gives the inbox's UIDs.
    std::set<std::uint32_t> expectTheLostBroughtBack(DuruVuvezoViewModel& vm, std::size_t inInbox, std::size_t lost);

    // Stars the shown conversation whose newest message has `subject`; whether the server then
    // holds \Flagged on `uid` of `folder`.
    bool starReachesServer(
        DuruVuvezoViewModel& vm, const std::string& subject, std::string_view folder, std::uint32_t uid)
    {
        bool starred = false;
        for (const MailThread& thread : vm.visibleThreads()) {
            if (thread.latestMessage()->subject == subject) {
                vm.toggleStar(thread);
                starred = true;
            }
        }
        return starred && h.settle([&] {
            for (const auto& message : server->messages(folder)) {
                if (message.uid == uid)
                    return std::count(message.flags.begin(), message.flags.end(), "\\Flagged") == 1;
            }
            return false;
        });
    }

    ViewModelHarness h;
    std::unique_ptr<reruvaz::test::DovecotServer> server;
    std::unique_ptr<reruvaz::test::ScopedEnv> trust;
    MailAccount account;
};

TEST_F(ViewModelSync, ABacklogArrivesWindowByWindowWithoutDuplicates)
{
    server->append("INBOX", rawMail(1, "First"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 1u);
    EXPECT_EQ(*vm.toastMessage, "Synced 1 new email(s) from " + account.displayName);
    ASSERT_EQ(h.notifier->posted.size(), 1u);
    EXPECT_FALSE(vm.accounts->front().customIMAPFolders.empty());

    // 25 new messages with a limit of 10: every one arrives, in windows.
    appendNumbered(*server, "INBOX", 2, 26, "Backlog");
    ChangeRecorder recorder;
    recorder.watch("messages", vm.messages);
    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 26u);
    EXPECT_GE(recorder.count("messages"), 3); // one change per window at least
    EXPECT_TRUE(std::is_sorted(
        vm.messages->begin(), vm.messages->end(), [](const auto& a, const auto& b) { return a->date > b->date; }));

    // Nothing new: nothing stored twice.
    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 26u);
    EXPECT_EQ(*vm.toastMessage, "Inbox is up to date");
    EXPECT_FALSE(vm.accounts->front().lastError.has_value());
    EXPECT_TRUE(vm.accounts->front().lastSyncDate.has_value());
}

// The senders of synced mail become contacts: harvested off the main thread once the sync ends,
// then published and saved.
TEST_F(ViewModelSync, TheSendersOfSyncedMailBecomeSavedContacts)
{
    appendNumbered(*server, "INBOX", 1, 3, "Hello");
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    const auto known = [](const std::vector<MailContact>& contacts, const std::string& email) {
        return std::any_of(contacts.begin(), contacts.end(), [&](const MailContact& c) { return c.email == email; });
    };
    ASSERT_TRUE(h.settle([&] { return known(*vm.contacts, "sender3@example.net"); }));
    EXPECT_TRUE(known(*vm.contacts, "sender1@example.net"));
    vm.waitForPendingSaves();
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    EXPECT_TRUE(known(store.loadAll().contacts, "sender2@example.net"));
}

TEST_F(ViewModelSync, AMissingSecretIsRecordedAndReportedToTheUser)
{
    auto& vm = open(false);
    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(vm.accounts->front().lastError, "Missing keyring password");
    EXPECT_TRUE(*vm.toastIsError);
    EXPECT_TRUE(vm.toastMessage->value_or("").starts_with("Sync failed: "));
    EXPECT_FALSE(vm.accounts->front().lastSyncDate.has_value());
}

TEST_F(ViewModelSync, TwoSyncsOfOneAccountJoin)
{
    server->append("INBOX", rawMail(1, "Once"));
    auto& vm = open();
    vm.syncAccount(vm.accounts->front());
    vm.syncAccount(vm.accounts->front());
    EXPECT_TRUE(*vm.isSyncing);
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    EXPECT_EQ(inboxCount(vm), 1u);
}

TEST_F(ViewModelSync, FlagsGoBackToTheFolderTheMessageCameFrom)
{
    const auto uid = server->append("INBOX", rawMail(1, "Flag me"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(inboxCount(vm), 1u);
    vm.toggleStar(vm.visibleThreads().front());
    const auto flagged = [&] {
        for (const auto& message : server->messages("INBOX")) {
            if (message.uid == uid)
                return std::find(message.flags.begin(), message.flags.end(), "\\Flagged") != message.flags.end();
        }
        return false;
    };
    ASSERT_TRUE(h.settle(flagged));

    // The folder's UIDVALIDITY is kept with its mark, so a restarted run writes back at once.
    auto& restarted = open();
    restarted.toggleStar(restarted.visibleThreads().front());
    ASSERT_TRUE(h.settle([&] { return !flagged(); }));

    // A store without marks knows no UIDVALIDITY, so the UID could name another message: the
    // message is found in its folder by its Message-ID, and the change goes there.
    std::filesystem::remove(h.dataFolder() / MailStore::syncStateFileName);
    auto& fresh = open();
    fresh.toggleStar(fresh.visibleThreads().front());
    ASSERT_TRUE(h.settle(flagged));
    ASSERT_TRUE(h.settle([&] { return fresh.pendingServerChangeCount() == 0; }));
}

std::vector<MailFolderSyncMark> storedMarks(ViewModelHarness& h)
{
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    return store.loadAll().syncMarks;
}

std::optional<MailFolderSyncMark> storedMark(ViewModelHarness& h, std::string_view folder)
{
    for (const MailFolderSyncMark& mark : storedMarks(h)) {
        if (mark.folder == folder)
            return mark;
    }
    return std::nullopt;
}

TEST_F(ViewModelSync, MarksAreStoredPerServerFolderWithUIDValidity)
{
    const auto inboxUID = server->append("INBOX", rawMail(1, "In"));
    server->createFolder("Sent");
    const auto sentUID = server->append("Sent", rawMail(2, "Out"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    const auto inbox = storedMark(h, "INBOX");
    ASSERT_TRUE(inbox.has_value());
    EXPECT_EQ(inbox->accountID, account.id);
    EXPECT_EQ(inbox->highestUID, inboxUID);
    EXPECT_EQ(inbox->uidValidity, server->uidValidity("INBOX"));
    const auto sent = storedMark(h, "Sent");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->highestUID, sentUID);
    EXPECT_EQ(sent->uidValidity, server->uidValidity("Sent"));

    // Removing the account drops its marks with its mail.
    vm.removeAccount(vm.accounts->front());
    EXPECT_TRUE(storedMarks(h).empty());
}

TEST_F(ViewModelSync, TheSentFolderIsReadInWindowsOfAtMostTwentyFive)
{
    server->createFolder("Sent");
    std::vector<reruvaz::test::DovecotServer::AppendItem> items;
    for (int n = 1; n <= 30; ++n)
        items.push_back({ rawMail(n, "Sent " + std::to_string(n)), { "\\Seen" } });
    server->appendMany("Sent", items);
    const auto sentCount = [](const DuruVuvezoViewModel& vm) {
        return std::count_if(vm.messages->begin(), vm.messages->end(),
            [](const auto& m) { return m->mailbox == MailMailboxKind::sent; });
    };
    struct Row {
        const char* name;
        std::int64_t syncLimit;
        std::ptrdiff_t firstSync;
    };
    for (const Row& row : { Row { "limit-10", 10, 10 }, Row { "limit-50", 50, 25 } }) {
        SCOPED_TRACE(row.name);
        account.syncLimit = row.syncLimit;
        storeMail(h, {}, { account });
        std::filesystem::remove(h.dataFolder() / MailStore::syncStateFileName);
        auto& vm = open();
        ASSERT_TRUE(syncAndWait(vm));
        EXPECT_EQ(sentCount(vm), row.firstSync); // the newest ones first
        // Later mail is caught up in full, window by window.
        server->appendMany("Sent", { { rawMail(40 + static_cast<int>(row.syncLimit), "Later"), { "\\Seen" } } });
        ASSERT_TRUE(syncAndWait(vm));
        EXPECT_EQ(sentCount(vm), row.firstSync + 1);
    }
}

// A Sent message that came back into the inbox (a snooze) keeps its own folder's UID: it must
// not raise the inbox mark above inbox mail not fetched yet.
TEST_F(ViewModelSync, ASentMessageInTheInboxLeavesTheInboxMarkAlone)
{
    MailMessage snoozed = mail(1, h.clock.now(), "Mine");
    snoozed.accountID = account.id;
    snoozed.mailbox = MailMailboxKind::inbox;
    snoozed.remoteFolderName = "Sent";
    snoozed.uid = 500;
    storeMail(h, { snoozed }, { account });
    appendNumbered(*server, "INBOX", 1, 3, "Inbox");
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 3u);
}

TEST_F(ViewModelSync, AStoreWithoutMarksStartsFromItsLargestUIDs)
{
    server->append("INBOX", rawMail(1, "Old"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    std::filesystem::remove(h.dataFolder() / MailStore::syncStateFileName);
    server->append("INBOX", rawMail(2, "New"));

    auto& reopened = open();
    ASSERT_TRUE(syncAndWait(reopened));
    EXPECT_EQ(inboxCount(reopened), 2u);
    EXPECT_EQ(*reopened.toastMessage, "Synced 1 new email(s) from " + account.displayName);
    const auto inbox = storedMark(h, "INBOX");
    ASSERT_TRUE(inbox.has_value());
    EXPECT_EQ(inbox->uidValidity, server->uidValidity("INBOX")); // learnt at this sync
}

// Mail stored in a folder that has no mark among the stored ones (marks of an older build, which
// knew other folders) gives the folder its mark at the first sync: the sync goes on above its
// highest UID, and the mark keeps where the stored mail begins.
TEST_F(ViewModelSync, MailStoredInAFolderWithoutAMarkGivesItsFolderAMark)
{
    appendNumbered(*server, "INBOX", 1, 3, "Inbox");
    std::vector<MailMessage> stored;
    for (std::uint32_t uid : { 2u, 1u }) {
        MailMessage message = mail(uid, h.clock.now(), "Inbox " + std::to_string(uid));
        message.accountID = account.id;
        message.remoteFolderName = "INBOX";
        message.uid = uid;
        message.messageIDHeader = "<sync-" + std::to_string(uid) + "@example.net>";
        stored.push_back(std::move(message));
    }
    storeMail(h, stored, { account });
    MailStore(h.dataFolder(), h.logger.get(), h.clock).saveSyncMarks({ { account.id, "Archive", 5, 40, 30, false } });
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 3u);
    const auto inbox = storedMark(h, "INBOX");
    ASSERT_TRUE(inbox.has_value());
    EXPECT_EQ(inbox->highestUID, 3u);
    EXPECT_EQ(inbox->lowestUID, 1u);
}

// After a folder is recreated its UIDs start again: old ones must neither hide the new mail that
// reuses them nor be written back to it.
TEST_F(ViewModelSync, AfterAUIDValidityChangeOldUIDsNeitherHideNorWriteBack)
{
    server->createFolder("Projects");
    const auto oldUID = server->append("Projects", rawMail(1, "Old plan"));
    auto& vm = open();
    vm.syncRemoteFolder(vm.accounts->front(), "Projects");
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    ASSERT_EQ(vm.messages->size(), 1u);

    server->recreateFolder("Projects");
    const auto newUID = server->append("Projects", rawMail(2, "New plan"));
    ASSERT_EQ(newUID, oldUID); // the server reuses the number
    vm.syncRemoteFolder(vm.accounts->front(), "Projects");
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    ASSERT_EQ(vm.messages->size(), 2u);
    // The old message is not on the server any more: said after the folder's own word.
    EXPECT_EQ(*vm.toastMessage,
        account.displayName
            + ": 1 email(s) were not found again on the server after it renumbered its mail. They are kept only on "
              "this computer, and stars, read marks and moves of them stay here.");
    EXPECT_EQ(storedMark(h, "Projects")->uidValidity, server->uidValidity("Projects"));

    // Starring the old message changes it here only.
    for (const MailThread& thread : vm.visibleThreads()) {
        if (thread.latestMessage()->subject == "Old plan")
            vm.toggleStar(thread);
    }
    reruvaz::WorkerPool::shared().waitUntilIdle();
    for (const auto& message : server->messages("Projects"))
        EXPECT_EQ(std::count(message.flags.begin(), message.flags.end(), "\\Flagged"), 0);
}

// The same in the folders an account's sync reads (Sent here): the sync forgets the old UIDs
// before it stores the mail that reuses them.
TEST_F(ViewModelSync, AfterTheSentFolderIsRecreatedASyncForgetsItsOldUIDs)
{
    server->createFolder("Sent");
    const auto oldUID = server->append("Sent", rawMail(1, "Old report"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(vm.messages->size(), 1u);

    server->recreateFolder("Sent");
    ASSERT_EQ(server->append("Sent", rawMail(2, "New report")), oldUID);
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(vm.messages->size(), 2u);
    for (const SharedMailMessage& message : *vm.messages) {
        SCOPED_TRACE(message->subject);
        EXPECT_EQ(message->uid, message->subject == "New report" ? oldUID : 0u);
    }
    EXPECT_EQ(storedMark(h, "Sent")->uidValidity, server->uidValidity("Sent"));
}

// A folder renumbered with the same mail in it (Courier rebuilding its lost UID list, a mailbox
// moved to another server) keeps each message once, and a message found again (by its
// Message-ID, or without one by its sender, subject, date and text) takes its new UID: with the
// old one forgotten, its star never reached the server and mail without an ID came in twice.
TEST_F(ViewModelSync, AfterAFolderIsRenumberedTheSameMailTakesItsNewUIDs)
{
    const std::string noID = "From: Robot <robot@example.net>\r\nSubject: Nightly report\r\n"
                             "Date: Mon, 2 Mar 2026 03:00:00 +0000\r\n\r\nAll jobs passed\r\n";
    server->createFolder("Projects");
    server->append("Projects", rawMail(1, "Plan"));
    server->append("Projects", rawMail(2, "Budget"));
    server->append("Projects", noID);
    auto& vm = open();
    vm.syncRemoteFolder(vm.accounts->front(), "Projects");
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    ASSERT_EQ(vm.messages->size(), 3u);

    server->recreateFolder("Projects");
    server->append("Projects", rawMail(3, "Unrelated"));
    const auto report = server->append("Projects", noID);
    const auto budget = server->append("Projects", rawMail(2, "Budget"));
    const auto plan = server->append("Projects", rawMail(1, "Plan"));
    vm.syncRemoteFolder(vm.accounts->front(), "Projects");
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    ASSERT_EQ(vm.messages->size(), 4u);
    const std::map<std::string, std::uint32_t> uids { { "Plan", plan }, { "Budget", budget },
        { "Nightly report", report }, { "Unrelated", 1 } };
    for (const SharedMailMessage& message : *vm.messages) {
        SCOPED_TRACE(message->subject);
        EXPECT_EQ(message->uid, uids.at(message->subject));
    }

    vm.selectRemoteFolder(vm.accounts->front(), "Projects");
    EXPECT_TRUE(starReachesServer(vm, "Plan", "Projects", plan));
}

// A Message-ID alone does not tell a renumbered folder's message again: some senders give every
// message the same one, and the window fetched after the change holds only the newest mail. A
// stored message whose own copy is outside the window, or gone, must not take the UID of another
// message with its Message-ID: its star, move or deletion would then change that other one.
TEST_F(ViewModelSync, AfterAFolderIsRenumberedAReusedMessageIDTakesNoOtherMessagesUID)
{
    const auto mail = [](const std::string& folder, const std::string& subject, const std::string& date) {
        return "From: Gateway <gw@example.net>\r\nTo: alice@example.org\r\nSubject: " + subject
            + "\r\nMessage-ID: <notice@" + folder + ".example.net>\r\nDate: " + date + "\r\n\r\n" + subject + "\r\n";
    };
    struct Row {
        const char* name;
        bool storedCopyStays; // the stored message's own copy stays, older than a full window
    };
    const Row rows[] = {
        { "its own copy is older than the window fetched", true },
        { "its own copy is gone", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = std::string("Gateway") + (row.storedCopyStays ? "Kept" : "Gone");
        const std::string stored = mail(folder, "Invoice 1041", "Mon, 2 Mar 2026 08:00:00 +0000");
        const std::string other = mail(folder, "Password reset", "Fri, 6 Mar 2026 17:30:00 +0000");
        server->createFolder(folder);
        server->append(folder, stored);
        auto& vm = open();
        vm.syncRemoteFolder(vm.accounts->front(), folder);
        ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));

        server->recreateFolder(folder);
        if (row.storedCopyStays) {
            server->append(folder, stored);
            appendNumbered(*server, folder, 10, 10 + static_cast<int>(account.syncLimit), "Filler");
        }
        const std::uint32_t otherUID = server->append(folder, other);
        vm.syncRemoteFolder(vm.accounts->front(), folder);
        ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
        bool found = false;
        for (const SharedMailMessage& message : *vm.messages) {
            if (message->subject == "Invoice 1041" && message->remoteFolderName == folder) {
                found = true;
                EXPECT_NE(message->uid, otherUID);
            }
        }
        EXPECT_TRUE(found);
    }
}

// A renumbered inbox larger than the sync limit: every stored message is found again by its header
// fields, not only the newest window, so a star on the oldest reaches the server; one gone from
// the server is kept only here, and the person is told how many.
TEST_F(ViewModelSync, AfterTheInboxIsRenumberedEveryStoredMessageTakesItsNewUID)
{
    appendNumbered(*server, "INBOX", 1, 10, "Renumbered");
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    appendNumbered(*server, "INBOX", 11, 40, "Renumbered");
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(inboxCount(vm), 40u);
    const auto uidOf = [&](int n) -> std::optional<std::uint32_t> {
        for (const SharedMailMessage& message : *vm.messages) {
            if (message->subject == "Renumbered " + std::to_string(n))
                return message->uid;
        }
        return std::nullopt;
    };
    struct Row {
        const char* name;
        std::vector<int> goneFromServer; // removed on the server before it renumbers
        std::string notice; // the end of the sync's last word
    };
    const Row rows[] = {
        { "every message stays on the server", {}, "Inbox is up to date" },
        { "three old ones are gone from it", { 2, 3, 4 },
            "3 email(s) were not found again on the server after it renumbered its mail. They are kept only on this "
            "computer, and stars, read marks and moves of them stay here." },
    };
    std::set<int> gone;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const int n : row.goneFromServer) {
            server->storeFlags("INBOX", *uidOf(n), '+', { "\\Deleted" });
            gone.insert(n);
        }
        server->expunge("INBOX");
        const std::uint32_t validity = server->renumberFolder("INBOX");
        ASSERT_TRUE(syncAndWait(vm));
        EXPECT_EQ(storedMark(h, "INBOX")->uidValidity, validity);
        EXPECT_EQ(inboxCount(vm), 40u); // nothing stored twice, nothing dropped
        EXPECT_TRUE(vm.toastMessage->has_value() && (*vm.toastMessage)->ends_with(row.notice));
        // The server kept the order: the n-th remaining message has the n-th new UID.
        std::uint32_t expected = reruvaz::test::DovecotServer::renumberedFirstUID;
        for (int n = 1; n <= 40; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(uidOf(n), gone.contains(n) ? 0u : expected);
            expected += gone.contains(n) ? 0 : 1;
        }
    }

    // The oldest message, outside every window this sync fetched, is starred on the server.
    EXPECT_TRUE(starReachesServer(vm, "Renumbered 1", "INBOX", reruvaz::test::DovecotServer::renumberedFirstUID));
}

// A message sent from here is stored as it went out, without a UID; the copy the send put into
// the server's Sent folder then arrived with the same Message-ID and was passed over, so a star,
// a read mark or a deletion of the sent message never reached the server. The stored one takes
// the server copy's place.
TEST_F(ViewModelSync, ASentMessageTakesTheUIDOfItsCopyInTheSentFolder)
{
    MailMessage local;
    local.id = reruvaz::Uuid::random();
    local.accountID = account.id;
    local.messageIDHeader = "<sync-7@example.net>";
    local.mailbox = MailMailboxKind::sent;
    local.from = MailAddress("Alice", "alice@example.org");
    local.subject = "Report";
    local.date = h.clock.now();
    local.isRead = true;
    storeMail(h, { MailMessage::make(local) }, { account });
    server->createFolder("Sent");
    const auto uid = server->append("Sent", rawMail(7, "Report"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(vm.messages->size(), 1u);
    EXPECT_EQ(vm.messages->front()->id, local.id);
    EXPECT_EQ(vm.messages->front()->uid, uid);
    EXPECT_EQ(vm.messages->front()->remoteFolderName, std::optional<std::string>("Sent"));

    vm.selectMailbox(MailMailboxKind::sent);
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    vm.toggleStar(vm.visibleThreads().front());
    ASSERT_TRUE(h.settle([&] {
        const auto sent = server->messages("Sent");
        return sent.size() == 1 && std::count(sent[0].flags.begin(), sent[0].flags.end(), "\\Flagged") == 1;
    }));
}

TEST_F(ViewModelSync, ServerFoldersAreDiscoveredAndFetchedOnFirstOpening)
{
    server->createFolder("Receipts");
    appendNumbered(*server, "Receipts", 1, 3, "Receipt");
    auto& vm = open();
    vm.discoverFolders(vm.accounts->front());
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    const auto& folders = vm.accounts->front().customIMAPFolders;
    EXPECT_NE(std::find(folders.begin(), folders.end(), "Receipts"), folders.end());
    EXPECT_EQ(*vm.toastMessage, "Discovered " + std::to_string(folders.size()) + " server folder(s)");

    vm.selectRemoteFolder(vm.accounts->front(), "Receipts");
    EXPECT_EQ(*vm.selectedRemoteFolderName, "Receipts");
    EXPECT_TRUE(*vm.isSyncing);
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    EXPECT_EQ(*vm.toastMessage, "Synced 'Receipts' (3 new)");
    EXPECT_EQ(vm.visibleThreads().size(), 3u);
    for (const auto& message : *vm.messages)
        EXPECT_EQ(message->mailbox, MailMailboxKind::archive);

    // Opened again: shown from the store, nothing fetched.
    server->append("Receipts", rawMail(4, "Receipt 4"));
    vm.selectMailbox(MailMailboxKind::inbox);
    vm.selectRemoteFolder(vm.accounts->front(), "receipts");
    EXPECT_FALSE(*vm.isSyncing);
    EXPECT_EQ(vm.messages->size(), 3u);

    // A folder that is not there: a clear error, nothing stored.
    vm.syncRemoteFolder(vm.accounts->front(), "Missing");
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    EXPECT_TRUE(*vm.toastIsError);
    EXPECT_TRUE(vm.toastMessage->value_or("").starts_with("Folder sync failed: "));
    EXPECT_EQ(vm.messages->size(), 3u);
}

// A folder sync that ends while the account sync still runs must not clear the indicator.
TEST_F(ViewModelSync, TheIndicatorHoldsWhileAnySyncRuns)
{
    server->createFolder("Receipts");
    server->append("Receipts", rawMail(1, "Receipt"));
    appendNumbered(*server, "INBOX", 2, 30, "Inbox");
    auto& vm = open();
    int done = 0;
    std::vector<bool> syncingAtEnd;
    const auto ended = [&] {
        ++done;
        syncingAtEnd.push_back(*vm.isSyncing);
    };
    vm.syncAccount(vm.accounts->front(), true, ended);
    vm.syncRemoteFolder(vm.accounts->front(), "Receipts", ended);
    ASSERT_TRUE(h.settle([&] { return done == 2; }));
    EXPECT_EQ(syncingAtEnd, (std::vector<bool> { true, false }));
    EXPECT_FALSE(*vm.isSyncing);
}

// The logins of the view model, which comes over implicit TLS; the test's own helpers use the
// plain port.
std::size_t clientLoginCount(const reruvaz::test::DovecotServer& server)
{
    const std::string log = server.log();
    std::size_t count = 0;
    std::size_t lineStart = 0;
    while (lineStart < log.size()) {
        std::size_t lineEnd = log.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = log.size();
        const std::string_view line = std::string_view(log).substr(lineStart, lineEnd - lineStart);
        if (line.find("Login: user=<") != std::string_view::npos && line.find(", TLS,") != std::string_view::npos)
            ++count;
        lineStart = lineEnd + 1;
    }
    return count;
}

// Archiving a long conversation moves every message on the server over one connection: however
// many messages it holds, it stays within Dovecot's 10 connections per user and address.
TEST_F(ViewModelSync, ArchivingALongThreadMovesItAllOverOneConnection)
{
    server->createFolder("Archive");
    std::vector<reruvaz::test::DovecotServer::AppendItem> items;
    for (int n = 1; n <= 30; ++n) {
        items.push_back({ "From: Ann <ann@example.net>\r\nTo: alice@example.org\r\nSubject: "
            + std::string(n == 1 ? "" : "Re: ") + "Plan\r\nMessage-ID: <plan-" + std::to_string(n) + "@example.net>\r\n"
            + (n == 1 ? std::string() : "In-Reply-To: <plan-1@example.net>\r\nReferences: <plan-1@example.net>\r\n")
            + "Date: Mon, 2 Mar 2026 09:" + (n < 10 ? "0" : "") + std::to_string(n) + ":00 +0000\r\n\r\nStep "
            + std::to_string(n) + "\r\n" });
    }
    server->appendMany("INBOX", items);
    account.syncLimit = 50;
    storeMail(h, {}, { account });
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    ASSERT_EQ(vm.visibleThreads().front().messages.size(), 30u);

    const std::size_t loginsBefore = clientLoginCount(*server);
    vm.archiveThread(vm.visibleThreads().front());
    reruvaz::WorkerPool::shared().waitUntilIdle();
    EXPECT_TRUE(server->messages("INBOX").empty());
    EXPECT_EQ(server->messages("Archive").size(), 30u);
    ASSERT_TRUE(h.settle([&] { return clientLoginCount(*server) > loginsBefore; })) << server->log();
    EXPECT_EQ(clientLoginCount(*server), loginsBefore + 1) << server->log();
}

// Trashing what already lies in the server's trash leaves it there: never expunged, also when the
// message was moved out of the trash here only (a snooze that came back to the inbox).
TEST_F(ViewModelSync, TrashingMailAlreadyInTheTrashNeverExpungesIt)
{
    server->createFolder("Trash");
    server->append("Trash", rawMail(1, "Binned"));
    auto& vm = open();
    vm.syncRemoteFolder(vm.accounts->front(), "Trash");
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    ASSERT_EQ(vm.messages->size(), 1u);
    const auto untouched = [&] {
        const auto trash = server->messages("Trash");
        return trash.size() == 1u
            && std::find(trash[0].flags.begin(), trash[0].flags.end(), "\\Deleted") == trash[0].flags.end();
    };

    vm.selectMailbox(MailMailboxKind::trash);
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    vm.moveToTrash(vm.visibleThreads().front());
    reruvaz::WorkerPool::shared().waitUntilIdle();
    EXPECT_TRUE(untouched());

    vm.snoozeThread(vm.visibleThreads().front(), 1);
    h.clock.advance(std::chrono::hours(2));
    vm.runPeriodicMaintenance();
    vm.selectMailbox(MailMailboxKind::inbox);
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    vm.moveToTrash(vm.visibleThreads().front());
    reruvaz::WorkerPool::shared().waitUntilIdle();
    EXPECT_TRUE(untouched());
    EXPECT_EQ(vm.messages->front()->mailbox, MailMailboxKind::trash);
}

const MailMessage* storedWithSubject(const DuruVuvezoViewModel& vm, std::string_view subject)
{
    for (const auto& message : *vm.messages) {
        if (message->subject == subject)
            return message.get();
    }
    return nullptr;
}

std::optional<MailThread> visibleWithSubject(DuruVuvezoViewModel& vm, MailMailboxKind mailbox, std::string_view subject)
{
    vm.selectMailbox(mailbox);
    for (const MailThread& thread : vm.visibleThreads()) {
        if (thread.latestMessage()->subject == subject)
            return thread;
    }
    return std::nullopt;
}

bool hasFlag(const reruvaz::test::DovecotServer::Message& message, std::string_view flag)
{
    return std::find(message.flags.begin(), message.flags.end(), flag) != message.flags.end();
}

// Dovecot offers UIDPLUS: its COPYUID tells where a moved message went, and every later change
// of the message reaches it there, also after a restart.
TEST_F(ViewModelSync, WriteBackFollowsAMovedMessageIntoItsNewFolder)
{
    server->createFolder("Archive");
    server->createFolder("Trash");
    server->append("Trash", rawMail(9, "Already binned"));
    server->append("INBOX", rawMail(1, "Stays"));
    server->append("INBOX", rawMail(2, "Moves"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(inboxCount(vm), 2u);

    vm.archiveThread(*visibleWithSubject(vm, MailMailboxKind::inbox, "Moves"));
    ASSERT_TRUE(h.settle([&] { return storedWithSubject(vm, "Moves")->remoteFolderName == "Archive"; }));
    ASSERT_EQ(server->messages("Archive").size(), 1u);
    EXPECT_EQ(storedWithSubject(vm, "Moves")->uid, server->messages("Archive")[0].uid);
    EXPECT_EQ(storedMark(h, "Archive")->uidValidity, server->uidValidity("Archive"));

    vm.toggleStar(*visibleWithSubject(vm, MailMailboxKind::archive, "Moves"));
    ASSERT_TRUE(h.settle([&] { return hasFlag(server->messages("Archive").at(0), "\\Flagged"); }));

    // From the archive on to the trash, from a restarted run.
    auto& restarted = open();
    restarted.moveToTrash(*visibleWithSubject(restarted, MailMailboxKind::archive, "Moves"));
    const auto inTrash = [&] {
        for (const auto& message : server->messages("Trash")) {
            if (hasFlag(message, "\\Flagged"))
                return std::optional(message);
        }
        return std::optional<reruvaz::test::DovecotServer::Message>();
    };
    ASSERT_TRUE(h.settle([&] {
        return inTrash() && storedWithSubject(restarted, "Moves")->uid == inTrash()->uid
            && storedWithSubject(restarted, "Moves")->remoteFolderName == "Trash";
    }));
    EXPECT_TRUE(server->messages("Archive").empty());
    // The trash had no mark: it gets the UIDVALIDITY and no highest UID, so the mail already
    // binned there is still fetched when the folder is opened.
    const auto trashMark = storedMark(h, "Trash");
    ASSERT_TRUE(trashMark.has_value());
    EXPECT_EQ(trashMark->uidValidity, server->uidValidity("Trash"));
    EXPECT_EQ(trashMark->highestUID, 0u);

    restarted.markThreadRead(*visibleWithSubject(restarted, MailMailboxKind::trash, "Moves"), true);
    ASSERT_TRUE(h.settle([&] { return inTrash() && hasFlag(*inTrash(), "\\Seen"); }));
    // The other messages were never touched.
    ASSERT_EQ(server->messages("INBOX").size(), 1u);
    EXPECT_FALSE(hasFlag(server->messages("INBOX")[0], "\\Seen"));
    for (const auto& message : server->messages("Trash")) {
        if (message.uid != inTrash()->uid) {
            EXPECT_FALSE(hasFlag(message, "\\Seen"));
        }
    }
    restarted.syncRemoteFolder(restarted.accounts->front(), "Trash");
    ASSERT_TRUE(h.settle([&] { return !*restarted.isSyncing; }));
    EXPECT_EQ(*restarted.toastMessage, "Synced 'Trash' (1 new)");
    EXPECT_NE(storedWithSubject(restarted, "Already binned"), nullptr);
}

// Mail another program filed away while this one still lists it in the inbox: a star here finds
// it where it lies, and the list then shows it there too, unless the person's own later move
// takes it on. A sync afterwards neither drops it nor brings it back to the inbox.
TEST_F(ViewModelSync, MailAnotherProgramFiledIsShownWhereAChangeFindsIt)
{
    const struct {
        const char* name;
        bool trashedHere;
        MailMailboxKind shown;
        const char* folder;
    } cases[] = {
        { "starred here", false, MailMailboxKind::archive, "Archive" },
        { "starred, then trashed here", true, MailMailboxKind::trash, "Trash" },
    };
    server->createFolder("Archive");
    server->createFolder("Trash");
    for (int n = 1; n <= 2; ++n)
        server->append("INBOX", rawMail(n, cases[n - 1].name));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(inboxCount(vm), 2u);
    for (const auto& c : cases)
        server->move("INBOX", storedWithSubject(vm, c.name)->uid, "Archive");

    for (const auto& c : cases) {
        vm.toggleStar(*visibleWithSubject(vm, MailMailboxKind::inbox, c.name));
        if (c.trashedHere)
            vm.moveToTrash(*visibleWithSubject(vm, MailMailboxKind::inbox, c.name));
    }
    const auto flaggedIn = [&](const std::string& folder) {
        std::size_t flagged = 0;
        for (const auto& message : server->messages(folder))
            flagged += hasFlag(message, "\\Flagged") ? 1 : 0;
        return flagged;
    };
    ASSERT_TRUE(h.settle(
        [&] { return flaggedIn("Archive") == 1 && flaggedIn("Trash") == 1 && vm.pendingServerChangeCount() == 0; }));
    ASSERT_TRUE(syncAndWait(vm));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(visibleWithSubject(vm, c.shown, c.name).has_value());
        EXPECT_FALSE(visibleWithSubject(vm, MailMailboxKind::inbox, c.name).has_value());
        const auto stored = storedWithSubject(vm, c.name);
        EXPECT_EQ(stored->mailbox, c.shown);
        EXPECT_EQ(stored->remoteFolderName, c.folder);
        EXPECT_TRUE(stored->isStarred);
    }
    EXPECT_TRUE(server->messages("INBOX").empty());
}

// Mail archived or trashed by mistake goes back to the inbox, on the server too: it lies in INBOX
// again under the UID the server gave it, a later sync brings no second copy, and a star after it
// reaches the message there.
TEST_F(ViewModelSync, MailArchivedOrTrashedGoesBackToTheInbox)
{
    server->createFolder("Archive");
    server->createFolder("Trash");
    server->append("INBOX", rawMail(1, "Archived by mistake"));
    server->append("INBOX", rawMail(2, "Binned by mistake"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(inboxCount(vm), 2u);
    vm.archiveThread(*visibleWithSubject(vm, MailMailboxKind::inbox, "Archived by mistake"));
    vm.moveToTrash(*visibleWithSubject(vm, MailMailboxKind::inbox, "Binned by mistake"));
    ASSERT_TRUE(h.settle([&] {
        return storedWithSubject(vm, "Archived by mistake")->remoteFolderName == "Archive"
            && storedWithSubject(vm, "Binned by mistake")->remoteFolderName == "Trash";
    }));
    ASSERT_TRUE(server->messages("INBOX").empty());

    const struct {
        const char* subject;
        MailMailboxKind from;
    } cases[]
        = { { "Archived by mistake", MailMailboxKind::archive }, { "Binned by mistake", MailMailboxKind::trash } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        const auto thread = visibleWithSubject(vm, c.from, c.subject);
        ASSERT_TRUE(thread.has_value());
        vm.moveThreadToInbox(*thread);
        EXPECT_EQ(storedWithSubject(vm, c.subject)->mailbox, MailMailboxKind::inbox);
        EXPECT_EQ(*vm.toastMessage, "Moved to Inbox");
        EXPECT_FALSE(visibleWithSubject(vm, c.from, c.subject).has_value());
        EXPECT_TRUE(visibleWithSubject(vm, MailMailboxKind::inbox, c.subject).has_value());
        ASSERT_TRUE(h.settle([&] { return storedWithSubject(vm, c.subject)->remoteFolderName == "INBOX"; }));
    }
    EXPECT_TRUE(server->messages("Archive").empty());
    EXPECT_TRUE(server->messages("Trash").empty());
    const auto inbox = server->messages("INBOX");
    ASSERT_EQ(inbox.size(), 2u);
    for (const auto& c : cases) {
        const auto uid = storedWithSubject(vm, c.subject)->uid;
        EXPECT_TRUE(std::any_of(inbox.begin(), inbox.end(), [&](const auto& m) { return m.uid == uid; })) << c.subject;
    }

    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 2u) << "the moved mail is not fetched as new";
    vm.toggleStar(*visibleWithSubject(vm, MailMailboxKind::inbox, "Binned by mistake"));
    ASSERT_TRUE(h.settle([&] {
        const auto now = server->messages("INBOX");
        return std::count_if(now.begin(), now.end(), [](const auto& m) { return hasFlag(m, "\\Flagged"); }) == 1;
    }));
}

// A star set right after trashing, before the move's answer reached the stored message, still
// names the inbox: it follows the message into the trash.
TEST_F(ViewModelSync, AChangeMadeWhileAMoveRunsFollowsTheMessage)
{
    server->createFolder("Trash");
    server->append("INBOX", rawMail(1, "Moves"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    const MailThread thread = *visibleWithSubject(vm, MailMailboxKind::inbox, "Moves");
    vm.moveToTrash(thread);
    vm.toggleStar(thread);
    ASSERT_TRUE(h.settle([&] {
        const auto trash = server->messages("Trash");
        return trash.size() == 1u && hasFlag(trash[0], "\\Flagged");
    }));
    EXPECT_TRUE(server->messages("INBOX").empty());
}

// A COPYUID of another generation than the folder's known one gives no UID: the message is then
// changed here only, never a message that holds the number in the folder now.
TEST_F(ViewModelSync, AMoveIntoAFolderOfAnotherGenerationKeepsNoUID)
{
    server->createFolder("Trash");
    server->append("Trash", rawMail(9, "Old trash"));
    server->append("INBOX", rawMail(1, "Moves"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    vm.syncRemoteFolder(vm.accounts->front(), "Trash");
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    const auto known = storedMark(h, "Trash")->uidValidity;
    ASSERT_TRUE(known.has_value());

    server->recreateFolder("Trash");
    ASSERT_NE(server->uidValidity("Trash"), *known);
    vm.moveToTrash(*visibleWithSubject(vm, MailMailboxKind::inbox, "Moves"));
    ASSERT_TRUE(h.settle([&] { return storedWithSubject(vm, "Moves")->remoteFolderName == "Trash"; }));
    EXPECT_EQ(storedWithSubject(vm, "Moves")->uid, 0u);
    ASSERT_EQ(server->messages("Trash").size(), 1u);

    vm.toggleStar(*visibleWithSubject(vm, MailMailboxKind::trash, "Moves"));
    EXPECT_TRUE(storedWithSubject(vm, "Moves")->isStarred);
    reruvaz::WorkerPool::shared().waitUntilIdle();
    EXPECT_FALSE(hasFlag(server->messages("Trash")[0], "\\Flagged"));
}

struct FolderKindCase {
    const char* name;
    std::string_view folder;
    MailMailboxKind kind;
};
constexpr FolderKindCase kFolderKinds[] = {
    { "inbox-any-case", "InBoX", MailMailboxKind::inbox },
    { "inbox-old", "Inbox.Old", MailMailboxKind::archive },
    { "gmail-sent", "[Gmail]/Sent Mail", MailMailboxKind::sent },
    { "presentations", "Presentations", MailMailboxKind::sent },
    { "turkish-sent", "Gönderilmiş Öğeler", MailMailboxKind::sent },
    { "turkish-sent-upper", "GÖNDERİLMİŞ", MailMailboxKind::sent },
    { "turkish-drafts-upper", "TASLAKLAR", MailMailboxKind::drafts },
    { "deleted-items", "Deleted Items", MailMailboxKind::trash },
    { "turkish-trash-upper", "ÇÖP KUTUSU", MailMailboxKind::trash },
    { "copies-not-trash", "Copies", MailMailboxKind::archive },
    { "junk-email", "Junk E-mail", MailMailboxKind::junk },
    { "turkish-junk-upper", "İSTENMEYEN", MailMailboxKind::junk },
    { "notes", "Notes", MailMailboxKind::archive },
    { "inbox-child", "INBOX/Projects", MailMailboxKind::archive },
};

TEST(ViewModelFolders, KindsFollowTheFolderNameInEitherLanguage)
{
    for (const auto& c : kFolderKinds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DuruVuvezoViewModel::inferMailboxKind(c.folder), c.kind);
    }
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

// A mark must never claim mail that is not stored: while the messages cannot be saved, the marks
// are not saved either, and both go out together once they can.
TEST(ViewModelSyncMarks, AMarkIsSavedOnlyAfterItsMessages)
{
    ViewModelHarness h;
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    std::filesystem::create_directories(h.dataFolder() / MailStore::messagesFileName); // not writable as a file
    PersistenceBatch batch;
    batch.messages
        = std::vector<SharedMailMessage> { std::make_shared<const MailMessage>(mail(7, h.clock.now(), "Kept")) };
    batch.syncMarks = std::vector<MailFolderSyncMark> { { realAccountID(), "INBOX", 1234, 7 } };
    PersistenceOutcome outcome = ViewModelStoreWriter::write(store, batch);
    EXPECT_EQ(outcome.failed,
        (std::vector<PersistedCollection> { PersistedCollection::messages, PersistedCollection::syncMarks }));
    EXPECT_FALSE(std::filesystem::exists(h.dataFolder() / MailStore::syncStateFileName));

    std::filesystem::remove_all(h.dataFolder() / MailStore::messagesFileName);
    outcome = ViewModelStoreWriter::write(store, batch);
    EXPECT_TRUE(outcome.failed.empty());
    const MailPersistenceSnapshot loaded = store.loadAll();
    ASSERT_EQ(loaded.messages.size(), 1u);
    EXPECT_EQ(loaded.syncMarks, *batch.syncMarks);
}

// Read and starred state are one thing: marking the whole view read and the bulk bar's star reach
// the server like a change of one conversation.
TEST_F(ViewModelSync, MarkingAllReadAndBulkStarsWriteTheFlagsBack)
{
    const auto first = server->append("INBOX", rawMail(1, "One"));
    const auto second = server->append("INBOX", rawMail(2, "Two"));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(inboxCount(vm), 2u);
    const auto hasFlag = [&](std::uint32_t uid, const std::string& flag) {
        for (const auto& message : server->messages("INBOX")) {
            if (message.uid == uid)
                return std::find(message.flags.begin(), message.flags.end(), flag) != message.flags.end();
        }
        return false;
    };

    for (const auto& thread : vm.visibleThreads())
        vm.toggleThreadSelection(thread.id);
    vm.bulkStar();
    EXPECT_TRUE(h.settle([&] { return hasFlag(first, "\\Flagged") && hasFlag(second, "\\Flagged"); }));

    vm.markAllVisibleAsRead();
    EXPECT_TRUE(h.settle([&] { return hasFlag(first, "\\Seen") && hasFlag(second, "\\Seen"); }));
}

// Marks of more messages than one turn lands land a slice a turn and are written back after them;
// an unread mark made between two slices, of a message a slice already marked, reaches the server
// after the read mark, as the person made it after: the server ends as the screen shows.
TEST_F(ViewModelSync, AnUnreadMarkBetweenTheSlicesOfMarkingAllReadReachesTheServerLast)
{
    const auto first = server->append("INBOX", rawMail(1, "One"));
    const auto second = server->append("INBOX", rawMail(2, "Two"));
    // Local notices of no configured account, older than the server's mail, so that the server's
    // two land in the first slice and the notices in the slices after it.
    std::vector<MailMessage> notices;
    for (std::uint32_t n = 1000; n < 9300; ++n) {
        MailMessage m = mail(n, h.clock.now(), "Notice " + std::to_string(n), static_cast<int>(180 + n));
        m.isRead = false;
        notices.push_back(std::move(m));
    }
    storeMail(h, notices, { account });
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.listMadeAtOnceUpTo = 0; };
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    const auto quiet = [&] {
        vm.visibleThreads();
        return !vm.isMakingThreadList() && !vm.isRegroupingThreads() && !vm.isMarkingRead();
    };
    ASSERT_TRUE(h.settle(quiet));
    ASSERT_FALSE(storedWithSubject(vm, "One")->isRead);
    const auto seen = [&](std::uint32_t uid) {
        for (const auto& message : server->messages("INBOX")) {
            if (message.uid == uid)
                return hasFlag(message, "\\Seen");
        }
        return false;
    };

    vm.markAllVisibleAsRead();
    ASSERT_TRUE(h.loop->runUntil([&] { return storedWithSubject(vm, "One")->isRead; }, 30s));
    ASSERT_TRUE(vm.isMarkingRead()) << "one slice landed them all";
    MailThread one;
    one.messages = { std::make_shared<const MailMessage>(*storedWithSubject(vm, "One")) };
    one.id = one.messages.front()->threadID;
    vm.markThreadRead(one, false);
    ASSERT_TRUE(h.settle(quiet));
    EXPECT_FALSE(storedWithSubject(vm, "One")->isRead);
    EXPECT_TRUE(h.settle([&] { return seen(second) && !seen(first); }));
    reruvaz::WorkerPool::shared().waitUntilIdle();
    EXPECT_FALSE(seen(first));
}

// Archiving or trashing selected conversations moves them on the server too, as for one
// conversation: another mail program no longer finds them in the inbox, and a later sync neither
// brings them back nor takes them for mail removed elsewhere.
TEST_F(ViewModelSync, BulkArchiveAndTrashMoveTheMailOnTheServer)
{
    server->createFolder("Archive");
    server->createFolder("Trash");
    const std::string subjects[] = { "Quarterly figures", "Team lunch", "Printer repair", "Old newsletter", "Keep me" };
    for (int n = 1; n <= 5; ++n)
        server->append("INBOX", rawMail(n, subjects[n - 1]));
    auto& vm = open();
    ASSERT_TRUE(syncAndWait(vm));
    ASSERT_EQ(inboxCount(vm), 5u);
    const auto select = [&](std::initializer_list<const char*> picked) {
        // Found first: choosing the mailbox again would end the selection.
        std::vector<std::string> ids;
        for (const char* subject : picked)
            ids.push_back(visibleWithSubject(vm, MailMailboxKind::inbox, subject)->id);
        for (const std::string& id : ids)
            vm.toggleThreadSelection(id);
    };
    select({ "Quarterly figures", "Team lunch", "Printer repair" });
    vm.bulkArchive();
    EXPECT_EQ(*vm.toastMessage, "Archived 3 conversation(s)");
    select({ "Old newsletter" });
    vm.bulkTrash();
    ASSERT_TRUE(h.settle([&] {
        return storedWithSubject(vm, "Printer repair")->remoteFolderName == "Archive"
            && storedWithSubject(vm, "Old newsletter")->remoteFolderName == "Trash";
    }));
    EXPECT_EQ(server->messages("INBOX").size(), 1u);
    EXPECT_EQ(server->messages("Archive").size(), 3u);
    EXPECT_EQ(server->messages("Trash").size(), 1u);
    // Each follows the UID the server gave it there: the message at that UID is this one.
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const MailMessage& moved = *storedWithSubject(vm, subjects[n - 1]);
        ASSERT_TRUE(moved.remoteFolderName);
        const auto raw = server->fetchRaw(*moved.remoteFolderName, moved.uid);
        ASSERT_TRUE(raw);
        EXPECT_NE(raw->find("Subject: " + subjects[n - 1] + "\r\n"), std::string::npos);
    }

    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 1u);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const MailMessage* stored = storedWithSubject(vm, subjects[n - 1]);
        ASSERT_NE(stored, nullptr) << "kept here";
        EXPECT_EQ(stored->mailbox, n == 4 ? MailMailboxKind::trash : MailMailboxKind::archive);
    }
}

// A window lands a slice per turn. A star, an archive and a trash made between two slices of a
// folder's first window (a person acting on the mail on the screen while the rest comes in) stay
// as made, here, on disk and on the server; every message of the window is stored once, and the
// folder's mark moves past it.
TEST_F(ViewModelSync, ChangesMadeWhileAWindowLandsStayAsMadeEverywhere)
{
    server->createFolder("Archive");
    server->createFolder("Trash");
    account.syncLimit = 200; // all of them in one window
    storeMail(h, {}, { account });
    constexpr int count = 130; // a few turns' share
    appendNumbered(*server, "INBOX", 1, count, "Landing");
    auto& vm = open();
    std::size_t landedAtChange = 0;
    std::string starred, archived, trashed;
    auto watching = vm.messages.changed().connect([&] {
        if (landedAtChange != 0 || inboxCount(vm) == 0)
            return;
        landedAtChange = inboxCount(vm);
        // Its own turn, after the one that landed the first slice.
        reruvaz::MainActor::post([&] {
            std::vector<std::string> landed;
            for (const auto& message : *vm.messages)
                landed.push_back(message->subject);
            ASSERT_GE(landed.size(), 3u);
            starred = landed[0];
            archived = landed[1];
            trashed = landed[2];
            vm.toggleStar(*visibleWithSubject(vm, MailMailboxKind::inbox, starred));
            vm.archiveThread(*visibleWithSubject(vm, MailMailboxKind::inbox, archived));
            vm.moveToTrash(*visibleWithSubject(vm, MailMailboxKind::inbox, trashed));
            vm.selectMailbox(MailMailboxKind::inbox);
        });
    });
    ASSERT_TRUE(syncAndWait(vm));
    watching = {};
    ASSERT_GT(landedAtChange, 0u);
    EXPECT_LT(landedAtChange, static_cast<std::size_t>(count)) << "the window landed in one turn";
    ASSERT_FALSE(starred.empty());
    ASSERT_TRUE(h.settle([&] {
        return storedWithSubject(vm, archived)->remoteFolderName == "Archive"
            && storedWithSubject(vm, trashed)->remoteFolderName == "Trash";
    }));
    const std::uint32_t starredUID = storedWithSubject(vm, starred)->uid;
    ASSERT_TRUE(h.settle([&] {
        for (const auto& message : server->messages("INBOX")) {
            if (message.uid == starredUID)
                return hasFlag(message, "\\Flagged");
        }
        return false;
    }));
    EXPECT_EQ(server->messages("INBOX").size(), static_cast<std::size_t>(count - 2));
    EXPECT_EQ(server->messages("Archive").size(), 1u);
    EXPECT_EQ(server->messages("Trash").size(), 1u);

    vm.waitForPendingSaves();
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    const MailPersistenceSnapshot saved = store.loadAll();
    const auto expectAsMade = [&](const std::vector<const MailMessage*>& messages, const char* where) {
        SCOPED_TRACE(where);
        std::map<std::string, const MailMessage*> bySubject;
        for (const MailMessage* message : messages)
            EXPECT_TRUE(bySubject.emplace(message->subject, message).second) << message->subject;
        EXPECT_EQ(bySubject.size(), static_cast<std::size_t>(count));
        for (int n = 1; n <= count; ++n) {
            const std::string subject = "Landing " + std::to_string(n);
            SCOPED_TRACE(subject);
            const auto found = bySubject.find(subject);
            ASSERT_NE(found, bySubject.end());
            EXPECT_EQ(found->second->isStarred, subject == starred);
            EXPECT_EQ(found->second->mailbox,
                subject == archived      ? MailMailboxKind::archive
                    : subject == trashed ? MailMailboxKind::trash
                                         : MailMailboxKind::inbox);
        }
    };
    std::vector<const MailMessage*> shown, stored;
    for (const auto& message : *vm.messages)
        shown.push_back(message.get());
    for (const MailMessage& message : saved.messages)
        stored.push_back(&message);
    expectAsMade(shown, "on the screen");
    expectAsMade(stored, "on disk");
    const auto mark = std::find_if(saved.syncMarks.begin(), saved.syncMarks.end(),
        [&](const MailFolderSyncMark& m) { return m.accountID == account.id && m.folder == "INBOX"; });
    ASSERT_NE(mark, saved.syncMarks.end());
    EXPECT_EQ(mark->highestUID, static_cast<std::uint32_t>(count));
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

// What a fetched batch adds: duplicates by folder and UID (this account) or by Message-ID (any
// account) are dropped, also within the batch; mail without both is always kept; a blocked
// sender's mail is stored in the trash, read, and counted.
TEST(ViewModelIngest, DropsDuplicatesAndFilesBlockedSendersInTheTrash)
{
    ViewModelHarness h;
    const reruvaz::Uuid other = fixedUuid(900);
    MailMessage known = mail(1, h.clock.now(), "Known elsewhere");
    known.accountID = other;
    known.remoteFolderName = "INBOX";
    storeMail(h, { known }, { realAccount(), realAccount(other, "other@example.org") });
    auto& vm = h.open();
    vm.blockedSenders.set({ "sender5@example.net" });

    const auto fetched = [&](std::uint32_t n, std::uint32_t uid, std::string header) {
        MailMessage m = mail(n, h.clock.now(), "Fetched " + std::to_string(n));
        m.uid = uid;
        m.messageIDHeader = std::move(header);
        m.remoteFolderName = "INBOX";
        return m;
    };
    std::vector<MailMessage> batch {
        fetched(2, 1, "<m1@example.org>"), // the other account's Message-ID
        fetched(3, 7, "<a@example.org>"),
        fetched(4, 7, "<b@example.org>"), // INBOX::7 again
        fetched(6, 0, ""),
        fetched(7, 0, ""), // no UID, no header: both kept
        fetched(5, 8, "<blocked@example.org>"),
    };
    const std::size_t before = vm.messages->size();
    EXPECT_EQ(vm.ingestSyncedMessages(batch, realAccountID()), 4);
    EXPECT_EQ(vm.messages->size(), before + 4);
    const MailMessage& blocked = stored(vm, fixedUuid(5));
    EXPECT_EQ(blocked.mailbox, MailMailboxKind::trash);
    EXPECT_TRUE(blocked.isRead);
    EXPECT_THROW(stored(vm, fixedUuid(2)), std::out_of_range);
    EXPECT_THROW(stored(vm, fixedUuid(4)), std::out_of_range);

    // The same batch again stores nothing.
    EXPECT_EQ(vm.ingestSyncedMessages(batch, realAccountID()), 2); // only the two without UID and header
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

using Step = reruvaz::test::ScriptedMailPeer::Step;

// Starts the sync of an account on the scripted server at `port` whose one stored message
// ("Known") is UID 1 of its inbox under UIDVALIDITY 7.
DuruVuvezoViewModel& syncKnownInbox(ViewModelHarness& h, std::uint16_t port, std::int64_t syncLimit)
{
    MailAccount account = realAccount();
    account.imapHost = "127.0.0.1";
    account.imapPort = port;
    account.imapTLSMode = MailTLSMode::plainLocal;
    account.syncLimit = syncLimit;
    MailMessage known = mail(1, h.clock.now(), "Known");
    known.remoteFolderName = "INBOX";
    storeMail(h, { known }, { account });
    MailStore(h.dataFolder(), h.logger.get(), h.clock).saveSyncMarks({ { account.id, "INBOX", 7, 1 } });
    auto& vm = h.open();
    vm.store().savePassword("pw", account.id);
    vm.syncAllAccounts();
    return vm;
}

// A server out of reach (down, or this computer offline) is told first in plain words, in the
// interface language, and the technical part comes after them, in that language too: the toast
// and the account's error read in English began with the socket layer's words, and in Turkish
// kept them English.
TEST(ViewModelSyncOutOfReach, SaysWhatToDoFirstAndTheDetailAfterInBothLanguages)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    struct Case {
        reruvaz::ZirnLanguage language;
        std::string toast; // with "<port>" for the port
    };
    const Case cases[] = {
        { reruvaz::ZirnLanguage::en,
            "Sync failed: The server could not be reached: it may be down, or this computer may be offline. Try "
            "again later; if it keeps happening, check the server name, the port and the security setting. Details: "
            "Connection failed: Cannot connect to 127.0.0.1 port <port>: Connection refused. Server: "
            "127.0.0.1:<port>. Step: connecting." },
        { reruvaz::ZirnLanguage::tr,
            "Senkronizasyon hatası: Sunucuya ulaşılamadı: sunucu kapalı ya da bu bilgisayar çevrimdışı olabilir. "
            "Daha sonra yeniden deneyin; sorun sürerse sunucu adını, portu ve güvenlik ayarını denetleyin. "
            "Ayrıntılar: Bağlantı başarısız: 127.0.0.1 sunucusuna <port> numaralı porttan bağlanılamadı: bağlantı "
            "reddedildi. Sunucu: 127.0.0.1:<port>. Adım: bağlanma." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(reruvaz::toRaw(c.language));
        const std::uint16_t port = reruvaz::test::closedLoopbackPort();
        MailAccount account = realAccount();
        account.imapHost = "127.0.0.1";
        account.imapPort = port;
        account.imapTLSMode = MailTLSMode::plainLocal;
        ViewModelHarness h;
        storeMail(h, {}, { account });
        auto& vm = h.open();
        vm.setLanguage(c.language);
        vm.store().savePassword("pw", account.id);
        vm.syncAllAccounts();
        ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));

        std::string expected = c.toast;
        for (std::size_t at = expected.find("<port>"); at != std::string::npos; at = expected.find("<port>"))
            expected.replace(at, 6, std::to_string(port));
        EXPECT_TRUE(*vm.toastIsError);
        EXPECT_EQ(vm.toastMessage->value_or(""), expected);
        const std::string prefix
            = c.language == reruvaz::ZirnLanguage::en ? "Sync failed: " : "Senkronizasyon hatası: ";
        EXPECT_EQ(vm.accounts->front().lastError, expected.substr(prefix.size()));
        h.dropModel();
    }
}

// A server that breaks off in the middle of a catch-up, or answers nonsense, ends the sync with a
// clear error: the window that arrived whole is stored, its mark follows it, and nothing is marked
// past what was stored, so the next sync asks again for the rest.
TEST(ViewModelSyncHostileServer, AWindowCutShortStoresWhatArrivedAndMarksNoFurther)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    // UIDs 2 to 13 wait above the mark 1; with a limit of 10 that is a window of 10 and one of 2.
    std::vector<std::string> raws;
    std::string sizes[2]; // of each window
    std::string firstWindow;
    for (std::uint32_t uid = 2; uid <= 13; ++uid) {
        raws.push_back(rawMail(static_cast<int>(uid), "Backlog " + std::to_string(uid)));
        const std::string n = std::to_string(uid - 1);
        sizes[uid <= 11 ? 0 : 1] += "* " + n + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE "
            + std::to_string(raws.back().size()) + ")\r\n";
        if (uid <= 11) {
            firstWindow += "* " + n + " FETCH (UID " + std::to_string(uid) + " FLAGS () BODY[] {"
                + std::to_string(raws.back().size()) + "}\r\n" + raws.back() + ")\r\n";
        }
    }
    const std::string secondStart = "* 11 FETCH (UID 12 FLAGS () BODY[] {" + std::to_string(raws[10].size()) + "}\r\n";
    struct Case {
        const char* name;
        std::vector<Step> secondWindow; // the answer to the second window's UID FETCH
    };
    const Case cases[] = {
        { "drops-inside-a-message", { Step::send(secondStart + raws[10].substr(0, 40)), Step::close() } },
        { "announces-an-absurd-literal",
            { Step::send("* 11 FETCH (UID 12 FLAGS () BODY[] {99999999999999}\r\n"), Step::drain() } },
        { "refuses-the-fetch", { Step::send("A0007 BAD what is that\r\n"), Step::drain() } },
        // The server's words reach the toast and the account's stored error as one plain line.
        { "refuses-in-hostile-words",
            { Step::send("A0007 BAD \a\x1B[2J what\r\tis \u202Etaht <b>x</b>\r\n"), Step::drain() } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> catchUp {
            Step::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
            Step::readLine(), // LOGIN
            Step::send("A0001 OK logged in\r\n"),
            Step::expect("A0002 EXAMINE \"INBOX\""),
            Step::send("* 13 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nA0002 OK [READ-ONLY] done\r\n"),
            Step::expect("A0003 UID SEARCH UID 2:*"),
            Step::send("* SEARCH 2 3 4 5 6 7 8 9 10 11 12 13\r\nA0003 OK\r\n"),
            Step::expect("A0004 UID FETCH 2:11 (UID RFC822.SIZE)"),
            Step::send(sizes[0] + "A0004 OK\r\n"),
            Step::expectMatching("A0005 UID FETCH 2,3,4,5,6,7,8,9,10,11 .*"),
            Step::send(firstWindow + "A0005 OK\r\n"),
            Step::expect("A0006 UID FETCH 12:13 (UID RFC822.SIZE)"),
            Step::send(sizes[1] + "A0006 OK\r\n"),
            Step::expectMatching("A0007 UID FETCH 12,13 .*"),
        };
        catchUp.insert(catchUp.end(), c.secondWindow.begin(), c.secondWindow.end());
        const std::vector<Step> discovery {
            Step::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
            Step::readLine(),
            Step::send("A0001 OK logged in\r\n"),
            Step::readLine(), // LIST
            Step::send("* LIST () \"/\" INBOX\r\nA0002 OK\r\n"),
            Step::readLine(), // LOGOUT
            Step::send("* BYE\r\nA0003 OK\r\n"),
        };
        // The folders are discovered after the new mail; a failed catch-up ends the sync first.
        reruvaz::test::ScriptedMailPeer peer({ .connections = { catchUp, discovery } });

        ViewModelHarness h;
        auto& vm = syncKnownInbox(h, peer.port(), 10);
        ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));

        EXPECT_TRUE(*vm.toastIsError);
        const std::string toast = vm.toastMessage->value_or("");
        EXPECT_TRUE(toast.starts_with("Sync failed: ")) << toast;
        EXPECT_EQ(reruvaz::text::asPlainLine(toast, toast.size()), toast) << "no control in it";
        EXPECT_NE(toast.find("127.0.0.1:" + std::to_string(peer.port())), std::string::npos) << toast;
        EXPECT_EQ(vm.accounts->front().lastError, toast.substr(std::string_view("Sync failed: ").size()));
        EXPECT_EQ(vm.messages->size(), 11u); // the known one and the whole first window
        vm.waitForPendingSaves();

        // What is on disk agrees: the first window and a mark at its end, not beyond.
        const MailPersistenceSnapshot saved = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll();
        EXPECT_EQ(saved.messages.size(), 11u);
        ASSERT_EQ(saved.syncMarks.size(), 1u);
        EXPECT_EQ(saved.syncMarks[0].highestUID, 11u);
        EXPECT_EQ(saved.syncMarks[0].uidValidity, 7u);
        h.dropModel();
    }
}

// The line drops as the Sent folder is opened, after the inbox's window arrived in the same
// conversation: the conversation ends there, and the window stays stored with its mark. The
// flags are then read in a conversation of their own (here it drops too). The inbox was read
// whole, so the sync ends without an error; the next one reads the Sent folder again.
TEST(ViewModelSyncHostileServer, ALineDroppedInTheSentStepKeepsTheInboxWindow)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    std::vector<Step> conversation = loginAndInboxCatchUpOfOne(rawMail(2, "Arrived"));
    conversation.insert(conversation.end(),
        {
            Step::expect("A0006 LIST \"\" \"*\""),
            Step::send("* LIST () \"/\" INBOX\r\n* LIST (\\Sent) \"/\" Sent\r\nA0006 OK\r\n"),
            Step::expect("A0007 EXAMINE \"Sent\""),
            Step::close(),
        });
    const std::vector<Step> flags { Step::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"), Step::readLine(),
        Step::close() };
    reruvaz::test::ScriptedMailPeer peer({ .connections = { conversation, flags } });

    ViewModelHarness h;
    auto& vm = syncKnownInbox(h, peer.port(), 10);
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    const auto transcript = peer.waitForConnections(2);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();

    EXPECT_FALSE(*vm.toastIsError) << vm.toastMessage->value_or("");
    EXPECT_FALSE(vm.accounts->front().lastError.has_value());
    EXPECT_EQ(vm.messages->size(), 2u);
    vm.waitForPendingSaves();
    const MailPersistenceSnapshot saved = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll();
    EXPECT_EQ(saved.messages.size(), 2u);
    ASSERT_EQ(saved.syncMarks.size(), 1u);
    EXPECT_EQ(saved.syncMarks[0].folder, "INBOX");
    EXPECT_EQ(saved.syncMarks[0].highestUID, 2u);
    h.dropModel();
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

std::string damagedAt(std::string text, std::string_view what, std::string_view with)
{
    const auto at = text.find(what);
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

// A damaged messages file loads every whole record, the user is told what was kept and where the
// damaged file lies, and the next sync brings back exactly the messages that were lost: the marks
// stand where the sync got to, so without the refetch "Inbox is up to date" would hide them for good.
TEST_F(ViewModelSync, ADamagedMessagesFileIsReportedAndTheSyncBringsBackExactlyWhatWasLost)
{
    appendNumbered(*server, "INBOX", 1, 6, "Message");
    {
        auto& vm = open();
        ASSERT_TRUE(syncAndWait(vm));
        ASSERT_EQ(inboxCount(vm), 6u);
        vm.waitForPendingSaves();
    }
    h.dropModel();
    const auto messagesFile = h.dataFolder() / MailStore::messagesFileName;
    const auto marksFile = h.dataFolder() / MailStore::syncStateFileName;
    const std::string pristine = reruvaz::test::readAll(messagesFile);
    const std::string marks = reruvaz::test::readAll(marksFile);
    ASSERT_FALSE(pristine.empty());

    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;
        std::size_t kept;
    };
    const Case cases[] = {
        { "cut short inside the fourth record",
            [](const std::string& t) {
                std::size_t at = 0;
                for (int i = 0; i < 4; ++i)
                    at = t.find("\n  {", at + 1);
                return t.substr(0, at + 40);
            },
            3 },
        { "final ] missing", [](const std::string& t) { return t.substr(0, t.rfind(']')); }, 6 },
        { "one byte more at the end", [](const std::string& t) { return t + "x"; }, 6 },
        { "a comma after the last record", [](const std::string& t) { return t.substr(0, t.rfind("\n]")) + ",\n]"; },
            6 },
        { "invalid UTF-8 in one subject",
            [](const std::string& t) { return damagedAt(t, "Message 2", "Message \xFF"); }, 5 },
        { "a lone \\ud800 in one subject",
            [](const std::string& t) { return damagedAt(t, "Message 2", "Message \\ud800"); }, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.dir().write("data/" + std::string(MailStore::messagesFileName), c.damage(pristine));
        h.dir().write("data/" + std::string(MailStore::syncStateFileName), marks);
        auto& vm = open();
        EXPECT_EQ(inboxCount(vm), c.kept);
        ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
        const std::string notice = vm.toastMessage->value_or("");
        EXPECT_TRUE(
            notice.starts_with("Your messages file was damaged. " + std::to_string(c.kept) + " messages were kept"))
            << notice;
        EXPECT_NE(notice.find((h.dataFolder() / "messages.json.corrupt-").string()), std::string::npos) << notice;
        EXPECT_TRUE(*vm.toastIsError);

        expectTheLostBroughtBack(vm, 6, 6 - c.kept);
        h.dropModel();
    }
}

std::set<std::uint32_t> ViewModelSync::expectTheLostBroughtBack(
    DuruVuvezoViewModel& vm, std::size_t inInbox, std::size_t lost)
{
    std::set<std::uint32_t> uids;
    EXPECT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), inInbox);
    for (const auto& message : *vm.messages) {
        if (message->remoteFolderName && *message->remoteFolderName == "INBOX")
            uids.insert(message->uid);
    }
    EXPECT_EQ(uids.size(), inboxCount(vm)); // no duplicates
    EXPECT_EQ(*vm.toastMessage,
        lost == 0 ? std::string("Inbox is up to date")
                  : "Synced " + std::to_string(lost) + " new email(s) from " + account.displayName);
    vm.waitForPendingSaves();
    const auto mark = storedMark(h, "INBOX");
    EXPECT_TRUE(mark.has_value() && !mark->refetchMissing);
    return uids;
}

// Where the `n`th frame (from 0: the base entry naming the messages file) of a journal starts.
std::size_t journalFrame(const std::string& journal, int n)
{
    std::size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = journal.find('\x1E', at + 1);
    return at;
}

// Damage in the messages journal counts as damage of the messages file: the user is told in the
// same words how many messages were kept and where the damaged journal lies, and the next sync
// brings back exactly what was lost. A journal found shorter than it was when the marks were last
// saved (gone, or cut by another program) is told in words of its own, and a sync at the start
// brings back what it lost, with the notice left on screen. What no notice can tell (the last save
// cut off by a kill) the marks catch at loading: they stand over mail that is not stored. Each row
// starts from UIDs 1–10 in the messages file and two saves of five synced messages each in the
// journal (11–15, 16–20), the inbox marked as synced up to 20.
TEST_F(ViewModelSync, JournalDamageIsReportedAndTheSyncBringsBackExactlyWhatWasLost)
{
    server->append("INBOX", rawMail(1, "Message 1"));
    {
        auto& vm = open();
        ASSERT_TRUE(syncAndWait(vm));
        appendNumbered(*server, "INBOX", 2, 20, "Message");
        ASSERT_TRUE(syncAndWait(vm));
        ASSERT_EQ(inboxCount(vm), 20u);
        vm.waitForPendingSaves();
    }
    const Stored stored = storedAfterQuit();
    const std::vector<SharedMailMessage>& synced = stored.messages;
    const std::vector<MailFolderSyncMark>& marks = stored.marks;
    const auto journalFile = h.dataFolder() / MailStore::messagesJournalFileName;
    const auto journalEndFile = h.dataFolder() / MailStore::journalEndFileName;
    // Where the journal ended when the marks were saved before the last save, as a kill during
    // that save leaves it noted.
    std::string endBeforeTheLastSave;
    // The file and the journal as a store writes them over it; gives the journal.
    const auto storeTwoEntries = [&] {
        std::filesystem::remove(h.dataFolder() / MailStore::messagesFileName);
        std::filesystem::remove(journalFile);
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        std::vector<SharedMailMessage> list(synced.begin(), synced.begin() + 10);
        store.saveSharedMessages(list);
        for (std::size_t at = 10; at < 20; at += 5) {
            list.insert(list.end(), synced.begin() + static_cast<std::ptrdiff_t>(at),
                synced.begin() + static_cast<std::ptrdiff_t>(at + 5));
            store.saveSharedMessages(list);
            if (at == 10) {
                store.saveSyncMarks(marks);
                endBeforeTheLastSave = reruvaz::test::readAll(journalEndFile);
            }
        }
        store.saveSyncMarks(marks);
        // Without the room made ahead after the entries.
        return reruvaz::test::readAll(journalFile).substr(0, MailStoreJournal::wholeEnd(journalFile));
    };
    const std::string zeros(4096, '\0');

    struct Case {
        const char* name;
        std::function<void(const std::string& journal)> damage;
        std::size_t kept;
        bool told;
        std::size_t onServer = 20;
        bool copied = true; // a copy of the journal as found is kept aside
        bool shortened = false; // told as lost changes, and synced at the start
        bool inBackground = false; // the messages are read on a thread of their own
    };
    const auto write = [&](const std::string& text) {
        h.dir().write("data/" + std::string(MailStore::messagesJournalFileName), text);
    };
    const Case cases[] = {
        { "a middle entry's checksum",
            [&](const std::string& j) {
                std::string damaged = j;
                damaged[journalFrame(j, 1) + 60] ^= 0x20;
                write(damaged);
            },
            15, true },
        { "a middle entry cut short",
            [&](const std::string& j) { write(j.substr(0, journalFrame(j, 1) + 50) + j.substr(journalFrame(j, 2))); },
            15, true },
        { "the last entry's length 7fffffff",
            [&](const std::string& j) {
                write(j.substr(0, journalFrame(j, 2) + 4) + "7fffffff" + j.substr(journalFrame(j, 2) + 12) + zeros);
            },
            15, true },
        { "the last entry's checksum",
            [&](const std::string& j) {
                std::string damaged = j;
                damaged[j.size() - 30] ^= 0x20;
                write(damaged);
            },
            15, true },
        { "bytes after the last entry", [&](const std::string& j) { write(j + zeros + "junk"); }, 20, true },
        { "the last entry cut off by a kill",
            [&](const std::string& j) {
                write(j.substr(0, j.size() - 40));
                h.dir().write("data/" + std::string(MailStore::journalEndFileName), endBeforeTheLastSave);
            },
            15, false },
        // Cut or gone after the marks were saved over it: another program's doing, which lost changes.
        { "the last entry cut off after the marks", [&](const std::string& j) { write(j.substr(0, j.size() - 40)); },
            15, true, 20, true, true },
        { "the journal removed", [&](const std::string&) { std::filesystem::remove(journalFile); }, 10, true, 20, false,
            true },
        { "the journal removed, the messages read in the background",
            [&](const std::string&) { std::filesystem::remove(journalFile); }, 10, true, 20, false, true, true },
        // The newer file lacks message 20, removed from the server since: the older journal must
        // not bring it back.
        { "a journal over another messages file",
            [&](const std::string& j) {
                std::string text;
                {
                    MailStore other(h.dataFolder() / "other", h.logger.get(), h.clock);
                    other.saveSharedMessages(std::vector<SharedMailMessage>(synced.begin(), synced.begin() + 19));
                    text = reruvaz::test::readAll(h.dataFolder() / "other" / MailStore::messagesFileName);
                }
                std::filesystem::remove_all(h.dataFolder() / "other");
                h.dir().write("data/" + std::string(MailStore::messagesFileName), text);
                write(j);
                server->storeFlags("INBOX", synced[19]->uid, '+', { "\\Deleted" });
                server->expunge("INBOX");
            },
            19, true, 19 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(storeTwoEntries());
        h.customize = [&c](DuruVuvezoViewModel::Dependencies& dependencies) {
            dependencies.loadMessagesInBackground = c.inBackground;
        };
        auto& vm = open();
        ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        EXPECT_EQ(inboxCount(vm), c.kept);
        std::string notice;
        if (c.told) {
            ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
            notice = vm.toastMessage->value_or("");
            const std::string start = c.shortened
                ? "The record of the latest changes to your messages was removed or cut short by another program "
                  "while ZeveZazi was closed. "
                    + std::to_string(c.kept) + " messages were loaded;"
                : "Your messages file was damaged. " + std::to_string(c.kept) + " messages were kept";
            EXPECT_TRUE(notice.starts_with(start)) << notice;
            EXPECT_NE(notice.find(c.shortened
                              ? "The stars and read marks are being read again from the server now, and missing mail "
                                "is fetched again."
                              : "the missing ones are fetched again from the server at the next sync"),
                std::string::npos)
                << notice;
            EXPECT_EQ(
                notice.find((h.dataFolder() / "messages.journal.corrupt-").string()) != std::string::npos, c.copied)
                << notice;
        }
        if (c.shortened) {
            // Fetched again by the sync of the start, which leaves the notice on screen.
            ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing && inboxCount(vm) == c.onServer; }));
            EXPECT_EQ(vm.toastMessage->value_or(""), notice);
        }

        const auto uids = expectTheLostBroughtBack(vm, c.onServer, c.shortened ? 0 : c.onServer - c.kept);
        EXPECT_EQ(uids.count(synced[19]->uid), c.onServer == 20 ? 1u : 0u); // nothing removed comes back
        h.dropModel();

        // Nothing is fetched twice, nor reported again, at the next start.
        h.customize = nullptr;
        auto& again = open();
        EXPECT_EQ(inboxCount(again), c.onServer);
        ASSERT_TRUE(syncAndWait(again));
        EXPECT_EQ(inboxCount(again), c.onServer);
        EXPECT_EQ(*again.toastMessage, "Inbox is up to date");
        h.dropModel();
    }
}

// The notice of a journal that lost its newest entries while the program was closed says so in
// the interface language (the log in English), says whether the servers' flags are read at once
// (an account to sync) or at the next sync (none switched on), and names the copy of what was left
// of a journal cut short; of one removed nothing is left to name.
TEST_F(ViewModelSync, TheNoticeOfALostJournalSaysWhatHappenedInBothLanguages)
{
    appendNumbered(*server, "INBOX", 1, 4, "Message");
    {
        auto& vm = open();
        ASSERT_TRUE(syncAndWait(vm));
        ASSERT_EQ(inboxCount(vm), 4u);
        vm.waitForPendingSaves();
    }
    const Stored stored = storedAfterQuit();
    const std::vector<SharedMailMessage>& synced = stored.messages;
    const std::vector<MailFolderSyncMark>& marks = stored.marks;
    const auto journalFile = h.dataFolder() / MailStore::messagesJournalFileName;
    // The copy of a journal kept aside, or none.
    const auto keptCopy = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(h.dataFolder())) {
            if (entry.path().filename().string().starts_with("messages.journal.corrupt-"))
                return entry.path();
        }
        return std::filesystem::path();
    };
    // Two messages in the messages file, two more in the journal, which the marks were saved over.
    const auto storeWithJournal = [&](bool switchedOn) {
        std::filesystem::remove(h.dataFolder() / MailStore::messagesFileName);
        std::filesystem::remove(journalFile);
        std::filesystem::remove(keptCopy());
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        MailAccount switched = account;
        switched.isEnabled = switchedOn;
        store.saveAccounts({ switched });
        store.saveSharedMessages(std::vector<SharedMailMessage>(synced.begin(), synced.begin() + 2));
        store.saveSyncMarks(marks);
        store.saveSharedMessages(synced);
        store.saveSyncMarks(marks);
        return reruvaz::test::readAll(journalFile).substr(0, MailStoreJournal::wholeEnd(journalFile));
    };
    const std::string englishNow
        = "The record of the latest changes to your messages was removed or cut short by another program while "
          "ZeveZazi was closed. 2 messages were loaded; the newest changes since the last full save, such as stars "
          "and read marks, may be missing. The stars and read marks are being read again from the server now, and "
          "missing mail is fetched again.";
    const std::string englishLater
        = "The record of the latest changes to your messages was removed or cut short by another program while "
          "ZeveZazi was closed. 2 messages were loaded; the newest changes since the last full save, such as stars "
          "and read marks, may be missing. The stars and read marks are read again from the server at the next sync, "
          "and missing mail is fetched again then.";
    const std::string turkishNow
        = "İletilerinizdeki son değişikliklerin kaydı, ZeveZazi kapalıyken başka bir program tarafından silindi ya "
          "da kısaltıldı. 2 ileti yüklendi; son tam kayıttan bu yana yapılan en yeni değişiklikler (yıldızlar ve "
          "okundu işaretleri gibi) eksik olabilir. Yıldızlar ve okundu işaretleri şimdi sunucudan yeniden okunuyor, "
          "eksik postalar da yeniden alınıyor.";
    const std::string turkishLater
        = "İletilerinizdeki son değişikliklerin kaydı, ZeveZazi kapalıyken başka bir program tarafından silindi ya "
          "da kısaltıldı. 2 ileti yüklendi; son tam kayıttan bu yana yapılan en yeni değişiklikler (yıldızlar ve "
          "okundu işaretleri gibi) eksik olabilir. Yıldızlar ve okundu işaretleri bir sonraki senkronizasyonda "
          "sunucudan yeniden okunacak, eksik postalar da o zaman yeniden alınacak.";
    struct Case {
        const char* name;
        const char* language;
        bool switchedOn;
        bool cut; // else removed
        std::string shown; // "{copy}" stands for the copy of what was left
        std::string logged;
    };
    const Case cases[] = {
        { "English, synced at once, cut", "en", true, true,
            englishNow + " What was left of the record is kept as {copy}.",
            englishNow + " What was left of the record is kept as {copy}." },
        { "Turkish, synced at once, removed", "tr", true, false, turkishNow, englishNow },
        { "Turkish, no account switched on, cut", "tr", false, true,
            turkishLater + " Kaydın geriye kalanı {copy} olarak saklandı.",
            englishLater + " What was left of the record is kept as {copy}." },
        { "English, no account switched on, removed", "en", false, false, englishLater, englishLater },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string journal = storeWithJournal(c.switchedOn);
        if (c.cut)
            h.dir().write("data/" + std::string(MailStore::messagesJournalFileName),
                journal.substr(0, journalFrame(journal, 1) + 30));
        else
            std::filesystem::remove(journalFile);
        const std::size_t loggedBefore = h.logMirror->snapshot().size();
        reruvaz::test::ScopedEnv language("LANGUAGE", c.language);
        auto& vm = open();
        ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
        const std::string copy = keptCopy().string();
        EXPECT_EQ(copy.empty(), !c.cut);
        const auto withCopy = [&](std::string text) {
            if (const auto at = text.find("{copy}"); at != std::string::npos)
                text.replace(at, 6, copy);
            return text;
        };
        EXPECT_EQ(vm.toastMessage->value_or(""), withCopy(c.shown));
        EXPECT_TRUE(*vm.toastIsError);
        const auto lines = h.logMirror->snapshot();
        EXPECT_NE(std::find(lines.begin() + static_cast<std::ptrdiff_t>(loggedBefore), lines.end(),
                      "storage: " + withCopy(c.logged)),
            lines.end());
        // A sync runs at once only where the notice says so; none is left running either way.
        ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing && (!c.switchedOn || inboxCount(vm) == 4); }));
        EXPECT_EQ(inboxCount(vm), c.switchedOn ? 4u : 2u);
        h.dropModel();
    }
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

// A server-confirmed move of one stored message, as write-back reports it: the message's UID in
// the destination is COPYUID 42 under UIDVALIDITY 7.
MovedMessage confirmedMove(const DuruVuvezoViewModel& vm, std::uint32_t n, std::string to, std::uint32_t toUID = 42)
{
    const MailMessage& message = stored(vm, fixedUuid(n));
    return { message.id, message.accountID, *message.remoteFolderName, message.uid, std::move(to), toUID, 7, nullptr };
}

MailMessage storedIn(
    std::uint32_t n, std::string folder, std::uint32_t uid, const reruvaz::Uuid& account = realAccountID())
{
    MailMessage m = mail(n, std::chrono::system_clock::now(), "Stored " + std::to_string(n), static_cast<int>(n));
    m.accountID = account;
    m.remoteFolderName = std::move(folder);
    m.uid = uid;
    return m;
}

// The first confirmed move into a folder without a mark looks for mail stored there before marks
// existed (its UIDs' generation is unknown, so the moved message keeps no UID and the folder no
// mark) the way the sync derives a folder's marks: mail of the same account, with a UID, in the
// same server folder (INBOX in any case). The look runs on a worker; its answer is the one a look
// over the list at the confirmation gave.
TEST(ViewModelMoveConfirmation, AFolderWithoutAMarkIsLookedAtAsTheSyncDerivesMarks)
{
    const reruvaz::Uuid otherAccount = fixedUuid(900);
    struct Case {
        const char* name;
        std::vector<MailMessage> there;
        std::vector<MailFolderSyncMark> marks;
        std::string to;
        bool keepsUID;
        std::optional<std::uint32_t> markValidity; // of the destination's mark afterwards; none: no mark
    };
    const Case cases[] = {
        { "nothing-stored-there", {}, {}, "Trash", true, 7 },
        { "stored-before-marks", { storedIn(2, "Trash", 9) }, {}, "Trash", false, std::nullopt },
        { "stored-there-without-uid", { storedIn(2, "Trash", 0) }, {}, "Trash", true, 7 },
        { "another-account-stored-there", { storedIn(2, "Trash", 9, otherAccount) }, {}, "Trash", true, 7 },
        { "another-folder-only", { storedIn(2, "Junk", 9), storedIn(3, "trash", 4) }, {}, "Trash", true, 7 },
        { "inbox-in-another-case", { storedIn(2, "INBOX", 3) }, {}, "Inbox", false, std::nullopt },
        { "marked-same-generation", { storedIn(2, "Trash", 9) }, { { realAccountID(), "Trash", 7, 9, 9, false } },
            "Trash", true, 7 },
        { "marked-another-generation", {}, { { realAccountID(), "Trash", 6, 0, 0, false } }, "Trash", false, 6 },
        { "marked-for-another-account", { storedIn(2, "Trash", 9) }, { { otherAccount, "Trash", 7, 0, 0, false } },
            "Trash", false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        std::vector<MailMessage> messages = c.there;
        messages.push_back(storedIn(1, "Archive", 5));
        storeMail(h, messages, { realAccount(), realAccount(otherAccount, "other@example.org") });
        MailStore(h.dataFolder(), h.logger.get(), h.clock).saveSyncMarks(c.marks);
        auto& vm = h.open();

        vm.followMovedMessages({ confirmedMove(vm, 1, c.to) });
        ASSERT_TRUE(h.settle([&] { return !vm.isFollowingMoves(); }));
        EXPECT_EQ(*stored(vm, fixedUuid(1)).remoteFolderName, c.to);
        EXPECT_EQ(stored(vm, fixedUuid(1)).uid, c.keepsUID ? 42u : 0u);
        vm.waitForPendingSaves();
        std::optional<std::uint32_t> validity;
        for (const MailFolderSyncMark& mark : storedMarks(h)) {
            if (mark.accountID == realAccountID() && MailFolderSyncMark::sameFolder(mark.folder, c.to))
                validity = mark.uidValidity;
        }
        EXPECT_EQ(validity, c.markValidity);
    }
}

// Confirmations are followed in the order they came: one that waits for the look holds back the
// next, which moves the message on from where the first put it.
TEST(ViewModelMoveConfirmation, AConfirmationWaitingForTheLookHoldsBackTheNext)
{
    ViewModelHarness h;
    storeMail(h, { storedIn(1, "INBOX", 5) });
    MailStore(h.dataFolder(), h.logger.get(), h.clock)
        .saveSyncMarks({ { realAccountID(), "Archive", 7, 0, 0, false } });
    auto& vm = h.open();

    vm.followMovedMessages({ confirmedMove(vm, 1, "Trash", 42) });
    MovedMessage onward = confirmedMove(vm, 1, "Archive", 8);
    onward.fromFolder = "Trash";
    onward.fromUID = 42;
    vm.followMovedMessages({ onward });
    ASSERT_TRUE(h.settle([&] { return !vm.isFollowingMoves(); }));
    EXPECT_EQ(*stored(vm, fixedUuid(1)).remoteFolderName, "Archive");
    EXPECT_EQ(stored(vm, fixedUuid(1)).uid, 8u);
}

// A quit while a confirmation waits for its look follows it before the last save, so write-back
// after the next start reaches the message where the server put it.
TEST(ViewModelMoveConfirmation, AQuitFollowsAWaitingConfirmationBeforeTheLastSave)
{
    ViewModelHarness h;
    storeMail(h, { storedIn(1, "INBOX", 5), storedIn(2, "Junk", 3) });
    auto& vm = h.open();
    vm.followMovedMessages({ confirmedMove(vm, 1, "Trash", 42), confirmedMove(vm, 2, "Trash", 43) });
    vm.prepareForTermination();

    const MailPersistenceSnapshot saved = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll();
    for (const auto& [n, uid] : { std::pair { 1u, 42u }, std::pair { 2u, 43u } }) {
        const auto message = std::find_if(
            saved.messages.begin(), saved.messages.end(), [&](const MailMessage& m) { return m.id == fixedUuid(n); });
        ASSERT_NE(message, saved.messages.end());
        EXPECT_EQ(message->remoteFolderName, "Trash");
        EXPECT_EQ(message->uid, uid);
    }
    const auto trash = std::find_if(saved.syncMarks.begin(), saved.syncMarks.end(),
        [](const MailFolderSyncMark& mark) { return mark.folder == "Trash"; });
    ASSERT_NE(trash, saved.syncMarks.end());
    EXPECT_EQ(trash->uidValidity, 7u);
    // The worker's answer, come after, changes nothing.
    drain(h);
    EXPECT_FALSE(vm.isFollowingMoves());
    EXPECT_EQ(stored(vm, fixedUuid(1)).uid, 42u);
}

// A server that lists a folder under a name that is not modified UTF-7 ("&Jjo", a run without its
// closing "-"): discovery shows it by its readable name and keeps the listed one with the account,
// on disk too, and opening it asks the server for the name it listed. Sent back encoded again
// ("&-Jjo") it named no folder, and the folder could never be opened.
TEST(ViewModelSyncHostileServer, AFolderListedUnderABrokenNameIsDiscoveredAndOpened)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    const std::string raw = rawMail(3, "Under a broken name");
    const std::string size = std::to_string(raw.size());
    const std::vector<Step> discovery {
        Step::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
        Step::readLine(), // LOGIN
        Step::send("A0001 OK logged in\r\n"),
        Step::expect("A0002 LIST \"\" \"*\""),
        Step::send("* LIST () \"/\" INBOX\r\n* LIST (\\HasNoChildren) \"/\" \"&Jjo\"\r\nA0002 OK\r\n"),
        Step::readLine(), // LOGOUT
        Step::send("* BYE\r\nA0003 OK\r\n"),
    };
    const std::vector<Step> opening {
        Step::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
        Step::readLine(), // LOGIN
        Step::send("A0001 OK logged in\r\n"),
        Step::expect("A0002 EXAMINE \"&Jjo\""),
        Step::send("* 1 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\nA0002 OK [READ-ONLY] done\r\n"),
        Step::expect("A0003 UID SEARCH ALL"),
        Step::send("* SEARCH 5\r\nA0003 OK\r\n"),
        Step::expectMatching(R"(A0004 UID FETCH 5(:5)? \(UID RFC822\.SIZE\))"),
        Step::send("* 1 FETCH (UID 5 RFC822.SIZE " + size + ")\r\nA0004 OK\r\n"),
        Step::expectMatching("A0005 UID FETCH 5 .*"),
        Step::send("* 1 FETCH (UID 5 FLAGS () BODY[] {" + size + "}\r\n" + raw + ")\r\nA0005 OK\r\n"),
        Step::readLine(), // LOGOUT
        Step::send("* BYE\r\nA0006 OK\r\n"),
    };
    reruvaz::test::ScriptedMailPeer peer({ .connections = { discovery, opening } });
    MailAccount account = realAccount();
    account.imapHost = "127.0.0.1";
    account.imapPort = peer.port();
    account.imapTLSMode = MailTLSMode::plainLocal;
    ViewModelHarness h;
    storeMail(h, {}, { account });
    auto& vm = h.open();
    vm.store().savePassword("pw", account.id);

    vm.discoverFolders(vm.accounts->front());
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    EXPECT_EQ(vm.accounts->front().customIMAPFolders, (std::vector<std::string> { "INBOX", "\u263A" }));
    vm.selectRemoteFolder(vm.accounts->front(), "\u263A");
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    const auto transcript = peer.waitForConnections(2);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
    EXPECT_FALSE(*vm.toastIsError) << vm.toastMessage->value_or("");
    EXPECT_EQ(*vm.toastMessage, "Synced '\u263A' (1 new)");
    ASSERT_EQ(vm.messages->size(), 1u);
    EXPECT_EQ(vm.messages->front()->subject, "Under a broken name");
    EXPECT_EQ(vm.messages->front()->remoteFolderName, "\u263A");

    vm.waitForPendingSaves();
    const MailPersistenceSnapshot saved = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll();
    ASSERT_EQ(saved.accounts.size(), 1u);
    EXPECT_EQ(
        saved.accounts[0].customIMAPFolderWireNames, (std::map<std::string, std::string> { { "\u263A", "&Jjo" } }));
    h.dropModel();
}

} // namespace
} // namespace zevezazi::test
