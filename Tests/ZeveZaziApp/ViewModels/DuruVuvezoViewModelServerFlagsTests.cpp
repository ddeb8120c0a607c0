// Read and starred state changed in another mail program comes back on sync, against a real
// Dovecot with and without CONDSTORE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DovecotAccountFixture.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/DovecotServer.h"
#include "Support/IMAPFaultProxy.h"
#include "Support/ScriptedMailPeer.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;
using reruvaz::test::DovecotServer;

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

// The logins the server refused.
// The view model's conversations that ended with LOGOUT: those of its logins' sessions.
std::size_t modelLogouts(const DovecotServer& server)
{
    const std::string log = server.log();
    std::size_t count = 0;
    for (std::size_t at = log.find("Login: user=<"); at != std::string::npos; at = log.find("Login: user=<", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        const auto session = line.find("session=<");
        if (line.find(", TLS,") == std::string::npos || session == std::string::npos)
            continue;
        const std::string id = line.substr(session + 8, line.find('>', session) + 1 - (session + 8));
        if (log.find(id + ": Info: Disconnected: Logged out") != std::string::npos)
            ++count;
    }
    return count;
}

std::size_t authFailures(const DovecotServer& server)
{
    const std::string log = server.log();
    std::size_t count = 0;
    for (std::size_t at = log.find("auth failed"); at != std::string::npos; at = log.find("auth failed", at + 1))
        ++count;
    return count;
}

// Quits once the write-backs' notes are in and every change is saved, and damages the journal
// entries from byte `from` on; the next start folds its journal at quit again.
void quitWithDamagedJournal(DuruVuvezoViewModel& vm, ViewModelHarness& h, std::uint64_t from)
{
    reruvaz::WorkerPool::shared().waitUntilIdle();
    h.loop->runPending();
    vm.waitForPendingSaves();
    h.dropModel();
    damageJournalFrom(h, from);
    h.customize = nullptr;
}

using ViewModelServerFlags = DovecotAccountTest;

// Another client marks one message read, stars another and marks a third unread, in the inbox
// and in Sent: the next sync brings all of it and writes nothing back. With CONDSTORE it reads
// only what changed since the read the first sync made; without, every flag, and applies what
// differs from that read. The last read is kept with the folder's mark, so what changed while
// the program was closed comes back too.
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
    // A sync holds one conversation: inbox, Sent, folders and flags.
    ASSERT_TRUE(h.settle([&] { return modelLogins(*server) >= 1; })) << server->log();
    const std::size_t loginsBefore = modelLogins(*server);
    ASSERT_EQ(loginsBefore, 1u) << server->log();
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "One")->isRead);
    EXPECT_FALSE(withSubject(vm, "One")->isStarred);
    EXPECT_TRUE(withSubject(vm, "Two")->isStarred);
    EXPECT_FALSE(withSubject(vm, "Two")->isRead);
    EXPECT_FALSE(withSubject(vm, "Three")->isRead);
    EXPECT_TRUE(withSubject(vm, "Sent one")->isStarred);
    // The counts and the list follow, as for a change made here.
    EXPECT_EQ(vm.unreadInboxCount(), 2);
    const VisibleThreadList visible = vm.visibleThreads();
    const auto twoThread = std::find_if(visible.begin(), visible.end(),
        [](const MailThread& thread) { return thread.latestMessage()->subject == "Two"; });
    ASSERT_NE(twoThread, visible.end());
    EXPECT_TRUE(twoThread->isStarred);
    // Nothing went back to the server: the two syncs (this one and one more) made their own
    // conversation each and no other.
    ASSERT_TRUE(sync(vm));
    reruvaz::WorkerPool::shared().waitUntilIdle();
    ASSERT_TRUE(h.settle([&] { return modelLogins(*server) >= loginsBefore + 2; })) << server->log();
    EXPECT_EQ(modelLogins(*server), loginsBefore + 2) << server->log();
    const auto mark = savedMark(vm, h, "INBOX");
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->highestModSeq.has_value(), condStore);
    // The flags as last read are kept either way: they tell which flag of a message named as
    // changed changed.
    EXPECT_TRUE(mark->serverFlags.has_value());

    // Again, now from the mod-sequence or the flags kept, after a restart.
    server->storeFlags("INBOX", one, '-', { "\\Seen" });
    server->storeFlags("INBOX", three, '+', { "\\Seen", "\\Flagged" });
    auto& restarted = open();
    ASSERT_TRUE(sync(restarted));
    EXPECT_FALSE(withSubject(restarted, "One")->isRead);
    EXPECT_TRUE(withSubject(restarted, "Three")->isRead);
    EXPECT_TRUE(withSubject(restarted, "Three")->isStarred);
    EXPECT_TRUE(withSubject(restarted, "Two")->isStarred);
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

// Changes made one after another, each confirmed before the next, go over the conversation the
// first one opened: one login, not one a click.
TEST_P(ViewModelServerFlags, ChangesOneAfterAnotherShareOneLogin)
{
    const auto one = server->append("INBOX", flagsMail(1, "One"), { "\\Seen" });
    const auto two = server->append("INBOX", flagsMail(2, "Two"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_TRUE(h.settle([&] { return modelLogins(*server) >= 1; })) << server->log();
    const std::size_t loginsBefore = modelLogins(*server);

    vm.toggleStar(threadWithSubject(vm, "One"));
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, one, "\\Flagged"); })) << server->log();
    vm.toggleStar(threadWithSubject(vm, "Two"));
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, two, "\\Flagged"); })) << server->log();
    for (const MailThread& thread : vm.visibleThreads())
        vm.toggleThreadSelection(thread.id);
    vm.bulkMarkRead(false);
    ASSERT_TRUE(h.settle([&] {
        return !serverHasFlag(*server, one, "\\Seen") && !serverHasFlag(*server, two, "\\Seen")
            && vm.pendingServerChangeCount() == 0;
    })) << server->log();
    EXPECT_EQ(modelLogins(*server), loginsBefore + 1) << server->log();
}

// A star whose write-back failed (the server refused the login) stays starred here while the
// server never got it: the next sync does not take it away again.
TEST_P(ViewModelServerFlags, AStarWhoseWriteBackFailedSurvivesTheNextSync)
{
    const auto uid = server->append("INBOX", flagsMail(1, "One"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    vm.store().savePassword("wrong", account.id);
    vm.toggleStar(vm.visibleThreads().front());
    ASSERT_TRUE(withSubject(vm, "One")->isStarred);
    ASSERT_TRUE(h.settle([&] { return server->log().find("auth failed") != std::string::npos; }));
    vm.store().savePassword(server->password(), account.id);
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "One")->isStarred);

    // Another mail program marks it unread: that comes back and the star stays. The server names
    // the message as changed (CONDSTORE) or has every flag read; either way only the flag that
    // differs from the last read is applied, not the message's whole state.
    server->storeFlags("INBOX", uid, '-', { "\\Seen" });
    ASSERT_TRUE(sync(vm));
    EXPECT_FALSE(withSubject(vm, "One")->isRead);
    EXPECT_TRUE(withSubject(vm, "One")->isStarred);
}

