// Read and starred state changed in another mail program comes back on sync, against a real
// Dovecot with and without CONDSTORE.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/DovecotServer.h"
#include "Support/ScriptedMailPeer.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;
using reruvaz::test::DovecotServer;

std::string flagsMail(int n, const std::string& subject)
{
    return "From: Other <other" + std::to_string(n) + "@example.net>\r\nTo: alice@example.org\r\nSubject: " + subject
        + "\r\nMessage-ID: <flags-" + std::to_string(n) + "@example.net>\r\nDate: Tue, 3 Mar 2026 10:0"
        + std::to_string(n) + ":00 +0000\r\n\r\nBody " + std::to_string(n) + "\r\n";
}

const MailMessage* withSubject(const DuruVuvezoViewModel& vm, std::string_view subject)
{
    for (const auto& message : *vm.messages) {
        if (message->subject == subject)
            return message.get();
    }
    return nullptr;
}

std::optional<MailFolderSyncMark> savedMark(DuruVuvezoViewModel& vm, ViewModelHarness& h, std::string_view folder)
{
    vm.waitForPendingSaves();
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    for (const MailFolderSyncMark& mark : store.loadAll().syncMarks) {
        if (mark.folder == folder)
            return mark;
    }
    return std::nullopt;
}

bool serverHasFlag(const DovecotServer& server, std::uint32_t uid, std::string_view flag)
{
    for (const auto& message : server.messages("INBOX")) {
        if (message.uid == uid)
            return std::find(message.flags.begin(), message.flags.end(), flag) != message.flags.end();
    }
    return false;
}

// The logins the view model made (over implicit TLS; the test's own helper uses the plain port).
std::size_t modelLogins(const DovecotServer& server)
{
    const std::string log = server.log();
    std::size_t count = 0;
    for (std::size_t at = log.find("Login: user=<"); at != std::string::npos; at = log.find("Login: user=<", at + 1)) {
        const auto end = log.find('\n', at);
        if (log.substr(at, end - at).find(", TLS,") != std::string::npos)
            ++count;
    }
    return count;
}

class ViewModelServerFlags : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
            GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
        server = std::make_unique<DovecotServer>(DovecotServer::Options { .condStoreCapability = GetParam() });
        trust = std::make_unique<reruvaz::test::ScopedEnv>("SSL_CERT_FILE", server->caFile().c_str());
        account = server->account(MailTLSMode::implicitTLS);
        account.id = reruvaz::Uuid::random(); // the write-back's memory of moves is per process
        storeMail(h, {}, { account });
    }

    DuruVuvezoViewModel& open()
    {
        auto& vm = h.open();
        vm.store().savePassword(server->password(), account.id);
        return vm;
    }

    bool sync(DuruVuvezoViewModel& vm)
    {
        vm.syncAccount(account, false);
        return h.settle([&] { return !*vm.isSyncing; });
    }

    ViewModelHarness h;
    std::unique_ptr<DovecotServer> server;
    std::unique_ptr<reruvaz::test::ScopedEnv> trust;
    MailAccount account;
};

