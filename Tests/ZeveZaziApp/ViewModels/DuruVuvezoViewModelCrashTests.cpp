// A view model killed with SIGKILL at the worst moments: the test program starts itself again as
// the child (ViewModelCrashChild.Run with ZEVEZAZI_VM_CHILD set), waits for the child to reach the
// moment, kills it and opens the data folder it left.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include "Support/DovecotServer.h"
#include "Support/SelfChildProcess.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* childModeVariable = "ZEVEZAZI_VM_CHILD";
constexpr const char* childDataVariable = "ZEVEZAZI_VM_CHILD_DATA";

// ---- the child ----

// Runs a view model on the parent's data folder, does what the mode says and reports each step
// as one line on standard output; it never ends by itself.
TEST(ViewModelCrashChild, Run)
{
    const char* mode = std::getenv(childModeVariable);
    const char* data = std::getenv(childDataVariable);
    if (!mode || !data)
        GTEST_SKIP() << "runs only as the child of the crash tests";
    const std::filesystem::path folder(data);
    ChildViewModel child(folder);
    auto& vm = child.vm;
    const auto report = [](const std::string& line) { std::cout << line << std::endl; };

    const std::string what = mode;
    std::vector<reruvaz::Signal<>::Connection> watching;
    if (what == "undo" || what == "smtp") {
        vm->settings.modify([&](MailSettings& s) { s.undoSendSeconds = what == "undo" ? 30 : 0; });
        vm->commitValidatedDraftToSendQueue(vm->drafts->front());
        report("committed");
    } else if (what == "star") {
        // Every conversation starred, then the first one's star taken back: the server must end
        // with the later change.
        std::vector<MailThread> threads;
        for (const MailThread& thread : vm->visibleThreads())
            threads.push_back(thread);
        for (const MailThread& thread : threads)
            vm->toggleStar(thread);
        for (const MailThread& thread : vm->visibleThreads()) {
            if (thread.latestMessage()->subject == "Mail 1")
                vm->toggleStar(thread);
        }
        report("starred " + std::to_string(threads.size()));
    } else if (what == "sync") {
        watching.push_back(
            vm->messages.changed().connect([&] { report("window " + std::to_string(vm->messages->size())); }));
        vm->syncAllAccounts();
    }
    child.runUntilKilled();
    FAIL() << "the child was not killed";
}

// ---- the parent ----

// `count` messages "Mail 1", "Mail 2", … for a Dovecot folder, their Message-IDs under `idPrefix`.
std::vector<reruvaz::test::DovecotServer::AppendItem> numberedMail(const std::string& idPrefix, int count)
{
    std::vector<reruvaz::test::DovecotServer::AppendItem> items;
    for (int n = 1; n <= count; ++n) {
        const std::string id = std::to_string(n);
        items.push_back({ "From: Sender <s" + id + "@example.net>\r\nTo: alice@example.org\r\nSubject: Mail " + id
            + "\r\nMessage-ID: <" + idPrefix + "-" + id
            + "@example.net>\r\nDate: Mon, 2 Mar 2026 09:00:00 +0000\r\n\r\nBody " + id + "\r\n" });
    }
    return items;
}

// The child view model, doing what `mode` says on `dataFolder`.
reruvaz::test::SelfChildProcess startChild(const std::string& mode, const std::filesystem::path& dataFolder)
{
    return reruvaz::test::SelfChildProcess("ViewModelCrashChild.Run",
        { std::string(childModeVariable) + "=" + mode, std::string(childDataVariable) + "=" + dataFolder.string() },
        dataFolder.parent_path() / ("child-" + mode + ".out"));
}