// What we wrote is part of the server's state as last read: neither is our own star, once on the
// server, taken for a change made elsewhere after an unstar whose write-back failed, nor is another
// program's undoing of our read mark missed.
TEST_P(ViewModelServerFlags, OurWrittenChangesAreNotTakenForChangesMadeElsewhere)
{
    const auto one = server->append("INBOX", flagsMail(1, "One"), { "\\Seen" });
    const auto two = server->append("INBOX", flagsMail(2, "Two"));
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_TRUE(sync(vm)); // the flags as last read, with nothing fetched by the same sync

    // Read here, written back; then marked unread on the phone: that comes back.
    const VisibleThreadList visible = vm.visibleThreads();
    const auto twoThread = std::find_if(visible.begin(), visible.end(),
        [](const MailThread& thread) { return thread.latestMessage()->subject == "Two"; });
    ASSERT_NE(twoThread, visible.end());
    vm.selectThread(*twoThread);
    ASSERT_TRUE(withSubject(vm, "Two")->isRead);
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, two, "\\Seen"); }));
    reruvaz::WorkerPool::shared().waitUntilIdle(); // the write-back's job done, its note posted
    h.loop->runPending();
    server->storeFlags("INBOX", two, '-', { "\\Seen" });
    ASSERT_TRUE(sync(vm));
    EXPECT_FALSE(withSubject(vm, "Two")->isRead);

    // Starred here and written back, then unstarred here with a write-back that fails: the star
    // still on the server is ours, not news.
    vm.toggleStar(*std::find_if(vm.visibleThreads().begin(), vm.visibleThreads().end(),
        [](const MailThread& thread) { return thread.latestMessage()->subject == "One"; }));
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, one, "\\Flagged"); }));
    reruvaz::WorkerPool::shared().waitUntilIdle();
    h.loop->runPending();
    vm.store().savePassword("wrong", account.id);
    vm.toggleStar(*std::find_if(vm.visibleThreads().begin(), vm.visibleThreads().end(),
        [](const MailThread& thread) { return thread.latestMessage()->subject == "One"; }));
    ASSERT_FALSE(withSubject(vm, "One")->isStarred);
    ASSERT_TRUE(h.settle([&] { return server->log().find("auth failed") != std::string::npos; }));
    vm.store().savePassword(server->password(), account.id);
    ASSERT_TRUE(sync(vm));
    EXPECT_FALSE(withSubject(vm, "One")->isStarred);
}

MailRule senderRule(const std::string& sender, MailRuleAction action)
{
    MailRule rule;
    rule.id = reruvaz::Uuid::random();
    rule.name = "rule";
    rule.isEnabled = true;
    rule.matchField = MailRuleMatchField::sender;
    rule.matchQuery = sender;
    rule.action = action;
    return rule;
}

// A rule that marks new mail read does so on the server as well: the next sync does not undo it.
TEST_P(ViewModelServerFlags, MailARuleMarkedReadStaysReadAfterTheNextSync)
{
    auto& vm = open();
    vm.rules.set({ senderRule("other1@example.net", MailRuleAction::markRead) });
    const auto one = server->append("INBOX", flagsMail(1, "One"));
    ASSERT_TRUE(sync(vm));
    ASSERT_NE(withSubject(vm, "One"), nullptr);
    ASSERT_TRUE(withSubject(vm, "One")->isRead);
    EXPECT_TRUE(h.settle([&] { return serverHasFlag(*server, one, "\\Seen"); }));
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "One")->isRead);
}

// A rule's star kept here only was taken away by the sync after the user opened the message: the
// server named the message as changed (by the read written back) with its flags, \Seen alone.
TEST_P(ViewModelServerFlags, ARulesStarSurvivesOpeningTheMessageAndTheNextSync)
{
    auto& vm = open();
    vm.rules.set({ senderRule("other1@example.net", MailRuleAction::star) });
    const auto one = server->append("INBOX", flagsMail(1, "One"));
    ASSERT_TRUE(sync(vm));
    ASSERT_TRUE(withSubject(vm, "One")->isStarred);
    vm.selectThread(vm.visibleThreads().front());
    // The write-backs go out in order: the read comes after the rule's star.
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, one, "\\Seen"); }));
    EXPECT_TRUE(serverHasFlag(*server, one, "\\Flagged"));
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "One")->isStarred);
    EXPECT_TRUE(withSubject(vm, "One")->isRead);
}

// Snoozed mail comes back unread, on the server too: left read there, the server's word on the
// star given next would mark it read here again.
TEST_P(ViewModelServerFlags, SnoozedMailComesBackUnreadOnTheServerToo)
{
    const auto one = server->append("INBOX", flagsMail(1, "One"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    vm.snoozeThread(vm.visibleThreads().front(), 1);
    h.clock.advance(std::chrono::hours(2));
    vm.runPeriodicMaintenance();
    ASSERT_FALSE(withSubject(vm, "One")->isRead);
    vm.toggleStar(vm.visibleThreads().front());
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, one, "\\Flagged"); }));
    ASSERT_TRUE(sync(vm));
    EXPECT_FALSE(withSubject(vm, "One")->isRead);
    EXPECT_TRUE(withSubject(vm, "One")->isStarred);
}

// The flags of the message in `folder` with `subject`; none when it is not there.
std::optional<std::vector<std::string>> serverFlagsOf(
    const DovecotServer& server, std::string_view folder, std::string_view subject)
{
    for (const auto& message : server.messages(folder)) {
        const auto raw = server.fetchRaw(folder, message.uid);
        if (raw && raw->find("Subject: " + std::string(subject) + "\r\n") != std::string::npos)
            return message.flags;
    }
    return std::nullopt;
}

bool serverFolderHolds(const DovecotServer& server, std::string_view folder, std::string_view subject)
{
    return serverFlagsOf(server, folder, subject).has_value();
}

bool serverFlagged(
    const DovecotServer& server, std::string_view folder, std::string_view subject, std::string_view flag)
{
    const auto flags = serverFlagsOf(server, folder, subject);
    return flags && std::find(flags->begin(), flags->end(), flag) != flags->end();
}

