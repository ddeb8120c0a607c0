// The list of a mailbox, label or folder chosen in a large mailbox is made on a worker: what is
// shown meanwhile, what lands, and what becomes of the selection.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace listmaking {

using namespace std::chrono_literals;

const reruvaz::Uuid labelID = fixedUuid(800);
const std::string vipSender = "sender40@example.net";

// Conversations spread over the inbox, Archive and Sent, some labelled, some starred, one from a
// VIP, and one conversation with a message in each of the inbox, Archive and Sent.
std::vector<MailMessage> spreadMail(reruvaz::TimePoint now)
{
    std::vector<MailMessage> m;
    m.push_back(mail(1, now, "Budget", 100));
    m.push_back(replyTo(m.back(), 2, now, 90));
    m.back().mailbox = MailMailboxKind::archive;
    m.push_back(replyTo(m.back(), 3, now, 80));
    m.back().mailbox = MailMailboxKind::sent;
    m.back().labelIDs = { labelID };
    for (std::uint32_t n = 10; n < 22; ++n) {
        m.push_back(mail(n, now, "Topic " + std::to_string(n), static_cast<int>(n * 7)));
        m.back().mailbox = n % 3 == 0 ? MailMailboxKind::archive
            : n % 3 == 1              ? MailMailboxKind::sent
                                      : MailMailboxKind::inbox;
        if (n % 4 == 0)
            m.back().labelIDs = { labelID };
        m.back().isStarred = n % 5 == 0;
        m.back().isRead = n % 2 == 0;
    }
    m.push_back(mail(40, now, "From a VIP", 5));
    return m;
}

struct Choice {
    const char* name;
    std::function<void(DuruVuvezoViewModel&)> choose;
    std::function<bool(const MailMessage&)> holds; // whether the choice's list may show it
};

const Choice archive { "archive", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::archive); },
    [](const MailMessage& m) { return m.mailbox == MailMailboxKind::archive; } };
const Choice sent { "sent", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::sent); },
    [](const MailMessage& m) { return m.mailbox == MailMailboxKind::sent; } };
const Choice inbox { "inbox", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::inbox); },
    [](const MailMessage& m) { return m.mailbox == MailMailboxKind::inbox; } };
const Choice label { "label", [](DuruVuvezoViewModel& vm) { vm.selectLabel(labelID); },
    [](const MailMessage& m) { return std::find(m.labelIDs.begin(), m.labelIDs.end(), labelID) != m.labelIDs.end(); } };
const Choice starred { "starred", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::starred); },
    [](const MailMessage& m) { return m.isStarred; } };
const Choice vip { "vip", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::vip); },
    [](const MailMessage& m) { return m.from.email == vipSender; } };

// A view model on `mail` that makes every list but the inbox's on a worker.
DuruVuvezoViewModel& openMakingOnWorker(ViewModelHarness& h, const std::vector<MailMessage>& mail)
{
    storeMail(h, mail);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.listMadeAtOnceUpTo = 0; };
    auto& vm = h.open();
    vm.vipEmails.set({ vipSender });
    drain(h);
    return vm;
}

// Until the list stands, read again after each turn as the window's list reads it after a change.
bool settled(ViewModelHarness& h, DuruVuvezoViewModel& vm)
{
    return h.settle([&] {
        vm.visibleThreads();
        return !vm.isMakingThreadList() && !vm.isRegroupingThreads() && !vm.isMarkingRead() && !vm.isLabellingInBulk();
    });
}

// A view model opened afresh on what `vm` saved, showing `choice`.
DuruVuvezoViewModel& openedAfresh(ViewModelHarness& h, DuruVuvezoViewModel& vm, const Choice& choice)
{
    vm.waitForPendingSaves();
    h.customize = nullptr;
    auto& fresh = h.open();
    fresh.vipEmails.set({ vipSender });
    choice.choose(fresh);
    return fresh;
}

// The list of `choice` made at once, as a view model opened afresh on what `vm` saved makes it.
std::vector<std::string> freshList(ViewModelHarness& h, DuruVuvezoViewModel& vm, const Choice& choice)
{
    auto& fresh = openedAfresh(h, vm, choice);
    EXPECT_FALSE(fresh.isMakingThreadList());
    return shape(fresh.visibleThreads());
}

// Choosing a mailbox shows an empty list, marked as being made, until the worker's list lands;
// that list is the one a fresh view model makes, and its first conversation is selected.
TEST(ViewModelListMaking, AChosenMailboxLandsTheListAFreshOneMakes)
{
    for (const Choice* choice : { &archive, &sent, &label, &starred, &vip }) {
        SCOPED_TRACE(choice->name);
        ViewModelHarness h;
        auto& vm = openMakingOnWorker(h, spreadMail(h.clock.now()));
        vm.selectThread(vm.visibleThreads().front());
        ASSERT_TRUE(vm.selectedThreadID->has_value());
        {
            BusyWorkers busy;
            choice->choose(vm);
            EXPECT_TRUE(vm.isMakingThreadList());
            EXPECT_TRUE(vm.visibleThreads().empty()) << "the inbox's rows under the new title";
            EXPECT_FALSE(vm.selectedThreadID->has_value()) << "the inbox's conversation still selected";
        }
        ASSERT_TRUE(settled(h, vm));
        const auto made = shape(vm.visibleThreads());
        ASSERT_FALSE(made.empty());
        for (const MailThread& thread : vm.visibleThreads())
            EXPECT_TRUE(std::any_of(thread.messages.begin(), thread.messages.end(), [&](const SharedMailMessage& m) {
                return choice->holds(*m);
            })) << thread.subject;
        EXPECT_EQ(*vm.selectedThreadID, vm.visibleThreads().front().id);
        EXPECT_EQ(made, freshList(h, vm, *choice));
    }
}

// Mailboxes chosen one after the other before a list is in: a list made for an earlier choice is
// never shown under a later one, and the last choice's list lands.
TEST(ViewModelListMaking, AListMadeForAnEarlierChoiceIsDropped)
{
    struct Sequence {
        const char* name;
        std::vector<const Choice*> choices;
    };
    const Sequence sequences[] = {
        { "archive-then-sent", { &archive, &sent } },
        { "archive-sent-and-back", { &archive, &sent, &archive } },
        { "label-then-inbox", { &label, &inbox } },
        { "starred-label-starred", { &starred, &label, &starred } },
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        ViewModelHarness h;
        auto& vm = openMakingOnWorker(h, spreadMail(h.clock.now()));
        const Choice* shown = nullptr;
        int foreign = 0;
        auto watch = vm.threadsRegrouped.connect([&] {
            for (const MailThread& thread : vm.visibleThreads()) {
                if (std::none_of(thread.messages.begin(), thread.messages.end(),
                        [&](const SharedMailMessage& m) { return shown->holds(*m); }))
                    ++foreign;
            }
        });
        {
            BusyWorkers busy;
            for (const Choice* choice : sequence.choices) {
                shown = choice;
                choice->choose(vm);
                // The copy for the worker goes a slice a turn; each choice comes a turn later.
                h.loop->runPending();
            }
        }
        ASSERT_TRUE(settled(h, vm));
        EXPECT_EQ(foreign, 0);
        watch.disconnect();
        const auto made = shape(vm.visibleThreads());
        EXPECT_EQ(made, freshList(h, vm, *sequence.choices.back()));
    }
}