// A loopback listener that accepts SMTP connections and never greets: a send waits in it.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        for (int fd : m_accepted)
            ::close(fd);
        ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    // Whether a connection arrives within `wait`.
    bool accept(std::chrono::milliseconds wait)
    {
        pollfd entry { m_fd, POLLIN, 0 };
        if (::poll(&entry, 1, static_cast<int>(wait.count())) != 1)
            return false;
        m_accepted.push_back(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
        return true;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_accepted;
};

MailDraft storedDraft()
{
    MailDraft draft;
    draft.id = fixedUuid(77);
    draft.accountID = realAccountID();
    draft.to = "ann@example.com";
    draft.subject = "Only once";
    draft.bodyText = "Hello";
    return draft;
}

void expectDraftKeptAndNothingSent(ViewModelHarness& h)
{
    auto& vm = h.open();
    ASSERT_EQ(vm.drafts->size(), 1u);
    EXPECT_EQ(vm.drafts->front().id, storedDraft().id);
    EXPECT_TRUE(vm.pendingOutgoing->empty());
    EXPECT_TRUE(vm.scheduledDrafts->empty());
    EXPECT_TRUE(std::none_of(
        vm.messages->begin(), vm.messages->end(), [](const auto& m) { return m->mailbox == MailMailboxKind::sent; }));
}

TEST(ViewModelCrash, AKillDuringTheUndoWaitLeavesTheDraftInDrafts)
{
    ViewModelHarness h;
    MailAccount account = realAccount();
    storeMail(h, {}, { account });
    MailStore(h.dataFolder(), h.logger.get(), h.clock).saveDrafts({ storedDraft() });
    auto child = startChild("undo", h.dataFolder());
    ASSERT_TRUE(child.waitFor("committed")) << child.output();
    child.kill();
    expectDraftKeptAndNothingSent(h);
}

TEST(ViewModelCrash, AKillDuringTheSMTPSendLeavesTheDraftInDraftsAndSendsNothingLater)
{
    ViewModelHarness h;
    SilentServer smtp;
    MailAccount account = realAccount();
    account.smtpHost = "127.0.0.1";
    account.smtpPort = smtp.port();
    account.smtpTLSMode = MailTLSMode::plainLocal;
    account.appendSentCopyToIMAP = false;
    storeMail(h, {}, { account });
    MailStore(h.dataFolder(), h.logger.get(), h.clock).saveDrafts({ storedDraft() });
    auto child = startChild("smtp", h.dataFolder());
    ASSERT_TRUE(smtp.accept(60s)) << child.output(); // the send has begun
    child.kill();
    expectDraftKeptAndNothingSent(h);

    // The next run leaves it there: no maintenance pass or tick sends it by itself.
    h.advance(31s);
    h.advance(31s);
    EXPECT_FALSE(smtp.accept(200ms));
    EXPECT_EQ(h.model->drafts->size(), 1u);
}

TEST(ViewModelCrash, AKillBetweenSyncWindowsLeavesNoGapAndNoDuplicate)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    reruvaz::test::DovecotServer server;
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", server.caFile().c_str());
    const auto items = numberedMail("crash", 60);
    // One message first, so the second sync has a mark to catch up from, window by window.
    server.appendMany("INBOX", { items.front() });
    MailAccount account = server.account(MailTLSMode::implicitTLS);
    account.id = realAccountID();
    account.syncLimit = 10;

    ViewModelHarness h;
    storeMail(h, {}, { account });
    {
        auto& vm = h.open();
        vm.store().savePassword(server.password(), account.id);
        vm.syncAllAccounts();
        ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
        ASSERT_EQ(vm.messages->size(), 1u);
        h.dropModel(); // its plugin services too, before the child opens the folder
    }
    server.appendMany("INBOX", std::vector(items.begin() + 1, items.end()));
    auto child = startChild("sync", h.dataFolder());
    ASSERT_TRUE(child.waitFor("window 21")) << child.output(); // two windows shown
    // Shown windows are saved together a moment later: kill once the first of them is on disk, in
    // messages.json or in the journal of changes saved since it was written.
    const auto storedMessages = [&] {
        std::string text = reruvaz::test::readAll(h.dataFolder() / MailStore::messagesFileName);
        if (std::filesystem::exists(h.dataFolder() / MailStore::messagesJournalFileName))
            text += reruvaz::test::readAll(h.dataFolder() / MailStore::messagesJournalFileName);
        std::set<std::string> stored;
        for (auto at = text.find("<crash-"); at != std::string::npos; at = text.find("<crash-", at + 1))
            stored.insert(text.substr(at, text.find('>', at) - at));
        return stored.size();
    };
    for (int i = 0; i < 6000 && storedMessages() < 11; ++i)
        std::this_thread::sleep_for(10ms);
    child.kill();

    auto& vm = h.open();
    EXPECT_GE(vm.messages->size(), 11u); // at least the first window was stored
    vm.syncAllAccounts();
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    std::set<std::string> ids;
    for (const auto& message : *vm.messages)
        ids.insert(message->messageIDHeader);
    EXPECT_EQ(ids.size(), vm.messages->size()); // no duplicate
    EXPECT_EQ(vm.messages->size(), 60u); // no gap
}

// Stars made and killed while their write-back is under way: none is lost, and the later change
// of a conversation (its unstar) is the one the server ends with.
TEST(ViewModelCrash, AKillDuringTheWriteBackLosesNoStar)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    reruvaz::test::DovecotServer server;
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", server.caFile().c_str());
    const auto items = numberedMail("star", 60);
    const std::vector<std::uint32_t> uids = server.appendMany("INBOX", items);
    MailAccount account = server.account(MailTLSMode::implicitTLS);
    account.id = realAccountID();
    account.syncLimit = 100;

    ViewModelHarness h;
    storeMail(h, {}, { account });
    {
        auto& vm = h.open();
        vm.store().savePassword(server.password(), account.id);
        vm.syncAllAccounts();
        ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
        ASSERT_EQ(vm.messages->size(), 60u);
        h.dropModel();
    }
    auto child = startChild("star", h.dataFolder());
    ASSERT_TRUE(child.waitFor("starred 60")) << child.output();
    child.kill(); // the changes were saved before the report; their write-back is under way

    auto& vm = h.open();
    vm.syncAllAccounts();
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing && vm.pendingServerChangeCount() == 0; }));
    const auto messages = server.messages("INBOX");
    for (std::size_t i = 0; i < uids.size(); ++i) {
        const auto found = std::find_if(
            messages.begin(), messages.end(), [&](const auto& message) { return message.uid == uids[i]; });
        ASSERT_NE(found, messages.end());
        const bool flagged = std::find(found->flags.begin(), found->flags.end(), "\\Flagged") != found->flags.end();
        EXPECT_EQ(flagged, i != 0) << "Mail " << i + 1;
    }
    for (const auto& message : *vm.messages)
        EXPECT_EQ(message->isStarred, message->subject != "Mail 1") << message->subject;
}

} // namespace
} // namespace zevezazi::test
