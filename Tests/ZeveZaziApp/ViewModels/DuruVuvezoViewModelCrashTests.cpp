// A view model killed with SIGKILL at the worst moments: the test program starts itself again as
// the child (ViewModelCrashChild.Run with ZEVEZAZI_VM_CHILD set), waits for the child to reach the
// moment, kills it and opens the data folder it left. One child ends by itself instead, with its
// write-back under way.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "DovecotAccountFixture.h"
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
    const std::string what = mode;
    if (what == "exit") {
        // The shared pool first, then the report: exit handlers and the destructors of statics run
        // in the reverse order of their making, so the line comes once everything made after it
        // is torn down, and before the pool waits for the jobs still running.
        reruvaz::WorkerPool::shared();
        std::atexit([] {
            constexpr std::string_view line = "torn down\n";
            [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line.data(), line.size());
        });
    }
    ChildViewModel child(folder);
    auto& vm = child.vm;
    const auto report = [](const std::string& line) { std::cout << line << std::endl; };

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
    } else if (what == "exit") {
        // The star of "Mail 1" goes and its conversation is kept. The parent then holds the
        // server's answers: the star of "Mail 2" goes over the kept conversation and waits for
        // its answer, the star of "Mail 3" waits behind it, and the program ends as a process
        // does when its display goes away (exit, which tears its statics down) with both under way.
        const auto star = [&](const std::string& subject) {
            for (const MailThread& thread : vm->visibleThreads()) {
                if (thread.latestMessage()->subject == subject)
                    vm->toggleStar(thread);
            }
        };
        const auto waitForFile = [&](const std::string& name) {
            return reruvaz::test::waitUntil([&] { return std::filesystem::exists(folder.parent_path() / name); });
        };
        star("Mail 1");
        ASSERT_TRUE(reruvaz::test::waitUntil([&] {
            child.loop->runPending();
            return vm->pendingServerChangeCount() == 0;
        }));
        report("kept");
        ASSERT_TRUE(waitForFile("held"));
        star("Mail 2");
        report("starred");
        ASSERT_TRUE(waitForFile("end"));
        star("Mail 3");
        std::exit(0);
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

// The account stored and its server's mail (`messages` of them) synced once by a program that
// then closes: the data folder a child starts from.
void syncOnce(ViewModelHarness& h, const MailAccount& account, const std::string& password, std::size_t messages)
{
    storeMail(h, {}, { account });
    auto& vm = h.open();
    vm.store().savePassword(password, account.id);
    vm.syncAllAccounts();
    ASSERT_TRUE(h.settle([&] { return !*vm.isSyncing; }));
    ASSERT_EQ(vm.messages->size(), messages);
    h.dropModel();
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
    ASSERT_NO_FATAL_FAILURE(syncOnce(h, account, server.password(), 60));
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

// Passes the bytes of each connection between the program and a server unchanged (TLS and
// all), on a thread of its own. While held, the server's bytes wait in it; cut() ends every
// connection and lets the next ones pass again.
class HoldingRelay {
public:
    explicit HoldingRelay(std::uint16_t upstream)
        : m_upstream(upstream)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ~HoldingRelay()
    {
        m_thread.request_stop();
        m_thread.join();
        closeAll();
        ::close(m_listener);
    }
    HoldingRelay(const HoldingRelay&) = delete;
    HoldingRelay& operator=(const HoldingRelay&) = delete;

    std::uint16_t port() const { return m_port; }
    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_held = true;
        m_sentWhileHeld = 0;
    }
    // The program's bytes that reached the server since hold().
    std::size_t sentWhileHeld() const
    {
        const std::lock_guard lock(m_mutex);
        return m_sentWhileHeld;
    }
    void cut()
    {
        const std::lock_guard lock(m_mutex);
        m_cut = true;
    }

private:
    struct Pair {
        int client = -1;
        int server = -1;
    };

    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void closeAll()
    {
        for (const Pair& pair : m_pairs) {
            ::close(pair.client);
            ::close(pair.server);
        }
        m_pairs.clear();
    }

    // Passes what `from` has to `to`; false once either end is gone.
    static bool pass(int from, int to, std::size_t& count)
    {
        char bytes[16384];
        const auto read = ::read(from, bytes, sizeof bytes);
        if (read <= 0)
            return false;
        for (ssize_t done = 0; done < read;) {
            const auto written = ::write(to, bytes + done, static_cast<std::size_t>(read - done));
            if (written <= 0)
                return false;
            done += written;
        }
        count += static_cast<std::size_t>(read);
        return true;
    }

    void run(const std::stop_token& stop)
    {
        while (!stop.stop_requested()) {
            bool held = false;
            {
                const std::lock_guard lock(m_mutex);
                if (std::exchange(m_cut, false)) {
                    closeAll();
                    m_held = false;
                }
                held = m_held;
            }
            std::vector<pollfd> entries { { m_listener, POLLIN, 0 } };
            for (const Pair& pair : m_pairs) {
                entries.push_back({ pair.client, POLLIN, 0 });
                entries.push_back({ pair.server, static_cast<short>(held ? 0 : POLLIN), 0 });
            }
            if (::poll(entries.data(), entries.size(), 20) <= 0)
                continue;
            if (entries[0].revents & POLLIN) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address = loopback(m_upstream);
                ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
                m_pairs.push_back({ client, server });
                continue;
            }
            for (std::size_t at = 0; at < m_pairs.size(); ++at) {
                const Pair pair = m_pairs[at];
                std::size_t sent = 0;
                std::size_t received = 0;
                const bool open = (!(entries[1 + 2 * at].revents & (POLLIN | POLLHUP | POLLERR))
                                      || pass(pair.client, pair.server, sent))
                    && (!(entries[2 + 2 * at].revents & (POLLIN | POLLHUP | POLLERR))
                        || pass(pair.server, pair.client, received));
                {
                    const std::lock_guard lock(m_mutex);
                    if (m_held)
                        m_sentWhileHeld += sent;
                }
                if (!open) {
                    ::close(pair.client);
                    ::close(pair.server);
                    m_pairs.erase(m_pairs.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                }
            }
        }
    }

    std::uint16_t m_upstream = 0;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::vector<Pair> m_pairs; // the relay's thread only
    mutable std::mutex m_mutex;
    bool m_held = false;
    bool m_cut = false;
    std::size_t m_sentWhileHeld = 0;
    std::jthread m_thread;
};

// The program ends (exit, not a kill) while its write-back is under way: as its statics are torn
// down, one change waits for its server's answer over the kept conversation and another waits
// behind it. Once that conversation is cut, the first goes again over a new one and the second
// follows, as the worker pool lets its jobs end; the program ends cleanly, and both reach the server.
TEST(ViewModelCrash, AWriteBackUnderWayAsTheProgramEndsReachesTheServerAndEndsCleanly)
{
    if (!std::getenv("ZEVEZAZI_TEST_SESSION"))
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    reruvaz::test::DovecotServer server;
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", server.caFile().c_str());
    const std::vector<std::uint32_t> uids = server.appendMany("INBOX", numberedMail("exit", 3));
    HoldingRelay relay(server.port(MailTLSMode::implicitTLS));
    MailAccount account = server.account(MailTLSMode::implicitTLS);
    account.id = realAccountID();
    account.imapPort = relay.port();

    ViewModelHarness h;
    ASSERT_NO_FATAL_FAILURE(syncOnce(h, account, server.password(), 3));
    auto child = startChild("exit", h.dataFolder());
    ASSERT_TRUE(child.waitFor("kept")) << child.output();
    relay.hold();
    h.dir().write("held", "");
    ASSERT_TRUE(child.waitFor("starred")) << child.output();
    // The star of "Mail 2" is on the wire: its conversation asked the server something.
    ASSERT_TRUE(reruvaz::test::waitUntil([&] { return relay.sentWhileHeld() > 0; }));
    h.dir().write("end", "");
    ASSERT_TRUE(child.waitFor("torn down")) << child.output();
    relay.cut();
    const std::optional<int> status = child.waitForExit();
    ASSERT_TRUE(status.has_value()) << child.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                 : "exit status " + std::to_string(WEXITSTATUS(*status)))
        << "\n"
        << child.output();
    for (const std::uint32_t uid : uids)
        EXPECT_TRUE(serverHasFlag(server, uid, "\\Flagged")) << "Mail " << uid;
}

} // namespace
} // namespace zevezazi::test