// Edits and new mail while the list is made are in it when it lands.
TEST(ViewModelListMaking, ChangesWhileTheListIsMadeReachIt)
{
    struct ChangeCase {
        const char* name;
        const Choice* choice;
        std::function<void(DuruVuvezoViewModel&, reruvaz::TimePoint)> change;
    };
    const auto threadOfMessage = [](DuruVuvezoViewModel& vm, std::uint32_t n) {
        MailThread thread;
        thread.messages = { std::make_shared<const MailMessage>(stored(vm, fixedUuid(n))) };
        thread.id = thread.messages.front()->threadID;
        return thread;
    };
    const ChangeCase cases[] = {
        { "archived-meanwhile", &archive,
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.archiveThread(threadOfMessage(vm, 11)); } },
        { "starred-meanwhile", &starred,
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.toggleStar(threadOfMessage(vm, 12)); } },
        { "read-meanwhile", &label,
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.markThreadRead(threadOfMessage(vm, 3), true); } },
        { "trashed-meanwhile", &sent,
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.moveToTrash(threadOfMessage(vm, 16)); } },
        { "new-mail-meanwhile", &vip,
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint now) {
                MailMessage fresh = mail(50, now, "Fresh from the VIP", 1);
                fresh.from = MailAddress("VIP", vipSender);
                fresh.remoteFolderName = "INBOX";
                fresh.threadID = SmartTriageEngine::computeThreadID(fresh);
                ASSERT_EQ(vm.ingestSyncedMessages({ fresh }, realAccountID()), 1);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto& vm = openMakingOnWorker(h, spreadMail(h.clock.now()));
        const auto before = vm.messages->size();
        {
            BusyWorkers busy;
            c.choice->choose(vm);
            h.loop->runPending();
            c.change(vm, h.clock.now());
            h.loop->runPending();
        }
        ASSERT_TRUE(settled(h, vm));
        EXPECT_GE(vm.messages->size(), before);
        const auto made = shape(vm.visibleThreads());
        EXPECT_EQ(made, freshList(h, vm, *c.choice));
    }
}

// The selection once the list is in: the first conversation of the mailbox chosen, unless the
// person chose one meanwhile; a mailbox chosen again before the list is in selects the first of
// that one.
TEST(ViewModelListMaking, TheSelectionFollowsTheLastChoice)
{
    struct SelectionCase {
        const char* name;
        std::function<void(DuruVuvezoViewModel&)> meanwhile;
        const Choice* last;
        std::optional<std::string> kept; // none: the first of the list landed
    };
    const SelectionCase cases[] = {
        { "first-once-in", [](DuruVuvezoViewModel&) {}, &archive, std::nullopt },
        { "chosen-meanwhile-kept", [](DuruVuvezoViewModel& vm) { vm.selectedThreadID.set(threadOf(40)); }, &archive,
            threadOf(40) },
        { "another-mailbox-meanwhile", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::sent); }, &sent,
            std::nullopt },
        { "back-to-the-inbox", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::inbox); }, &inbox,
            std::nullopt },
        { "a-reminder-opened-in-sent",
            [](DuruVuvezoViewModel& vm) {
                MailFollowUpReminder reminder;
                reminder.threadID = threadOf(16);
                vm.openFollowUpThread(reminder);
            },
            &sent, threadOf(16) },
        { "a-message-opened-from-the-sender-history",
            [](DuruVuvezoViewModel& vm) { vm.openMessageInItsMailbox(fixedUuid(13)); }, &sent, threadOf(13) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto& vm = openMakingOnWorker(h, spreadMail(h.clock.now()));
        {
            BusyWorkers busy;
            archive.choose(vm);
            c.meanwhile(vm);
        }
        ASSERT_TRUE(settled(h, vm));
        const auto visible = vm.visibleThreads();
        ASSERT_FALSE(visible.empty());
        EXPECT_EQ(*vm.selectedThreadID, c.kept.value_or(visible.front().id));
        EXPECT_TRUE(
            c.last->holds(*visible.front().messages.back()) || c.last->holds(*visible.front().messages.front()));
    }
}

// The counts the sidebar shows and the code offered.
std::vector<std::string> counts(const DuruVuvezoViewModel& vm)
{
    std::vector<std::string> values;
    for (const auto kind : allMailMailboxKinds())
        values.push_back(std::to_string(vm.count(kind)));
    values.push_back(std::to_string(vm.unreadInboxCount()));
    const auto code = vm.latestActiveOTP();
    values.push_back(code ? code->code : "no code");
    return values;
}

// When only the clock runs past the counts and the list (a snooze ends, a code ages), a large
// mailbox brings the counts and a list whose conversations stay as they were to the clock at once,
// and has a list whose conversations changed made anew on the worker; what stands is what a fresh
// view model shows.
// "Mark all read" while the list is made reads no empty stand-in as all read: it says the list is
// loading, marks nothing, and the unread mail is still unread when the list is in.
TEST(ViewModelListMaking, MarkingAllReadWhileTheListIsMadeSaysItLoads)
{
    ViewModelHarness h;
    auto& vm = openMakingOnWorker(h, spreadMail(h.clock.now()));
    {
        BusyWorkers busy;
        archive.choose(vm);
        ASSERT_TRUE(vm.isMakingThreadList());
        vm.markAllVisibleAsRead();
        EXPECT_EQ(
            *vm.toastMessage, std::optional<std::string>("This list is still loading; mark it read once it shows."));
    }
    ASSERT_TRUE(settled(h, vm));
    const auto visible = vm.visibleThreads();
    EXPECT_TRUE(std::any_of(visible.begin(), visible.end(), [](const MailThread& t) { return t.hasUnread; }));
    vm.markAllVisibleAsRead();
    for (const MailThread& thread : vm.visibleThreads())
        EXPECT_FALSE(thread.hasUnread) << thread.id;
}

