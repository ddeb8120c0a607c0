#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"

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

// An account record lost with a damaged accounts file: its mail is kept and shown under an
// "Unknown account", and an account added back with its address takes the mail over.
TEST(ViewModelAccounts, MailOfALostAccountWaitsUnderAnUnknownAccountUntilItIsAddedBack)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    const reruvaz::Uuid lostID = fixedUuid(77);
    MailMessage received = mail(2, now, "To Bob");
    received.accountID = lostID;
    received.to = { MailAddress("Bob", "bob@example.org"), MailAddress("", "team@example.org") };
    MailMessage sent = mail(3, now, "From Bob", 5);
    sent.accountID = lostID;
    sent.mailbox = MailMailboxKind::sent;
    sent.from = MailAddress("Bob", "bob@example.org");
    sent.to = { MailAddress("", "team@example.org") };
    storeMail(h, { mail(1, now, "Mine"), received, sent }, { realAccount(), realAccount(lostID, "bob@example.org") });
    const auto accountsFile = h.dataFolder() / MailStore::accountsFileName;
    std::string text = reruvaz::test::readAll(accountsFile);
    text.replace(text.find("bob@example.org"), 15, "bob@\xC0xample.org");
    h.dir().write("data/" + std::string(MailStore::accountsFileName), text);

    auto& vm = h.open();
    EXPECT_EQ(vm.accounts->size(), 1u);
    EXPECT_EQ(vm.messages->size(), 3u);
    ASSERT_TRUE(h.settle([&] { return vm.toastMessage->has_value(); }));
    EXPECT_TRUE(vm.toastMessage->value_or("").starts_with("Your accounts file was damaged. 1 accounts were kept"))
        << vm.toastMessage->value_or("");
    const auto unknown = vm.unknownAccounts();
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].id, lostID);
    EXPECT_EQ(unknown[0].displayName, "Unknown account");
    EXPECT_EQ(unknown[0].emailAddress, "bob@example.org");
    vm.selectedAccountID.set(lostID);
    ASSERT_EQ(vm.visibleThreads().size(), 1u);
    EXPECT_EQ(vm.visibleThreads().front().subject, "To Bob");

    MailAccount back = realAccount(fixedUuid(78), "Bob@Example.org");
    vm.saveAccount(back, "");
    EXPECT_TRUE(vm.unknownAccounts().empty());
    EXPECT_EQ(*vm.selectedAccountID, back.id);
    const auto ofBack = [&](const DuruVuvezoViewModel& model) {
        return std::count_if(
            model.messages->begin(), model.messages->end(), [&](const auto& m) { return m->accountID == back.id; });
    };
    EXPECT_EQ(ofBack(vm), 2);
    vm.waitForPendingSaves();
    auto& reopened = h.open();
    EXPECT_EQ(reopened.messages->size(), 3u);
    EXPECT_EQ(ofBack(reopened), 2);
    EXPECT_TRUE(reopened.unknownAccounts().empty());
}

// The sidebar asks for the unknown accounts at every landing of a mailbox read in the background:
// each answer holds the lost account alone, once its mail is in, with the address most of it
// went to, also past the messages its address is read from, and the demo's mail is no account.
TEST(ViewModelAccounts, AnUnknownAccountIsFoundWhileItsMailLandsInBatches)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    const reruvaz::Uuid lostID = fixedUuid(77);
    std::vector<MailMessage> list;
    constexpr std::uint32_t lostCount = DuruVuvezoViewModel::unknownAccountAddressSample + 700;
    for (std::uint32_t n = 1; n <= lostCount + 300; ++n) {
        MailMessage m = mail(n, now, "Mail " + std::to_string(n), static_cast<int>(n));
        if (n <= lostCount) {
            m.accountID = lostID;
            // A few to a list first, so that the address is not the first one met.
            m.to = { MailAddress("", n % 9 == 1 ? "list@example.org" : "Bob@Example.org") };
        }
        list.push_back(std::move(m));
    }
    MailMessage demo = mail(lostCount + 301, now, "Demo");
    demo.accountID = fixedUuid(79);
    demo.isSample = true;
    list.push_back(demo);
    storeMail(h, list);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
    auto& vm = h.open();

    std::vector<std::string> problems;
    const auto check = [&] {
        const auto unknown = vm.unknownAccounts();
        const bool lostMailIn = std::any_of(
            vm.messages->begin(), vm.messages->end(), [&](const auto& m) { return m->accountID == lostID; });
        if (unknown.size() != (lostMailIn ? 1u : 0u))
            problems.push_back(std::to_string(unknown.size()) + " unknown accounts at "
                + std::to_string(vm.messages->size()) + " messages");
        else if (lostMailIn && (unknown[0].id != lostID || unknown[0].emailAddress != "bob@example.org"))
            problems.push_back(unknown[0].emailAddress + " at " + std::to_string(vm.messages->size()) + " messages");
    };
    const auto watch = vm.messages.changed().connect(check);
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    check();
    EXPECT_TRUE(problems.empty()) << problems.front();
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
    EXPECT_EQ(std::count_if(
                  vm.accounts->begin(), vm.accounts->end(), [](const MailAccount& a) { return a.isSampleAccount(); }),
        1);
    EXPECT_EQ(vm.scheduledDrafts->size(), 1u);
    EXPECT_EQ(*vm.toastMessage, "Sample inbox restored");
    vm.clearSampleInboxAndOpenSetup();
    EXPECT_TRUE(*vm.showAccountSetupSheet);
    EXPECT_FALSE(vm.editingAccount->has_value());
    EXPECT_EQ(vm.accounts->size(), 1u);
}