// Mail snoozed from the archive waits in the inbox, on the server too, and a snoozed Sent copy
// stays in Sent: left in the server's archive, other mail programs never saw it come back.
TEST_P(ViewModelServerFlags, MailSnoozedFromTheArchiveWaitsInTheServersInboxToo)
{
    server->createFolder("Archive");
    server->createFolder("Sent");
    server->append("INBOX", flagsMail(1, "One"), { "\\Seen" });
    server->append("Sent", flagsMail(2, "Mine"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    vm.archiveThread(vm.visibleThreads().front());
    ASSERT_TRUE(h.settle([&] { return withSubject(vm, "One")->remoteFolderName == "Archive"; }));
    // The Sent copy first: the write-backs go out in order, so a move of it would be done by the
    // time the archived one is back.
    vm.selectMailbox(MailMailboxKind::sent);
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    vm.snoozeThread(vm.visibleThreads().front(), 1);
    vm.selectMailbox(MailMailboxKind::archive);
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    vm.snoozeThread(vm.visibleThreads().front(), 1);
    ASSERT_TRUE(h.settle([&] { return withSubject(vm, "One")->remoteFolderName == "INBOX"; }));
    EXPECT_TRUE(serverFolderHolds(*server, "INBOX", "One"));
    EXPECT_FALSE(serverFolderHolds(*server, "Archive", "One"));
    EXPECT_TRUE(serverFolderHolds(*server, "Sent", "Mine"));
    EXPECT_FALSE(serverFolderHolds(*server, "INBOX", "Mine"));
    // Back when the snooze ends, and still there after the next sync.
    h.clock.advance(std::chrono::hours(2));
    vm.runPeriodicMaintenance();
    ASSERT_TRUE(sync(vm));
    EXPECT_EQ(withSubject(vm, "One")->mailbox, MailMailboxKind::inbox);
    EXPECT_TRUE(serverFolderHolds(*server, "INBOX", "One"));
}

// Muting marks the conversation read and archives it, on the server too: left unread in the
// server's inbox, other mail programs showed it there, and the server's word on the star given
// next took the read back here.
TEST_P(ViewModelServerFlags, MutingMarksReadAndArchivesOnTheServerToo)
{
    server->createFolder("Archive");
    server->append("INBOX", flagsMail(1, "One"));
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_FALSE(withSubject(vm, "One")->isRead);
    vm.toggleMuteThread(vm.visibleThreads().front());
    ASSERT_TRUE(withSubject(vm, "One")->isRead);
    vm.selectMailbox(MailMailboxKind::archive);
    ASSERT_FALSE(vm.visibleThreads().empty());
    vm.toggleStar(vm.visibleThreads().front());
    // The write-backs go out in order: the mute's read and move come before the star.
    ASSERT_TRUE(h.settle([&] { return serverFlagged(*server, "Archive", "One", "\\Flagged"); }));
    EXPECT_TRUE(serverFlagged(*server, "Archive", "One", "\\Seen"));
    EXPECT_TRUE(server->messages("INBOX").empty());
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "One")->isStarred);
    EXPECT_TRUE(withSubject(vm, "One")->isRead);
    EXPECT_EQ(withSubject(vm, "One")->mailbox, MailMailboxKind::archive);
}

// A block and a rule made from a sender file the mail already here away on the server too.
TEST_P(ViewModelServerFlags, ABlockOrARuleMadeFromASenderFilesAwayOnTheServerToo)
{
    server->createFolder("Archive");
    server->createFolder("Trash");
    server->append("INBOX", flagsMail(1, "Blocked"));
    server->append("INBOX", flagsMail(2, "Ruled"));
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    vm.toggleBlockSender("other1@example.net");
    vm.createRuleFromSender("other2@example.net", "Other", MailRuleAction::archive);
    ASSERT_TRUE(h.settle([&] {
        return withSubject(vm, "Blocked")->remoteFolderName == "Trash"
            && withSubject(vm, "Ruled")->remoteFolderName == "Archive";
    }));
    EXPECT_TRUE(serverFlagged(*server, "Trash", "Blocked", "\\Seen"));
    EXPECT_TRUE(serverFolderHolds(*server, "Archive", "Ruled"));
    EXPECT_TRUE(server->messages("INBOX").empty());
    ASSERT_TRUE(sync(vm));
    EXPECT_EQ(withSubject(vm, "Blocked")->mailbox, MailMailboxKind::trash);
    EXPECT_EQ(withSubject(vm, "Ruled")->mailbox, MailMailboxKind::archive);
    EXPECT_EQ(vm.messages->size(), 2u);
}

// A rule made from a sender stars the mail already here, on the server too: kept here only, the
// sync after the user opened the message took the star away.
TEST_P(ViewModelServerFlags, ARuleMadeFromASenderStarsOnTheServerToo)
{
    const auto one = server->append("INBOX", flagsMail(1, "One"));
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    vm.createRuleFromSender("other1@example.net", "Other", MailRuleAction::star);
    ASSERT_TRUE(withSubject(vm, "One")->isStarred);
    vm.selectThread(vm.visibleThreads().front());
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, one, "\\Seen"); }));
    EXPECT_TRUE(serverHasFlag(*server, one, "\\Flagged"));
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "One")->isStarred);
}

// A reply to a muted conversation and a blocked sender's mail leave the server's inbox as they
// leave it here: left there, every other mail program showed them in the inbox. The syncs after
// the move take it for neither a removal nor new mail.
TEST_P(ViewModelServerFlags, MailAMuteOrABlockFilesAwayLeavesTheServersInboxToo)
{
    server->createFolder("Archive");
    server->createFolder("Trash");
    server->append("INBOX", flagsMail(1, "One"));
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    vm.toggleMuteThread(vm.visibleThreads().front());
    vm.toggleBlockSender("other3@example.net");
    server->append("INBOX",
        "From: Other <other2@example.net>\r\nTo: alice@example.org\r\nSubject: Re: One\r\n"
        "Message-ID: <flags-2@example.net>\r\nIn-Reply-To: <flags-1@example.net>\r\n"
        "Date: Tue, 3 Mar 2026 11:00:00 +0000\r\n\r\nA reply\r\n");
    server->append("INBOX", flagsMail(3, "Blocked"));
    ASSERT_TRUE(sync(vm));
    ASSERT_EQ(withSubject(vm, "Re: One")->mailbox, MailMailboxKind::archive);
    ASSERT_EQ(withSubject(vm, "Blocked")->mailbox, MailMailboxKind::trash);
    ASSERT_TRUE(h.settle([&] {
        return withSubject(vm, "Re: One")->remoteFolderName == "Archive"
            && withSubject(vm, "Blocked")->remoteFolderName == "Trash";
    }));
    EXPECT_TRUE(serverFolderHolds(*server, "Archive", "Re: One"));
    EXPECT_TRUE(serverFolderHolds(*server, "Trash", "Blocked"));
    EXPECT_FALSE(serverFolderHolds(*server, "INBOX", "Re: One"));
    EXPECT_FALSE(serverFolderHolds(*server, "INBOX", "Blocked"));

    ASSERT_TRUE(sync(vm));
    ASSERT_TRUE(sync(vm));
    for (const char* subject : { "One", "Re: One", "Blocked" }) {
        SCOPED_TRACE(subject);
        EXPECT_EQ(std::count_if(vm.messages->begin(), vm.messages->end(),
                      [&](const SharedMailMessage& message) { return message->subject == subject; }),
            1);
    }
    EXPECT_EQ(withSubject(vm, "Re: One")->mailbox, MailMailboxKind::archive);
    EXPECT_EQ(withSubject(vm, "Blocked")->mailbox, MailMailboxKind::trash);
}

