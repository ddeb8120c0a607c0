// Every change made here reaches the server: a star, a read mark or a move is stored with the
// local change until the server confirmed it, whatever comes between (a server out of reach, a
// quit, damage in the journal, mail the server lost meanwhile), and the changes land in the order
// they were made. Against a real Dovecot.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "DovecotAccountFixture.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/LoopbackHelper.h"
#include "Support/PermissionChecks.h"
#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

constexpr int mailCount = 50;

std::string subjectOf(int n) { return "Mail " + std::to_string(n); }

std::string numberedMail(int n)
{
    const std::string minute = (n % 60 < 10 ? "0" : "") + std::to_string(n % 60);
    return "From: Other <other" + std::to_string(n) + "@example.net>\r\nTo: alice@example.org\r\nSubject: "
        + subjectOf(n) + "\r\nMessage-ID: <pending-" + std::to_string(n) + "@example.net>\r\nDate: Tue, 3 Mar 2026 1"
        + std::to_string(n / 60) + ":" + minute + ":00 +0000\r\n\r\nBody " + std::to_string(n) + "\r\n";
}

std::uint16_t closedPort() { return reruvaz::test::closedLoopbackPort(); }

class PendingWriteBack : public DovecotAccountSetup<::testing::Test> {
protected:
    void SetUp() override
    {
        startDovecot();
        if (IsSkipped())
            return;
        for (int n = 1; n <= mailCount; ++n)
            uids.push_back(server->append("INBOX", numberedMail(n)));
        storeMail(h, {}, { account });
    }

    DuruVuvezoViewModel& openAndSync()
    {
        auto& vm = open();
        EXPECT_TRUE(sync(vm));
        EXPECT_NE(withSubject(vm, subjectOf(mailCount)), nullptr);
        return vm;
    }

    // The account's server at `port` from now on, as a person's edit of it is stored.
    void pointAt(DuruVuvezoViewModel& vm, std::uint16_t port)
    {
        vm.accounts.modify([&](std::vector<MailAccount>& accounts) {
            for (MailAccount& a : accounts) {
                if (a.id == account.id)
                    a.imapPort = port;
            }
        });
        account.imapPort = port;
        vm.persistAll();
    }

    // Every conversation starred, and the first one starred and unstarred again: the server must
    // end with the unstar, the later change.
    void starEverything(DuruVuvezoViewModel& vm)
    {
        for (int n = 1; n <= mailCount; ++n)
            vm.toggleStar(threadWithSubject(vm, subjectOf(n)));
        vm.toggleStar(threadWithSubject(vm, subjectOf(1)));
    }

    void quit(DuruVuvezoViewModel& vm)
    {
        vm.prepareForTermination();
        h.dropModel();
    }

    std::vector<int> starredOnServer() const
    {
        std::vector<int> starred;
        const auto messages = server->messages("INBOX");
        for (int n = 1; n <= mailCount; ++n) {
            for (const auto& message : messages) {
                if (message.uid == uids[static_cast<std::size_t>(n - 1)]
                    && std::find(message.flags.begin(), message.flags.end(), "\\Flagged") != message.flags.end())
                    starred.push_back(n);
            }
        }
        return starred;
    }

    std::vector<std::uint32_t> uids;
};

std::vector<int> allBut(std::initializer_list<int> left)
{
    std::vector<int> numbers;
    for (int n = 1; n <= mailCount; ++n) {
        if (std::find(left.begin(), left.end(), n) == left.end())
            numbers.push_back(n);
    }
    return numbers;
}

// How the program ends after the stars are made, and what happens before the next start.
struct Shape {
    const char* name;
    bool offline; // the server is out of reach while the stars are made and at the quit
    std::chrono::milliseconds quitWait; // what the quit gives the changes under way
    // Between the runs; returns the conversations the server no longer holds.
    std::function<std::vector<int>(
        ViewModelHarness&, DovecotServer&, const std::vector<std::uint32_t>& uids, std::uint64_t synced)>
        between;
};

