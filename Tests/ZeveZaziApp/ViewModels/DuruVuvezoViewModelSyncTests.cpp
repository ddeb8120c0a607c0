#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "Support/DovecotServer.h"
#include "ViewModelFixtures.h"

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
        account.id = realAccountID();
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
    for (int n = 2; n <= 26; ++n)
        server->append("INBOX", rawMail(n, "Backlog " + std::to_string(n)));
    ChangeRecorder recorder;
    recorder.watch("messages", vm.messages);
    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 26u);
    EXPECT_GE(recorder.count("messages"), 3); // one change per window at least
    EXPECT_TRUE(std::is_sorted(vm.messages->begin(), vm.messages->end(),
        [](const auto& a, const auto& b) { return a->date > b->date; }));

    // Nothing new: nothing stored twice.
    ASSERT_TRUE(syncAndWait(vm));
    EXPECT_EQ(inboxCount(vm), 26u);
    EXPECT_EQ(*vm.toastMessage, "Inbox is up to date");
    EXPECT_FALSE(vm.accounts->front().lastError.has_value());
    EXPECT_TRUE(vm.accounts->front().lastSyncDate.has_value());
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

    // A message whose folder UIDs are unknown to this run is changed here only.
    auto& fresh = open();
    fresh.toggleStar(fresh.visibleThreads().front());
    reruvaz::WorkerPool::shared().waitUntilIdle();
    EXPECT_TRUE(flagged());
}

} // namespace
} // namespace zevezazi::test
