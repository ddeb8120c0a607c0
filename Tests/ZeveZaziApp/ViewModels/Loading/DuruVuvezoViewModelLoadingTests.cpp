#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"
#include "ZeveZaziCore/Store/MailStoreJournalFile.h"

namespace zevezazi::test {
namespace {

namespace fs = std::filesystem;

// Enough messages for the reader to hand them over in more than one batch.
constexpr std::uint32_t storedCount = 2'600;

std::vector<MailMessage> storedMail(reruvaz::TimePoint now)
{
    std::vector<MailMessage> list;
    for (std::uint32_t n = 1; n <= storedCount; ++n)
        list.push_back(mail(n, now, "Stored " + std::to_string(n), static_cast<int>(n)));
    return list;
}

std::size_t storedMessageCount(ViewModelHarness& h)
{
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    return store.loadAll().messages.size();
}

// Read on a thread, with the landings held for the window's first frame, as the program does.
void loadHeldForTheFrame(ViewModelHarness& h)
{
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) {
        dependencies.loadMessagesInBackground = true;
        dependencies.holdLoadedMessages = true;
    };
}

// The window's first frame needs none of the messages: the view model is made before they are
// read, says so, and fills in as they land, then selects the newest conversation. The program
// holds the landings until its first frame is out: what was read meanwhile lands when released.
TEST(ViewModelBackgroundLoad, ShowsAtOnceAndFillsInAsTheMessagesArrive)
{
    for (const bool held : { false, true }) {
        SCOPED_TRACE(held ? "landings held until the first frame" : "landings as they are read");
        ViewModelHarness h;
        storeMail(h, storedMail(h.clock.now()));
        h.customize = [held](DuruVuvezoViewModel::Dependencies& dependencies) {
            dependencies.loadMessagesInBackground = true;
            dependencies.holdLoadedMessages = held;
        };
        auto& vm = h.open();
        EXPECT_TRUE(vm.messages->empty());
        EXPECT_EQ(*vm.messagesLoading, std::optional<std::size_t>(0));
        EXPECT_EQ(vm.accounts->size(), 1u) << "every other file is read before the window shows";
        EXPECT_FALSE(vm.accounts->front().isSampleAccount());

        std::vector<std::size_t> progress;
        const auto watch = vm.messagesLoading.changed().connect([&] {
            if (vm.messagesLoading->has_value())
                progress.push_back(**vm.messagesLoading);
        });
        if (held) {
            h.loop->runPending();
            EXPECT_TRUE(vm.messages->empty());
            vm.releaseLoadedMessages();
        }
        ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        EXPECT_EQ(vm.messages->size(), storedCount);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), storedCount);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // In a turn of its own, once the list of the last landing is drawn: not before.
        h.clock.advance(DuruVuvezoViewModelLoading::firstSelectionDelay - std::chrono::milliseconds(1));
        h.loop->runPending();
        EXPECT_FALSE(vm.selectedThreadID->has_value());
        h.clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(h.settle([&] { return vm.selectedThreadID->has_value(); }));
        EXPECT_EQ(*vm.selectedThreadID, std::optional<std::string>(threadOf(1)));
        EXPECT_EQ(vm.visibleThreads().size(), storedCount);
    }
}

// The main loop's jobs, counted: the turn each runs in.
class CountedTurns final : public reruvaz::MainActor::Backend {
public:
    explicit CountedTurns(std::shared_ptr<reruvaz::RunLoop> loop)
        : m_loop(std::move(loop))
    {
    }
    void post(reruvaz::MainActor::Job job) override { m_loop->post(counted(std::move(job))); }
    void postAfter(reruvaz::MainActor::Duration delay, reruvaz::MainActor::Job job) override
    {
        m_loop->postAfter(delay, counted(std::move(job)));
    }
    bool isMainThread() const override { return m_loop->isMainThread(); }
    std::size_t turn() const { return *m_turn; }

private:
    reruvaz::MainActor::Job counted(reruvaz::MainActor::Job job)
    {
        return [turn = m_turn, job = std::move(job)] {
            ++*turn;
            job();
        };
    }
    std::shared_ptr<reruvaz::RunLoop> m_loop;
    std::shared_ptr<std::size_t> m_turn = std::make_shared<std::size_t>(0);
};

