#include "ZeveZaziCore/PluginHost/MailPluginDirectoryWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Support/TempDir.h"

using namespace zevezazi;
namespace fs = std::filesystem;

namespace {

std::size_t openDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class WatcherTest : public ::testing::Test {
protected:
    void start(const fs::path& folder)
    {
        m_watcher.start(folder, [this] {
            std::lock_guard lock(m_mutex);
            ++m_calls;
            m_changed.notify_all();
        });
    }

    // Waits (in real time, bounded) until the watcher has seen `count` change events since start.
    void waitForEvents(std::uint64_t count)
    {
        for (int i = 0; i < 2000 && m_watcher.observedEventCount() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(m_watcher.observedEventCount(), count);
    }

    // Moves the clock past the delay and waits for the callback count to reach `calls`.
    void passDelayAndExpect(int calls)
    {
        m_clock.advance(std::chrono::milliseconds(260));
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_calls >= calls; });
        EXPECT_EQ(m_calls, calls);
    }

    int calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    reruvaz::test::TempDir m_temp;
    reruvaz::ManualClock m_clock;
    MailPluginDirectoryWatcher m_watcher { m_clock };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
};

} // namespace

TEST_F(WatcherTest, NewFolderThenFileInsideIt)
{
    const auto root = m_temp.path() / "plugins"; // created by start
    start(root);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(m_watcher.watchedFolderCount(), 1u);

    fs::create_directory(root / "crm");
    waitForEvents(1);
    passDelayAndExpect(1);
    EXPECT_EQ(m_watcher.watchedFolderCount(), 2u);

    m_temp.write("plugins/crm/plugin.json", "{}");
    waitForEvents(2);
    passDelayAndExpect(2);

    // The file, the folder itself, and the folder's entry in the root.
    fs::remove_all(root / "crm");
    waitForEvents(5);
    passDelayAndExpect(3);
    EXPECT_EQ(m_watcher.watchedFolderCount(), 1u);
}

TEST_F(WatcherTest, BurstCallsOnceAndDeepChangesNotAtAll)
{
    fs::create_directories(m_temp.path() / "plugins/crm/lib");
    fs::create_directories(m_temp.path() / "plugins/.hidden");
    start(m_temp.path() / "plugins");
    EXPECT_EQ(m_watcher.watchedFolderCount(), 2u); // root and crm; neither lib nor the hidden folder

    for (int i = 0; i < 10; ++i)
        m_temp.write("plugins/crm/f" + std::to_string(i), "x");
    waitForEvents(10);
    passDelayAndExpect(1);

    // Two levels deep, a hidden folder, and appending to an existing file (a plugin's log).
    m_temp.write("plugins/crm/lib/deep.py", "x");
    m_temp.write("plugins/.hidden/x", "x");
    const auto before = m_watcher.observedEventCount();
    {
        std::FILE* log = std::fopen((m_temp.path() / "plugins/crm/f0").c_str(), "a");
        ASSERT_TRUE(log);
        std::fputs("more", log);
        std::fclose(log);
    }
    // A change the watcher does see, written last, proves the ones before it were ignored.
    m_temp.write("plugins/marker", "x");
    waitForEvents(before + 1);
    EXPECT_EQ(m_watcher.observedEventCount(), before + 1);
    passDelayAndExpect(2);
}

TEST_F(WatcherTest, StopInsideTheDelayCancelsAndClosesEverything)
{
    const auto descriptorsBefore = openDescriptorCount();
    fs::create_directories(m_temp.path() / "plugins/crm");
    start(m_temp.path() / "plugins");
    m_temp.write("plugins/crm/x", "x");
    waitForEvents(1);
    m_watcher.stop();
    m_clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(calls(), 0);
    EXPECT_EQ(m_watcher.watchedFolderCount(), 0u);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);

    // A second start on another folder watches only that one.
    start(m_temp.path() / "other");
    m_temp.write("plugins/crm/y", "x");
    m_temp.write("other/z", "x");
    waitForEvents(1);
    EXPECT_EQ(m_watcher.observedEventCount(), 1u);
    passDelayAndExpect(1);
}
