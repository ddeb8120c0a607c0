#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"

namespace zevezazi::test {
namespace {

namespace fs = std::filesystem;

// The messages as the store gives them back, by value and in order.
std::vector<MailMessage> reloaded(ViewModelHarness& h)
{
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    return store.loadAll().messages;
}

std::vector<MailMessage> valuesOf(const std::vector<SharedMailMessage>& shared)
{
    std::vector<MailMessage> values;
    for (const SharedMailMessage& message : shared)
        values.push_back(*message);
    return values;
}

SharedMailMessage starred(const SharedMailMessage& message)
{
    MailMessage copy = *message;
    copy.isStarred = !copy.isStarred;
    return std::make_shared<const MailMessage>(std::move(copy));
}

// A writer over a store of five messages, its outcomes kept.
struct WriterFixture {
    ViewModelHarness h;
    std::vector<SharedMailMessage> list = [this] {
        std::vector<SharedMailMessage> messages;
        for (std::uint32_t n = 1; n <= 5; ++n)
            messages.push_back(
                std::make_shared<const MailMessage>(mail(n, h.clock.now(), "Stored " + std::to_string(n), n)));
        return messages;
    }();
    MailStore store { h.dataFolder(), h.logger.get(), h.clock };
    std::mutex mutex;
    std::vector<PersistenceOutcome> outcomes;
    ViewModelStoreWriter writer { store, [this](PersistenceOutcome outcome) {
                                     std::lock_guard lock(mutex);
                                     outcomes.push_back(std::move(outcome));
                                 } };