// The load's end (the marks, the notices, the contact harvest, the first conversation chosen, the
// saves) comes in a turn of its own after the last messages land, where it held the main thread
// beside that landing; never before them: the list is whole when the load says it is over.
TEST(ViewModelBackgroundLoad, TheLoadEndsInATurnAfterTheLastMessagesLand)
{
    ViewModelHarness h;
    storeMail(h, storedMail(h.clock.now()));
    const auto turns = std::make_shared<CountedTurns>(h.loop);
    reruvaz::MainActor::install(turns);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
    auto& vm = h.open();
    std::optional<std::size_t> lastLanding;
    std::optional<std::size_t> end;
    std::size_t listedAtTheEnd = 0;
    const auto landed = vm.messages.changed().connect([&] {
        if (vm.messages->size() == storedCount && !lastLanding)
            lastLanding = turns->turn();
    });
    const auto ended = vm.messagesLoading.changed().connect([&] {
        if (!vm.messagesLoading->has_value() && !end) {
            end = turns->turn();
            listedAtTheEnd = vm.messages->size();
        }
    });
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    ASSERT_TRUE(lastLanding && end);
    EXPECT_GT(*end, *lastLanding);
    EXPECT_EQ(listedAtTheEnd, storedCount);
}

// Where the shell tells when the thread list shows the last landing's rows (at a million messages
// they are made over some ten turns), the newest conversation opens a frame after they show, not a
// frame after the landing, where its reader shared the list's last turns.
TEST(ViewModelBackgroundLoad, TheNewestConversationWaitsForTheListToShow)
{
    ViewModelHarness h;
    storeMail(h, storedMail(h.clock.now()));
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
    auto& vm = h.open();
    std::vector<std::function<void()>> waiting;
    vm.afterThreadListShown = [&](std::function<void()> then) { waiting.push_back(std::move(then)); };
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    ASSERT_EQ(waiting.size(), 1u);
    h.advance(4 * DuruVuvezoViewModelLoading::firstSelectionDelay);
    EXPECT_FALSE(vm.selectedThreadID->has_value()) << "the list's rows are not shown yet";

    waiting.front()();
    h.advance(DuruVuvezoViewModelLoading::firstSelectionDelay - std::chrono::milliseconds(1));
    EXPECT_FALSE(vm.selectedThreadID->has_value()) << "a frame after the rows show";
    h.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(h.settle([&] { return vm.selectedThreadID->has_value(); }));
    EXPECT_EQ(*vm.selectedThreadID, std::optional<std::string>(threadOf(1)));
}

// A first start reads no messages: with the landings held for the window's first frame, the
// reading still ends at once and the demo inbox is there before the frame. Its newest
// conversation opens once the frame is out (the reader opening it held the frame back), and
// opens then.
TEST(ViewModelBackgroundLoad, AFirstStartHasItsDemoInboxWithoutWaitingForTheFrame)
{
    ViewModelHarness h;
    loadHeldForTheFrame(h);
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    EXPECT_TRUE(vm.hasOnlySampleAccount());
    EXPECT_FALSE(vm.messages->empty());
    h.clock.advance(std::chrono::milliseconds(1));
    h.loop->runPending();
    EXPECT_FALSE(vm.selectedThreadID->has_value());

    vm.releaseLoadedMessages();
    h.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(h.settle([&] { return vm.selectedThreadID->has_value(); }));
    EXPECT_EQ(*vm.selectedThreadID, std::optional<std::string>(vm.visibleThreads().front().id));
}