// Another client marks one message read, stars another and marks a third unread, in the inbox
// and in Sent: with CONDSTORE the next sync brings all of it, reading only what changed since the
// read the first sync made, and writes nothing back. Without CONDSTORE nothing says what changed
// (see AReadOfEveryFlagChangesNothingStored): the stored state stays.
TEST_P(ViewModelServerFlags, ReadAndStarredStateChangedElsewhereComesBack)
{
    const bool condStore = GetParam();
    const auto one = server->append("INBOX", flagsMail(1, "One"));
    const auto two = server->append("INBOX", flagsMail(2, "Two"));
    const auto three = server->append("INBOX", flagsMail(3, "Three"), { "\\Seen" });
    server->createFolder("Sent");
    const auto sent = server->append("Sent", flagsMail(4, "Sent one"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_NE(withSubject(vm, "Sent one"), nullptr);
    EXPECT_EQ(vm.unreadInboxCount(), 2);

    server->storeFlags("INBOX", one, '+', { "\\Seen" });
    server->storeFlags("INBOX", two, '+', { "\\Flagged" });
    server->storeFlags("INBOX", three, '-', { "\\Seen" });
    server->storeFlags("Sent", sent, '+', { "\\Flagged" });
    // A sync holds three conversations: folders and flags, inbox, Sent.
    ASSERT_TRUE(h.settle([&] { return modelLogins(*server) >= 3; })) << server->log();
    const std::size_t loginsBefore = modelLogins(*server);
    ASSERT_EQ(loginsBefore, 3u) << server->log();
    ASSERT_TRUE(sync(vm));
    EXPECT_EQ(withSubject(vm, "One")->isRead, condStore);
    EXPECT_FALSE(withSubject(vm, "One")->isStarred);
    EXPECT_EQ(withSubject(vm, "Two")->isStarred, condStore);
    EXPECT_FALSE(withSubject(vm, "Two")->isRead);
    EXPECT_EQ(withSubject(vm, "Three")->isRead, !condStore);
    EXPECT_EQ(withSubject(vm, "Sent one")->isStarred, condStore);
    // The counts and the list follow, as for a change made here.
    EXPECT_EQ(vm.unreadInboxCount(), 2);
    const VisibleThreadList visible = vm.visibleThreads();
    const auto twoThread = std::find_if(visible.begin(), visible.end(),
        [](const MailThread& thread) { return thread.latestMessage()->subject == "Two"; });
    ASSERT_NE(twoThread, visible.end());
    EXPECT_EQ(twoThread->isStarred, condStore);
    // Nothing went back to the server: the two syncs (this one and one more) made their own
    // three conversations each and no other.
    ASSERT_TRUE(sync(vm));
    reruvaz::WorkerPool::shared().waitUntilIdle();
    ASSERT_TRUE(h.settle([&] { return modelLogins(*server) >= loginsBefore + 6; })) << server->log();
    EXPECT_EQ(modelLogins(*server), loginsBefore + 6) << server->log();
    const auto mark = savedMark(vm, h, "INBOX");
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->highestModSeq.has_value(), condStore);

    // Again, now from the mod-sequence kept (with CONDSTORE) and after a restart.
    server->storeFlags("INBOX", one, '-', { "\\Seen" });
    server->storeFlags("INBOX", three, '+', { "\\Seen", "\\Flagged" });
    auto& restarted = open();
    ASSERT_TRUE(sync(restarted));
    EXPECT_FALSE(withSubject(restarted, "One")->isRead);
    EXPECT_TRUE(withSubject(restarted, "Three")->isRead);
    EXPECT_EQ(withSubject(restarted, "Three")->isStarred, condStore);
    EXPECT_EQ(withSubject(restarted, "Two")->isStarred, condStore);
    EXPECT_EQ(restarted.unreadInboxCount(), 2);
}

// The bulk bar's read and star go to the server as well: kept here only, the next sync's read of
// the server's flags would undo them (without CONDSTORE every sync reads every flag).
TEST_P(ViewModelServerFlags, BulkReadAndStarChangesSurviveTheNextSync)
{
    const auto one = server->append("INBOX", flagsMail(1, "One"), { "\\Seen" });
    const auto two = server->append("INBOX", flagsMail(2, "Two"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    for (const MailThread& thread : vm.visibleThreads())
        vm.toggleThreadSelection(thread.id);
    vm.bulkStar();
    for (const MailThread& thread : vm.visibleThreads())
        vm.toggleThreadSelection(thread.id);
    vm.bulkMarkRead(false);
    ASSERT_TRUE(h.settle([&] {
        return serverHasFlag(*server, one, "\\Flagged") && serverHasFlag(*server, two, "\\Flagged")
            && !serverHasFlag(*server, one, "\\Seen") && !serverHasFlag(*server, two, "\\Seen");
    }));
    ASSERT_TRUE(sync(vm));
    for (const char* subject : { "One", "Two" }) {
        SCOPED_TRACE(subject);
        EXPECT_TRUE(withSubject(vm, subject)->isStarred);
        EXPECT_FALSE(withSubject(vm, subject)->isRead);
    }
    EXPECT_EQ(vm.unreadInboxCount(), 2);
}

// A star whose write-back failed (the server refused the login) stays starred here while the
// server never got it: the next sync does not take it away again.
TEST_P(ViewModelServerFlags, AStarWhoseWriteBackFailedSurvivesTheNextSync)
{
    server->append("INBOX", flagsMail(1, "One"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    vm.store().savePassword("wrong", account.id);
    vm.toggleStar(vm.visibleThreads().front());
    ASSERT_TRUE(withSubject(vm, "One")->isStarred);
    ASSERT_TRUE(h.settle([&] { return server->log().find("auth failed") != std::string::npos; }));
    vm.store().savePassword(server->password(), account.id);
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "One")->isStarred);
}

// A rule that marks new mail read does so here only: the next sync does not undo it.
TEST_P(ViewModelServerFlags, MailARuleMarkedReadStaysReadAfterTheNextSync)
{
    MailRule rule;
    rule.id = reruvaz::Uuid::random();
    rule.name = "read";
    rule.isEnabled = true;
    rule.matchField = MailRuleMatchField::sender;
    rule.matchQuery = "other1@example.net";
    rule.action = MailRuleAction::markRead;
    auto& vm = open();
    vm.rules.set({ rule });
    server->append("INBOX", flagsMail(1, "One"));
    ASSERT_TRUE(sync(vm));
    ASSERT_NE(withSubject(vm, "One"), nullptr);
    ASSERT_TRUE(withSubject(vm, "One")->isRead);
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "One")->isRead);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCondStore, ViewModelServerFlags, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "condStore" : "noCondStore"; });