const Shape shapes[] = {
    { "madeOfflineThenStartedOnline", true, std::chrono::seconds(3),
        [](ViewModelHarness&, DovecotServer&, const std::vector<std::uint32_t>&, std::uint64_t) {
            return std::vector<int> {};
        } },
    { "quitRightAfterTheClicks", false, std::chrono::milliseconds(0),
        [](ViewModelHarness&, DovecotServer&, const std::vector<std::uint32_t>&, std::uint64_t) {
            return std::vector<int> {};
        } },
    // The entries of the first sync, before the stars, are damaged: the next start takes the
    // server's flags, and the stars still stored must stand over them.
    { "damageElsewhereInTheJournal", true, std::chrono::seconds(3),
        [](ViewModelHarness& h, DovecotServer&, const std::vector<std::uint32_t>&, std::uint64_t synced) {
            damageJournalFrom(h, 0, synced);
            return std::vector<int> {};
        } },
    { "aMessageExpungedOnTheServerMeanwhile", true, std::chrono::seconds(3),
        [](ViewModelHarness&, DovecotServer& server, const std::vector<std::uint32_t>& uids, std::uint64_t) {
            server.storeFlags("INBOX", uids[6], '+', { "\\Deleted" });
            server.expunge("INBOX");
            return std::vector<int> { 7 };
        } },
};

class EveryChangeReachesTheServer : public PendingWriteBack, public ::testing::WithParamInterface<Shape> { };

// The shapes share one body: the stars are made, the program ends in the shape's way, something
// may happen before the next start, and after that start and its sync the server holds every
// star (the first conversation's unstar included) and nothing is left to send.
TEST_P(EveryChangeReachesTheServer, AfterWhatComesBetween)
{
    const Shape& shape = GetParam();
    const auto quitWait = shape.quitWait;
    h.customize = [quitWait](DuruVuvezoViewModel::Dependencies& dependencies) {
        dependencies.quitFoldTime = {}; // the journal stays, as a kill leaves it
        dependencies.quitWriteBackTime = quitWait;
    };
    auto& vm = openAndSync();
    vm.waitForPendingSaves();
    const std::uint64_t synced = journalEnd(h);
    const std::uint16_t port = account.imapPort;
    if (shape.offline)
        pointAt(vm, closedPort());
    starEverything(vm);
    quit(vm);
    const std::vector<int> gone = shape.between(h, *server, uids, synced);
    h.customize = nullptr;

    auto& restarted = open();
    if (shape.offline)
        pointAt(restarted, port);
    ASSERT_TRUE(h.settle([&] { return !restarted.messagesLoading->has_value(); }));
    ASSERT_TRUE(sync(restarted));
    // A message the server lost leaves at the sync after its change went: while the change is
    // under way, a removal the server reports is held back for it (a busy machine may still be
    // sending it when a sync begun at once reads the folder).
    ASSERT_TRUE(h.settle([&] { return restarted.pendingServerChangeCount() == 0; }));
    ASSERT_TRUE(sync(restarted));
    ASSERT_TRUE(h.settle([&] { return restarted.pendingServerChangeCount() == 0; }));
    std::vector<int> expected = allBut({ 1 });
    std::erase_if(expected, [&](int n) { return std::find(gone.begin(), gone.end(), n) != gone.end(); });
    EXPECT_EQ(starredOnServer(), expected);
    for (int n = 1; n <= mailCount; ++n) {
        const MailMessage* message = withSubject(restarted, subjectOf(n));
        const bool isGone = std::find(gone.begin(), gone.end(), n) != gone.end();
        ASSERT_EQ(message == nullptr, isGone) << subjectOf(n);
        if (message) {
            EXPECT_EQ(message->isStarred, n != 1) << subjectOf(n);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EveryChangeReachesTheServer, ::testing::ValuesIn(shapes),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// The messages file and its journal as they are now, to put back later as a kill would have
// left them.
std::map<std::string, std::string> copyOfTheMessages(ViewModelHarness& h)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(h.dataFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("messages", 0) == 0 && entry.is_regular_file())
            files[name] = reruvaz::test::readAll(entry.path());
    }
    return files;
}

void putBackTheMessages(ViewModelHarness& h, const std::map<std::string, std::string>& files)
{
    for (const auto& entry : std::filesystem::directory_iterator(h.dataFolder())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("messages", 0) == 0 && !files.count(name))
            std::filesystem::remove(entry.path());
    }
    for (const auto& [name, bytes] : files)
        h.dir().write("data/" + name, bytes);
}