    void submitWhole()
    {
        PersistenceBatch batch;
        batch.messages = list;
        writer.submit(std::move(batch));
    }
    // The record at `index` starred and handed over as an edit.
    void submitEdit(std::size_t index)
    {
        list[index] = starred(list[index]);
        PersistenceBatch batch;
        batch.messageEdits = std::vector<MessageEdit> { { index, list[index] } };
        writer.submit(std::move(batch));
    }
};

// A rewrite of the messages file from the journal that a save began, or that the save that ends a
// sync made due and left to the time between saves, goes on between saves until the file holds
// every change and the journal is empty, without another save. Between the saves of a sync's
// progress, more of which follow, it waits.
TEST(ViewModelStoreWriter, GoesOnWithARewriteBetweenSaves)
{
    struct Case {
        const char* name;
        bool onlySyncProgress;
        bool withoutRest;
        bool folded;
    };
    const Case cases[] = {
        { "a user's edit", false, false, true },
        { "a sync's progress", true, false, false },
        { "the save that ends a sync", false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterFixture f;
        // Due at the first entry, a record a step: the save that begins it writes one record of five.
        f.store.setJournalPace({ 0, std::uint64_t { 1 } << 40, 1, 1, 1 });
        f.submitWhole();
        f.writer.flush();
        f.list[2] = starred(f.list[2]);
        PersistenceBatch batch;
        batch.messageEdits = std::vector<MessageEdit> { { 2, f.list[2] } };
        batch.onlySyncProgress = c.onlySyncProgress;
        batch.withoutRest = c.withoutRest;
        f.writer.submit(std::move(batch));
        f.writer.waitUntilIdle();
        const auto journal = f.h.dataFolder() / "messages.journal";
        EXPECT_EQ(MailStoreJournal::wholeEnd(journal) == 0, c.folded);
        // Room is made again for the next save, as after a save.
        ASSERT_TRUE(fs::exists(journal));
        EXPECT_GT(fs::file_size(journal), 0u);
        EXPECT_EQ(reloaded(f.h), valuesOf(f.list));
    }
}

// A batch that asks for the journal's fold (the loading's end) has the writer go on with a
// rewrite between saves as a save would, when the journal is due for one: no save comes to make it
// due. A journal below its share of the messages file stays until more saves make it due.
TEST(ViewModelStoreWriter, FoldsTheJournalWhenAskedAndItIsDue)
{
    struct Case {
        const char* name;
        std::uint64_t minJournalBytes;
        bool folded;
    };
    const Case cases[] = {
        { "a journal due", 0, true },
        { "a journal below its share of the file", std::uint64_t { 1 } << 40, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriterFixture f;
        f.store.setJournalPace({ std::uint64_t { 1 } << 40, 1, 1, 1 }); // the saves leave it alone
        f.submitWhole();
        f.writer.flush();
        f.submitEdit(2);
        f.submitEdit(4);
        f.writer.flush();
        const auto journal = f.h.dataFolder() / "messages.journal";
        const std::uint64_t entries = MailStoreJournal::wholeEnd(journal);
        ASSERT_GT(entries, 0u);
        // A record a step, so that the rewrite takes several.
        f.store.setJournalPace({ c.minJournalBytes, 16, 1, 1, 1 });
        PersistenceBatch batch;
        batch.foldsJournal = true;
        f.writer.submit(std::move(batch));
        f.writer.waitUntilIdle();
        EXPECT_EQ(MailStoreJournal::wholeEnd(journal), c.folded ? 0u : entries);
        EXPECT_EQ(reloaded(f.h), valuesOf(f.list));
        std::lock_guard lock(f.mutex);
        for (const auto& outcome : f.outcomes)
            EXPECT_TRUE(outcome.failed.empty()) << outcome.firstError;
    }
}

// A quit while the writer folds the journal between saves (the loading's fold, a record a step):
// the writer's end stops the step between two records, whatever moment of the fold it comes at,
// and the quit's fold, given no time, ends the rewrite or gives it up. The store reloads whole:
// the list saved, no temporary file beside it, the journal kept or emptied with the new file.
TEST(ViewModelStoreWriter, ItsEndDuringAFoldLeavesTheStoreWhole)
{
    ViewModelHarness h;
    std::vector<SharedMailMessage> list;
    for (std::uint32_t n = 1; n <= 40; ++n)
        list.push_back(std::make_shared<const MailMessage>(mail(n, h.clock.now(), "Stored " + std::to_string(n), n)));
    {
        MailStore saving(h.dataFolder(), h.logger.get(), h.clock);
        saving.saveSharedMessages(list);
        for (const std::size_t place : { 2, 19, 33 })
            list[place] = starred(list[place]);
        saving.saveSharedMessages(list);
    }
    const auto journal = h.dataFolder() / MailStore::messagesJournalFileName;
    ASSERT_GT(MailStoreJournal::wholeEnd(journal), 0u);
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    auto loaded = store.shareLoadedMessages(store.loadAll().messages);
    store.setJournalPace({ 0, 16, 1, 1, 1 });
    const auto rewriteUnderWay = [&] {
        for (const auto& entry : fs::directory_iterator(h.dataFolder()))
            if (entry.path().filename().string().starts_with(".messages.json.tmp-"))
                return true;
        return false;
    };
    auto writer = std::make_unique<ViewModelStoreWriter>(store, nullptr);
    PersistenceBatch batch;
    batch.storedMessages = std::make_shared<const std::vector<SharedMailMessage>>(loaded);
    batch.foldsJournal = true;
    writer->submit(std::move(batch));
    ASSERT_TRUE(
        reruvaz::test::waitUntil([&] { return rewriteUnderWay() || MailStoreJournal::wholeEnd(journal) == 0; }));
    writer.reset();
    (void)store.foldMessagesUntil(std::chrono::steady_clock::now());
    EXPECT_FALSE(rewriteUnderWay());
    EXPECT_EQ(reloaded(h), valuesOf(list));
}

// The writer keeps the last whole list it was given and edits it with the records replaced since:
// what it writes must be that list, whether the edits come alone, merged with one another or
// with a whole list before or after them; edits that do not fit the list it keeps (a record of
// another id at the place) write nothing of the messages and are reported, and the next whole
// list is written as given.
TEST(ViewModelStoreWriter, WritesTheListItKeepsWithTheEditsSince)
{
    WriterFixture f;
    auto& [h, list, store, mutex, outcomes, writer] = f;
    const auto submitWhole = [&] { f.submitWhole(); };
    const auto submitEdit = [&](std::size_t index) { f.submitEdit(index); };
    submitWhole();
    writer.flush();
    submitEdit(1);
    writer.flush();
    EXPECT_EQ(reloaded(h), valuesOf(list)) << "an edit alone";
    submitEdit(3); // merged while the writer rests
    submitEdit(1);
    submitEdit(4);
    writer.flush();
    EXPECT_EQ(reloaded(h), valuesOf(list)) << "edits merged";
    // New mail put in between and at the end, then a star on a record the first moved on.
    const auto insert = [&](std::size_t index, std::uint32_t n) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index),
            std::make_shared<const MailMessage>(mail(n, h.clock.now(), "Landed " + std::to_string(n), 0)));
        PersistenceBatch batch;
        batch.messageEdits = std::vector<MessageEdit> { { index, list[index], true } };
        writer.submit(std::move(batch));
    };
    insert(2, 20);
    insert(list.size(), 21);
    submitEdit(3);
    writer.flush();
    EXPECT_EQ(reloaded(h), valuesOf(list)) << "mail put in, then an edit";
    insert(0, 22);
    writer.flush();
    EXPECT_EQ(reloaded(h), valuesOf(list)) << "mail put in alone";
    {
        // One landing's mail in one batch: at the front, side by side, and at the end.
        PersistenceBatch batch;
        batch.messageEdits.emplace();
        std::uint32_t n = 30;
        for (const std::size_t index : { std::size_t { 0 }, std::size_t { 2 }, std::size_t { 3 }, list.size() + 3 }) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(index),
                std::make_shared<const MailMessage>(mail(n, h.clock.now(), "Landed " + std::to_string(n), 0)));
            batch.messageEdits->push_back({ index, list[index], true });
            ++n;
        }
        writer.submit(std::move(batch));
        writer.flush();
        EXPECT_EQ(reloaded(h), valuesOf(list)) << "one landing's mail put in together";
    }
    for (int round = 0; round < 2; ++round) {
        // A removal alone in its save, twice: the store is told the places taken out.
        const std::vector<std::size_t> places
            = round == 0 ? std::vector<std::size_t> { 1, 2 } : std::vector<std::size_t> { 0, list.size() - 1 };
        PersistenceBatch batch;
        batch.messageEdits.emplace();
        for (std::size_t k = 0; k < places.size(); ++k)
            batch.messageEdits->push_back({ places[k] - k, list[places[k]], false, true });
        for (auto place = places.rbegin(); place != places.rend(); ++place)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*place));
        writer.submit(std::move(batch));
        writer.flush();
        EXPECT_EQ(reloaded(h), valuesOf(list)) << "messages taken out alone";
    }
    for (std::uint32_t n = 40; n < 44; ++n)
        insert(n - 40, n); // as many as were taken out, for the steps below
    writer.flush();
    {
        // One removal's take-outs in one batch, each at its place with those before it gone: the
        // first, two side by side, one further on and the last; then a star on a record they moved.
        PersistenceBatch batch;
        batch.messageEdits.emplace();
        const std::vector<std::size_t> places { 0, 3, 4, 7, list.size() - 1 };
        for (std::size_t k = 0; k < places.size(); ++k)
            batch.messageEdits->push_back({ places[k] - k, list[places[k]], false, true });
        for (auto place = places.rbegin(); place != places.rend(); ++place)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*place));
        writer.submit(std::move(batch));
        submitEdit(3);
        writer.flush();
        EXPECT_EQ(reloaded(h), valuesOf(list)) << "messages taken out together, then an edit";
    }
    list.pop_back();
    submitWhole();
    submitEdit(0);
    writer.flush();
    EXPECT_EQ(reloaded(h), valuesOf(list)) << "a whole list, then an edit of it";
    submitEdit(2);
    list.push_back(std::make_shared<const MailMessage>(mail(9, h.clock.now(), "Arrived", 0)));
    submitWhole();
    writer.flush();
    EXPECT_EQ(reloaded(h), valuesOf(list)) << "an edit, then a whole list";
    {
        std::lock_guard lock(mutex);
        for (const PersistenceOutcome& outcome : outcomes)
            EXPECT_TRUE(outcome.failed.empty()) << outcome.firstError;
        outcomes.clear();
    }

    const std::vector<MailMessage> before = reloaded(h);
    const MessageEdit unfit[] = {
        { 0, starred(list[1]) }, // a record of another id at the place
        { list.size() + 1, starred(list[1]), true }, // put in past the end of the list kept
        { 0, list[1], false, true }, // taken out where another message stands
        { list.size(), list[1], false, true }, // taken out past the end of the list kept
    };
    for (const MessageEdit& edit : unfit) {
        SCOPED_TRACE(edit.index);
        PersistenceBatch stray;
        stray.messageEdits = std::vector<MessageEdit> { edit };
        writer.submit(std::move(stray));
        writer.flush();
        EXPECT_EQ(reloaded(h), before);
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_EQ(outcomes.front().failed, std::vector<PersistedCollection> { PersistedCollection::messages });
            outcomes.clear();
        }
        submitWhole();
        writer.flush();
        EXPECT_EQ(reloaded(h), valuesOf(list));
        std::lock_guard lock(mutex);
        outcomes.clear();
    }
}