TEST(ViewModelListMaking, CountsAndListsThatAgeStandAsFreshOnes)
{
    struct AgeCase {
        const char* name;
        const Choice* choice;
        std::chrono::minutes after;
        bool regroups; // a conversation of the list shown changed with the clock
    };
    const AgeCase cases[] = {
        { "snooze-ends-inbox", &inbox, 61min, false },
        { "snooze-ends-starred", &starred, 61min, true },
        { "code-ages-inbox", &inbox, 3min, false },
        { "code-ages-archive", &archive, 3min, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        auto mail = spreadMail(now);
        mail.push_back(test::mail(60, now, "Snoozed", 30));
        mail.back().snoozedUntil = now + 60min;
        mail.back().isStarred = true;
        mail.push_back(test::mail(61, now, "Your code", 12 * 60 - 2));
        mail.back().extractedOTP = "424242";
        auto& vm = openMakingOnWorker(h, mail);
        c.choice->choose(vm);
        ASSERT_TRUE(settled(h, vm));
        const auto before = counts(vm);
        h.clock.advance(c.after);
        counts(vm);
        vm.visibleThreads();
        EXPECT_EQ(vm.isRegroupingThreads(), c.regroups);
        ASSERT_TRUE(settled(h, vm));
        const auto aged = counts(vm);
        EXPECT_NE(aged, before);
        const auto made = shape(vm.visibleThreads());
        auto& fresh = openedAfresh(h, vm, *c.choice);
        EXPECT_EQ(aged, counts(fresh));
        EXPECT_EQ(made, shape(fresh.visibleThreads()));
    }
}

// Every count the sidebar, the tabs and the labels show, the code offered, and the list shown
// conversation by conversation, every field of each.
struct Standing {
    std::vector<std::string> counts;
    std::vector<std::string> rows;
    std::vector<MailThread> threads;
};

Standing standing(const DuruVuvezoViewModel& vm)
{
    Standing now { listmaking::counts(vm), {}, {} };
    for (const auto category : allSmartSplitCategories())
        now.counts.push_back(std::to_string(vm.count(category)));
    MailLabel tracked;
    tracked.id = labelID;
    now.counts.push_back(std::to_string(vm.count(tracked)) + "/" + std::to_string(vm.unreadCount(tracked)));
    const auto visible = vm.visibleThreads();
    now.rows = shape(visible);
    now.threads.assign(visible.begin(), visible.end());
    return now;
}

// A snooze's end read in a large mailbox, step after step of the clock, against the counts and
// the list made afresh at the end: the messages whose snooze ended go back into the counts and
// the inbox where a grouping puts them (beside a snooze still set, a code that ages, in a muted,
// archived or labelled conversation), a list they do not reach stands as it is, and one whose
// conversations they change (their snooze shown) is made anew on the worker. Read in the inbox,
// the end needs no worker.
TEST(ViewModelListMaking, ASnoozesEndStandsAsFreshCountsAndListsWould)
{
    const Choice snoozedMail { "snoozed", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::snoozed); },
        [](const MailMessage& m) { return m.snoozedUntil.has_value(); } };
    using Mail = std::vector<MailMessage>;
    const auto snooze = [](Mail& mail, std::uint32_t n, reruvaz::TimePoint until) {
        for (MailMessage& m : mail) {
            if (m.id == fixedUuid(n))
                m.snoozedUntil = until;
        }
    };
    struct EndCase {
        const char* name;
        const Choice* choice;
        std::function<void(Mail&, reruvaz::TimePoint)> shape;
        std::vector<std::chrono::minutes> steps; // the clock moved on, the counts and the list read after each
        bool atOnce = true; // no worker after any step
    };
    const EndCase cases[] = {
        { "conversations-ending-at-once", &inbox,
            [&](Mail& m, reruvaz::TimePoint now) {
                snooze(m, 11, now + 60min);
                snooze(m, 14, now + 60min);
            },
            { 61min } },
        { "a-reply-returning-to-its-conversation", &inbox,
            [](Mail& m, reruvaz::TimePoint now) {
                const MailMessage topic
                    = *std::find_if(m.begin(), m.end(), [](const MailMessage& x) { return x.id == fixedUuid(17); });
                m.push_back(replyTo(topic, 50, now, 3));
                m.back().snoozedUntil = now + 60min;
            },
            { 61min } },
        { "ending-in-a-muted-conversation", &inbox,
            [&](Mail& m, reruvaz::TimePoint now) {
                snooze(m, 20, now + 60min);
                snooze(m, 11, now + 60min);
                for (MailMessage& x : m)
                    x.isMuted = x.isMuted || x.id == fixedUuid(20);
            },
            { 61min } },
        { "ending-in-the-archive", &inbox, [&](Mail& m, reruvaz::TimePoint now) { snooze(m, 12, now + 60min); },
            { 61min } },
        { "ending-beside-another-still-set", &inbox,
            [&](Mail& m, reruvaz::TimePoint now) {
                snooze(m, 11, now + 60min);
                snooze(m, 14, now + 120min);
            },
            { 61min, 30min, 30min } },
        { "ending-after-a-code-aged", &inbox,
            [&](Mail& m, reruvaz::TimePoint now) {
                snooze(m, 11, now + 60min);
                m.push_back(test::mail(61, now, "Your code", 12 * 60 - 30));
                m.back().extractedOTP = "424242";
            },
            { 31min, 30min } },
        { "ending-with-sent-shown", &sent, [&](Mail& m, reruvaz::TimePoint now) { snooze(m, 11, now + 60min); },
            { 61min } },
        { "ending-in-a-labelled-conversation-shown", &label,
            [&](Mail& m, reruvaz::TimePoint now) { snooze(m, 16, now + 60min); }, { 61min }, false },
        { "ending-with-the-snoozed-list-shown", &snoozedMail,
            [&](Mail& m, reruvaz::TimePoint now) {
                snooze(m, 11, now + 60min);
                snooze(m, 14, now + 120min);
            },
            { 61min }, false },
        // Which of two messages of one date comes first only their places in the list of
        // messages tell: the end waits for the worker where that order is not known.
        { "a-reply-of-its-conversations-date", &inbox,
            [](Mail& m, reruvaz::TimePoint now) {
                const MailMessage topic
                    = *std::find_if(m.begin(), m.end(), [](const MailMessage& x) { return x.id == fixedUuid(17); });
                m.push_back(replyTo(topic, 50, now, 17 * 7));
                m.back().snoozedUntil = now + 60min;
            },
            { 61min }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto mail = spreadMail(h.clock.now());
        c.shape(mail, h.clock.now());
        auto& vm = openMakingOnWorker(h, mail);
        c.choice->choose(vm);
        ASSERT_TRUE(settled(h, vm));
        const Standing before = standing(vm);
        for (const auto step : c.steps) {
            h.clock.advance(step);
            standing(vm);
            if (c.atOnce) {
                EXPECT_FALSE(vm.isRegroupingThreads());
            }
            ASSERT_TRUE(settled(h, vm));
        }
        const Standing patched = standing(vm);
        EXPECT_NE(patched.counts, before.counts);
        vm.dropDerivedCaches();
        ASSERT_TRUE(settled(h, vm));
        const Standing fresh = standing(vm);
        EXPECT_EQ(patched.counts, fresh.counts);
        EXPECT_EQ(patched.rows, fresh.rows);
        EXPECT_TRUE(patched.threads == fresh.threads);
    }
}

// While a chosen mailbox's list is made on a worker, the pane can show how far it has come: each
// step is told, the share only grows and stays short of the whole, and once the list is in there
// is none.
TEST(ViewModelListMaking, AListMadeOnTheWorkerTellsHowFarItHasCome)
{
    ViewModelHarness h;
    auto& vm = openMakingOnWorker(h, spreadMail(h.clock.now()));
    EXPECT_EQ(vm.threadListProgress(), std::nullopt);
    std::vector<double> told;
    auto watch = vm.threadListProgressed.connect([&] { told.push_back(vm.threadListProgress().value_or(-1)); });
    {
        BusyWorkers busy;
        label.choose(vm);
        vm.visibleThreads();
        h.loop->runPending();
        ASSERT_TRUE(vm.isMakingThreadList());
        ASSERT_TRUE(vm.threadListProgress().has_value());
        EXPECT_GT(*vm.threadListProgress(), 0.0) << "the copy of the messages is part of the way";
        EXPECT_LT(*vm.threadListProgress(), 1.0);
    }
    ASSERT_TRUE(settled(h, vm));
    EXPECT_EQ(vm.threadListProgress(), std::nullopt);
    EXPECT_FALSE(vm.visibleThreads().empty());
    ASSERT_GE(told.size(), 2u) << "the copy and the grouping each tell theirs";
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_GT(told.front(), 0.0);
    EXPECT_LT(told.back(), 1.0);
}

// A list kept shown while the one grouped anew on the worker is made (a snooze's end in the
// starred list, which the clock runs past) tells how far that has come as a list being made does, its rows there
// meanwhile, and tells nothing once the new list is in.
TEST(ViewModelListMaking, AListKeptWhileGroupedAnewTellsHowFarItHasCome)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto mail = spreadMail(now);
    mail.push_back(test::mail(60, now, "Snoozed", 30));
    mail.back().snoozedUntil = now + 60min;
    mail.back().isStarred = true;
    auto& vm = openMakingOnWorker(h, mail);
    starred.choose(vm);
    ASSERT_TRUE(settled(h, vm));
    const auto before = shape(vm.visibleThreads());
    std::vector<double> told;
    auto watch = vm.threadListProgressed.connect([&] { told.push_back(vm.threadListProgress().value_or(-1)); });
    {
        BusyWorkers busy;
        h.clock.advance(61min);
        vm.visibleThreads();
        h.loop->runPending();
        ASSERT_TRUE(vm.isRegroupingThreads());
        EXPECT_FALSE(vm.isMakingThreadList());
        EXPECT_EQ(shape(vm.visibleThreads()), before) << "the list stays shown meanwhile";
        ASSERT_TRUE(vm.threadListProgress().has_value());
        EXPECT_GT(*vm.threadListProgress(), 0.0) << "the copy of the messages is part of the way";
        EXPECT_LT(*vm.threadListProgress(), 1.0);
    }
    ASSERT_TRUE(settled(h, vm));
    EXPECT_EQ(vm.threadListProgress(), std::nullopt);
    // A change the grouping could not follow starts it again from a new copy: the share may begin
    // anew, but never reads as done before the list is in.
    ASSERT_GE(told.size(), 2u) << "the copy and the grouping each tell theirs";
    EXPECT_LT(told.front(), told[1]);
    EXPECT_TRUE(std::all_of(told.begin(), told.end(), [](double share) { return share > 0.0 && share < 1.0; }));
}