// A star whose write-back waits (behind another account's, held up by a silent server) keeps
// its state against a sync that reads the server meanwhile; once written, the server has it and
// the next sync brings the other client's change of the message as well.
TEST(ViewModelServerFlagsPending, ALocalChangeNotYetWrittenBackKeepsItsState)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    ViewModelHarness h;
    DovecotServer server;
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", server.caFile().c_str());
    MailAccount account = server.account(MailTLSMode::implicitTLS);
    account.id = reruvaz::Uuid::random();
    using Step = reruvaz::test::ScriptedMailPeer::Step;
    auto silent = std::make_unique<reruvaz::test::ScriptedMailPeer>(
        reruvaz::test::ScriptedMailPeer::Options { .connections = { { Step::pause(60s) } } });
    MailAccount other = realAccount(reruvaz::Uuid::random(), "other@example.org");
    other.imapHost = "127.0.0.1";
    other.imapPort = silent->port();
    other.imapTLSMode = MailTLSMode::plainLocal;
    MailMessage held = mail(500, h.clock.now(), "Held up");
    held.accountID = other.id;
    held.remoteFolderName = "INBOX";
    storeMail(h, { held }, { account, other });
    MailStore(h.dataFolder(), h.logger.get(), h.clock).saveSyncMarks({ { other.id, "INBOX", 77, 500, 500 } });

    const auto uid = server.append("INBOX", flagsMail(1, "Mine"));
    auto& vm = h.open();
    vm.store().savePassword(server.password(), account.id);
    vm.store().savePassword("pw", other.id);
    vm.syncAccount(account, false);
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing && withSubject(vm, "Mine"); }));

    const auto threadOf = [&](std::string_view subject) {
        for (const MailThread& thread : vm.visibleThreads()) {
            if (thread.latestMessage()->subject == subject)
                return thread;
        }
        return MailThread {};
    };
    vm.toggleStar(threadOf("Held up")); // its write-back waits for the silent server
    vm.toggleStar(threadOf("Mine")); // queued behind it
    server.storeFlags("INBOX", uid, '+', { "\\Seen" });
    vm.syncAccount(account, false);
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    EXPECT_TRUE(withSubject(vm, "Mine")->isStarred);
    EXPECT_FALSE(serverHasFlag(server, uid, "\\Flagged"));

    silent.reset(); // the held write-back fails, and the star goes out
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(server, uid, "\\Flagged"); }));
    vm.syncAccount(account, false);
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    EXPECT_TRUE(withSubject(vm, "Mine")->isStarred);
    EXPECT_TRUE(withSubject(vm, "Mine")->isRead);
}