// ---- the server and the list agree ----

class ServerAndListAgree : public PendingWriteBack {
protected:
    void SetUp() override
    {
        PendingWriteBack::SetUp();
        if (IsSkipped())
            return;
        server->createFolder("Archive");
        server->createFolder("Trash");
    }

    std::map<std::string, std::vector<ServerCopy>> serverCopies() const { return serverCopiesByMessageID(*server); }

    static std::string messageIDOf(int n) { return "<pending-" + std::to_string(n) + "@example.net>"; }

    // The mail `n` is once on the server, in `folder`, starred as `starred`; the list holds it in
    // the same place (folder and UID), in the mailbox of that folder, with the same star.
    void expectAgreement(DuruVuvezoViewModel& vm, int n, std::string_view folder, bool starred)
    {
        SCOPED_TRACE(subjectOf(n));
        const auto copies = serverCopies();
        const auto found = copies.find(messageIDOf(n));
        ASSERT_NE(found, copies.end()) << "the server lost it";
        ASSERT_EQ(found->second.size(), 1u) << "copies on the server";
        const ServerCopy& copy = found->second.front();
        EXPECT_EQ(copy.folder, folder);
        EXPECT_EQ(copy.flagged, starred) << "the server's star";
        const MailMessage* message = withSubject(vm, subjectOf(n));
        ASSERT_NE(message, nullptr) << "the list lost it";
        EXPECT_EQ(message->remoteFolderName.value_or(""), copy.folder) << "the list's folder";
        EXPECT_EQ(message->uid, copy.uid) << "the list's UID";
        EXPECT_EQ(message->isStarred, starred) << "the list's star";
        const MailMailboxKind kind = copy.folder == "INBOX" ? MailMailboxKind::inbox
            : copy.folder == "Archive"                      ? MailMailboxKind::archive
                                                            : MailMailboxKind::trash;
        EXPECT_EQ(message->mailbox, kind);
    }

    MailThread threadIn(DuruVuvezoViewModel& vm, MailMailboxKind mailbox, int n)
    {
        vm.selectMailbox(mailbox);
        return threadWithSubject(vm, subjectOf(n));
    }

    bool drained(DuruVuvezoViewModel& vm)
    {
        if (h.settle([&] { return vm.pendingServerChangeCount() == 0; }))
            return true;
        for (const auto& line : h.logMirror->snapshot())
            std::cerr << line << "\n";
        return false;
    }
};

// How each shape goes: what the person does and what happens around it, the folder the mail ends
// in, and the later change (a star in that folder) that must reach the server too.
struct AgreementShape {
    const char* name;
    int mail;
    std::function<DuruVuvezoViewModel&(ServerAndListAgree&, DuruVuvezoViewModel&)> act;
    const char* folder;
};

class ServerAndListAgreeShapes : public ServerAndListAgree, public ::testing::WithParamInterface<AgreementShape> {
public:
    // For the shapes: the fixture's helpers.
    using ServerAndListAgree::drained;
    using ServerAndListAgree::sync;
    using ServerAndListAgree::threadIn;
    void pointAtClosedPort(DuruVuvezoViewModel& vm) { pointAt(vm, closedPort()); }
    void pointBack(DuruVuvezoViewModel& vm, std::uint16_t port) { pointAt(vm, port); }
    std::uint16_t port() const { return account.imapPort; }
    DuruVuvezoViewModel& restart(DuruVuvezoViewModel& vm)
    {
        quit(vm);
        return reopen();
    }
    DuruVuvezoViewModel& reopen()
    {
        auto& opened = open();
        EXPECT_TRUE(h.settle([&] { return !opened.messagesLoading->has_value(); }));
        return opened;
    }
    ViewModelHarness& harness() { return h; }
    DovecotServer& dovecot() { return *server; }
    std::uint32_t uidOf(int n) const { return uids[static_cast<std::size_t>(n - 1)]; }
};