// The writer tells the store where its list changed since the store last saved it, so that a
// save looks at those places alone: a save that fails must leave its places to the next one,
// or the change it carried would never be written.
TEST(ViewModelStoreWriter, AFailedSaveLeavesItsChangeToTheNext)
{
    WriterFixture f;
    auto& [h, list, store, mutex, outcomes, writer] = f;
    const auto submitEdit = [&](std::size_t index) {
        f.submitEdit(index);
        writer.flush();
    };
    f.submitWhole();
    writer.flush();
    submitEdit(2);

    // A folder where the messages file stands: nothing can be written over it.
    const auto messagesFile = h.dataFolder() / MailStore::messagesFileName;
    const auto aside = h.dataFolder() / "aside.json";
    fs::rename(messagesFile, aside);
    fs::create_directories(messagesFile / "in-the-way");
    submitEdit(1);
    fs::remove_all(messagesFile);
    fs::rename(aside, messagesFile);
    submitEdit(4);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(outcomes.size(), 4u);
        EXPECT_TRUE(outcomes[2].failed == std::vector<PersistedCollection> { PersistedCollection::messages });
        EXPECT_TRUE(outcomes[3].failed.empty()) << outcomes[3].firstError;
    }
    EXPECT_EQ(reloaded(h), valuesOf(list));
}