// The demo's people left with it, whichever way it was left: the composer went on offering them
// in To, the demo's VIP first. Someone the person's own mail also names stays, with the VIP mark
// the person gave.
TEST(ViewModelAccounts, EveryWayOutOfTheDemoForgetsThePeopleOnlyItsMailNamed)
{
    const struct {
        const char* way;
        bool accountStored; // beside the demo; without one, a new account replaces the demo
        std::function<void(DuruVuvezoViewModel&)> leave;
    } ways[] = {
        { "Clear Demo & Add Account", true, [](DuruVuvezoViewModel& vm) { vm.clearSampleInboxAndOpenSetup(); } },
        { "Settings, Accounts, Add Account", false,
            [](DuruVuvezoViewModel& vm) { vm.saveAccount(realAccount(), ""); } },
        { "Restore Sample Demo Inbox, then Remove", true,
            [](DuruVuvezoViewModel& vm) {
                const auto demo = std::find_if(vm.accounts->begin(), vm.accounts->end(),
                    [](const MailAccount& account) { return account.isSampleAccount(); });
                ASSERT_NE(demo, vm.accounts->end());
                vm.removeAccount(*demo);
            } },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ViewModelHarness h;
        const auto now = h.clock.now();
        MailMessage fromAda = mail(1, now, "Lunch");
        fromAda.from = MailAddress("Ada Demir", "ada@example.org");
        MailMessage fromMert = mail(2, now, "Budget", 5);
        fromMert.from = MailAddress("Mert Kaya", "Mert.Kaya@kuzeylabs.example");
        storeMail(
            h, { fromAda, fromMert }, way.accountStored ? std::vector { realAccount() } : std::vector<MailAccount> {});
        auto& vm = h.open();
        vm.restoreSampleInbox();
        vm.toggleVIP("mert.kaya@kuzeylabs.example");
        vm.toggleVIP("zeynep@pergelstudio.example");
        const auto suggested = [](const DuruVuvezoViewModel& model, std::string_view typed) {
            std::vector<std::string> emails;
            for (const MailContact& contact : ContactHarvesterEngine::autocomplete(typed, *model.contacts, 8))
                emails.push_back(contact.id() + (contact.isVIP ? " (VIP)" : ""));
            return emails;
        };
        ASSERT_TRUE(h.settle([&] { return !suggested(vm, "elif").empty(); }))
            << "the demo's contacts were never harvested";
        EXPECT_EQ(suggested(vm, "elif"), std::vector<std::string> { "elif.yildiz@kuzeylabs.example (VIP)" });

        way.leave(vm);
        const struct {
            const char* typed;
            std::vector<std::string> offered;
        } rows[] = {
            { "elif", {} }, // the demo's starter VIP
            { "zeynep", {} }, // a demo sender the person marked VIP
            { "devpulse", {} },
            { "mert", { "mert.kaya@kuzeylabs.example (VIP)" } }, // also in the person's mail
            { "ada", { "ada@example.org" } },
        };
        const auto check = [&](const DuruVuvezoViewModel& model, const char* when) {
            SCOPED_TRACE(when);
            EXPECT_TRUE(std::none_of(model.accounts->begin(), model.accounts->end(),
                [](const MailAccount& account) { return account.isSampleAccount(); }));
            EXPECT_TRUE(std::none_of(
                model.messages->begin(), model.messages->end(), [](const auto& m) { return m->isSample; }));
            for (const auto& row : rows) {
                SCOPED_TRACE(row.typed);
                EXPECT_EQ(suggested(model, row.typed), row.offered);
            }
            EXPECT_EQ(*model.vipEmails, std::set<std::string> { "mert.kaya@kuzeylabs.example" });
        };
        check(vm, "at once");
        // The harvest the leaving starts on a worker brings none of them back.
        do
            reruvaz::WorkerPool::shared().waitUntilIdle();
        while (h.loop->runPending() > 0);
        vm.waitForPendingSaves();
        check(vm, "after the harvest");
        auto& reopened = h.open();
        ASSERT_TRUE(h.settle([&] { return !reopened.contacts->empty(); }));
        check(reopened, "after a new start");
    }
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