// Which local changes stand against a read of the server's flags: one whose write-back runs, or
// ended after the read began; not one that ended before it.
TEST(LocalFlagWrites, AChangeStandsWhileItsWriteBackRunsOrRacedTheRead)
{
    const auto writes = std::make_shared<LocalFlagWrites>();
    const reruvaz::Uuid early = fixedUuid(1);
    const reruvaz::Uuid racing = fixedUuid(2);
    const reruvaz::Uuid running = fixedUuid(3);
    auto earlyWrite = writes->beginWrite({ early });
    earlyWrite.reset();
    auto racingWrite = writes->beginWrite({ racing });
    auto runningWrite = writes->beginWrite({ running });
    const LocalFlagWrites::Read read = writes->beginRead();
    racingWrite.reset();
    EXPECT_FALSE(writes->keepsLocal(early, read));
    EXPECT_TRUE(writes->keepsLocal(racing, read));
    EXPECT_TRUE(writes->keepsLocal(running, read));
    EXPECT_FALSE(writes->keepsLocal(fixedUuid(4), read));

    // A read that begins after the race has seen the server with the change.
    const LocalFlagWrites::Read later = writes->beginRead();
    EXPECT_FALSE(writes->keepsLocal(racing, later));
    EXPECT_TRUE(writes->keepsLocal(running, later));
    runningWrite.reset();
    EXPECT_FALSE(writes->keepsLocal(running, writes->beginRead()));
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

using FlagsStep = reruvaz::test::ScriptedMailPeer::Step;

// A conversation's greeting and login, then `rest`.
std::vector<FlagsStep> afterLogin(std::vector<FlagsStep> rest)
{
    std::vector<FlagsStep> steps { FlagsStep::send("* OK ready\r\n"), FlagsStep::readLine(),
        FlagsStep::send("A0001 OK logged in\r\n") };
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

// A server without CONDSTORE can only say how every flag stands, not what changed: applied, that
// would undo what was changed here only (a rule's read mark, a star whose write-back failed). Its
// read, after the new mail, changes nothing stored.
TEST(ViewModelServerFlagsScripted, AReadOfEveryFlagChangesNothingStored)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    const std::string raw = flagsMail(2, "Arrived");
    const std::string size = std::to_string(raw.size());
    const std::vector<FlagsStep> inbox = afterLogin({
        FlagsStep::expect("A0002 EXAMINE \"INBOX\""),
        FlagsStep::send("* 2 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nA0002 OK [READ-ONLY] done\r\n"),
        FlagsStep::expect("A0003 UID SEARCH UID 2:*"),
        FlagsStep::send("* SEARCH 2\r\nA0003 OK\r\n"),
        FlagsStep::expectMatching(R"(A0004 UID FETCH 2(:2)? \(UID RFC822\.SIZE\))"),
        FlagsStep::send("* 2 FETCH (UID 2 RFC822.SIZE " + size + ")\r\nA0004 OK\r\n"),
        FlagsStep::expectMatching("A0005 UID FETCH 2 .*"),
        FlagsStep::send("* 2 FETCH (UID 2 FLAGS () BODY[] {" + size + "}\r\n" + raw + ")\r\nA0005 OK\r\n"),
        FlagsStep::readLine(), // LOGOUT
        FlagsStep::send("* BYE\r\nA0006 OK\r\n"),
    });
    const std::vector<FlagsStep> sent = afterLogin({
        FlagsStep::readLine(), // LIST
        FlagsStep::send("* LIST () \"/\" INBOX\r\nA0002 OK\r\n"),
        FlagsStep::readLine(), // EXAMINE "Sent"
        FlagsStep::send("A0003 NO no such folder\r\n"),
        FlagsStep::drain(),
    });
    const std::vector<FlagsStep> foldersAndFlags = afterLogin({
        FlagsStep::expect("A0002 CAPABILITY"),
        FlagsStep::send("* CAPABILITY IMAP4rev1\r\nA0002 OK\r\n"),
        FlagsStep::readLine(), // LIST
        FlagsStep::send("* LIST () \"/\" INBOX\r\nA0003 OK\r\n"),
        FlagsStep::expect("A0004 EXAMINE \"INBOX\""),
        FlagsStep::send("* OK [UIDVALIDITY 7] ok\r\nA0004 OK\r\n"),
        FlagsStep::expect("A0005 UID FETCH 1:2 (UID FLAGS)"),
        FlagsStep::send("* 1 FETCH (UID 1 FLAGS (\\Flagged))\r\n* 2 FETCH (UID 2 FLAGS (\\Seen))\r\nA0005 OK\r\n"),
        FlagsStep::readLine(), // LOGOUT
        FlagsStep::send("* BYE\r\nA0006 OK\r\n"),
    });
    reruvaz::test::ScriptedMailPeer peer({ .connections = { inbox, sent, foldersAndFlags } });

    ViewModelHarness h;
    MailAccount account = realAccount();
    account.imapHost = "127.0.0.1";
    account.imapPort = peer.port();
    account.imapTLSMode = MailTLSMode::plainLocal;
    MailMessage known = mail(1, h.clock.now(), "Known");
    known.remoteFolderName = "INBOX";
    storeMail(h, { known }, { account });
    MailStore(h.dataFolder(), h.logger.get(), h.clock).saveSyncMarks({ { account.id, "INBOX", 7, 1 } });
    auto& vm = h.open();
    vm.store().savePassword("pw", account.id);
    vm.syncAccount(account, false);
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));

    const auto transcript = peer.waitForConnections(3);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
    ASSERT_NE(withSubject(vm, "Arrived"), nullptr);
    EXPECT_FALSE(withSubject(vm, "Arrived")->isRead);
    EXPECT_FALSE(withSubject(vm, "Known")->isStarred);
    EXPECT_FALSE(withSubject(vm, "Known")->isRead);
    h.dropModel();
}

} // namespace
} // namespace zevezazi::test
