#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "ReruVaz/Text/Text.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziCore/Samples/MailStarterSamples.h"

namespace zevezazi::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> jsonFilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 5 && name.ends_with(".json"))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void removeJsonFiles(const fs::path& folder)
{
    for (const auto& name : jsonFilesIn(folder))
        fs::remove(folder / name);
}

TEST(ViewModelConstruction, AnEmptyStoreShowsTheDemoInbox)
{
    ViewModelHarness h;
    auto& vm = h.open();
    ASSERT_EQ(vm.accounts->size(), 1u);
    EXPECT_TRUE(vm.accounts->front().isSampleAccount());
    EXPECT_FALSE(vm.messages->empty());
    EXPECT_TRUE(std::all_of(vm.messages->begin(), vm.messages->end(), [](const auto& m) { return m->isSample; }));
    EXPECT_FALSE(vm.vipEmails->empty());
    for (const auto& vip : MailStore::starterVIPEmails())
        EXPECT_TRUE(vm.vipEmails->contains(reruvaz::text::lowercased(vip))) << vip;
    ASSERT_EQ(vm.scheduledDrafts->size(), 1u);
    EXPECT_EQ(vm.scheduledDrafts->front().accountID, vm.accounts->front().id);
    EXPECT_FALSE(vm.labels->empty());
    EXPECT_FALSE(vm.templates->empty());
    ASSERT_TRUE(vm.selectedThreadID->has_value());
    EXPECT_EQ(**vm.selectedThreadID, vm.visibleThreads().front().id);
    EXPECT_TRUE(vm.hasOnlySampleAccount());
    EXPECT_TRUE(vm.realAccounts().empty());
}