const AgreementShape agreementShapes[] = {
    // Archive, then trash, clicked in quick succession: one round carries both, and the list
    // follows the message into the trash.
    { "archiveThenTrashInQuickSuccession", 3,
        [](ServerAndListAgree& base, DuruVuvezoViewModel& vm) -> DuruVuvezoViewModel& {
            auto& t = static_cast<ServerAndListAgreeShapes&>(base);
            vm.archiveThread(t.threadIn(vm, MailMailboxKind::inbox, 3));
            vm.moveToTrash(t.threadIn(vm, MailMailboxKind::archive, 3));
            EXPECT_TRUE(t.drained(vm));
            return vm;
        },
        "Trash" },
    // Archive, then trash in one round, then archive again from the trash: the second move went
    // from where the first put the message, and the third from the trash, not skipped as
    // "already there" by a place the list kept from the first.
    { "archiveThenTrashThenArchiveAgain", 5,
        [](ServerAndListAgree& base, DuruVuvezoViewModel& vm) -> DuruVuvezoViewModel& {
            auto& t = static_cast<ServerAndListAgreeShapes&>(base);
            vm.archiveThread(t.threadIn(vm, MailMailboxKind::inbox, 5));
            vm.moveToTrash(t.threadIn(vm, MailMailboxKind::archive, 5));
            EXPECT_TRUE(t.drained(vm));
            vm.archiveThread(t.threadIn(vm, MailMailboxKind::trash, 5));
            EXPECT_TRUE(t.drained(vm));
            return vm;
        },
        "Archive" },
    // Back to the inbox, then archive in one round, then back to the inbox: the message ends in
    // the inbox, listed, not removed as vanished from a place the list kept.
    { "inboxThenArchiveThenInboxAgain", 6,
        [](ServerAndListAgree& base, DuruVuvezoViewModel& vm) -> DuruVuvezoViewModel& {
            auto& t = static_cast<ServerAndListAgreeShapes&>(base);
            vm.moveToTrash(t.threadIn(vm, MailMailboxKind::inbox, 6));
            EXPECT_TRUE(t.drained(vm));
            vm.moveThreadToInbox(t.threadIn(vm, MailMailboxKind::trash, 6));
            vm.archiveThread(t.threadIn(vm, MailMailboxKind::inbox, 6));
            EXPECT_TRUE(t.drained(vm));
            vm.moveThreadToInbox(t.threadIn(vm, MailMailboxKind::archive, 6));
            EXPECT_TRUE(t.drained(vm));
            EXPECT_TRUE(t.sync(vm));
            EXPECT_NE(withSubject(vm, subjectOf(6)), nullptr) << "removed as vanished";
            return vm;
        },
        "INBOX" },
    // Unread, archive, read while the server is out of reach: at the next start the three go in
    // the order made, and the server ends read, in the archive.
    { "unreadArchiveReadInTheirOrder", 7,
        [](ServerAndListAgree& base, DuruVuvezoViewModel& vm) -> DuruVuvezoViewModel& {
            auto& t = static_cast<ServerAndListAgreeShapes&>(base);
            const std::uint16_t port = t.port();
            t.pointAtClosedPort(vm);
            vm.markThreadRead(t.threadIn(vm, MailMailboxKind::inbox, 7), false);
            vm.archiveThread(t.threadIn(vm, MailMailboxKind::inbox, 7));
            vm.markThreadRead(t.threadIn(vm, MailMailboxKind::archive, 7), true);
            auto& restarted = t.restart(vm);
            t.pointBack(restarted, port);
            restarted.retryServerChangesNow();
            EXPECT_TRUE(t.drained(restarted));
            const auto copies = serverCopiesByMessageID(t.dovecot());
            const auto found = copies.find("<pending-7@example.net>");
            EXPECT_TRUE(found != copies.end() && found->second.size() == 1 && found->second.front().seen)
                << "the older unread went after the newer read";
            return restarted;
        },
        "Archive" },
    // The server carried the moves out but their answers never landed (a quit's deadline, a
    // kill): sent again at the next start, each is found where the server put it.
    { "movesTheServerDidBeforeTheirAnswersLanded", 4,
        [](ServerAndListAgree& base, DuruVuvezoViewModel& vm) -> DuruVuvezoViewModel& {
            auto& t = static_cast<ServerAndListAgreeShapes&>(base);
            const std::uint16_t port = t.port();
            t.pointAtClosedPort(vm);
            for (int n = 4; n <= 8; ++n)
                vm.archiveThread(t.threadIn(vm, MailMailboxKind::inbox, n));
            for (int n = 4; n <= 8; ++n)
                t.dovecot().move("INBOX", t.uidOf(n), "Archive");
            auto& restarted = t.restart(vm);
            t.pointBack(restarted, port);
            restarted.retryServerChangesNow();
            EXPECT_TRUE(t.drained(restarted));
            return restarted;
        },
        "Archive" },
    // Another program's unread of a message whose star waits to be written comes through with
    // the sync that carries the star.
    { "anotherProgramsUnreadBesideAWaitingStar", 9,
        [](ServerAndListAgree& base, DuruVuvezoViewModel& vm) -> DuruVuvezoViewModel& {
            auto& t = static_cast<ServerAndListAgreeShapes&>(base);
            t.dovecot().storeFlags("INBOX", t.uidOf(9), '+', { "\\Seen" });
            EXPECT_TRUE(t.sync(vm));
            EXPECT_TRUE(withSubject(vm, subjectOf(9))->isRead);
            const std::uint16_t port = t.port();
            t.pointAtClosedPort(vm);
            vm.toggleStar(t.threadIn(vm, MailMailboxKind::inbox, 9));
            t.dovecot().storeFlags("INBOX", t.uidOf(9), '-', { "\\Seen" });
            t.pointBack(vm, port);
            EXPECT_TRUE(t.sync(vm));
            EXPECT_FALSE(withSubject(vm, subjectOf(9))->isRead) << "the other program's unread was held back";
            EXPECT_TRUE(withSubject(vm, subjectOf(9))->isStarred);
            EXPECT_TRUE(t.drained(vm));
            return vm;
        },
        "INBOX" },
    // After an outage the changes go again by themselves, with no click or sync to take them.
    { "theRetryComesByItselfAfterAnOutage", 10,
        [](ServerAndListAgree& base, DuruVuvezoViewModel& vm) -> DuruVuvezoViewModel& {
            auto& t = static_cast<ServerAndListAgreeShapes&>(base);
            const std::uint16_t port = t.port();
            t.pointAtClosedPort(vm);
            vm.toggleStar(t.threadIn(vm, MailMailboxKind::inbox, 10));
            vm.archiveThread(t.threadIn(vm, MailMailboxKind::inbox, 10));
            // The failed round lands and its retry is timed.
            EXPECT_TRUE(t.harness().settle([&] {
                const auto lines = t.harness().logMirror->snapshot();
                return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.find("wait for the next connection") != std::string::npos;
                });
            }));
            t.pointBack(vm, port);
            for (int step = 0; step < 40 && vm.pendingServerChangeCount() != 0; ++step) {
                t.harness().advance(std::chrono::seconds(5));
                t.harness().settle([&] { return vm.pendingServerChangeCount() == 0; });
            }
            EXPECT_EQ(vm.pendingServerChangeCount(), 0u);
            // One line for the outage, not one per change.
            const auto lines = t.harness().logMirror->snapshot();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                              return line.find("wait for the next connection") != std::string::npos;
                          }),
                1);
            return vm;
        },
        "Archive" },
    // A kill between the save of the changes for the server and the save of the messages: the next
    // start finds the stars stored for the server and not in the list, and makes them again.
    { "aKillBetweenTheTwoSaves", 11,
        [](ServerAndListAgree& base, DuruVuvezoViewModel& vm) -> DuruVuvezoViewModel& {
            auto& t = static_cast<ServerAndListAgreeShapes&>(base);
            vm.waitForPendingSaves();
            const auto before = copyOfTheMessages(t.harness());
            const std::uint16_t port = t.port();
            t.pointAtClosedPort(vm);
            vm.toggleStar(t.threadIn(vm, MailMailboxKind::inbox, 11));
            vm.waitForPendingSaves();
            t.harness().dropModel(); // as a kill: the files stay as they are
            putBackTheMessages(t.harness(), before); // the star's save of the messages never landed
            auto& restarted = t.reopen();
            EXPECT_TRUE(withSubject(restarted, subjectOf(11))->isStarred) << "the stored change was not made again";
            t.pointBack(restarted, port);
            restarted.retryServerChangesNow();
            EXPECT_TRUE(t.drained(restarted));
            return restarted;
        },
        "INBOX" },
};