// A star and a read mark written to the server, then lost with the journal entries that held
// them: the user is told, and the first sync brings both back from the server. The program's
// memory of the server's flags, which already had them, must not take them for old news.
TEST_P(ViewModelServerFlags, FlagsLostWithDamagedJournalEntriesComeBackFromTheServer)
{
    const auto one = server->append("INBOX", flagsMail(1, "One"), { "\\Seen" });
    const auto two = server->append("INBOX", flagsMail(2, "Two"));
    const auto three = server->append("INBOX", flagsMail(3, "Three"));
    leaveTheJournalAtQuit(h);
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_TRUE(sync(vm)); // the flags as last read, with nothing fetched by the same sync
    vm.waitForPendingSaves();
    const std::uint64_t synced = journalEnd(h);
    vm.toggleStar(threadWithSubject(vm, "One"));
    vm.markThreadRead(threadWithSubject(vm, "Two"), true);
    ASSERT_TRUE(
        h.settle([&] { return serverHasFlag(*server, one, "\\Flagged") && serverHasFlag(*server, two, "\\Seen"); }));
    quitWithDamagedJournal(vm, h, synced);
    auto& restarted = open();
    ASSERT_TRUE(h.settle([&] { return restarted.toastMessage->has_value(); }));
    EXPECT_TRUE(restarted.toastMessage->value_or("").starts_with("Your messages file was damaged."))
        << restarted.toastMessage->value_or("");
    ASSERT_NE(withSubject(restarted, "One"), nullptr);
    EXPECT_FALSE(withSubject(restarted, "One")->isStarred);
    EXPECT_FALSE(withSubject(restarted, "Two")->isRead);

    ASSERT_TRUE(sync(restarted));
    EXPECT_TRUE(withSubject(restarted, "One")->isStarred);
    EXPECT_TRUE(withSubject(restarted, "Two")->isRead);
    EXPECT_FALSE(withSubject(restarted, "Three")->isRead);
    EXPECT_TRUE(threadWithSubject(restarted, "One").isStarred);
    EXPECT_EQ(restarted.unreadInboxCount(), 1);
    EXPECT_FALSE(serverHasFlag(*server, three, "\\Seen"));

    // Changes made elsewhere afterwards are read as changes again.
    server->storeFlags("INBOX", one, '-', { "\\Flagged" });
    server->storeFlags("INBOX", three, '+', { "\\Flagged" });
    ASSERT_TRUE(sync(restarted));
    EXPECT_FALSE(withSubject(restarted, "One")->isStarred);
    EXPECT_TRUE(withSubject(restarted, "Three")->isStarred);
    EXPECT_TRUE(withSubject(restarted, "Two")->isRead);
}

// Stars written to the server and read back from it live here only in the journal, which another
// program removes while the program is closed: the user is told what happened, and a sync at the
// start, not the next timed one, brings the stars back, though what the program knew of the
// server's flags already held them. The notice stays on screen after that sync.
TEST_P(ViewModelServerFlags, StarsLostWithARemovedJournalComeBackFromTheServerAtTheStart)
{
    constexpr int starred = 6;
    std::vector<std::uint32_t> uids;
    for (int n = 1; n <= starred + 1; ++n)
        uids.push_back(server->append("INBOX", flagsMail(n, "Mail " + std::to_string(n))));
    {
        // The mail folded into the messages file by the quit: only the stars go to the journal.
        auto& first = open();
        ASSERT_TRUE(sync(first));
        first.waitForPendingSaves();
        h.dropModel();
    }
    ASSERT_EQ(journalEnd(h), 0u);
    leaveTheJournalAtQuit(h);
    auto& vm = open();
    ASSERT_TRUE(sync(vm)); // the flags as last read, with nothing fetched by the same sync
    for (int n = 1; n <= starred; ++n)
        vm.toggleStar(threadWithSubject(vm, "Mail " + std::to_string(n)));
    ASSERT_TRUE(h.settle([&] {
        return std::all_of(uids.begin(), uids.begin() + starred,
            [&](std::uint32_t uid) { return serverHasFlag(*server, uid, "\\Flagged"); });
    }));
    ASSERT_TRUE(sync(vm)); // the server's flags read again, the stars in them
    reruvaz::WorkerPool::shared().waitUntilIdle();
    h.loop->runPending();
    vm.waitForPendingSaves();
    h.dropModel();
    h.customize = nullptr;
    ASSERT_GT(journalEnd(h), 0u);
    std::filesystem::remove(h.dataFolder() / MailStore::messagesJournalFileName);

    auto& restarted = open();
    ASSERT_NE(withSubject(restarted, "Mail 1"), nullptr);
    EXPECT_FALSE(withSubject(restarted, "Mail 1")->isStarred);
    const std::string notice = "The record of the latest changes to your messages was removed or cut short by another "
                               "program while ZeveZazi was closed. 7 messages were loaded; the newest changes since "
                               "the last full save, such as stars and read marks, may be missing. The stars and read "
                               "marks are being read again from the server now, and missing mail is fetched again.";
    ASSERT_TRUE(h.settle([&] { return restarted.toastMessage->has_value(); }));
    EXPECT_EQ(restarted.toastMessage->value_or(""), notice);
    EXPECT_TRUE(*restarted.toastIsError);

    // No sync is asked for, and the clock stands still: the timed sync is minutes away.
    ASSERT_TRUE(h.settle(
        [&] { return !*restarted.isSyncing && withSubject(restarted, "Mail " + std::to_string(starred))->isStarred; }));
    for (int n = 1; n <= starred + 1; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(withSubject(restarted, "Mail " + std::to_string(n))->isStarred, n <= starred);
    }
    EXPECT_FALSE(serverHasFlag(*server, uids.back(), "\\Flagged"));
    EXPECT_EQ(restarted.toastMessage->value_or(""), notice);
    const auto lines = h.logMirror->snapshot();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "storage: " + notice), lines.end());
    // The marks took the server's flags once: the next start reads only what changed.
    const auto mark = savedMark(restarted, h, "INBOX");
    ASSERT_TRUE(mark.has_value());
    EXPECT_FALSE(mark->takeServerFlags);
}

std::string condStoreName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "condStore" : "noCondStore";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCondStore, ViewModelServerFlags, ::testing::Bool(), condStoreName);

// Two inbox messages, "A" and "M" (read on the server), against a mark rewritten while the
// program is closed. Afterwards another program stars A, and then the phone marks M unread: the
// read that brings the star rebuilds the flags as last read, which must still hold M as read, or
// M's unread mark reads as no change and M stays read here.
class ServerFlagsLastRead : public DovecotAccountTest {
protected:
    // The folder's HIGHESTMODSEQ as the server reports it now.
    std::uint64_t inboxModSeq() const
    {
        MailNetworkTransport transport { 120 };
        IMAPSession session { transport };
        session.connectAndLogin(server->account(MailTLSMode::plainLocal), server->password());
        return session.select("INBOX", true, true).highestModSeq.value_or(0);
    }

    // Closes the model, rewrites the inbox's saved mark with `edit` and opens the model again.
    template <class Edit> DuruVuvezoViewModel& reopenWithInboxMark(DuruVuvezoViewModel& vm, Edit edit)
    {
        vm.waitForPendingSaves();
        h.dropModel();
        {
            MailStore store(h.dataFolder(), h.logger.get(), h.clock);
            auto marks = store.loadAll().syncMarks;
            const auto inbox
                = std::find_if(marks.begin(), marks.end(), [](const auto& m) { return m.folder == "INBOX"; });
            EXPECT_NE(inbox, marks.end());
            if (inbox != marks.end())
                edit(*inbox);
            store.saveSyncMarks(marks);
        }
        return open();
    }

    void expectAnUnreadMarkElsewhereComesBack(DuruVuvezoViewModel& vm)
    {
        ASSERT_TRUE(withSubject(vm, "M") && withSubject(vm, "M")->isRead);
        server->storeFlags("INBOX", a, '+', { "\\Flagged" });
        ASSERT_TRUE(sync(vm));
        ASSERT_TRUE(withSubject(vm, "A")->isStarred);
        server->storeFlags("INBOX", m, '-', { "\\Seen" });
        ASSERT_TRUE(sync(vm));
        EXPECT_FALSE(withSubject(vm, "M")->isRead) << "the unread mark made elsewhere was lost";
        EXPECT_TRUE(withSubject(vm, "A")->isStarred);
    }

    std::uint32_t a = 0;
    std::uint32_t m = 0;
};

// M arrives, already read elsewhere, after a sync's inbox catch-up and before its read of the
// flags: the mark's mod-sequence passes M, and the next sync fetches M while nothing changed.
TEST_P(ServerFlagsLastRead, AMessageFetchedWhileNothingChangedKeepsItsFlagsAsLastRead)
{
    a = server->append("INBOX", flagsMail(1, "A"));
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    m = server->append("INBOX", flagsMail(2, "M"), { "\\Seen" });
    const std::optional<std::uint64_t> modSeq = GetParam() ? std::optional(inboxModSeq()) : std::nullopt;
    auto& again = reopenWithInboxMark(vm, [&](MailFolderSyncMark& mark) { mark.highestModSeq = modSeq; });
    ASSERT_TRUE(sync(again));
    // The fetch says how M stands: kept as last read, the next read need not read every flag.
    const auto mark = savedMark(again, h, "INBOX");
    ASSERT_TRUE(mark && mark->serverFlags && mark->serverFlags->covers(m));
    EXPECT_EQ(mark->serverFlags->at(m), std::pair(true, false));
    expectAnUnreadMarkElsewhereComesBack(again);
}

// The mark's flags as last read stop short of a stored message: the window of the newest UIDs
// slid onto older ones as the newest left the folder, or the mark was saved before that message
// was covered. Such a message is read whole before changes are compared with it.
TEST_P(ServerFlagsLastRead, AStoredMessageTheLastReadMissesIsReadBeforeItsChangesAreCompared)
{
    a = server->append("INBOX", flagsMail(1, "A"));
    m = server->append("INBOX", flagsMail(2, "M"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    auto& again = reopenWithInboxMark(vm, [&](MailFolderSyncMark& mark) {
        ASSERT_TRUE(mark.serverFlags && mark.serverFlags->covers(m));
        mark.serverFlags = ServerFlagsBaseline::covering(a, a);
    });
    expectAnUnreadMarkElsewhereComesBack(again);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCondStore, ServerFlagsLastRead, ::testing::Bool(), condStoreName);

// An account on a real Dovecot (with CONDSTORE and ESEARCH, or without) with a message ("Held up")
// whose write-back is held: its round goes through a proxy that answers nothing until release(),
// and every change of the account made meanwhile waits behind it on the account's lane.
class HeldWriteBack : public DovecotAccountSetup<::testing::TestWithParam<bool>> {
protected:
    void SetUp() override
    {
        startDovecot(DovecotServer::Options { .condStoreCapability = GetParam(), .esearchCapability = GetParam() });
        if (IsSkipped())
            return;
        server->append("INBOX", flagsMail(9, "Held up"));
        storeMail(h, {}, { account });
    }

    // Opens the model and syncs until the message `subject` of the server's inbox is stored.
    DuruVuvezoViewModel& openAndSync(std::string_view subject)
    {
        auto& vm = open();
        vm.syncAccount(account, false);
        EXPECT_TRUE(h.settle([&] { return !*vm.isSyncing && withSubject(vm, subject); }));
        return vm;
    }

    // The account's server, as a person's edit of the account leaves it.
    void useServer(DuruVuvezoViewModel& vm, const MailAccount& as)
    {
        vm.accounts.modify([&](std::vector<MailAccount>& accounts) {
            for (MailAccount& a : accounts) {
                if (a.id == as.id) {
                    a.imapHost = as.imapHost;
                    a.imapPort = as.imapPort;
                    a.imapTLSMode = as.imapTLSMode;
                }
            }
        });
    }

    // The star of "Held up" goes to a server that answers nothing; once its conversation is
    // under way, the account points at the real server again, and its later changes wait behind it.
    void hold(DuruVuvezoViewModel& vm)
    {
        silent = std::make_unique<reruvaz::test::IMAPFaultProxy>(server->port(MailTLSMode::plainLocal));
        silent->delayReplies(std::chrono::minutes(10));
        useServer(vm, silent->route(account));
        vm.toggleStar(threadWithSubject(vm, "Held up"));
        ASSERT_TRUE(h.settle([&] { return silent->connections() >= 1; }));
        useServer(vm, account);
    }
    // The held write-back fails (its connection closes), and those behind it go out.
    void release() { silent.reset(); }
    // Whether the write-back the server refused has landed here, told in the log: the server sees
    // the refusal first, and a sync begun before the landing finds the changes still under way and
    // leaves them to a later one.
    std::string loggedLines() const
    {
        std::string text;
        for (const auto& line : h.logMirror->snapshot())
            text += line + "\n";
        return text;
    }
    bool refusalLanded() const
    {
        const auto lines = h.logMirror->snapshot();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("wait for the next connection: Authentication failed") != std::string::npos;
        });
    }

    std::unique_ptr<reruvaz::test::IMAPFaultProxy> silent;
};

// A star whose write-back waits keeps its state against a sync that reads the server meanwhile;
// once written, the server has it and the next sync brings the other client's change of the
// message as well.
TEST_P(HeldWriteBack, ALocalChangeNotYetWrittenBackKeepsItsState)
{
    const auto uid = server->append("INBOX", flagsMail(1, "Mine"));
    auto& vm = openAndSync("Mine");
    hold(vm);
    vm.toggleStar(threadWithSubject(vm, "Mine")); // queued behind it
    server->storeFlags("INBOX", uid, '+', { "\\Seen" });
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "Mine")->isStarred);
    EXPECT_FALSE(serverHasFlag(*server, uid, "\\Flagged"));

    release();
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, uid, "\\Flagged"); }));
    ASSERT_TRUE(sync(vm));
    EXPECT_TRUE(withSubject(vm, "Mine")->isStarred);
    EXPECT_TRUE(withSubject(vm, "Mine")->isRead);
}

// The phone stars a message; here, before a sync brings that, the user stars and unstars it,
// and both write-backs fail once the sync has read the server meanwhile. The user's unstar is
// newer than the phone's star: the next sync does not bring the star back over it, and the
// unstar, kept until the server has it, goes with that sync.
TEST_P(HeldWriteBack, TheLatestLocalChangeWinsOverAnOlderOneElsewhereWhenItsWriteBackFails)
{
    const auto uid = server->append("INBOX", flagsMail(1, "Mine"));
    auto& vm = openAndSync("Mine");
    ASSERT_TRUE(sync(vm)); // the flags as last read, with nothing fetched by the same sync
    server->storeFlags("INBOX", uid, '+', { "\\Flagged" });
    hold(vm);
    vm.toggleStar(threadWithSubject(vm, "Mine")); // both queued behind it
    vm.toggleStar(threadWithSubject(vm, "Mine"));
    ASSERT_FALSE(withSubject(vm, "Mine")->isStarred);
    ASSERT_TRUE(sync(vm));
    EXPECT_FALSE(withSubject(vm, "Mine")->isStarred);

    vm.store().savePassword("wrong", account.id);
    release();
    // Both changes go over one conversation, which the server refuses.
    ASSERT_TRUE(h.settle([&] { return authFailures(*server) >= 1 && refusalLanded(); })) << server->log();
    vm.store().savePassword(server->password(), account.id);
    ASSERT_TRUE(sync(vm));
    EXPECT_FALSE(withSubject(vm, "Mine")->isStarred);
    // What the sync did not carry (a retry of the account under way) goes with the retry.
    vm.retryServerChangesNow();
    ASSERT_TRUE(h.settle([&] { return vm.pendingServerChangeCount() == 0; })) << loggedLines();
    EXPECT_FALSE(serverHasFlag(*server, uid, "\\Flagged")) << loggedLines() << server->log();
}

// As above, but both write-backs fail while the sync's read runs, before its answer is applied:
// they ended after the read began, and the user's unstar still stands over the phone's star
// until the next sync takes it to the server.
TEST_P(HeldWriteBack, TheLatestLocalChangeWinsWhenItsWriteBackFailsDuringTheRead)
{
    const auto uid = server->append("INBOX", flagsMail(1, "Mine"));
    auto& vm = openAndSync("Mine");
    ASSERT_TRUE(sync(vm));
    server->storeFlags("INBOX", uid, '+', { "\\Flagged" });
    hold(vm);
    vm.toggleStar(threadWithSubject(vm, "Mine"));
    vm.toggleStar(threadWithSubject(vm, "Mine"));
    ASSERT_FALSE(withSubject(vm, "Mine")->isStarred);
    const std::size_t logouts = modelLogouts(*server);
    vm.syncAccount(account, false);
    // The main loop does not run here, so the sync's answer waits to be applied while the
    // write-backs fail.
    const auto waitFor = [](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            std::this_thread::sleep_for(10ms);
        return done();
    };
    // Its conversation, flags read included, is over: nothing else speaks to the server meanwhile.
    ASSERT_TRUE(waitFor([&] { return modelLogouts(*server) >= logouts + 1; })) << server->log();
    vm.store().savePassword("wrong", account.id);
    const std::size_t failures = authFailures(*server);
    release();
    ASSERT_TRUE(waitFor([&] { return authFailures(*server) >= failures + 1; })) << server->log();
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing && refusalLanded(); }));
    EXPECT_FALSE(withSubject(vm, "Mine")->isStarred);
    vm.store().savePassword(server->password(), account.id);
    ASSERT_TRUE(sync(vm));
    EXPECT_FALSE(withSubject(vm, "Mine")->isStarred) << "the phone's older star came back over the user's unstar";
    vm.retryServerChangesNow();
    ASSERT_TRUE(h.settle([&] { return vm.pendingServerChangeCount() == 0; })) << loggedLines();
    EXPECT_FALSE(serverHasFlag(*server, uid, "\\Flagged")) << "the user's unstar never reached the server";
}

// A message whose star, or whose move to the trash, still waits to go to the server stays
// while the server lacks its UID: our move takes the UID away too, and the star must not vanish
// with it. Once the write-back is done, the next sync removes the starred one the server no
// longer has.
TEST_P(HeldWriteBack, AMessageWithALocalChangeOnItsWayStaysWhileItsUIDIsGone)
{
    const auto starred = server->append("INBOX", flagsMail(1, "Starred"));
    const auto trashed = server->append("INBOX", flagsMail(2, "Trashed"));
    auto& vm = openAndSync("Trashed");
    hold(vm);
    vm.toggleStar(threadWithSubject(vm, "Starred"));
    vm.moveToTrash(threadWithSubject(vm, "Trashed"));
    for (const std::uint32_t uid : { starred, trashed })
        server->storeFlags("INBOX", uid, '+', { "\\Deleted" });
    server->expunge("INBOX");
    ASSERT_TRUE(sync(vm));
    ASSERT_NE(withSubject(vm, "Starred"), nullptr);
    EXPECT_TRUE(withSubject(vm, "Starred")->isStarred);
    ASSERT_NE(withSubject(vm, "Trashed"), nullptr);
    EXPECT_EQ(withSubject(vm, "Trashed")->mailbox, MailMailboxKind::trash);

    release();
    reruvaz::WorkerPool::shared().waitUntilIdle();
    ASSERT_TRUE(h.settle([&] { return !vm.isFollowingMoves(); }));
    ASSERT_TRUE(sync(vm));
    EXPECT_EQ(withSubject(vm, "Starred"), nullptr);
    EXPECT_NE(withSubject(vm, "Held up"), nullptr);
}

// The first sync after damage takes the server's flags, but not over a change of the user's
// still on its way to the server: it stands, and reaches the server.
TEST_P(HeldWriteBack, AChangeOnItsWayStandsOverTheServersFlagsAfterDamage)
{
    const auto lost = server->append("INBOX", flagsMail(1, "Lost"));
    const auto mine = server->append("INBOX", flagsMail(2, "Mine"));
    leaveTheJournalAtQuit(h);
    auto& vm = openAndSync("Mine");
    vm.waitForPendingSaves();
    const std::uint64_t synced = journalEnd(h);
    vm.toggleStar(threadWithSubject(vm, "Lost"));
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, lost, "\\Flagged"); }));
    quitWithDamagedJournal(vm, h, synced);
    auto& restarted = open();
    ASSERT_TRUE(h.settle([&] { return restarted.toastMessage->has_value(); }));
    ASSERT_NE(withSubject(restarted, "Lost"), nullptr);
    ASSERT_FALSE(withSubject(restarted, "Lost")->isStarred);
    hold(restarted);
    restarted.toggleStar(threadWithSubject(restarted, "Mine")); // queued behind it
    ASSERT_TRUE(sync(restarted));
    EXPECT_TRUE(withSubject(restarted, "Lost")->isStarred);
    EXPECT_TRUE(withSubject(restarted, "Mine")->isStarred);
    EXPECT_FALSE(serverHasFlag(*server, mine, "\\Flagged"));

    release();
    ASSERT_TRUE(h.settle([&] { return serverHasFlag(*server, mine, "\\Flagged"); }));
    ASSERT_TRUE(sync(restarted));
    EXPECT_TRUE(withSubject(restarted, "Mine")->isStarred);
    EXPECT_TRUE(withSubject(restarted, "Lost")->isStarred);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCondStore, HeldWriteBack, ::testing::Bool(), condStoreName);

// Which local changes stand against a read of the server's flags: one whose write-back runs, or
// ended after the read began; not one that ended before it.
TEST(LocalFlagWrites, AChangeStandsWhileItsWriteBackRunsOrRacedTheRead)
{
    const auto writes = std::make_shared<LocalFlagWrites>();
    const reruvaz::Uuid early = fixedUuid(1);
    const reruvaz::Uuid racing = fixedUuid(2);
    const reruvaz::Uuid running = fixedUuid(3);
    auto earlyWrite = writes->beginWrite({ early }, { true, false });
    earlyWrite.reset();
    auto racingWrite = writes->beginWrite({ racing }, { false, true });
    auto runningWrite = writes->beginWrite({ running }, { false, true });
    auto runningMove = writes->beginWrite({ running }, {});
    const LocalFlagWrites::Read read = writes->beginRead();
    racingWrite.reset();
    EXPECT_FALSE(writes->keepsLocal(early, read));
    EXPECT_TRUE(writes->keepsLocal(racing, read));
    EXPECT_TRUE(writes->keepsLocal(running, read));
    EXPECT_FALSE(writes->keepsLocal(fixedUuid(4), read));
    // The user's word on a flag stands while its write runs or if it ended after the read began
    // (it may have failed after the server answered the read); only the flags it carries.
    EXPECT_FALSE(writes->writing(early, read).read);
    EXPECT_TRUE(writes->writing(racing, read).starred);
    EXPECT_TRUE(writes->writing(running, read).starred);
    EXPECT_FALSE(writes->writing(running, read).read);
    runningWrite.reset();
    EXPECT_TRUE(writes->writing(running, read).starred);
    EXPECT_TRUE(writes->keepsLocal(running, read));
    runningWrite = std::move(runningMove);

    // A read that begins after the race has seen the server with the change.
    const LocalFlagWrites::Read later = writes->beginRead();
    EXPECT_FALSE(writes->keepsLocal(racing, later));
    EXPECT_FALSE(writes->writing(racing, later).starred);
    EXPECT_TRUE(writes->keepsLocal(running, later));
    // A move still running carries neither flag.
    EXPECT_FALSE(writes->writing(running, later).starred);
    runningWrite.reset();
    EXPECT_FALSE(writes->keepsLocal(running, writes->beginRead()));
}

// A round's hold names its messages only when asked (or by the thread that sends it), and holds
// them as a write of each would: while it runs, and for a read begun before it ended.
TEST(LocalFlagWrites, ARoundsHoldNamedLaterHoldsAsAWriteOfEach)
{
    for (const bool namedBySender : { false, true }) {
        SCOPED_TRACE(namedBySender ? "named by the sender" : "named when asked");
        const auto writes = std::make_shared<LocalFlagWrites>();
        const reruvaz::Uuid held = fixedUuid(1);
        const reruvaz::Uuid other = fixedUuid(2);
        int namings = 0;
        auto round = writes->beginWriteOf([&] {
            ++namings;
            return std::vector<reruvaz::Uuid> { held, fixedUuid(3) };
        });
        EXPECT_EQ(namings, 0);
        if (namedBySender)
            writes->listRunning();
        const LocalFlagWrites::Read before = writes->beginRead();
        EXPECT_TRUE(writes->keepsLocal(held, before));
        EXPECT_FALSE(writes->keepsLocal(other, before));
        EXPECT_EQ(namings, 1);
        // It carries no flag.
        EXPECT_FALSE(writes->writing(held, before).read);
        EXPECT_FALSE(writes->writing(held, before).starred);
        round.reset();
        EXPECT_TRUE(writes->keepsLocal(held, before));
        EXPECT_FALSE(writes->keepsLocal(held, writes->beginRead()));
    }
}

// A write-back lands between a sync's read and the apply of its answer, and notes its flag in the
// mark: the read, answered before it and begun from the mark as the sync copied it, must not undo
// that note, or our own change reads as one made elsewhere next time. Each other bit takes what
// the read found. UID 1 (our read mark noted, starred elsewhere), 2 (our star noted), 3 (read
// elsewhere, nothing noted).
TEST(KeptServerFlagsRead, AFlagNotedAfterTheSyncCopiedTheMarkKeepsTheNote)
{
    const auto flagsOf = [](std::initializer_list<std::pair<bool, bool>> flags) {
        ServerFlagsBaseline baseline = ServerFlagsBaseline::covering(1, static_cast<std::uint32_t>(flags.size()));
        std::uint32_t uid = 1;
        for (const auto& [seen, flagged] : flags)
            baseline.set(uid++, seen, flagged);
        return baseline;
    };
    const ServerFlagsBaseline copied = flagsOf({ { false, false }, { false, false }, { false, false } });
    MailFolderSyncMark mark { fixedUuid(1), "INBOX", 7, 3 };
    mark.serverFlags = flagsOf({ { true, false }, { false, true }, { false, false } });
    ServerFolderFlags folder { "INBOX", 7, std::nullopt, true, {}, {}, 3 };
    folder.serverFlags = flagsOf({ { false, true }, { false, false }, { true, false } });
    folder.startedFrom = copied;
    EXPECT_TRUE(keepServerFlagsRead(mark, folder, {}));
    ASSERT_TRUE(mark.serverFlags && mark.serverFlags->covers(1) && mark.serverFlags->covers(3));
    const std::vector<std::pair<bool, bool>> kept { mark.serverFlags->at(1), mark.serverFlags->at(2),
        mark.serverFlags->at(3) };
    const std::vector<std::pair<bool, bool>> expected { { true, true }, { false, true }, { true, false } };
    EXPECT_EQ(kept, expected);
}

} // namespace
} // namespace zevezazi::test

namespace zevezazi::test {
namespace {

using FlagsStep = reruvaz::test::ScriptedMailPeer::Step;

// What follows the answer to the read of every flag: the search for the stored UIDs, the
// logout (the folder failed), or nothing (the answer was cut off).
enum class AfterFlags { search, logout, nothing };

// The answer to the read of every flag that names both messages as the sync fetched them.
const std::string kFlagsAsFetched = "* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS ())\r\nA0010 OK\r\n";

// A sync of one stored message ("Known", UID 1 of INBOX under UIDVALIDITY 7) against a server
// without CONDSTORE that brings one new message ("Arrived", UID 2), reads every flag of the inbox
// (answered with `flagsAnswer`) and then answers the search for the stored UIDs with
// `searchAnswer` (the rest of the conversation after it, cut off when it holds no tagged line).
// With `lastRead`, the folder's mark holds the flags the server gave "Known" before (\Seen, \Flagged).
struct ScriptedFlagsSync {
    explicit ScriptedFlagsSync(const std::string& searchAnswer, const std::string& flagsAnswer = kFlagsAsFetched,
        AfterFlags after = AfterFlags::search, std::optional<std::pair<bool, bool>> lastRead = std::nullopt)
        : peer({ .connections = { conversation(flagsAnswer, after, searchAnswer) } })
    {
        account = realAccount();
        account.imapHost = "127.0.0.1";
        account.imapPort = peer.port();
        account.imapTLSMode = MailTLSMode::plainLocal;
        MailMessage known = mail(1, h.clock.now(), "Known");
        known.remoteFolderName = "INBOX";
        storeMail(h, { known }, { account });
        MailFolderSyncMark mark { account.id, "INBOX", 7, 1 };
        if (lastRead) {
            mark.serverFlags = ServerFlagsBaseline::covering(1, 1);
            mark.serverFlags->set(1, lastRead->first, lastRead->second);
        }
        MailStore(h.dataFolder(), h.logger.get(), h.clock).saveSyncMarks({ mark });
    }

    DuruVuvezoViewModel& run()
    {
        auto& vm = h.open();
        vm.store().savePassword("pw", account.id);
        vm.syncAccount(account, false);
        EXPECT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
        return vm;
    }

    // One conversation: the inbox's catch-up, the Sent folder (missing here), then the flags.
    static std::vector<FlagsStep> conversation(
        const std::string& flagsAnswer, AfterFlags after, const std::string& searchAnswer)
    {
        std::vector<FlagsStep> steps = loginAndInboxCatchUpOfOne(flagsMail(2, "Arrived"));
        steps.insert(steps.end(),
            {
                FlagsStep::expect("A0006 LIST \"\" \"*\""),
                FlagsStep::send("* LIST () \"/\" INBOX\r\nA0006 OK\r\n"),
                FlagsStep::expect("A0007 EXAMINE \"Sent\""),
                FlagsStep::send("A0007 NO no such folder\r\n"),
                FlagsStep::expect("A0008 CAPABILITY"),
                FlagsStep::send("* CAPABILITY IMAP4rev1\r\nA0008 OK\r\n"),
                FlagsStep::expect("A0009 EXAMINE \"INBOX\""),
                FlagsStep::send("* OK [UIDVALIDITY 7] ok\r\nA0009 OK\r\n"),
                FlagsStep::expect("A0010 UID FETCH 1:2 (UID FLAGS)"),
                FlagsStep::send(flagsAnswer),
            });
        if (after == AfterFlags::logout) {
            steps.push_back(FlagsStep::readLine()); // LOGOUT
            steps.push_back(FlagsStep::send("* BYE\r\nA0011 OK\r\n"));
        } else if (after == AfterFlags::search) {
            steps.push_back(FlagsStep::expect("A0011 UID SEARCH UID 1:2"));
            steps.push_back(FlagsStep::send(searchAnswer));
            if (searchAnswer.find("A0011 ") != std::string::npos) {
                steps.push_back(FlagsStep::readLine()); // LOGOUT
                steps.push_back(FlagsStep::send("* BYE\r\nA0012 OK\r\n"));
            }
        }
        return steps;
    }

