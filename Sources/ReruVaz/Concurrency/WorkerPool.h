#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/WakeWord.h"

namespace reruvaz {

// A fixed set of worker threads that run posted jobs in turn. Background callbacks (a folder
// watcher, a listener) post here instead of waiting for the owner they report to. A job that
// throws is dropped with its exception; the worker goes on with the next job.
class WorkerPool {
public:
    using Job = std::function<void()>;

    explicit WorkerPool(std::size_t threadCount);
    // Runs the jobs already posted (and those they post), then joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The process-wide pool, sized to the machine (at least two workers), created on first use.
    static WorkerPool& shared();

    // Callable from any thread, also from a job. After shutdown() the job runs at once on the
    // calling thread, so that nothing posted late (a save on the way out) is lost.
    void post(Job job);
    // Runs the jobs already posted (and those they post), then joins the workers; the destructor
    // then has nothing left to do. A program whose jobs use Qt calls it before its application
    // object goes: a worker that used Qt and ends after Qt's own statics are gone makes Qt warn
    // ("QThreadStorage: Thread … exited after QThreadStorage … destroyed"). Never from a job.
    void shutdown();
    // Blocks until no job is queued or running. For tests and shutdown, never from a job.
    void waitUntilIdle();
    // The number of workers, fixed at construction.
    std::size_t threadCount() const { return m_threadCount; }

private:
    void work();

    std::mutex m_mutex;
    // Posting never waits for a worker to run: the main thread posts (see WakeWord).
    WakeWord m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::size_t m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::size_t m_threadCount = 0;
};

// Jobs posted to a pool as one group, so that their owner can wait for the ones it posted (not
// for every job of the pool, some of which run long) before something they use goes away.
class WorkerJobGroup {
public:
    explicit WorkerJobGroup(WorkerPool& pool = WorkerPool::shared());

    // Callable from any thread.
    void post(WorkerPool::Job job);
    // Blocks until every job posted so far has ended, run or thrown. Never from one of them.
    void waitForAll();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        std::size_t running = 0;
    };
    WorkerPool& m_pool;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace reruvaz