TEST_P(ServerAndListAgreeShapes, AndALaterChangeReachesTheServer)
{
    const AgreementShape& shape = GetParam();
    auto& vm = openAndSync();
    DuruVuvezoViewModel& after = shape.act(*this, vm);
    ASSERT_TRUE(h.settle([&] { return !after.messagesLoading->has_value(); }));
    // A clean start and a sync: the list as the program keeps it, and the server's word.
    auto& restarted = restart(after);
    ASSERT_TRUE(sync(restarted));
    ASSERT_TRUE(drained(restarted));
    const MailMailboxKind mailbox = std::string_view(shape.folder) == "INBOX" ? MailMailboxKind::inbox
        : std::string_view(shape.folder) == "Archive"                         ? MailMailboxKind::archive
                                                                              : MailMailboxKind::trash;
    const bool starred = withSubject(restarted, subjectOf(shape.mail))->isStarred;
    expectAgreement(restarted, shape.mail, shape.folder, starred);
    // The later change: the star turned, where the mail lies now.
    restarted.toggleStar(threadIn(restarted, mailbox, shape.mail));
    ASSERT_TRUE(drained(restarted));
    ASSERT_TRUE(sync(restarted));
    expectAgreement(restarted, shape.mail, shape.folder, !starred);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ServerAndListAgreeShapes, ::testing::ValuesIn(agreementShapes),
    [](const ::testing::TestParamInfo<AgreementShape>& info) { return std::string(info.param.name); });