// The program lands a first start's ended reading before it builds the window's panes, so that
// they are built once, on the demo inbox: taken at once, without the main loop turning, and the
// landing posted meanwhile finds nothing more to do. The newest conversation still waits for the
// frame.
TEST(ViewModelBackgroundLoad, AnEndedEmptyReadingLandsBeforeTheWindowIsBuilt)
{
    ViewModelHarness h;
    loadHeldForTheFrame(h);
    auto& vm = h.open();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vm.messagesLoading->has_value() && std::chrono::steady_clock::now() < deadline) {
        vm.landEmptyMessageLoadIfDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(vm.messagesLoading->has_value());
    EXPECT_TRUE(vm.hasOnlySampleAccount());
    const std::size_t shown = vm.messages->size();
    EXPECT_GT(shown, 0u);

    h.clock.advance(std::chrono::milliseconds(1));
    h.loop->runPending();
    EXPECT_EQ(vm.messages->size(), shown);
    EXPECT_FALSE(vm.selectedThreadID->has_value());
    vm.releaseLoadedMessages();
    h.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(h.settle([&] { return vm.selectedThreadID->has_value(); }));
}

// Stored messages are never landed by it: they wait for the window's first frame.
TEST(ViewModelBackgroundLoad, StoredMessagesWaitForTheFrameWhenAWindowIsBuilt)
{
    ViewModelHarness h;
    storeMail(h, storedMail(h.clock.now()));
    loadHeldForTheFrame(h);
    auto& vm = h.open();
    // The reading ends at some moment in here, before or after any one of these calls.
    for (int turn = 0; turn < 200; ++turn) {
        vm.landEmptyMessageLoadIfDone();
        h.loop->runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(vm.messages->empty());
    EXPECT_TRUE(vm.messagesLoading->has_value());
    vm.releaseLoadedMessages();
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    EXPECT_EQ(vm.messages->size(), storedCount);
}

// Changes made before the messages are in are saved with all of them, never over a part of them:
// a message added while loading (a sent copy) and a setting, and the same when the program quits
// before the reading ends.
TEST(ViewModelBackgroundLoad, AChangeMadeWhileLoadingIsSavedWithEveryStoredMessage)
{
    for (const bool quitAtOnce : { false, true }) {
        SCOPED_TRACE(quitAtOnce ? "quit while loading" : "load to the end");
        ViewModelHarness h;
        storeMail(h, storedMail(h.clock.now()));
        h.customize
            = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
        auto& vm = h.open();
        const auto added = std::make_shared<const MailMessage>(mail(9'000, h.clock.now(), "Sent while loading"));
        vm.messages.modify([&](std::vector<SharedMailMessage>& list) { list.push_back(added); });
        vm.toggleListDensity();
        EXPECT_EQ(storedMessageCount(h), storedCount) << "nothing is written while the messages are read";
        if (quitAtOnce)
            vm.prepareForTermination();
        else
            ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        vm.waitForPendingSaves();
        EXPECT_EQ(vm.messages->size(), storedCount + 1);
        EXPECT_EQ(stored(vm, added->id).subject, "Sent while loading");

        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        const MailPersistenceSnapshot saved = store.loadAll();
        EXPECT_EQ(saved.messages.size(), storedCount + 1);
        EXPECT_EQ(saved.settings.listDensity, vm.settings->listDensity);
        EXPECT_NE(saved.settings.listDensity, MailSettings {}.listDensity);
    }
}

// What the list and the counts show, to compare a landing's with a fresh grouping's.
struct Shown {
    std::vector<std::pair<std::string, std::size_t>> threads; // id and message count, in order
    std::vector<std::int64_t> counts;
};

Shown shown(const DuruVuvezoViewModel& vm)
{
    Shown result;
    for (const MailThread& thread : vm.visibleThreads())
        result.threads.emplace_back(thread.id, thread.messages.size());
    for (const auto kind : allMailMailboxKinds())
        result.counts.push_back(vm.count(kind));
    for (const auto category : allSmartSplitCategories())
        result.counts.push_back(vm.count(category));
    result.counts.push_back(vm.unreadInboxCount());
    return result;
}

// Each landing's list and counts are made beside the main thread; they must be the ones a
// grouping of the whole list gives, also when a reply lands in a later batch than the message
// it answers, and when the list or the mailbox shown changes while the messages are read.
TEST(ViewModelBackgroundLoad, EachLandingShowsWhatAFreshGroupingShows)
{
    enum class During { nothing, messageAdded, archiveChosen, messageStarred };
    const struct {
        const char* name;
        During during;
    } cases[] = {
        { "loaded alone", During::nothing },
        { "a sent copy added while loading", During::messageAdded },
        { "the archive chosen while loading", During::archiveChosen },
        { "a loaded message starred while loading", During::messageStarred },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        std::vector<MailMessage> list = storedMail(now);
        for (std::uint32_t n = 1; n <= 200; ++n) {
            MailMessage& m = list[n - 1];
            m.isRead = n % 3 == 0;
            m.isStarred = n % 7 == 0;
            if (n % 5 == 0)
                m.mailbox = MailMailboxKind::archive;
            // The replies come after the first batch, their parents within it.
            list[storedCount - n] = replyTo(m, storedCount + 1 - n, now, 0);
        }
        storeMail(h, list);
        h.customize
            = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
        auto& vm = h.open();
        std::size_t landings = 0;
        bool starred = false;
        const auto watch = vm.messages.changed().connect([&] {
            if (!vm.messagesLoading->has_value() || vm.messages->empty())
                return;
            ++landings;
            const Shown landed = shown(vm);
            vm.dropDerivedCaches();
            const Shown fresh = shown(vm);
            EXPECT_EQ(fresh.threads, landed.threads) << "landing " << landings;
            EXPECT_EQ(fresh.counts, landed.counts) << "landing " << landings;
            if (c.during == During::messageStarred && !std::exchange(starred, true))
                reruvaz::MainActor::post([&] { vm.toggleStar(vm.visibleThreads().front()); });
        });
        if (c.during == During::messageAdded) {
            const auto added = std::make_shared<const MailMessage>(mail(9'000, now, "Sent while loading"));
            vm.messages.modify([&](std::vector<SharedMailMessage>& messages) { messages.push_back(added); });
        }
        if (c.during == During::archiveChosen)
            vm.selectMailbox(MailMailboxKind::archive);
        ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        EXPECT_GT(landings, 0u);
        const Shown loaded = shown(vm);
        vm.dropDerivedCaches();
        const Shown fresh = shown(vm);
        EXPECT_EQ(fresh.threads, loaded.threads);
        EXPECT_EQ(fresh.counts, loaded.counts);
        EXPECT_EQ(vm.messages->size(), storedCount + (c.during == During::messageAdded ? 1 : 0));
    }
}

// A star rebuilds the conversation that holds the message wherever the list was made: by the
// landings of the reading (a reply landing after its parent), by an import, after a move to the
// trash. Exactly that conversation changes, and the list and counts are those of a fresh grouping.
TEST(ViewModelBackgroundLoad, AStarChangesExactlyItsConversationAfterLandingsAnImportAndATrash)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    std::vector<MailMessage> list = storedMail(now);
    for (std::uint32_t n = 1; n <= 50; ++n)
        list[storedCount - n] = replyTo(list[n - 1], storedCount + 1 - n, now, 0);
    storeMail(h, list);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));

    const auto starred = [&] {
        std::vector<std::pair<std::string, bool>> threads;
        for (const MailThread& thread : vm.visibleThreads())
            threads.emplace_back(thread.id, thread.isStarred);
        return threads;
    };
    // Each star is made on the list as the last change left it, so that one follows the other.
    const auto star = [&](const std::string& id) {
        SCOPED_TRACE(id);
        const auto before = starred();
        vm.toggleStar(threadNamed(vm, id));
        const auto after = starred();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].first, before[i].first);
            EXPECT_EQ(after[i].second, before[i].first == id ? !before[i].second : before[i].second) << after[i].first;
        }
    };
    const auto expectFresh = [&] {
        const Shown patched = shown(vm);
        const auto flags = starred();
        vm.dropDerivedCaches();
        const Shown fresh = shown(vm);
        EXPECT_EQ(fresh.threads, patched.threads);
        EXPECT_EQ(fresh.counts, patched.counts);
        EXPECT_EQ(starred(), flags);
    };
    star(threadOf(3)); // a parent read first, its reply in a later batch
    star(threadOf(1'000));
    star(threadOf(3));
    expectFresh();

    const auto eml = h.dir().path() / "imported.eml";
    std::ofstream(eml, std::ios::binary) << "From: Ada <ada@example.net>\r\nTo: me@example.org\r\n"
                                            "Subject: Imported note\r\nMessage-ID: <imported@example.net>\r\n"
                                            "Date: Mon, 02 Mar 2026 09:00:00 +0000\r\n\r\nHello\r\n";
    vm.importMailFiles({ eml });
    ASSERT_TRUE(h.settle([&] { return !vm.isImporting(); }));
    ASSERT_EQ(vm.messages->size(), storedCount + 1);
    star("<imported@example.net>");
    star(threadOf(3));
    star(threadOf(2'000));
    star("<imported@example.net>");
    expectFresh();

    vm.moveToTrash(threadNamed(vm, threadOf(4)));
    EXPECT_THROW(threadNamed(vm, threadOf(4)), std::out_of_range);
    star(threadOf(5));
    star("<imported@example.net>");
    star(threadOf(5));
    expectFresh();
}

// The messages as read are known to the store as stored: the first change saved after the
// reading appends to the journal, in the room the reading made ahead in it, and leaves
// messages.json as it was.
TEST(ViewModelBackgroundLoad, TheFirstSaveAfterTheReadingAppendsOnlyTheChange)
{
    ViewModelHarness h;
    storeMail(h, storedMail(h.clock.now()));
    const auto messagesFile = h.dataFolder() / MailStore::messagesFileName;
    const auto journalFile = h.dataFolder() / MailStore::messagesJournalFileName;
    const std::string before = reruvaz::test::readAll(messagesFile);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    vm.waitForPendingSaves();
    ASSERT_TRUE(fs::exists(journalFile));
    const auto room = fs::file_size(journalFile);
    EXPECT_GE(room, MailStoreJournalFile::roomStepBytes / 2);
    EXPECT_EQ(MailStoreJournal::wholeEnd(journalFile), 0u);

    const MailThread thread = vm.visibleThreads()[42];
    vm.toggleStar(thread);
    vm.waitForPendingSaves();
    EXPECT_TRUE(reruvaz::test::readAll(messagesFile) == before) << "messages.json is not written again";
    EXPECT_EQ(fs::file_size(journalFile), room) << "the change went into the room made ahead";
    const auto entries = MailStoreJournal::wholeEnd(journalFile);
    EXPECT_GT(entries, 0u);
    EXPECT_LT(entries, before.size() / 100) << "the journal holds the one change";

    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    const auto reloaded = store.loadAll().messages;
    ASSERT_EQ(reloaded.size(), storedCount);
    EXPECT_EQ(std::count_if(reloaded.begin(), reloaded.end(), [](const MailMessage& m) { return m.isStarred; }), 1);
}

// A journal the last run left large (a bulk edit) is folded into the messages file once the
// reading ends, on the writer's thread, without any save: it was read again at every start until a
// change happened to make its rewrite due. What it held is then in the messages file.
TEST(ViewModelBackgroundLoad, AJournalLeftLargeIsFoldedOnceTheReadingEnds)
{
    ViewModelHarness h(true);
    storeMail(h, storedMail(h.clock.now()));
    const auto messagesFile = h.dataFolder() / MailStore::messagesFileName;
    const auto journalFile = h.dataFolder() / MailStore::messagesJournalFileName;
    std::size_t starred = 0;
    {
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        auto list = store.shareLoadedMessages(store.loadAll().messages);
        for (std::size_t at = 0; at < list.size(); at += 3, ++starred) {
            MailMessage copy = *list[at];
            copy.isStarred = true;
            list[at] = std::make_shared<const MailMessage>(std::move(copy));
        }
        store.saveSharedMessages(list);
    }
    const std::string before = reruvaz::test::readAll(messagesFile);
    ASSERT_GT(MailStoreJournal::wholeEnd(journalFile), before.size() / 4);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) {
        dependencies.loadMessagesInBackground = true;
        // Due past a sixteenth of the file, as in the program, whatever its size.
        MailStore::JournalPace pace;
        pace.minJournalBytes = 0;
        dependencies.store->setJournalPace(pace);
    };
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    ASSERT_TRUE(h.settle([&] { return MailStoreJournal::wholeEnd(journalFile) == 0; }));
    EXPECT_FALSE(reruvaz::test::readAll(messagesFile) == before);
    h.dropModel();
    const auto reloaded = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll().messages;
    ASSERT_EQ(reloaded.size(), storedCount);
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count_if(reloaded.begin(), reloaded.end(), [](const MailMessage& m) { return m.isStarred; })),
        starred);
}

