#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ReruVaz/Suite/ZirnSuiteCommandEnvelope.h"
#include "ZeveZaziCore/Models/MailURLCommand.h"

#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

// Two conversations; the newest (from sender 2, also sent to a colleague) is selected.
std::vector<MailMessage> twoThreads(reruvaz::TimePoint now)
{
    auto older = mail(1, now, "Budget", 30);
    auto newer = mail(2, now, "Offsite", 10);
    newer.to.push_back(MailAddress("Colleague", "colleague@example.net"));
    newer.isRead = false;
    older.isRead = true;
    return { older, newer };
}

struct KeyCase {
    const char* name;
    const char* key;
    bool shift;
    bool taken;
    std::function<void(const DuruVuvezoViewModel&)> check;
};

TEST(ViewModelShortcuts, KeyTable)
{
    const KeyCase cases[] = {
        { "c-opens-empty-composer", "c", false, true,
            [](const auto& vm) {
                ASSERT_TRUE(vm.activeComposeDraft->has_value());
                EXPECT_TRUE((*vm.activeComposeDraft)->to.empty());
                EXPECT_TRUE(*vm.showComposerSheet);
            } },
        { "upper-e-with-shift-archives", "E", true, true,
            [](const auto& vm) { EXPECT_EQ(stored(vm, fixedUuid(2)).mailbox, MailMailboxKind::archive); } },
        { "r-replies-to-sender-only", "r", false, true,
            [](const auto& vm) {
                ASSERT_TRUE(vm.activeComposeDraft->has_value());
                EXPECT_EQ((*vm.activeComposeDraft)->to, "sender2@example.net");
                EXPECT_EQ((*vm.activeComposeDraft)->cc.find("colleague@example.net"), std::string::npos);
            } },
        { "shift-r-replies-to-all", "R", true, true,
            [](const auto& vm) {
                ASSERT_TRUE(vm.activeComposeDraft->has_value());
                const auto& draft = **vm.activeComposeDraft;
                EXPECT_NE((draft.to + draft.cc).find("colleague@example.net"), std::string::npos);
            } },
        { "upper-r-without-shift-is-a-plain-reply", "R", false, true,
            [](const auto& vm) {
                ASSERT_TRUE(vm.activeComposeDraft->has_value());
                EXPECT_EQ((*vm.activeComposeDraft)->cc.find("colleague@example.net"), std::string::npos);
            } },
        { "f-forwards", "f", false, true,
            [](const auto& vm) {
                ASSERT_TRUE(vm.activeComposeDraft->has_value());
                EXPECT_TRUE((*vm.activeComposeDraft)->to.empty());
                EXPECT_NE((*vm.activeComposeDraft)->subject.find("Offsite"), std::string::npos);
            } },
        { "s-stars", "s", false, true, [](const auto& vm) { EXPECT_TRUE(stored(vm, fixedUuid(2)).isStarred); } },
        { "delete-trashes", "Delete", false, true,
            [](const auto& vm) { EXPECT_EQ(stored(vm, fixedUuid(2)).mailbox, MailMailboxKind::trash); } },
        { "delete-as-a-word-is-no-shortcut", "delete", false, false, {} },
        { "h-asks-for-snooze-popover", "h", false, true,
            [](const auto& vm) { EXPECT_EQ(*vm.snoozePopoverTriggerCount, 1); } },
        { "l-asks-for-label-popover", "l", false, true,
            [](const auto& vm) { EXPECT_EQ(*vm.labelPopoverTriggerCount, 1); } },
        { "u-reads-an-unread-thread", "u", false, true,
            [](const auto& vm) { EXPECT_TRUE(stored(vm, fixedUuid(2)).isRead); } },
        { "j-selects-next", "j", false, true,
            [](const auto& vm) { EXPECT_EQ(*vm.selectedThreadID, std::optional(threadOf(1))); } },
        { "k-at-top-keeps-first", "k", false, true,
            [](const auto& vm) { EXPECT_EQ(*vm.selectedThreadID, std::optional(threadOf(2))); } },
        { "x-is-no-shortcut", "x", false, false, {} },
        { "digit-is-no-shortcut", "1", false, false, {} },
        { "empty-text", "", false, false, {} },
        { "two-letters", "rr", false, false, {} },
        { "turkish-letter", "ş", false, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        storeMail(h, twoThreads(h.clock.now()));
        auto& vm = h.open();
        ASSERT_EQ(*vm.selectedThreadID, std::optional(threadOf(2)));
        EXPECT_EQ(vm.handleSingleKeyShortcut(c.key, c.shift), c.taken);
        if (c.check)
            c.check(vm);
        // No key ever sends: nothing is queued and no sent copy appears.
        EXPECT_TRUE(vm.pendingOutgoing->empty());
        EXPECT_EQ(vm.messages->size(), 2u);
    }
}

TEST(ViewModelShortcuts, SheetsRawSourceAndTheSettingTakeNoKey)
{
    using Flag = Published<bool> DuruVuvezoViewModel::*;
    const Flag sheets[] = { &DuruVuvezoViewModel::showComposerSheet, &DuruVuvezoViewModel::showAccountSetupSheet,
        &DuruVuvezoViewModel::showSettingsSheet, &DuruVuvezoViewModel::showReceiptsSheet,
        &DuruVuvezoViewModel::showCommandPalette, &DuruVuvezoViewModel::showPluginsHubSheet };
    ViewModelHarness h;
    storeMail(h, twoThreads(h.clock.now()));
    auto& vm = h.open();
    for (const Flag sheet : sheets) {
        (vm.*sheet).set(true);
        EXPECT_FALSE(vm.handleSingleKeyShortcut("s", false));
        EXPECT_FALSE(vm.handleSingleKeyShortcut("Delete", false));
        (vm.*sheet).set(false);
    }
    vm.inspectingRawMessage.set(stored(vm, fixedUuid(2)));
    EXPECT_FALSE(vm.handleSingleKeyShortcut("e", false));
    vm.inspectingRawMessage.set(std::nullopt);
    vm.settings.modify([](MailSettings& s) { s.singleKeyShortcutsEnabled = false; });
    EXPECT_FALSE(vm.handleSingleKeyShortcut("c", false));
    EXPECT_FALSE(stored(vm, fixedUuid(2)).isStarred);
    EXPECT_EQ(stored(vm, fixedUuid(2)).mailbox, MailMailboxKind::inbox);
    EXPECT_FALSE(vm.activeComposeDraft->has_value());
    // Delete is no letter shortcut: it still moves the conversation to the trash.
    EXPECT_TRUE(vm.handleSingleKeyShortcut("Delete", false));
    EXPECT_EQ(stored(vm, fixedUuid(2)).mailbox, MailMailboxKind::trash);
}

TEST(ViewModelShortcuts, ThreadKeysWithoutSelectionAreSwallowedAndChangeNothing)
{
    ViewModelHarness h;
    storeMail(h, twoThreads(h.clock.now()));
    auto& vm = h.open();
    vm.selectedThreadID.set(std::nullopt);
    for (const char* key : { "e", "r", "f", "s", "h", "l", "m", "u" }) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(vm.handleSingleKeyShortcut(key, false));
    }
    EXPECT_FALSE(vm.activeComposeDraft->has_value());
    EXPECT_EQ(*vm.snoozePopoverTriggerCount, 0);
    EXPECT_EQ(*vm.labelPopoverTriggerCount, 0);
    for (const auto& message : *vm.messages) {
        EXPECT_EQ(message->mailbox, MailMailboxKind::inbox);
        EXPECT_FALSE(message->isStarred);
    }
}