// A snooze that comes due before anything reads the counts again, brought back by the maintenance
// pass: a large mailbox's counts and inbox take the end and the return as patches, a list whose
// conversation the end changed is made anew on the worker, neither at once at the next read, and
// what stands holds the returned message as a fresh view model shows it.
TEST(ViewModelListMaking, ASnoozeBroughtBackIsNeverMadeAtOnce)
{
    for (const Choice* choice : { &inbox, &starred }) {
        SCOPED_TRACE(choice->name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        auto mail = spreadMail(now);
        mail.push_back(test::mail(60, now, "Snoozed", 30));
        mail.back().snoozedUntil = now + 60min;
        mail.back().isStarred = true;
        auto& vm = openMakingOnWorker(h, mail);
        choice->choose(vm);
        ASSERT_TRUE(settled(h, vm));
        h.clock.advance(61min);
        vm.runPeriodicMaintenance();
        counts(vm);
        vm.visibleThreads();
        EXPECT_EQ(vm.isRegroupingThreads(), choice == &starred);
        ASSERT_TRUE(settled(h, vm));
        const auto landed = counts(vm);
        const auto made = shape(vm.visibleThreads());
        auto& fresh = openedAfresh(h, vm, *choice);
        EXPECT_EQ(landed, counts(fresh));
        EXPECT_EQ(made, shape(fresh.visibleThreads()));
        const auto returned = fresh.visibleThreads();
        EXPECT_TRUE(
            std::any_of(returned.begin(), returned.end(), [](const MailThread& t) { return t.subject == "Snoozed"; }));
    }
}

// A conversation snoozed from the list shown, whose end was read there (the counts and the inbox
// brought to the clock at once, another list holding it made anew on the worker, the conversation
// back in them), then brought back by the maintenance pass: the return is patched onto what
// stands; a list still made waits for the worker, left as it stands. Neither is made at once at
// the next read, which in a large mailbox is a main-thread turn of a second. Either way the
// message comes back unread, and what stands once the worker is done is what a fresh view model
// shows.
TEST(ViewModelListMaking, ASnoozeReturnedAfterItsEndWasReadIsNeverMadeAtOnce)
{
    struct ReturnCase {
        const char* name;
        const Choice* choice;
        bool whileMade; // the maintenance pass comes while the worker makes the new ones
    };
    const ReturnCase cases[] = {
        { "inbox-after-the-new-list-landed", &inbox, false },
        { "starred-after-the-new-list-landed", &starred, false },
        { "inbox-while-the-new-list-is-made", &inbox, true },
        { "starred-while-the-new-list-is-made", &starred, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto mail = spreadMail(h.clock.now());
        mail.push_back(test::mail(60, h.clock.now(), "Snoozed", 30));
        mail.back().isStarred = true;
        mail.back().isRead = true;
        auto& vm = openMakingOnWorker(h, mail);
        c.choice->choose(vm);
        ASSERT_TRUE(settled(h, vm));
        // Snoozed from the list shown, for less than the maintenance timer's interval: only the
        // pass below brings it back.
        const auto shown = vm.visibleThreads();
        const auto snoozed
            = std::find_if(shown.begin(), shown.end(), [](const MailThread& t) { return t.subject == "Snoozed"; });
        ASSERT_NE(snoozed, shown.end());
        vm.snoozeThread(*snoozed, h.clock.now() + 10s);
        ASSERT_TRUE(settled(h, vm));
        h.clock.advance(11s);
        std::optional<BusyWorkers> busy;
        if (c.whileMade)
            busy.emplace();
        const auto endRead = counts(vm);
        if (!c.whileMade) {
            ASSERT_TRUE(settled(h, vm));
        }
        const auto visible = vm.visibleThreads();
        if (!c.whileMade) {
            EXPECT_TRUE(std::any_of(visible.begin(), visible.end(), [](const MailThread& t) {
                return t.subject == "Snoozed";
            })) << "the list shown lacks the conversation whose snooze ended";
        }
        const auto untouched
            = std::find_if(visible.begin(), visible.end(), [](const MailThread& t) { return t.subject != "Snoozed"; });
        ASSERT_NE(untouched, visible.end());
        const std::string untouchedID = untouched->id;
        const MailThread* untouchedAt = &*untouched;

        vm.runPeriodicMaintenance();
        const auto returnRead = counts(vm);
        const auto returned = vm.visibleThreads();
        const auto kept
            = std::find_if(returned.begin(), returned.end(), [&](const MailThread& t) { return t.id == untouchedID; });
        ASSERT_NE(kept, returned.end());
        EXPECT_EQ(&*kept, untouchedAt) << "the list was made again instead of patched or kept";
        // The counts, brought to the clock at the end's read, take the return as a patch.
        EXPECT_NE(returnRead, endRead);
        // Only a list whose conversation the end changed waits for the worker.
        if (c.whileMade && c.choice == &starred) {
            EXPECT_TRUE(vm.isRegroupingThreads());
        } else {
            EXPECT_FALSE(vm.isRegroupingThreads());
            const auto back = std::find_if(
                returned.begin(), returned.end(), [](const MailThread& t) { return t.subject == "Snoozed"; });
            ASSERT_NE(back, returned.end());
            EXPECT_TRUE(back->hasUnread);
        }
        busy.reset();
        ASSERT_TRUE(settled(h, vm));
        EXPECT_FALSE(stored(vm, mail.back().id).isRead);
        const auto landed = counts(vm);
        const auto made = shape(vm.visibleThreads());
        auto& fresh = openedAfresh(h, vm, *c.choice);
        EXPECT_EQ(landed, counts(fresh));
        EXPECT_EQ(made, shape(fresh.visibleThreads()));
    }
}

// Marking everything shown read where it is too much to patch in one turn: the lists and counts
// are made anew on the worker, and once in they are what a fresh view model makes of the saved
// mail; a star, an unread mark or new mail meanwhile is kept.
TEST(ViewModelListMaking, MarkingAManyThousandsReadLandsWhatAFreshOneShows)
{
    constexpr std::uint32_t firstBulk = 1000;
    constexpr std::uint32_t bulk = 1100; // more than one turn patches
    const auto oneMessageThread = [](DuruVuvezoViewModel& vm, std::uint32_t n) {
        MailThread thread;
        thread.messages = { std::make_shared<const MailMessage>(stored(vm, fixedUuid(n))) };
        thread.id = thread.messages.front()->threadID;
        return thread;
    };
    struct MeanwhileCase {
        const char* name;
        const Choice* choice;
        std::function<void(DuruVuvezoViewModel&, reruvaz::TimePoint)> meanwhile;
        std::function<void(DuruVuvezoViewModel&)> expect;
    };
    const MeanwhileCase cases[] = {
        { "inbox", &inbox, [](DuruVuvezoViewModel&, reruvaz::TimePoint) {},
            [](DuruVuvezoViewModel& vm) { EXPECT_EQ(vm.unreadInboxCount(), 0); } },
        { "label", &label, [](DuruVuvezoViewModel&, reruvaz::TimePoint) {},
            [](DuruVuvezoViewModel& vm) {
                EXPECT_TRUE(stored(vm, fixedUuid(firstBulk)).isRead);
                EXPECT_FALSE(stored(vm, fixedUuid(11)).isRead); // in the inbox, not labelled
            } },
        { "starred-meanwhile", &inbox,
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.toggleStar(oneMessageThread(vm, firstBulk + 5)); },
            [](DuruVuvezoViewModel& vm) {
                const MailMessage m = stored(vm, fixedUuid(firstBulk + 5));
                EXPECT_TRUE(m.isStarred);
                EXPECT_TRUE(m.isRead);
            } },
        { "unread-meanwhile", &inbox,
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) {
                vm.markThreadRead(oneMessageThread(vm, firstBulk + 7), false);
            },
            [](DuruVuvezoViewModel& vm) {
                EXPECT_FALSE(stored(vm, fixedUuid(firstBulk + 7)).isRead);
                EXPECT_EQ(vm.unreadInboxCount(), 1);
            } },
        { "new-mail-meanwhile", &inbox,
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint now) {
                MailMessage fresh = mail(5000, now, "Fresh after the click", 1);
                fresh.remoteFolderName = "INBOX";
                fresh.threadID = SmartTriageEngine::computeThreadID(fresh);
                ASSERT_EQ(vm.ingestSyncedMessages({ fresh }, realAccountID()), 1);
            },
            [](DuruVuvezoViewModel& vm) {
                EXPECT_FALSE(stored(vm, fixedUuid(5000)).isRead);
                EXPECT_EQ(vm.unreadInboxCount(), 1);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        auto mail = spreadMail(now);
        for (std::uint32_t n = firstBulk; n < firstBulk + bulk; ++n) {
            MailMessage m = zevezazi::test::mail(n, now, "Notice " + std::to_string(n), static_cast<int>(n));
            m.labelIDs = { labelID };
            m.isRead = false;
            mail.push_back(std::move(m));
        }
        auto& vm = openMakingOnWorker(h, mail);
        c.choice->choose(vm);
        ASSERT_TRUE(settled(h, vm));
        {
            BusyWorkers busy;
            vm.markAllVisibleAsRead();
            EXPECT_TRUE(vm.isMarkingRead()); // nothing copied or patched in the click's turn
            EXPECT_EQ(*vm.toastMessage,
                "Marked " + std::to_string(bulk + (c.choice == &label ? 1 : 4)) + " conversation(s) as read");
            h.loop->runPending();
            c.meanwhile(vm, h.clock.now());
            h.loop->runPending();
        }
        ASSERT_TRUE(settled(h, vm));
        c.expect(vm);
        const auto made = shape(vm.visibleThreads());
        const auto shown = counts(vm);
        auto& fresh = openedAfresh(h, vm, *c.choice);
        EXPECT_EQ(made, shape(fresh.visibleThreads()));
        EXPECT_EQ(shown, counts(fresh));
        c.expect(fresh);
    }
}

// Marks made on a worker that a quit comes before are landed and saved by the quit, as the toast
// said at the click: they were dropped with the main loop. New mail above them meanwhile moves
// every one of them in the list: the quit finds them where they now stand.
TEST(ViewModelListMaking, AQuitBeforeTheReadMarksLandSavesThem)
{
    struct QuitCase {
        const char* name;
        bool newMail;
    };
    const QuitCase cases[] = { { "as-clicked", false }, { "new-mail-above-them", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        auto mail = spreadMail(now);
        constexpr std::uint32_t first = 100;
        constexpr std::uint32_t count = 1100; // more than are patched in the click's turn
        for (std::uint32_t n = first; n < first + count; ++n) {
            MailMessage m = zevezazi::test::mail(n, now, "Notice " + std::to_string(n), static_cast<int>(n));
            m.isRead = false;
            mail.push_back(std::move(m));
        }
        // Stored newest first, the list is known to be in order: new mail goes above the rest.
        std::stable_sort(
            mail.begin(), mail.end(), [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
        auto& vm = openMakingOnWorker(h, mail);
        ASSERT_TRUE(settled(h, vm));
        {
            BusyWorkers busy;
            vm.markAllVisibleAsRead();
            ASSERT_TRUE(vm.isMarkingRead());
            if (c.newMail) {
                MailMessage fresh = zevezazi::test::mail(5000, now, "Fresh after the click", 0);
                fresh.remoteFolderName = "INBOX";
                fresh.threadID = SmartTriageEngine::computeThreadID(fresh);
                ASSERT_EQ(vm.ingestSyncedMessages({ fresh }, realAccountID()), 1);
            }
        }
        // The copies are made; their landing waits in a loop that a quit never runs again.
        vm.prepareForTermination();
        for (std::uint32_t n = first; n < first + count; ++n)
            ASSERT_TRUE(stored(vm, fixedUuid(n)).isRead) << n;
        h.customize = nullptr;
        auto& fresh = h.open();
        EXPECT_EQ(fresh.unreadInboxCount(), c.newMail ? 1 : 0);
        h.loop->runPending(); // the posted landing finds the marks landed
    }
}

// The conversation holding stored message `n` alone, as a click on its row hands it over.
MailThread oneMessageThread(DuruVuvezoViewModel& vm, std::uint32_t n)
{
    MailThread thread;
    thread.messages = { std::make_shared<const MailMessage>(stored(vm, fixedUuid(n))) };
    thread.id = thread.messages.front()->threadID;
    return thread;
}

// Marks of more messages than one turn lands land a slice a turn. An edit of the person's between
// two slices, of a message already marked or of one still waiting for its slice, keeps what it
// did; new mail between them stays unread; a quit between them lands and saves the rest. What
// lands is what a fresh view model shows.
TEST(ViewModelListMaking, ReadMarksLandingInSlicesKeepEditsMadeBetweenThem)
{
    constexpr std::uint32_t first = 1000;
    constexpr std::uint32_t bulk = 8300; // more than one slice lands
    const MailLabel other(fixedUuid(811), "Other", "#38D9A9", "tag");
    using Edit = std::function<void(DuruVuvezoViewModel&, std::uint32_t landed, std::uint32_t waiting)>;
    struct BetweenCase {
        const char* name;
        Edit meanwhile; // with a notice a slice marked read and one still waiting for its slice
        Edit expect;
        std::int64_t unreadInbox;
        bool quits = false;
    };
    const BetweenCase cases[] = {
        { "starred-marked",
            [](auto& vm, std::uint32_t landed, std::uint32_t) { vm.toggleStar(oneMessageThread(vm, landed)); },
            [](auto& vm, std::uint32_t landed, std::uint32_t) {
                EXPECT_TRUE(stored(vm, fixedUuid(landed)).isStarred);
                EXPECT_TRUE(stored(vm, fixedUuid(landed)).isRead);
            },
            0 },
        { "starred-waiting",
            [](auto& vm, std::uint32_t, std::uint32_t waiting) { vm.toggleStar(oneMessageThread(vm, waiting)); },
            [](auto& vm, std::uint32_t, std::uint32_t waiting) {
                EXPECT_TRUE(stored(vm, fixedUuid(waiting)).isStarred);
                EXPECT_TRUE(stored(vm, fixedUuid(waiting)).isRead);
            },
            0 },
        { "unread-marked",
            [](auto& vm, std::uint32_t landed, std::uint32_t) {
                vm.markThreadRead(oneMessageThread(vm, landed), false);
            },
            [](auto& vm, std::uint32_t landed, std::uint32_t) { EXPECT_FALSE(stored(vm, fixedUuid(landed)).isRead); },
            1 },
        { "read-waiting",
            [](auto& vm, std::uint32_t, std::uint32_t waiting) {
                vm.markThreadRead(oneMessageThread(vm, waiting), true);
            },
            [](auto& vm, std::uint32_t, std::uint32_t waiting) { EXPECT_TRUE(stored(vm, fixedUuid(waiting)).isRead); },
            0 },
        { "archived-marked",
            [](auto& vm, std::uint32_t landed, std::uint32_t) { vm.archiveThread(oneMessageThread(vm, landed)); },
            [](auto& vm, std::uint32_t landed, std::uint32_t) {
                EXPECT_EQ(stored(vm, fixedUuid(landed)).mailbox, MailMailboxKind::archive);
                EXPECT_TRUE(stored(vm, fixedUuid(landed)).isRead);
            },
            0 },
        { "archived-waiting",
            [](auto& vm, std::uint32_t, std::uint32_t waiting) { vm.archiveThread(oneMessageThread(vm, waiting)); },
            [](auto& vm, std::uint32_t, std::uint32_t waiting) {
                EXPECT_EQ(stored(vm, fixedUuid(waiting)).mailbox, MailMailboxKind::archive);
            },
            0 },
        { "labelled-marked-and-waiting",
            [&](auto& vm, std::uint32_t landed, std::uint32_t waiting) {
                vm.toggleLabel(other, oneMessageThread(vm, landed));
                vm.toggleLabel(other, oneMessageThread(vm, waiting));
            },
            [&](auto& vm, std::uint32_t landed, std::uint32_t waiting) {
                for (const std::uint32_t n : { landed, waiting }) {
                    const auto& ids = stored(vm, fixedUuid(n)).labelIDs;
                    EXPECT_NE(std::find(ids.begin(), ids.end(), other.id), ids.end()) << n;
                }
                EXPECT_TRUE(stored(vm, fixedUuid(landed)).isRead);
            },
            -1 },
        { "new-mail",
            [](auto& vm, std::uint32_t, std::uint32_t) {
                MailMessage fresh = zevezazi::test::mail(9990, harnessStart(), "Fresh between the slices", 0);
                fresh.remoteFolderName = "INBOX";
                fresh.threadID = SmartTriageEngine::computeThreadID(fresh);
                ASSERT_EQ(vm.ingestSyncedMessages({ fresh }, realAccountID()), 1);
            },
            [](auto& vm, std::uint32_t, std::uint32_t) { EXPECT_FALSE(stored(vm, fixedUuid(9990)).isRead); }, 1 },
        { "quit", [](auto& vm, std::uint32_t, std::uint32_t) { vm.prepareForTermination(); },
            [](auto&, std::uint32_t, std::uint32_t) {}, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        auto mail = spreadMail(now);
        for (std::uint32_t n = first; n < first + bulk; ++n) {
            MailMessage m = zevezazi::test::mail(n, now, "Notice " + std::to_string(n), static_cast<int>(n));
            m.isRead = false;
            mail.push_back(std::move(m));
        }
        // Stored newest first, the list is known to be in order: new mail goes above the rest.
        std::stable_sort(
            mail.begin(), mail.end(), [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
        auto& vm = openMakingOnWorker(h, mail);
        vm.labels.modify([&](std::vector<MailLabel>& labels) { labels.push_back(other); });
        ASSERT_TRUE(settled(h, vm));
        {
            BusyWorkers busy;
            vm.markAllVisibleAsRead();
        }
        ASSERT_TRUE(vm.isMarkingRead()) << "the copies wait in the loop";
        std::uint32_t landed = 0;
        std::uint32_t waiting = 0;
        const auto aSliceLanded = [&] {
            landed = waiting = 0;
            for (const SharedMailMessage& message : *vm.messages) {
                const std::uint32_t n = message->uid;
                if (n >= first && n < first + bulk)
                    (message->isRead ? landed : waiting) = n;
            }
            return landed != 0;
        };
        ASSERT_TRUE(h.loop->runUntil(aSliceLanded, std::chrono::seconds(30)));
        ASSERT_TRUE(vm.isMarkingRead()) << "one slice landed them all";
        ASSERT_NE(waiting, 0u);
        c.meanwhile(vm, landed, waiting);
        if (c.quits) {
            h.customize = nullptr;
            auto& fresh = h.open();
            EXPECT_EQ(fresh.unreadInboxCount(), 0);
            h.loop->runPending(); // the posted slice finds the marks landed
            continue;
        }
        ASSERT_TRUE(settled(h, vm));
        c.expect(vm, landed, waiting);
        if (c.unreadInbox >= 0) {
            EXPECT_EQ(vm.unreadInboxCount(), c.unreadInbox);
        }
        const auto made = shape(vm.visibleThreads());
        const auto shown = counts(vm);
        auto& fresh = openedAfresh(h, vm, inbox);
        EXPECT_EQ(made, shape(fresh.visibleThreads()));
        EXPECT_EQ(shown, counts(fresh));
        c.expect(fresh, landed, waiting);
    }
}

// spreadMail and, past it, 1,200 unread notices (more than are marked read in the click's turn),
// each in the mailbox `mailboxOf` gives its number.
std::vector<MailMessage> withUnreadNotices(
    reruvaz::TimePoint now, const std::function<MailMailboxKind(std::uint32_t)>& mailboxOf)
{
    auto mail = spreadMail(now);
    for (std::uint32_t n = 100; n < 1300; ++n) {
        MailMessage m = zevezazi::test::mail(n, now, "Notice " + std::to_string(n), static_cast<int>(n));
        m.isRead = false;
        m.mailbox = mailboxOf(n);
        mail.push_back(std::move(m));
    }
    return mail;
}

// A second click before the marks of the first land says they are under way instead of marking
// the same messages again (a second write-back of each and a second toast).
TEST(ViewModelListMaking, ASecondClickWhileTheMarksAreMadeSaysSo)
{
    ViewModelHarness h;
    auto& vm
        = openMakingOnWorker(h, withUnreadNotices(h.clock.now(), [](std::uint32_t) { return MailMailboxKind::inbox; }));
    ASSERT_TRUE(settled(h, vm));
    {
        BusyWorkers busy;
        vm.markAllVisibleAsRead();
        ASSERT_TRUE(vm.isMarkingRead());
        vm.markAllVisibleAsRead();
        EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("The conversations are still being marked read."));
    }
    ASSERT_TRUE(settled(h, vm));
    EXPECT_EQ(vm.unreadInboxCount(), 0);
    vm.markAllVisibleAsRead();
    EXPECT_EQ(*vm.toastMessage, std::optional<std::string>("Everything in this view is already read"));
}

// Another view's conversations are not the ones under way: a click there marks them.
TEST(ViewModelListMaking, AClickInAnotherViewWhileTheMarksAreMadeMarksItsConversations)
{
    ViewModelHarness h;
    auto& vm = openMakingOnWorker(h, withUnreadNotices(h.clock.now(), [](std::uint32_t n) {
        return n % 100 == 0 ? MailMailboxKind::inbox : MailMailboxKind::archive;
    }));
    vm.selectMailbox(MailMailboxKind::archive);
    ASSERT_TRUE(settled(h, vm));
    {
        BusyWorkers busy;
        vm.markAllVisibleAsRead();
        ASSERT_TRUE(vm.isMarkingRead());
        // The inbox's list is made at once.
        vm.selectMailbox(MailMailboxKind::inbox);
        ASSERT_FALSE(vm.isMakingThreadList());
        ASSERT_GT(vm.unreadInboxCount(), 0);
        vm.markAllVisibleAsRead();
        EXPECT_NE(*vm.toastMessage, std::optional<std::string>("The conversations are still being marked read."));
    }
    ASSERT_TRUE(settled(h, vm));
    EXPECT_EQ(vm.unreadInboxCount(), 0);
    for (const SharedMailMessage& message : *vm.messages) {
        if (message->mailbox == MailMailboxKind::archive || message->mailbox == MailMailboxKind::inbox) {
            EXPECT_TRUE(message->isRead) << message->subject;
        }
    }
}

// A label chosen for more messages than the click's turn edits: the copies are made on a worker
// and land in slices; an edit of the person's meanwhile (before the copies are made, or after
// and before they land) keeps what it did and gets the label too; new mail meanwhile stays
// without it. The toast comes once, when the label is on; what lands is what a fresh view model
// shows.
TEST(ViewModelListMaking, ALabelOnThousandsLandsWhatAFreshOneShows)
{
    constexpr std::uint32_t first = 1000;
    constexpr std::uint32_t bulk = 1100; // more than the click's turn edits
    const MailLabel trips(fixedUuid(810), "Trips", "#FF6B6B", "airplane");
    const MailLabel other(fixedUuid(811), "Other", "#38D9A9", "tag");
    const auto holds = [](const MailMessage& m, const MailLabel& l) {
        return std::count(m.labelIDs.begin(), m.labelIDs.end(), l.id) == 1;
    };
    struct MeanwhileCase {
        const char* name;
        bool copiesMade; // the edit comes after the worker made the copies, before they land
        std::function<void(DuruVuvezoViewModel&, reruvaz::TimePoint)> meanwhile;
        std::function<void(DuruVuvezoViewModel&)> expect;
    };
    const MeanwhileCase cases[] = {
        { "as-clicked", false, [](DuruVuvezoViewModel&, reruvaz::TimePoint) {}, [](DuruVuvezoViewModel&) {} },
        { "starred-before-the-copies", false,
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.toggleStar(oneMessageThread(vm, first + 5)); },
            [](DuruVuvezoViewModel& vm) { EXPECT_TRUE(stored(vm, fixedUuid(first + 5)).isStarred); } },
        { "starred-before-they-land", true,
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.toggleStar(oneMessageThread(vm, first + 6)); },
            [](DuruVuvezoViewModel& vm) { EXPECT_TRUE(stored(vm, fixedUuid(first + 6)).isStarred); } },
        { "archived-before-they-land", true,
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.archiveThread(oneMessageThread(vm, first + 7)); },
            [](DuruVuvezoViewModel& vm) {
                EXPECT_EQ(stored(vm, fixedUuid(first + 7)).mailbox, MailMailboxKind::archive);
            } },
        { "another-label-before-they-land", true,
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) {
                vm.toggleLabel(other, oneMessageThread(vm, first + 8));
            },
            [&](DuruVuvezoViewModel& vm) { EXPECT_TRUE(holds(stored(vm, fixedUuid(first + 8)), other)); } },
        { "new-mail-above-them", true,
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint now) {
                MailMessage fresh = mail(5000, now, "Fresh after the click", 0);
                fresh.remoteFolderName = "INBOX";
                fresh.threadID = SmartTriageEngine::computeThreadID(fresh);
                ASSERT_EQ(vm.ingestSyncedMessages({ fresh }, realAccountID()), 1);
            },
            [&](DuruVuvezoViewModel& vm) { EXPECT_FALSE(holds(stored(vm, fixedUuid(5000)), trips)); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        auto mail = spreadMail(now);
        for (std::uint32_t n = first; n < first + bulk; ++n)
            mail.push_back(zevezazi::test::mail(n, now, "Notice " + std::to_string(n), static_cast<int>(n)));
        // Stored newest first, the list is known to be in order: new mail goes above the rest.
        std::stable_sort(
            mail.begin(), mail.end(), [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
        auto& vm = openMakingOnWorker(h, mail);
        vm.labels.modify([&](std::vector<MailLabel>& labels) { labels.insert(labels.end(), { trips, other }); });
        ASSERT_TRUE(settled(h, vm));
        std::vector<std::string> all;
        for (const MailThread& thread : vm.visibleThreads())
            all.push_back(thread.id);
        vm.selectThreads(all);
        vm.toastMessage.set(std::nullopt);
        {
            BusyWorkers busy;
            vm.bulkApplyLabel(trips);
            EXPECT_TRUE(vm.isLabellingInBulk()); // nothing copied in the click's turn
            EXPECT_FALSE(vm.toastMessage->has_value()) << "told before the label is on";
            EXPECT_FALSE(*vm.isMultiSelectMode);
            EXPECT_EQ(vm.threadListProgress(), std::optional<double>(0.0));
            if (!c.copiesMade)
                c.meanwhile(vm, h.clock.now());
        }
        if (c.copiesMade) {
            ASSERT_TRUE(vm.isLabellingInBulk()) << "the copies wait in the loop";
            c.meanwhile(vm, h.clock.now());
        }
        ASSERT_TRUE(settled(h, vm));
        EXPECT_EQ(*vm.toastMessage, "Applied 'Trips' to " + std::to_string(all.size()) + " conversation(s)");
        EXPECT_EQ(vm.threadListProgress(), std::nullopt);
        for (std::uint32_t n = first; n < first + bulk; ++n)
            ASSERT_TRUE(holds(stored(vm, fixedUuid(n)), trips)) << n;
        c.expect(vm);
        const auto made = shape(vm.visibleThreads());
        const auto shown = counts(vm);
        const auto labelled = vm.count(trips);
        auto& fresh = openedAfresh(h, vm, inbox);
        EXPECT_EQ(made, shape(fresh.visibleThreads()));
        EXPECT_EQ(shown, counts(fresh));
        EXPECT_EQ(labelled, fresh.count(trips));
        c.expect(fresh);
    }
}

// A selection of more conversations than the click's turn edits is matched against the list shown
// on the worker: a selected conversation the list does not show (the archive's, while the inbox
// is shown) is neither labelled nor counted in the toast, and a selection of which the list shows
// none changes nothing and tells nothing.
TEST(ViewModelListMaking, ALabelOnAManyThousandsSelectionLabelsWhatTheListShows)
{
    const MailLabel trips(fixedUuid(810), "Trips", "#FF6B6B", "airplane");
    const auto holds = [&](const MailMessage& m) {
        return std::find(m.labelIDs.begin(), m.labelIDs.end(), trips.id) != m.labelIDs.end();
    };
    struct SelectionCase {
        const char* name;
        bool selectShown;
    };
    const SelectionCase cases[] = { { "shown-and-archived", true }, { "archived-alone", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        // 1,200 notices, every tenth archived: more selected than one turn edits either way.
        auto& vm = openMakingOnWorker(h, withUnreadNotices(h.clock.now(), [](std::uint32_t n) {
            return n % 10 == 0 ? MailMailboxKind::archive : MailMailboxKind::inbox;
        }));
        vm.labels.modify([&](std::vector<MailLabel>& labels) { labels.push_back(trips); });
        ASSERT_TRUE(settled(h, vm));
        std::set<std::string> selection;
        std::size_t shown = 0;
        if (c.selectShown) {
            for (const MailThread& thread : vm.visibleThreads())
                selection.insert(thread.id);
            shown = selection.size();
        }
        for (std::uint32_t n = 100; n < 1300; n += 10)
            selection.insert(stored(vm, fixedUuid(n)).threadID);
        // Not shown either: 1,100 ids of no conversation, more than the click's turn edits.
        for (std::uint32_t n = 0; n < 1100; ++n)
            selection.insert("elsewhere-" + std::to_string(n));
        vm.selectedThreadIDs.set(selection);
        vm.isMultiSelectMode.set(true);
        vm.toastMessage.set(std::nullopt);
        vm.bulkApplyLabel(trips);
        ASSERT_TRUE(settled(h, vm));
        for (std::uint32_t n = 100; n < 1300; ++n)
            ASSERT_EQ(holds(stored(vm, fixedUuid(n))), c.selectShown && n % 10 != 0) << n;
        if (c.selectShown) {
            EXPECT_EQ(*vm.toastMessage, "Applied 'Trips' to " + std::to_string(shown) + " conversation(s)");
        } else {
            EXPECT_FALSE(vm.toastMessage->has_value());
        }
        EXPECT_FALSE(vm.isLabellingInBulk());
    }
}

// A label landing in several slices while new mail moves every message a place down between
// them: each later slice finds its originals where they now stand and swaps no other message.
TEST(ViewModelListMaking, ALabelLandingInSlicesFollowsMailThatMovedThem)
{
    constexpr std::uint32_t first = 1000;
    constexpr std::uint32_t bulk = 8300; // more than one slice lands
    const MailLabel trips(fixedUuid(810), "Trips", "#FF6B6B", "airplane");
    const auto holds
        = [&](const MailMessage& m) { return std::count(m.labelIDs.begin(), m.labelIDs.end(), trips.id) == 1; };
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto mail = spreadMail(now);
    for (std::uint32_t n = first; n < first + bulk; ++n)
        mail.push_back(zevezazi::test::mail(n, now, "Notice " + std::to_string(n), static_cast<int>(n)));
    std::stable_sort(
        mail.begin(), mail.end(), [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
    auto& vm = openMakingOnWorker(h, mail);
    vm.labels.modify([&](std::vector<MailLabel>& labels) { labels.push_back(trips); });
    ASSERT_TRUE(settled(h, vm));
    std::vector<std::string> all;
    for (const MailThread& thread : vm.visibleThreads())
        all.push_back(thread.id);
    vm.selectThreads(all);
    {
        BusyWorkers busy;
        vm.bulkApplyLabel(trips);
    }
    ASSERT_TRUE(vm.isLabellingInBulk()) << "the copies wait in the loop";
    const auto aSliceLanded = [&] {
        const auto progress = vm.threadListProgress();
        return progress && *progress > 0;
    };
    ASSERT_TRUE(h.loop->runUntil(aSliceLanded, std::chrono::seconds(30))); // the first slice, job by job
    ASSERT_TRUE(vm.isLabellingInBulk()) << "one slice landed them all";
    MailMessage fresh = zevezazi::test::mail(9990, now, "Fresh between the slices", 0);
    fresh.remoteFolderName = "INBOX";
    fresh.threadID = SmartTriageEngine::computeThreadID(fresh);
    ASSERT_EQ(vm.ingestSyncedMessages({ fresh }, realAccountID()), 1);
    ASSERT_TRUE(settled(h, vm));
    for (std::uint32_t n = first; n < first + bulk; ++n)
        ASSERT_TRUE(holds(stored(vm, fixedUuid(n)))) << n;
    EXPECT_FALSE(holds(stored(vm, fixedUuid(9990))));
    const auto labelled = vm.count(trips);
    const auto made = shape(vm.visibleThreads());
    auto& afresh = openedAfresh(h, vm, inbox);
    EXPECT_EQ(labelled, afresh.count(trips));
    EXPECT_EQ(made, shape(afresh.visibleThreads()));
}

// A quit before the labelled copies land lands and saves them: they were dropped with the loop.
TEST(ViewModelListMaking, AQuitBeforeTheLabelLandsSavesIt)
{
    ViewModelHarness h;
    const MailLabel trips(fixedUuid(810), "Trips", "#FF6B6B", "airplane");
    auto& vm
        = openMakingOnWorker(h, withUnreadNotices(h.clock.now(), [](std::uint32_t) { return MailMailboxKind::inbox; }));
    ASSERT_TRUE(settled(h, vm));
    std::vector<std::string> all;
    for (const MailThread& thread : vm.visibleThreads())
        all.push_back(thread.id);
    vm.selectThreads(all);
    {
        BusyWorkers busy;
        vm.bulkApplyLabel(trips);
        ASSERT_TRUE(vm.isLabellingInBulk());
    }
    vm.prepareForTermination();
    h.customize = nullptr;
    auto& fresh = h.open();
    for (std::uint32_t n = 100; n < 1300; ++n) {
        const auto& ids = stored(fresh, fixedUuid(n)).labelIDs;
        ASSERT_NE(std::find(ids.begin(), ids.end(), trips.id), ids.end()) << n;
    }
    h.loop->runPending(); // the posted landing finds the label landed
}

// A mailbox or label the counts hold none of shows its empty list at once, with no list made on
// the worker; once mail comes there, the counts followed it and its list is made with that mail,
// and once it leaves, the list is empty at once again.
TEST(ViewModelListMaking, APlaceTheCountsHoldNoneOfIsEmptyAtOnceUntilMailComes)
{
    const MailLabel trips(fixedUuid(810), "Trips", "#FF6B6B", "airplane");
    const Choice trash { "trash", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::trash); },
        [](const MailMessage& m) { return m.mailbox == MailMailboxKind::trash; } };
    const Choice tripsLabel { "trips", [&](DuruVuvezoViewModel& vm) { vm.selectLabel(trips.id); },
        [&](const MailMessage& m) {
            return std::find(m.labelIDs.begin(), m.labelIDs.end(), trips.id) != m.labelIDs.end();
        } };
    struct ComingCase {
        const char* name;
        const Choice* choice;
        std::function<void(DuruVuvezoViewModel&)> come; // message 11 comes there
        std::function<void(DuruVuvezoViewModel&, const MailThread&)> leave; // and leaves, its row clicked
    };
    const ComingCase cases[] = {
        { "trashed-and-back", &trash, [](DuruVuvezoViewModel& vm) { vm.moveToTrash(oneMessageThread(vm, 11)); },
            [](DuruVuvezoViewModel& vm, const MailThread& row) { vm.moveThreadToInbox(row); } },
        { "labelled-and-unlabelled", &tripsLabel,
            [&](DuruVuvezoViewModel& vm) { vm.toggleLabel(trips, oneMessageThread(vm, 11)); },
            [&](DuruVuvezoViewModel& vm, const MailThread& row) { vm.toggleLabel(trips, row); } },
        { "labelled-then-trashed", &tripsLabel,
            [&](DuruVuvezoViewModel& vm) { vm.toggleLabel(trips, oneMessageThread(vm, 11)); },
            [](DuruVuvezoViewModel& vm, const MailThread& row) { vm.moveToTrash(row); } },
    };
    const auto emptyAtOnce = [](DuruVuvezoViewModel& vm, const Choice& choice) {
        BusyWorkers busy;
        choice.choose(vm);
        EXPECT_FALSE(vm.isMakingThreadList());
        EXPECT_TRUE(vm.visibleThreads().empty());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto& vm = openMakingOnWorker(h, spreadMail(h.clock.now()));
        vm.labels.modify([&](std::vector<MailLabel>& labels) { labels.push_back(trips); });
        ASSERT_TRUE(settled(h, vm));
        emptyAtOnce(vm, *c.choice);
        // Changed while the inbox is shown: only the counts can follow it.
        inbox.choose(vm);
        ASSERT_TRUE(settled(h, vm));
        c.come(vm);
        ASSERT_TRUE(settled(h, vm));
        c.choice->choose(vm);
        ASSERT_TRUE(settled(h, vm));
        const auto made = shape(vm.visibleThreads());
        ASSERT_EQ(made.size(), 1U);
        EXPECT_TRUE(c.choice->holds(*vm.visibleThreads().front().messages.front()));
        // Then taken out while it is shown.
        c.leave(vm, vm.visibleThreads().front());
        ASSERT_TRUE(settled(h, vm));
        EXPECT_TRUE(vm.visibleThreads().empty());
        inbox.choose(vm);
        ASSERT_TRUE(settled(h, vm));
        emptyAtOnce(vm, *c.choice);
        EXPECT_TRUE(freshList(h, vm, *c.choice).empty());
    }
}

} // namespace listmaking
} // namespace zevezazi::test
