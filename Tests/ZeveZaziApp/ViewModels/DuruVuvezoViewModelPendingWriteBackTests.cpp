// Every change made here reaches the server: a star, a read mark or a move is stored with the
// local change until the server confirmed it, whatever comes between (a server out of reach, a
// quit, damage in the journal, mail the server lost meanwhile), and the changes land in the order
// they were made. Against a real Dovecot.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "DovecotAccountFixture.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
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

// A loopback port nothing listens on: a server out of reach.
std::uint16_t closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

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
    ASSERT_TRUE(sync(restarted)); // a message the server lost leaves at the sync after its change went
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