TEST(ViewModelConstruction, DemoDataIsInstalledOnlyForAnEmptyStoreThatWasNotDismissed)
{
    struct Case {
        const char* name;
        bool account;
        bool message;
        bool dismissed;
        bool demo;
    };
    const Case cases[] = {
        { "nothing stored", false, false, false, true },
        { "demo dismissed", false, false, true, false },
        { "accounts only", true, false, false, false },
        { "messages only", false, true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        if (c.account)
            store.saveAccounts({ realAccount() });
        if (c.message)
            store.saveMessages(std::vector<MailMessage> { mail(1, h.clock.now(), "Hello") });
        MailSettings settings;
        settings.dismissedSampleInbox = c.dismissed;
        store.saveSettings(settings);
        auto& vm = h.open();
        EXPECT_EQ(vm.hasOnlySampleAccount(), c.demo);
        EXPECT_EQ(!vm.scheduledDrafts->empty(), c.demo);
        if (!c.demo && !c.message) {
            EXPECT_FALSE(vm.selectedThreadID->has_value());
        }
    }
}

TEST(ViewModelConstruction, StoredListsKeepTheirValuesAndEmptyLabelsStayEmpty)
{
    ViewModelHarness h;
    MailStore store(h.dataFolder(), h.logger.get(), h.clock);
    store.saveAccounts({ realAccount() });
    store.saveMessages(std::vector<MailMessage> { mail(1, h.clock.now(), "Hello") });
    store.saveLabels({});
    store.saveTemplates({});
    store.saveVIPEmails({ "Boss@Example.ORG" });
    store.saveBlockedSenders({ "SPAM@Example.net" });
    store.saveMutedThreadIDs({ "rfc:<Mixed@Case>" });
    auto& vm = h.open();
    // Deleting every label or template lasts: the starter sets come only for a missing file.
    EXPECT_TRUE(vm.labels->empty());
    EXPECT_TRUE(vm.templates->empty());
    EXPECT_EQ(*vm.vipEmails, std::set<std::string> { "boss@example.org" });
    EXPECT_EQ(*vm.blockedSenders, std::set<std::string> { "spam@example.net" });
    EXPECT_EQ(*vm.mutedThreadIDs, std::set<std::string> { "rfc:<Mixed@Case>" });

    vm.persistAll();
    auto& again = h.open();
    EXPECT_TRUE(again.labels->empty());
}

TEST(ViewModelSignals, EveryPropertyFiresOncePerModification)
{
    ViewModelHarness h;
    auto& vm = h.open();
    ChangeRecorder recorder;
    recorder.watch("messages", vm.messages);
    recorder.watch("searchQuery", vm.searchQuery);
    recorder.watch("settings", vm.settings);
    recorder.watch("toastMessage", vm.toastMessage);
    recorder.watch("remoteImagesAllowedMessageIDs", vm.remoteImagesAllowedMessageIDs);
    recorder.watch("followUps", vm.followUps);

    vm.searchQuery.set("invoice");
    vm.settings.modify([](MailSettings& s) {
        s.readerDarkMode = true;
        s.splitInboxEnabled = false;
    });
    vm.followUps.modify([](auto& list) { list.clear(); });
    EXPECT_EQ(recorder.count("searchQuery"), 1);
    EXPECT_EQ(recorder.count("settings"), 1);
    EXPECT_EQ(recorder.count("followUps"), 1);

    // A thread action that edits every message of a conversation is one change of the list.
    vm.searchQuery.set("");
    recorder.reset();
    const MailThread thread = vm.visibleThreads().front();
    vm.toggleStar(thread);
    EXPECT_EQ(recorder.count("messages"), 1);
    vm.toggleRemoteImages(thread.messages.front()->id);
    EXPECT_EQ(recorder.count("remoteImagesAllowedMessageIDs"), 1);
    vm.copyOTP("123456");
    EXPECT_EQ(recorder.count("toastMessage"), 1);
}

TEST(ViewModelPersistence, SavesOnlyTheFilesThatChanged)
{
    ViewModelHarness h;
    storeMail(h, { mail(1, h.clock.now(), "Hello", 5), mail(2, h.clock.now(), "Other", 1) });
    auto& vm = h.open();
    vm.persistAll();
    removeJsonFiles(h.dataFolder());

    // A star rewrites messages.json alone: no re-harvest of contacts, no other file.
    vm.toggleStar(vm.visibleThreads().front());
    EXPECT_EQ(jsonFilesIn(h.dataFolder()), std::vector<std::string> { "messages.json" });

    // A binding marks its file too.
    removeJsonFiles(h.dataFolder());
    vm.rules.modify([](auto& rules) { rules.emplace_back(); });
    vm.persistAll();
    EXPECT_EQ(jsonFilesIn(h.dataFolder()), std::vector<std::string> { "rules.json" });

    // Nothing changed: nothing written.
    removeJsonFiles(h.dataFolder());
    vm.persistAll();
    EXPECT_TRUE(jsonFilesIn(h.dataFolder()).empty());

    // A new sender list entry re-harvests the contacts, on a worker: they are saved when it lands.
    vm.vipEmails.modify([](auto& set) { set.insert("sender1@example.net"); });
    vm.persistAll();
    const auto harvestedVIP = [&] {
        return std::any_of(vm.contacts->begin(), vm.contacts->end(),
            [](const MailContact& c) { return c.email == "sender1@example.net" && c.isVIP; });
    };
    ASSERT_TRUE(h.settle(harvestedVIP));
    vm.waitForPendingSaves();
    EXPECT_EQ(jsonFilesIn(h.dataFolder()), (std::vector<std::string> { "contacts.json", "vip_emails.json" }));
    const auto saved = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll().contacts;
    EXPECT_TRUE(std::any_of(
        saved.begin(), saved.end(), [](const MailContact& c) { return c.email == "sender1@example.net" && c.isVIP; }));
}

// Quitting harvests the contacts of the last change before the last save: a worker's harvest
// would land after it, and the contacts file would miss the change until the next start.
TEST(ViewModelPersistence, QuittingSavesTheContactsOfTheLastChange)
{
    ViewModelHarness h;
    storeMail(h, { mail(1, h.clock.now(), "Hello", 5) });
    auto& vm = h.open();
    vm.vipEmails.modify([](auto& set) { set.insert("sender1@example.net"); });
    vm.prepareForTermination();
    const auto saved = MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll().contacts;
    EXPECT_TRUE(std::any_of(
        saved.begin(), saved.end(), [](const MailContact& c) { return c.email == "sender1@example.net" && c.isVIP; }));
}

TEST(ViewModelPersistence, AFailedSaveTriesEveryFileShowsOneErrorAndRetries)
{
    ViewModelHarness h;
    storeMail(h, { mail(1, h.clock.now(), "Hello") });
    // A folder where the drafts file belongs: the store cannot read it and refuses to replace it.
    fs::create_directories(h.dataFolder() / "drafts.json");
    auto& vm = h.open();
    vm.persistAll();
    removeJsonFiles(h.dataFolder());
    ChangeRecorder recorder;
    recorder.watch("toastMessage", vm.toastMessage);

    vm.drafts.modify([](auto& drafts) { drafts.emplace_back(); });
    vm.rules.modify([](auto& rules) { rules.emplace_back(); });
    vm.toggleStar(vm.visibleThreads().front());

    // The files around the failed one were written.
    EXPECT_EQ(jsonFilesIn(h.dataFolder()), (std::vector<std::string> { "messages.json", "rules.json" }));
    const auto lines = h.logMirror->snapshot();
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("storage: Persistence error: "); }),
        1);
    EXPECT_EQ(recorder.count("toastMessage"), 1);
    EXPECT_TRUE(*vm.toastIsError);
    EXPECT_NE(vm.toastMessage->value_or("").find("Could not save your mail data"), std::string::npos);

    // Still marked: once the obstacle is gone, the next save writes the drafts.
    fs::remove_all(h.dataFolder() / "drafts.json");
    vm.persistAll();
    EXPECT_TRUE(fs::exists(h.dataFolder() / "drafts.json"));
    MailStore check(h.dataFolder(), h.logger.get(), h.clock);
    EXPECT_EQ(check.loadAll().drafts.size(), 1u);
}