reruvaz::ZirnSuiteCommandEnvelope envelope(
    reruvaz::ZirnSuiteCommandKind kind, std::optional<std::string> targetName, std::optional<std::string> payload)
{
    reruvaz::ZirnSuiteCommandEnvelope e;
    e.kind = kind;
    e.sourceApp = reruvaz::ZirnSuiteApp::zozoVoru;
    e.targetApp = reruvaz::ZirnSuiteApp::zeveZazi;
    e.targetName = std::move(targetName);
    e.payload = std::move(payload);
    return e;
}

struct SuiteCase {
    const char* name;
    reruvaz::ZirnSuiteCommandEnvelope command;
    int studioRequests;
    std::function<void(const DuruVuvezoViewModel&)> check;
};

TEST(ViewModelSuiteCommands, AnswersTheThreeKindsWithoutSendingMail)
{
    using K = reruvaz::ZirnSuiteCommandKind;
    const auto noComposer = [](const DuruVuvezoViewModel& vm) { EXPECT_FALSE(vm.activeComposeDraft->has_value()); };
    const auto syncAsked = [](const DuruVuvezoViewModel& vm) {
        EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Add an IMAP account to sync live mail"));
    };
    const SuiteCase cases[] = {
        { "mailto-payload-fills-composer",
            envelope(K::mailCompose, "ignored@example.org", "mailto:ada@example.org?subject=Hi&body=Send%20me"), 2,
            [](const auto& vm) {
                ASSERT_TRUE(vm.activeComposeDraft->has_value());
                const auto& draft = **vm.activeComposeDraft;
                EXPECT_EQ(draft.to, "ada@example.org");
                EXPECT_EQ(draft.subject, "Hi");
                EXPECT_EQ(draft.bodyText, "Send me");
            } },
        { "sync-link-payload-syncs", envelope(K::mailCompose, std::nullopt, "zevezazi://sync"), 2,
            [&](const auto& vm) {
                noComposer(vm);
                syncAsked(vm);
            } },
        { "plain-text-payload-is-the-body", envelope(K::mailCompose, "bob@example.org", "See you at six"), 1,
            [](const auto& vm) {
                ASSERT_TRUE(vm.activeComposeDraft->has_value());
                EXPECT_EQ((*vm.activeComposeDraft)->to, "bob@example.org");
                EXPECT_EQ((*vm.activeComposeDraft)->bodyText, "See you at six");
                EXPECT_TRUE((*vm.activeComposeDraft)->subject.empty());
            } },
        { "nothing-given-opens-empty-composer", envelope(K::mailCompose, std::nullopt, std::nullopt), 1,
            [](const auto& vm) {
                ASSERT_TRUE(vm.activeComposeDraft->has_value());
                EXPECT_TRUE((*vm.activeComposeDraft)->to.empty());
                EXPECT_TRUE((*vm.activeComposeDraft)->bodyText.empty());
            } },
        { "sync-now-stays-in-background", envelope(K::mailSyncNow, std::nullopt, std::nullopt), 0, syncAsked },
        { "open-unread-keeps-label", envelope(K::mailOpenUnread, std::nullopt, std::nullopt), 1,
            [](const auto& vm) {
                EXPECT_EQ(*vm.selectedMailbox, MailMailboxKind::inbox);
                EXPECT_EQ(*vm.selectedCategory, SmartSplitCategory::all);
                EXPECT_EQ(*vm.searchQuery, "is:unread");
                EXPECT_EQ(*vm.selectedLabelID, std::optional(fixedUuid(77)));
            } },
        { "other-kind-only-logged", envelope(K::readSaveURL, std::nullopt, "https://example.org"), 0, noComposer },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        storeMail(h, twoThreads(h.clock.now()), {});
        auto& vm = h.open();
        int studio = 0;
        vm.onOpenStudioRequested = [&] { ++studio; };
        vm.selectedMailbox.set(MailMailboxKind::archive);
        vm.selectedCategory.set(SmartSplitCategory::newsletters);
        vm.selectedLabelID.set(fixedUuid(77));
        vm.handleSuiteCommand(c.command);
        h.loop->runPending();
        EXPECT_EQ(studio, c.studioRequests);
        c.check(vm);
        EXPECT_TRUE(vm.pendingOutgoing->empty());
        EXPECT_EQ(vm.messages->size(), 2u);
        const auto lines = h.logMirror->snapshot();
        const std::string expected
            = "ipc: Received Suite IPC command: " + std::string(reruvaz::toRaw(c.command.kind)) + " from ZozoVoru";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    }
}