// A messages file changed in place under its journal (a disk error, a tool that writes in place:
// its size and time kept) is told apart from the version the journal was written over only once
// read whole, after its first batches landed with the journal's changes. The person is told
// where the journal was kept aside, the list as loaded stands, and the next change is saved, at
// this start and the next, where every save was refused at every start.
TEST(ViewModelBackgroundLoad, AFileChangedInPlaceUnderItsJournalKeepsTheJournalAsideAndSavingGoesOn)
{
    ViewModelHarness h;
    storeMail(h, storedMail(h.clock.now()));
    const auto messagesFile = h.dataFolder() / MailStore::messagesFileName;
    {
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        auto shared = store.shareLoadedMessages(store.loadAll().messages);
        MailMessage starred = *shared[7];
        starred.isStarred = true;
        shared[7] = std::make_shared<const MailMessage>(std::move(starred));
        store.saveSharedMessages(shared);
    }
    const std::string journal = reruvaz::test::readAll(h.dataFolder() / MailStore::messagesJournalFileName);
    {
        const auto written = fs::last_write_time(messagesFile);
        std::string text = reruvaz::test::readAll(messagesFile);
        const std::size_t at = text.rfind("Stored ") + 7;
        std::fstream file(messagesFile, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file.put(text[at] == '9' ? '8' : '9');
        file.close();
        fs::last_write_time(messagesFile, written);
    }

    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
    auto& vm = h.open();
    ToastLog toasts(vm);
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    ASSERT_EQ(vm.messages->size(), storedCount);
    ASSERT_TRUE(h.settle([&] { return !toasts.texts.empty(); }));
    const std::string notice = toasts.texts.front().first;
    const auto copies = reruvaz::test::keptCopies(h.dataFolder() / MailStore::messagesJournalFileName);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(notice.find("kept as " + copies.front().string()), std::string::npos) << notice;
    EXPECT_TRUE(reruvaz::test::readAll(copies.front()) == journal);

    vm.toggleStar(vm.visibleThreads()[42]);
    vm.waitForPendingSaves();
    std::vector<reruvaz::Uuid> shown;
    for (const SharedMailMessage& message : *vm.messages) {
        if (message->isStarred)
            shown.push_back(message->id);
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown.size(), 2u) << "the journal's star, as loaded, and the new one";
    for (const auto& [text, isError] : toasts.texts)
        EXPECT_FALSE(isError && text != notice) << text;
    h.dropModel();

    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    const auto reloaded = store.loadAll();
    EXPECT_TRUE(reloaded.notices.empty());
    EXPECT_EQ(reloaded.messages.size(), storedCount);
    std::vector<reruvaz::Uuid> stored;
    for (const MailMessage& message : reloaded.messages) {
        if (message.isStarred)
            stored.push_back(message.id);
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, shown);
}

// A quit while the messages file is read stops the reading where it stands instead of waiting for
// the rest (tens of seconds at a million messages): the messages file, its journal and the sync
// marks stay byte for byte as stored, a setting changed meanwhile is saved, and the next start
// reads every message. A quit once the reading is over saves a change and folds it into the file
// as before.
TEST(ViewModelBackgroundLoad, AQuitDuringTheReadingStopsItAndWritesNothingOfTheMessages)
{
    for (const bool quitWhileReading : { true, false }) {
        SCOPED_TRACE(quitWhileReading ? "quit while reading" : "quit after the reading");
        ViewModelHarness h;
        std::vector<MailMessage> mail = storedMail(h.clock.now());
        for (MailMessage& message : mail)
            message.remoteFolderName = "INBOX";
        storeMail(h, mail);
        {
            // As every start after the first finds them: the marks stored, room made ahead in the journal.
            MailStore store(h.dataFolder(), h.logger.get(), h.clock);
            MailPersistenceSnapshot loaded = store.loadAll();
            store.saveSyncMarks(loaded.syncMarks);
            store.shareLoadedMessages(std::move(loaded.messages));
            store.prepareJournal();
        }
        const auto file = [&](std::string_view name) { return reruvaz::test::readAll(h.dataFolder() / name); };
        const std::string messagesBefore = file(MailStore::messagesFileName);
        const std::string journalBefore = file(MailStore::messagesJournalFileName);
        const std::string marksBefore = file(MailStore::syncStateFileName);
        ASSERT_FALSE(journalBefore.empty());
        ASSERT_FALSE(marksBefore.empty());

        // The reading waits after its first batch until the test lets it go on, or a quit stops it.
        std::mutex mutex;
        std::condition_variable_any goOn;
        bool released = !quitWhileReading;
        std::size_t batchesRead = 0;
        h.customize = [&](DuruVuvezoViewModel::Dependencies& dependencies) {
            dependencies.loadMessagesInBackground = true;
            dependencies.holdLoadedMessages = true;
            dependencies.afterMessageBatchRead = [&](const std::stop_token& quitting) {
                std::unique_lock lock(mutex);
                ++batchesRead;
                goOn.wait(lock, quitting, [&] { return released; });
            };
        };
        auto& vm = h.open();
        vm.toggleListDensity();
        if (quitWhileReading) {
            ASSERT_TRUE(h.settle([&] {
                std::lock_guard lock(mutex);
                return batchesRead == 1;
            }));
        } else {
            vm.releaseLoadedMessages();
            ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
            vm.toggleStar(vm.visibleThreads()[42]);
        }
        vm.prepareForTermination();
        vm.finishWork();
        EXPECT_FALSE(vm.messagesLoading->has_value());

        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        const MailPersistenceSnapshot next = store.loadAll();
        ASSERT_EQ(next.messages.size(), storedCount);
        EXPECT_NE(next.settings.listDensity, MailSettings {}.listDensity);
        const auto starred = std::count_if(
            next.messages.begin(), next.messages.end(), [](const MailMessage& m) { return m.isStarred; });
        if (quitWhileReading) {
            EXPECT_EQ(batchesRead, 1u) << "the quit did not wait for the rest";
            EXPECT_LT(vm.messages->size(), storedCount);
            EXPECT_TRUE(file(MailStore::messagesFileName) == messagesBefore);
            EXPECT_TRUE(file(MailStore::messagesJournalFileName) == journalBefore);
            EXPECT_EQ(file(MailStore::syncStateFileName), marksBefore);
            EXPECT_EQ(starred, 0);
        } else {
            EXPECT_EQ(starred, 1);
            EXPECT_EQ(MailStoreJournal::wholeEnd(h.dataFolder() / MailStore::messagesJournalFileName), 0u)
                << "the change was folded into the messages file";
        }
    }
}

// An empty store still gets the demo inbox, once the reader found no mail.
TEST(ViewModelBackgroundLoad, AnEmptyStoreShowsTheDemoInboxOnceRead)
{
    ViewModelHarness h;
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    ASSERT_EQ(vm.accounts->size(), 1u);
    EXPECT_TRUE(vm.accounts->front().isSampleAccount());
    EXPECT_FALSE(vm.messages->empty());
}

} // namespace
} // namespace zevezazi::test