// The messages as loaded are known as stored: the first star after a start appends it to the
// journal and leaves messages.json as it was; quitting folds the journal into messages.json.
TEST(ViewModelPersistence, AStarGoesToTheJournalAndQuittingFoldsItIntoTheMessagesFile)
{
    ViewModelHarness h;
    storeMail(h, { mail(1, h.clock.now(), "Hello", 5), mail(2, h.clock.now(), "Other", 1) });
    const auto messagesFile = h.dataFolder() / MailStore::messagesFileName;
    const auto journalFile = h.dataFolder() / MailStore::messagesJournalFileName;
    const std::string before = reruvaz::test::readAll(messagesFile);
    auto& vm = h.open();
    vm.toggleStar(vm.visibleThreads().front());
    EXPECT_TRUE(fs::exists(journalFile));
    EXPECT_TRUE(reruvaz::test::readAll(messagesFile) == before);

    auto& reopened = h.open(); // the first one quits
    EXPECT_FALSE(fs::exists(journalFile));
    EXPECT_FALSE(reruvaz::test::readAll(messagesFile) == before);
    EXPECT_TRUE(std::any_of(reopened.messages->begin(), reopened.messages->end(),
        [](const SharedMailMessage& message) { return message->isStarred; }));
}

TEST(ViewModelPersistence, TerminationWaitsForTheWriterSoTheNextStartSeesTheLastEdit)
{
    ViewModelHarness h(true);
    storeMail(h, { mail(1, h.clock.now(), "Hello") });
    auto& vm = h.open();
    // Many saves in a row: the writer merges what waits, newest value last.
    for (int i = 0; i < 20; ++i)
        vm.toggleStar(vm.visibleThreads().front());
    vm.searchQuery.set("");
    vm.settings.modify([](MailSettings& s) { s.readerDarkMode = true; });
    vm.prepareForTermination();
    EXPECT_EQ(h.tile->clears, 1);

    auto& fresh = h.open();
    EXPECT_TRUE(fresh.settings->readerDarkMode);
    EXPECT_FALSE(stored(fresh, fixedUuid(1)).isStarred); // 20 toggles
}

TEST(ViewModelFeedback, ToastsClearAfterTheirOwnFullLifetime)
{
    ViewModelHarness h;
    auto& vm = h.open();
    vm.showToast("first", true);
    h.advance(2000ms);
    vm.showToast("second", false);
    EXPECT_EQ(*vm.toastMessage, "second");
    EXPECT_FALSE(*vm.toastIsError);
    h.advance(1500ms); // the first toast's clearing would fall here
    EXPECT_EQ(*vm.toastMessage, "second");
    h.advance(1699ms);
    EXPECT_EQ(*vm.toastMessage, "second");
    h.advance(1ms);
    EXPECT_EQ(*vm.toastMessage, std::nullopt);
}