using PendingWriteBackAfterARefusal = PendingWriteBack;

// The step a refused save asks for, taken: the journal could not be read, the person moved it
// out of the data folder and started again. Its stars had reached the server; the next sync takes
// them back from there instead of keeping the older file's word.
TEST_F(PendingWriteBackAfterARefusal, StarsOfAJournalMovedAwayComeBackFromTheServer)
{
    quit(openAndSync()); // the mail in the messages file, the journal folded into it
    leaveTheJournalAtQuit(h);
    auto& vm = open();
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    for (int n = 1; n <= 4; ++n)
        vm.toggleStar(threadWithSubject(vm, subjectOf(n)));
    ASSERT_TRUE(h.settle([&] { return vm.pendingServerChangeCount() == 0; }));
    ASSERT_EQ(starredOnServer(), (std::vector<int> { 1, 2, 3, 4 }));
    quit(vm); // the stars in the journal alone
    h.customize = nullptr;

    const auto journal = h.dataFolder() / MailStore::messagesJournalFileName;
    {
        const reruvaz::test::PermissionChecks checks; // root reads any file otherwise
        ASSERT_TRUE(checks.active());
        std::filesystem::permissions(journal, std::filesystem::perms::none);
        auto& refused = open();
        ASSERT_TRUE(h.settle([&] { return !refused.messagesLoading->has_value(); }));
        ASSERT_NE(withSubject(refused, subjectOf(1)), nullptr);
        EXPECT_FALSE(withSubject(refused, subjectOf(1))->isStarred); // the older file's word
        h.dropModel();
    }
    std::filesystem::rename(journal, h.dir().path() / "moved-away.journal");
    auto& restarted = open();
    ASSERT_TRUE(h.settle([&] { return !restarted.messagesLoading->has_value(); }));
    ASSERT_TRUE(sync(restarted));
    for (int n = 1; n <= 5; ++n) {
        const MailMessage* message = withSubject(restarted, subjectOf(n));
        ASSERT_NE(message, nullptr) << subjectOf(n);
        EXPECT_EQ(message->isStarred, n <= 4) << subjectOf(n);
    }
}

} // namespace
} // namespace zevezazi::test
