#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Design/Window/QtMainActorBackend.h"

namespace {

using namespace std::chrono_literals;
using reruvaz::MainActor;
using reruvaz::QtMainActorBackend;

class QtMainActorBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One application object per process: the window tests may have made it already.
        static int argc = 1;
        static char name[] = "ZeveZaziAppTests";
        static char* argv[] = { name, nullptr };
        if (!QApplication::instance())
            s_app = new QApplication(argc, argv);
    }
    void SetUp() override { MainActor::install(std::make_shared<QtMainActorBackend>()); }
    void TearDown() override { MainActor::uninstall(); }

    static inline QApplication* s_app = nullptr;
};

TEST_F(QtMainActorBackendTest, JobPostedFromAWorkerRunsOnTheGuiThreadAndCanQuitTheLoop)
{
    QThread* const guiThread = QThread::currentThread();
    bool onGuiThread = false;
    bool mainActorSaysMain = false;
    std::atomic<bool> workerSaysMain = true;
    std::thread worker([&] {
        workerSaysMain = MainActor::isMainThread();
        MainActor::post([&] {
            onGuiThread = QThread::currentThread() == guiThread;
            mainActorSaysMain = MainActor::isMainThread();
            QCoreApplication::exit(7);
        });
    });

    EXPECT_EQ(QCoreApplication::exec(), 7);
    worker.join();
    EXPECT_TRUE(onGuiThread);
    EXPECT_TRUE(mainActorSaysMain);
    EXPECT_FALSE(workerSaysMain);
}

TEST_F(QtMainActorBackendTest, JobsFromManyWorkersRunOnceEachInTheirThreadsOrder)
{
    constexpr int kThreads = 6;
    constexpr int kJobsPerThread = 500;
    QThread* const guiThread = QThread::currentThread();
    std::vector<std::vector<int>> ranByThread(kThreads);
    int total = 0;
    bool allOnGuiThread = true;

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kJobsPerThread; ++i) {
                MainActor::post([&, t, i] {
                    allOnGuiThread = allOnGuiThread && QThread::currentThread() == guiThread;
                    ranByThread[t].push_back(i);
                    if (++total == kThreads * kJobsPerThread)
                        QCoreApplication::exit(0);
                });
            }
        });
    }
    EXPECT_EQ(QCoreApplication::exec(), 0);
    for (auto& worker : workers)
        worker.join();

    EXPECT_TRUE(allOnGuiThread);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(ranByThread[t].size(), std::size_t(kJobsPerThread));
        for (int i = 0; i < kJobsPerThread; ++i)
            ASSERT_EQ(ranByThread[t][i], i);
    }
}

TEST_F(QtMainActorBackendTest, DelayedJobsFromAnyThreadRunOnTheGuiThread)
{
    QThread* const guiThread = QThread::currentThread();
    int ran = 0;
    bool allOnGuiThread = true;
    const auto job = [&] {
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == guiThread;
        if (++ran == 2)
            QCoreApplication::exit(0);
    };
    MainActor::postAfter(1ms, job);
    std::thread worker([&] { MainActor::postAfter(1ms, job); });

    EXPECT_EQ(QCoreApplication::exec(), 0);
    worker.join();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(allOnGuiThread);
}

TEST_F(QtMainActorBackendTest, RepeatingTimerRunsInTheEventLoopUntilCancelled)
{
    int fired = 0;
    MainActor::Timer timer;
    timer = MainActor::startRepeating(1ms, [&] {
        if (++fired == 3) {
            timer.cancel();
            MainActor::post([] { QCoreApplication::exit(0); });
        }
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer.isActive());
}

// Runs in a child process of its own: it needs an application object that it can destroy, and
// the parent's tests keep theirs for the life of the process.
TEST(QtMainActorBackendAfterTheApplication, DropsWorkOnceTheApplicationObjectIsGone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [] {
        static int argc = 1;
        static char name[] = "ZeveZaziAppTests";
        static char* argv[] = { name, nullptr };
        auto application = std::make_unique<QCoreApplication>(argc, argv);
        auto backend = std::make_shared<QtMainActorBackend>();

        auto captured = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = captured;
        backend->post([captured] { std::_Exit(2); });
        captured.reset();
        application.reset();
        if (!watch.expired())
            std::_Exit(3); // the queued job was neither run nor released

        std::atomic<bool> ran = false;
        std::thread worker([&] {
            backend->post([&] { ran = true; });
            backend->postAfter(1ms, [&] { ran = true; });
        });
        worker.join();
        backend->post([&] { ran = true; });
        backend->postAfter(0ms, [&] { ran = true; });
        std::_Exit(ran || backend->isMainThread() ? 4 : 0);
    };
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace
