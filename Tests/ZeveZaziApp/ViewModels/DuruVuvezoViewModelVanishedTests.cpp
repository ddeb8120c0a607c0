// Mail that another mail program expunged or moved away on the server leaves the lists at the
// next sync, against a real Dovecot with and without CONDSTORE, QRESYNC and ESEARCH.
#include <gtest/gtest.h>

#include <tuple>

#include "DovecotAccountFixture.h"
#include "ReruVaz/Concurrency/WorkerPool.h"

namespace zevezazi::test {
namespace {

std::optional<MailThread> threadWith(const DuruVuvezoViewModel& vm, std::string_view subject)
{
    for (const MailThread& thread : vm.visibleThreads()) {
        if (thread.latestMessage()->subject == subject)
            return thread;
    }
    return std::nullopt;
}

// Another mail program's expunge of one message (the only way Dovecot's helper removes mail).
void expungeElsewhere(const DovecotServer& server, std::string_view folder, std::uint32_t uid)
{
    server.storeFlags(folder, uid, '+', { "\\Deleted" });
    server.expunge(folder);
}

using ViewModelVanished = DovecotAccountTest;

// One inbox message is expunged elsewhere while it is open here, one is moved to another folder
// (copied there and expunged, as a client without MOVE does), one Sent message is expunged: the
// next sync takes all three out of the lists, the counts and the store, closes the reader, and
// leaves the rest. The moved one comes back with the sync of the folder it went to.
TEST_P(ViewModelVanished, MailExpungedOrMovedElsewhereLeavesAtTheNextSync)
{
    server->append("INBOX", flagsMail(1, "Stays"));
    const auto reading = server->append("INBOX", flagsMail(2, "Open and deleted"));
    const auto moved = server->append("INBOX", flagsMail(3, "Moved away"));
    server->createFolder("Sent");
    server->append("Sent", flagsMail(4, "Sent stays"), { "\\Seen" });
    const auto sentGone = server->append("Sent", flagsMail(5, "Sent deleted"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_EQ(vm.unreadInboxCount(), 3);
    vm.selectThread(*threadWith(vm, "Open and deleted"));
    reruvaz::WorkerPool::shared().waitUntilIdle(); // its read mark is written back

    expungeElsewhere(*server, "INBOX", reading);
    server->createFolder("Archive");
    server->append("Archive", flagsMail(3, "Moved away"));
    expungeElsewhere(*server, "INBOX", moved);
    expungeElsewhere(*server, "Sent", sentGone);
    ASSERT_TRUE(sync(vm));
    EXPECT_NE(withSubject(vm, "Stays"), nullptr);
    EXPECT_NE(withSubject(vm, "Sent stays"), nullptr);
    EXPECT_EQ(withSubject(vm, "Open and deleted"), nullptr);
    EXPECT_EQ(withSubject(vm, "Moved away"), nullptr);
    EXPECT_EQ(withSubject(vm, "Sent deleted"), nullptr);
    EXPECT_EQ(vm.unreadInboxCount(), 1);
    EXPECT_FALSE(threadWith(vm, "Open and deleted").has_value());
    EXPECT_FALSE(threadWith(vm, "Moved away").has_value());
    EXPECT_FALSE(vm.selectedThreadID->has_value());
    // Said last, where the sync's own toast does not hide it.
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("The open message was deleted or moved on the server"));

    bool archived = false;
    vm.syncRemoteFolder(account, "Archive", [&] { archived = true; });
    ASSERT_TRUE(h.settle([&] { return archived; }));
    EXPECT_NE(withSubject(vm, "Moved away"), nullptr);

    // As stored: a restart finds the same, and its sync finds nothing more to remove.
    auto& restarted = open();
    EXPECT_EQ(withSubject(restarted, "Open and deleted"), nullptr);
    EXPECT_EQ(withSubject(restarted, "Sent deleted"), nullptr);
    ASSERT_NE(withSubject(restarted, "Moved away"), nullptr);
    EXPECT_EQ(withSubject(restarted, "Moved away")->remoteFolderName, std::optional<std::string>("Archive"));
    ASSERT_TRUE(sync(restarted));
    EXPECT_NE(withSubject(restarted, "Stays"), nullptr);
    EXPECT_NE(withSubject(restarted, "Moved away"), nullptr);
    EXPECT_EQ(restarted.unreadInboxCount(), 1);
}

// Another mail program copies a message to a folder fetched here before it expunges the inbox
// copy: that fetch passed the copy over (the inbox had one by its Message-ID). Once the inbox
// copy is gone, the folder's next fetch brings it.
TEST_P(ViewModelVanished, AMessageMovedToAFolderFetchedFirstComesBackThere)
{
    const auto moved = server->append("INBOX", flagsMail(1, "Moved away"));
    server->createFolder("Archive");
    server->append("Archive", flagsMail(2, "Archived before"));
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    const auto syncArchive = [&] {
        bool done = false;
        vm.syncRemoteFolder(account, "Archive", [&] { done = true; });
        return h.settle([&] { return done; });
    };
    ASSERT_TRUE(syncArchive());
    server->append("Archive", flagsMail(1, "Moved away"));
    ASSERT_TRUE(syncArchive());
    ASSERT_EQ(withSubject(vm, "Moved away")->remoteFolderName, std::optional<std::string>("INBOX"));

    expungeElsewhere(*server, "INBOX", moved);
    ASSERT_TRUE(sync(vm));
    EXPECT_EQ(withSubject(vm, "Moved away"), nullptr);
    ASSERT_TRUE(syncArchive());
    ASSERT_NE(withSubject(vm, "Moved away"), nullptr);
    EXPECT_EQ(withSubject(vm, "Moved away")->remoteFolderName, std::optional<std::string>("Archive"));
    EXPECT_NE(withSubject(vm, "Archived before"), nullptr);
}

// A folder made again (another UIDVALIDITY) has none of the old UIDs: that is a new folder, not
// every message removed, and the stored mail stays.
TEST_P(ViewModelVanished, AFolderMadeAgainRemovesNothing)
{
    server->createFolder("Sent");
    server->append("Sent", flagsMail(1, "Sent before"), { "\\Seen" });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_NE(withSubject(vm, "Sent before"), nullptr);
    server->recreateFolder("Sent");
    server->append("Sent", flagsMail(2, "Sent after"), { "\\Seen" });
    ASSERT_TRUE(sync(vm));
    ASSERT_TRUE(sync(vm));
    EXPECT_NE(withSubject(vm, "Sent before"), nullptr);
    EXPECT_NE(withSubject(vm, "Sent after"), nullptr);
}

// A message archived here whose move reached the server but whose answer did not (the
// connection dropped after the move, or a quit while it ran) is stored as archived, still at its
// inbox UID, with no move waiting. The server holds it in its archive: it stays, local only.
TEST_P(ViewModelVanished, ArchivedHereWithALostConfirmationIsKept)
{
    server->createFolder("Archive");
    const auto uid = server->append("INBOX", flagsMail(1, "Archived here"));
    MailMessage archived = mail(1, h.clock.now(), "Archived here");
    archived.accountID = account.id;
    archived.uid = uid;
    archived.messageIDHeader = "<flags-1@example.net>";
    archived.remoteFolderName = "INBOX";
    archived.mailbox = MailMailboxKind::archive;
    storeMail(h, { archived }, { account });
    MailStore(h.dataFolder(), h.logger.get(), h.clock)
        .saveSyncMarks({ { account.id, "INBOX", server->uidValidity("INBOX"), uid } });
    server->append("Archive", flagsMail(1, "Archived here"));
    expungeElsewhere(*server, "INBOX", uid);
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_NE(withSubject(vm, "Archived here"), nullptr);
    EXPECT_EQ(withSubject(vm, "Archived here")->mailbox, MailMailboxKind::archive);
    EXPECT_EQ(withSubject(vm, "Archived here")->uid, 0u);
    auto& restarted = open();
    ASSERT_TRUE(sync(restarted));
    EXPECT_NE(withSubject(restarted, "Archived here"), nullptr);
}

// A store from before folders had marks holds an inbox message at UID 50 of a generation never
// noted; the server, rebuilt since, holds it at UID 1. Its UID is not the server's to deny.
TEST_P(ViewModelVanished, AMessageOfAnUnknownGenerationIsNotRemoved)
{
    server->append("INBOX", flagsMail(1, "Old generation"));
    MailMessage old = mail(1, h.clock.now(), "Old generation");
    old.accountID = account.id;
    old.uid = 50;
    old.messageIDHeader = "<flags-1@example.net>";
    old.remoteFolderName = "INBOX";
    storeMail(h, { old }, { account });
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_TRUE(sync(vm));
    EXPECT_NE(withSubject(vm, "Old generation"), nullptr);
}

// Mail to oneself: the inbox copy is stored, the Sent copy passed over by its Message-ID. The
// inbox copy deleted on a phone, the Sent copy on the server comes in.
TEST_P(ViewModelVanished, MailToOneselfDeletedFromTheInboxStaysInSent)
{
    server->createFolder("Sent");
    server->append("Sent", flagsMail(2, "Sent before"), { "\\Seen" });
    const auto inboxCopy = server->append("INBOX", flagsMail(1, "To myself"));
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    server->append("Sent", flagsMail(1, "To myself"), { "\\Seen" });
    ASSERT_TRUE(sync(vm));
    ASSERT_EQ(withSubject(vm, "To myself")->remoteFolderName, std::optional<std::string>("INBOX"));
    expungeElsewhere(*server, "INBOX", inboxCopy);
    ASSERT_TRUE(sync(vm));
    ASSERT_TRUE(sync(vm));
    ASSERT_NE(withSubject(vm, "To myself"), nullptr);
    EXPECT_EQ(withSubject(vm, "To myself")->remoteFolderName, std::optional<std::string>("Sent"));
}

// A folder already set to fetch again every message it lacks (its mail was lost here) keeps
// that when a removal elsewhere asks it for a few Message-IDs only.
TEST_P(ViewModelVanished, ARemovalDoesNotNarrowAFetchOfEverythingLost)
{
    const auto goes = server->append("INBOX", flagsMail(1, "Goes"));
    server->createFolder("Archive");
    const auto kept = server->append("Archive", flagsMail(2, "Kept"));
    server->append("Archive", flagsMail(3, "Lost here"));
    const auto alsoKept = server->append("Archive", flagsMail(4, "Also kept"));
    std::vector<MailMessage> stored;
    for (const auto& [n, uid, subject, folder] : { std::tuple { 1, goes, "Goes", "INBOX" },
             std::tuple { 2, kept, "Kept", "Archive" }, std::tuple { 4, alsoKept, "Also kept", "Archive" } }) {
        MailMessage m = mail(n, h.clock.now(), subject);
        m.accountID = account.id;
        m.uid = uid;
        m.messageIDHeader = "<flags-" + std::to_string(n) + "@example.net>";
        m.remoteFolderName = folder;
        m.mailbox = std::string_view(folder) == "INBOX" ? MailMailboxKind::inbox : MailMailboxKind::archive;
        stored.push_back(std::move(m));
    }
    storeMail(h, stored, { account });
    MailStore(h.dataFolder(), h.logger.get(), h.clock)
        .saveSyncMarks({ { account.id, "INBOX", server->uidValidity("INBOX"), goes },
            { account.id, "Archive", server->uidValidity("Archive"), alsoKept, kept, true } });
    expungeElsewhere(*server, "INBOX", goes);
    auto& vm = open();
    ASSERT_TRUE(sync(vm));
    ASSERT_EQ(withSubject(vm, "Goes"), nullptr);
    bool archived = false;
    vm.syncRemoteFolder(account, "Archive", [&] { archived = true; });
    ASSERT_TRUE(h.settle([&] { return archived; }));
    EXPECT_NE(withSubject(vm, "Lost here"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ModernAndPlainServers, ViewModelVanished, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "qresyncAndEsearch" : "plain"; });

// The same message delivered to two accounts is stored once, the first account's; the
// second's is passed over by its Message-ID. Deleted in the first account's webmail, it comes in
// as the second's.
TEST(ViewModelVanishedTwoAccounts, MailOfTwoAccountsDeletedInOneStaysInTheOther)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    ViewModelHarness h;
    DovecotServer server(DovecotServer::Options { .extraUsers = { { "bob", "bobpw" } } });
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", server.caFile().c_str());
    MailAccount alice = server.account(MailTLSMode::implicitTLS);
    alice.id = reruvaz::Uuid::random();
    MailAccount bob = server.account(MailTLSMode::implicitTLS, "bob");
    bob.id = reruvaz::Uuid::random();
    storeMail(h, {}, { alice, bob });
    const auto aliceCopy = server.append("INBOX", flagsMail(1, "To both"));
    server.append("INBOX", flagsMail(1, "To both"), {}, {}, "bob");
    auto& vm = h.open();
    vm.store().savePassword(server.password(), alice.id);
    vm.store().savePassword("bobpw", bob.id);
    const auto sync = [&](const MailAccount& account) {
        vm.syncAccount(account, false);
        return h.settle([&] { return !*vm.isSyncing; });
    };
    ASSERT_TRUE(sync(alice));
    ASSERT_TRUE(sync(bob));
    ASSERT_NE(withSubject(vm, "To both"), nullptr);
    ASSERT_EQ(withSubject(vm, "To both")->accountID, alice.id);
    expungeElsewhere(server, "INBOX", aliceCopy);
    ASSERT_TRUE(sync(alice));
    ASSERT_TRUE(sync(bob));
    ASSERT_NE(withSubject(vm, "To both"), nullptr);
    EXPECT_EQ(withSubject(vm, "To both")->accountID, bob.id);
}

} // namespace
} // namespace zevezazi::test