    ViewModelHarness h;
    reruvaz::test::ScriptedMailPeer peer;
    MailAccount account;
};

// A server without CONDSTORE says how every flag stands, not what changed: applied as such, that
// would undo what was changed here only (a rule's read mark, a star whose write-back failed). The
// first read of every flag only records it with the folder's mark, against which the next read
// tells what changed.
TEST(ViewModelServerFlagsScripted, AFirstReadOfEveryFlagOnlyRecordsIt)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    ScriptedFlagsSync sync("* SEARCH 1 2\r\nA0011 OK\r\n",
        "* 1 FETCH (UID 1 FLAGS (\\Seen \\Flagged))\r\n* 2 FETCH (UID 2 FLAGS (\\Seen))\r\nA0010 OK\r\n");
    auto& vm = sync.run();
    const auto transcript = sync.peer.waitForConnections(1);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
    ASSERT_NE(withSubject(vm, "Arrived"), nullptr);
    EXPECT_FALSE(withSubject(vm, "Arrived")->isRead);
    ASSERT_NE(withSubject(vm, "Known"), nullptr);
    EXPECT_FALSE(withSubject(vm, "Known")->isStarred);
    EXPECT_FALSE(withSubject(vm, "Known")->isRead);
    const auto mark = savedMark(vm, sync.h, "INBOX");
    ASSERT_TRUE(mark && mark->serverFlags);
    ASSERT_TRUE(mark->serverFlags->covers(1) && mark->serverFlags->covers(2));
    EXPECT_EQ(mark->serverFlags->at(1), std::pair(true, true));
    EXPECT_EQ(mark->serverFlags->at(2), std::pair(true, false));
    sync.h.dropModel();
}

// Against the flags last read ("Known": neither), a change the server made is applied; an answer
// that is not whole and in grammar applies nothing, and leaves the stored state as it was. A UID
// a whole answer leaves out keeps what was last read of it: counted as "neither flag", its real
// flags would read as a change made elsewhere at the next read and be applied whole.
TEST(ViewModelServerFlagsScripted, OnlyAWholeAnswerAppliesWhatChangedSinceTheLastRead)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    const struct {
        const char* name;
        std::string flagsAnswer;
        AfterFlags after;
        bool applied;
        std::pair<bool, bool> lastRead {}; // of "Known"
        std::optional<std::pair<bool, bool>> saved {}; // "Known"'s flags as last read after the sync
    } cases[] = {
        { "read-and-starred-elsewhere",
            "* 1 FETCH (UID 1 FLAGS (\\Seen \\Flagged))\r\n* 2 FETCH (UID 2 FLAGS ())\r\nA0010 OK\r\n",
            AfterFlags::search, true, {}, std::pair(true, true) },
        { "a-uid-left-out-keeps-its-last-read", "* 1 FETCH (UID 99 FLAGS ())\r\nA0010 OK\r\n", AfterFlags::search,
            false, { true, true }, std::pair(true, true) },
        { "a-uid-never-asked-for", "* 1 FETCH (UID 99 FLAGS (\\Seen \\Flagged))\r\nA0010 OK\r\n", AfterFlags::search,
            false },
        { "no-flags", "* 1 FETCH (UID 1)\r\nA0010 OK\r\n", AfterFlags::logout, false },
        { "flags-beside-one-without", "* 1 FETCH (UID 1 FLAGS (\\Seen \\Flagged))\r\n* 2 FETCH (UID 2)\r\nA0010 OK\r\n",
            AfterFlags::logout, false },
        { "refused", "* 1 FETCH (UID 1 FLAGS (\\Seen \\Flagged))\r\nA0010 NO [SERVERBUG] later\r\n", AfterFlags::logout,
            false },
        { "cut-off", "* 1 FETCH (UID 1 FLAGS (\\Seen \\Flagged))\r\n", AfterFlags::nothing, false },
        { "cut-off-in-the-line", "* 1 FETCH (UID 1 FLAGS (\\Seen \\Flag", AfterFlags::nothing, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFlagsSync sync("* SEARCH 1 2\r\nA0011 OK\r\n", c.flagsAnswer, c.after, c.lastRead);
        auto& vm = sync.run();
        const auto transcript = sync.peer.waitForConnections(1);
        EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
        ASSERT_NE(withSubject(vm, "Arrived"), nullptr);
        ASSERT_NE(withSubject(vm, "Known"), nullptr);
        EXPECT_EQ(withSubject(vm, "Known")->isRead, c.applied);
        EXPECT_EQ(withSubject(vm, "Known")->isStarred, c.applied);
        if (c.saved) {
            const auto mark = savedMark(vm, sync.h, "INBOX");
            ASSERT_TRUE(mark && mark->serverFlags && mark->serverFlags->covers(1));
            EXPECT_EQ(mark->serverFlags->at(1), *c.saved);
        }
        // What a restart finds.
        auto& restarted = sync.h.open();
        ASSERT_NE(withSubject(restarted, "Known"), nullptr);
        EXPECT_EQ(withSubject(restarted, "Known")->isRead, c.applied);
        sync.h.dropModel();
    }
}

// The stored message leaves only when the server's answer says so, whole and tagged OK.
TEST(ViewModelServerFlagsScripted, AStoredMessageLeavesOnlyOnAWholeAnswerWithoutIt)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    const struct {
        const char* name;
        std::string answer;
        bool kept;
    } cases[] = {
        { "gone", "* SEARCH 2\r\nA0011 OK\r\n", false },
        { "refused", "A0011 NO [SERVERBUG] try later\r\n", true },
        { "bad", "A0011 BAD no\r\n", true },
        { "ok-without-an-answer", "A0011 OK\r\n", true },
        { "cut-off", "* SEARCH 2", true },
        { "cut-off-after-the-answer", "* SEARCH 2\r\n", true },
        { "a-range-where-a-number-goes", "* SEARCH 1:4294967295\r\nA0011 OK\r\n", true },
        { "uids-never-asked-for", "* SEARCH 1 2 3 99 4294967295\r\nA0011 OK\r\n", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFlagsSync sync(c.answer);
        auto& vm = sync.run();
        sync.peer.waitForConnections(1);
        ASSERT_NE(withSubject(vm, "Arrived"), nullptr);
        EXPECT_EQ(withSubject(vm, "Known") != nullptr, c.kept);
        // What a restart finds.
        auto& restarted = sync.h.open();
        EXPECT_EQ(withSubject(restarted, "Known") != nullptr, c.kept);
        sync.h.dropModel();
    }
}

} // namespace
} // namespace zevezazi::test