// The changes for the servers may go as soon as their file has landed: the writer tells so before
// it writes the messages (a bulk edit's take a while), and the file holds them even when the
// messages then fail.
TEST(ViewModelStoreWriter, TellsOfTheChangesForTheServersBeforeItWritesTheMessages)
{
    WriterFixture f;
    auto& [h, list, store, mutex, outcomes, writer] = f;
    f.submitWhole();
    writer.flush();

    MailPendingWriteBack star;
    star.sequence = 1;
    star.accountID = fixedUuid(700);
    star.isStarred = true;
    star.folders.push_back({ "INBOX", 7, MailMailboxKind::inbox, { { 3, list[2]->id, "<three@example.org>" } } });
    // A folder where the messages file stands: nothing can be written over it.
    const auto messagesFile = h.dataFolder() / MailStore::messagesFileName;
    fs::rename(messagesFile, h.dataFolder() / "aside.json");
    fs::create_directories(messagesFile / "in-the-way");
    list[2] = starred(list[2]);
    PersistenceBatch batch;
    batch.messageEdits = std::vector<MessageEdit> { { 2, list[2] } };
    batch.pendingWriteBacks
        = std::make_shared<const MailPendingWriteBackList>(std::vector<MailPendingWriteBack> { star });
    batch.pendingWriteBacksGeneration = 4;
    writer.submit(std::move(batch));
    writer.flush();

    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_TRUE(outcomes[1].failed.empty());
        EXPECT_EQ(outcomes[1].savedWriteBacks, std::optional<std::uint64_t>(4));
        EXPECT_TRUE(outcomes[2].failed == std::vector<PersistedCollection> { PersistedCollection::messages });
    }
    fs::remove_all(messagesFile);
    fs::rename(h.dataFolder() / "aside.json", messagesFile);
    EXPECT_EQ(MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll().pendingWriteBacks,
        std::vector<MailPendingWriteBack> { star });
}

// A view model that read its messages in the background and saves on its writer hands it only
// the stars, moves and read flags it makes, and whole lists after mail arrives: the store must
// end up holding exactly the list the view model shows, after each kind of change.
TEST(ViewModelStoreWriter, TheStoreFollowsTheViewModelThroughEditsAndArrivals)
{
    ViewModelHarness h(true);
    std::vector<MailMessage> seed;
    for (std::uint32_t n = 1; n <= 30; ++n)
        seed.push_back(mail(n, h.clock.now(), "Topic " + std::to_string(n % 7), static_cast<int>(n * 11)));
    storeMail(h, seed);
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
    auto& vm = h.open();
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    const auto expectStoredAsShown = [&](const char* after) {
        // The contacts a change brings are harvested on a worker and saved when the harvest
        // lands. The look below loads a second store from the folder, and a load removes the
        // temporary files of saves cut off: each save under way is let finish first.
        for (int round = 0; round < 4; ++round) {
            vm.waitForPendingSaves();
            reruvaz::WorkerPool::shared().waitUntilIdle();
            h.loop->runPending(); // a failed save reports back here
        }
        vm.waitForPendingSaves();
        EXPECT_EQ(reloaded(h), valuesOf(*vm.messages)) << after;
        EXPECT_EQ(*vm.toastIsError, false) << after << ": " << vm.toastMessage->value_or("");
    };

    vm.toggleStar(vm.visibleThreads()[2]);
    expectStoredAsShown("a star");
    vm.moveToTrash(vm.visibleThreads()[0]);
    vm.archiveThread(vm.visibleThreads()[3]);
    expectStoredAsShown("a trash and an archive");
    // Two at once, one among the stored messages: the second moves on by the first.
    MailMessage arrived = mail(50, h.clock.now(), "Topic 3", 1);
    arrived.remoteFolderName = "INBOX";
    MailMessage older = mail(51, h.clock.now(), "Topic 4", 100);
    older.remoteFolderName = "INBOX";
    ASSERT_EQ(vm.ingestSyncedMessages({ arrived, older }, realAccountID()), 2);
    vm.persistAll();
    expectStoredAsShown("mail arriving");
    vm.markThreadRead(vm.visibleThreads()[1], true);
    vm.toggleStar(vm.visibleThreads()[1]);
    expectStoredAsShown("a read flag and a star after the arrival");
}

} // namespace
} // namespace zevezazi::test