// A toast stays as long as it takes to read, a second for every 15 characters: a refusal of some
// 30 words was gone after 3.2 s, before it was read. Characters, not bytes: Turkish takes no
// longer for its two-byte letters.
TEST(ViewModelFeedback, ALongToastStaysLongEnoughToRead)
{
    std::string huge;
    while (huge.size() < 64 * 1024)
        huge += "Permission denied. ";
    std::string turkish;
    for (int i = 0; i < 150; ++i)
        turkish += "\u015F";
    const struct {
        const char* name;
        std::string message;
        std::chrono::milliseconds lifetime;
        std::chrono::milliseconds shown;
    } rows[] = {
        { "short", "Archived", DuruVuvezoViewModel::toastLifetime, 3200ms },
        { "150-characters", std::string(150, 'a'), DuruVuvezoViewModel::toastLifetime, 10000ms },
        { "150-turkish-letters", turkish, DuruVuvezoViewModel::toastLifetime, 10000ms },
        { "64-kb", huge, DuruVuvezoViewModel::toastLifetime, DuruVuvezoViewModel::longestToastLifetime },
        { "a-longer-lifetime-asked-for", "Saved to /tmp/x", DuruVuvezoViewModel::fileToastLifetime, 20000ms },
    };
    ViewModelHarness h;
    auto& vm = h.open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vm.showToast(row.message, true, row.lifetime);
        h.advance(row.shown - 1ms);
        EXPECT_EQ(*vm.toastMessage, std::optional<std::string>(row.message));
        h.advance(1ms);
        EXPECT_EQ(*vm.toastMessage, std::nullopt);
    }
}

TEST(ViewModelFeedback, LiveTileAndBadgeFollowTheInbox)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    std::vector<MailMessage> inbox;
    for (std::uint32_t i = 1; i <= 12; ++i)
        inbox.push_back(mail(i, now, "Subject " + std::to_string(i), static_cast<int>(i)));
    inbox[0].privacyReport.blockedPixelCount = 3;
    storeMail(h, inbox);
    auto& vm = h.open();
    ASSERT_FALSE(h.badge->counts.empty());
    EXPECT_EQ(h.badge->counts.back(), 12);
    ASSERT_FALSE(h.tile->published.empty());
    auto tile = h.tile->published.back();
    EXPECT_EQ(tile.primaryMetric, "12 unread");
    EXPECT_EQ(tile.secondaryMetric, "🛡 3");
    EXPECT_EQ(tile.tone, reruvaz::ZirnLiveActivityTile::Tone::active);
    EXPECT_EQ(tile.priority, 52);
    EXPECT_EQ(tile.senderPID, 4242);
    EXPECT_EQ(tile.symbolName, "envelope.badge.shield.half.filled.fill");

    for (const auto& thread : std::vector<MailThread>(vm.visibleThreads()))
        vm.markThreadRead(thread, true);
    EXPECT_EQ(h.badge->counts.back(), std::nullopt);
    tile = h.tile->published.back();
    EXPECT_EQ(tile.primaryMetric, "Inbox Zero");
    EXPECT_EQ(tile.tone, reruvaz::ZirnLiveActivityTile::Tone::success);
    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    EXPECT_EQ(h.tile->published.back().primaryMetric, "Sıfır Okunmamış");

    // A code received within twelve hours leads, with the unread count beside it.
    vm.messages.modify([&](auto& list) {
        MailMessage code = mail(50, h.clock.now(), "Your code", 60);
        code.isRead = true;
        code.extractedOTP = "482913";
        list.push_back(std::make_shared<const MailMessage>(code));
    });
    vm.persistAll();
    tile = h.tile->published.back();
    EXPECT_EQ(tile.primaryMetric, "OTP 482913");
    EXPECT_EQ(tile.secondaryMetric, "0 okunmamış");
    EXPECT_EQ(tile.tone, reruvaz::ZirnLiveActivityTile::Tone::warning);
    EXPECT_EQ(tile.priority, 78);
}

TEST(ViewModelFeedback, NoNotifierNoNotification)
{
    ViewModelHarness h;
    h.notifier.reset();
    auto& vm = h.open();
    vm.postLocalNotification("ZeveZazi", "body"); // nothing to post to, nothing fails
    SUCCEED();
}

TEST(ViewModelSettings, ListDensityTogglesAndSavesEachTime)
{
    ViewModelHarness h;
    auto& vm = h.open();
    const auto first = vm.settings->listDensity;
    vm.toggleListDensity();
    EXPECT_NE(vm.settings->listDensity, first);
    fs::remove(h.dataFolder() / "settings.json");
    vm.toggleListDensity();
    EXPECT_EQ(vm.settings->listDensity, first);
    EXPECT_TRUE(fs::exists(h.dataFolder() / "settings.json"));
}

} // namespace
} // namespace zevezazi::test
