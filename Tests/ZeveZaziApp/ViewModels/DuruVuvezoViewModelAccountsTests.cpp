#include <gtest/gtest.h>

#include <cstdlib>

#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

bool hasKeyring() { return std::getenv("ZEVEZAZI_TEST_SESSION") != nullptr; }

TEST(ViewModelAccounts, TheFirstRealAccountReplacesTheDemoInbox)
{
    ViewModelHarness h;
    auto& vm = h.open();
    ASSERT_TRUE(vm.hasOnlySampleAccount());
    MailDraft demoDraft;
    demoDraft.accountID = vm.accounts->front().id;
    vm.saveDraft(demoDraft, true);
    vm.saveAccount(realAccount(), "");
    ASSERT_EQ(vm.accounts->size(), 1u);
    EXPECT_EQ(vm.accounts->front().id, realAccountID());
    EXPECT_TRUE(std::none_of(vm.messages->begin(), vm.messages->end(), [](const auto& m) { return m->isSample; }));
    EXPECT_TRUE(vm.settings->dismissedSampleInbox);
    // The demo's drafts left with it, so nothing can send them from the new account.
    EXPECT_TRUE(vm.drafts->empty());
    EXPECT_TRUE(vm.scheduledDrafts->empty());
    EXPECT_EQ(*vm.toastMessage, "Account saved securely in keyring");
}

TEST(ViewModelAccounts, RestoringTwiceGivesOneDemo)
{
    ViewModelHarness h;
    storeMail(h, { mail(1, h.clock.now(), "Real") });
    auto& vm = h.open();
    vm.restoreSampleInbox();
    const auto count = vm.messages->size();
    vm.restoreSampleInbox();
    EXPECT_EQ(vm.messages->size(), count);
    EXPECT_EQ(std::count_if(vm.accounts->begin(), vm.accounts->end(), [](const MailAccount& a) { return a.isSampleAccount(); }), 1);
    EXPECT_EQ(vm.scheduledDrafts->size(), 1u);
    EXPECT_EQ(*vm.toastMessage, "Sample inbox restored");
    vm.clearSampleInboxAndOpenSetup();
    EXPECT_TRUE(*vm.showAccountSetupSheet);
    EXPECT_FALSE(vm.editingAccount->has_value());
    EXPECT_EQ(vm.accounts->size(), 1u);
}

TEST(ViewModelAccounts, SecretsStayInTheKeyringUntilTheAccountGoes)
{
    if (!hasKeyring())
        GTEST_SKIP() << "needs the keyring of scripts/test-session.sh";
    ViewModelHarness h;
    storeMail(h, { mail(1, h.clock.now(), "Mine") });
    auto& vm = h.open();
    MailAccount account = realAccount();
    vm.saveAccount(account, "first secret");
    // The record is saved at once; the keyring answers on a worker, and only then the toast.
    EXPECT_EQ(vm.accounts->size(), 1u);
    EXPECT_NE(*vm.toastMessage, "Account saved securely in keyring");
    ASSERT_TRUE(h.settle([&] { return *vm.toastMessage == "Account saved securely in keyring"; }));
    EXPECT_FALSE(*vm.toastIsError);
    EXPECT_EQ(vm.store().loadPassword(account.id), "first secret");
    account.displayName = "Renamed";
    vm.saveAccount(account, ""); // an empty field keeps the stored secret
    EXPECT_EQ(vm.store().loadPassword(account.id), "first secret");
    EXPECT_EQ(vm.accounts->front().displayName, "Renamed");

    vm.selectedAccountID.set(account.id);
    vm.removeAccount(account);
    EXPECT_FALSE(vm.store().loadPassword(account.id).has_value());
    EXPECT_TRUE(vm.accounts->empty());
    EXPECT_TRUE(vm.messages->empty());
    EXPECT_FALSE(vm.selectedAccountID->has_value());
    EXPECT_EQ(*vm.toastMessage, "Account removed");
}

} // namespace
} // namespace zevezazi::test