TEST(ViewModelURLCommands, OpenUnreadRequestsTheStudioAndKeepsTheRestOfTheSelection)
{
    ViewModelHarness h;
    storeMail(h, twoThreads(h.clock.now()));
    auto& vm = h.open();
    int studio = 0;
    vm.onOpenStudioRequested = [&] { ++studio; };
    vm.selectedLabelID.set(fixedUuid(77));
    vm.selectedMailbox.set(MailMailboxKind::sent);
    vm.handleURLCommand(*MailURLCommand::parse("zevezazi://unread"));
    EXPECT_EQ(studio, 1);
    EXPECT_EQ(*vm.selectedMailbox, MailMailboxKind::inbox);
    EXPECT_EQ(*vm.searchQuery, "is:unread");
    EXPECT_EQ(*vm.selectedLabelID, std::optional(fixedUuid(77)));
    // A link's fields reach the composer as they came, and nothing is sent.
    vm.handleURLCommand(*MailURLCommand::parse("mailto:ops@example.org?cc=audit@example.org&subject=Now"));
    ASSERT_TRUE(vm.activeComposeDraft->has_value());
    EXPECT_EQ((*vm.activeComposeDraft)->cc, "audit@example.org");
    EXPECT_TRUE(vm.pendingOutgoing->empty());
    EXPECT_TRUE(vm.drafts->empty());
}

} // namespace
} // namespace zevezazi::test
