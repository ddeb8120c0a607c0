#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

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

// The window's first frame needs none of the messages: the view model is made before they are
// read, says so, and fills in as they land, then selects the newest conversation.
TEST(ViewModelBackgroundLoad, ShowsAtOnceAndFillsInAsTheMessagesArrive)
{
    ViewModelHarness h;
    storeMail(h, storedMail(h.clock.now()));
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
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
    ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    EXPECT_EQ(vm.messages->size(), storedCount);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), storedCount);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(*vm.selectedThreadID, std::optional<std::string>(threadOf(1)));
    EXPECT_EQ(vm.visibleThreads().size(), storedCount);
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
        h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.loadMessagesInBackground = true; };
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
