#include "ReruVaz/Concurrency/WorkerPool.h"

#include <algorithm>

#include "ReruVaz/Concurrency/BackgroundPriority.h"

namespace reruvaz {

WorkerPool::WorkerPool(std::size_t threadCount)
{
    const auto count = std::max<std::size_t>(threadCount, 1);
    m_threadCount = count;
    m_threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::shutdown()
{
    waitUntilIdle(); // jobs posted by running jobs run too
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.wakeAll();
    for (auto& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool(std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

void WorkerPool::post(Job job)
{
    {
        std::unique_lock lock(m_mutex);
        if (!m_stopping) {
            m_jobs.push_back(std::move(job));
            lock.unlock();
            m_wake.wakeOne();
            return;
        }
    }
    // Shut down: the workers are gone, and dropping the job could lose what it was to write.
    try {
        job();
    } catch (...) {
        // As on a worker: a job's failure is its own to report.
    }
}

void WorkerPool::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_jobs.empty() && m_running == 0; });
}

void WorkerPool::work()
{
    backgroundPriority::applyToThisThread();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and everything posted has run
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job's failure is its own to report; the pool must keep serving the others.
        }
        job = nullptr; // release what the job captured before counting it done
        lock.lock();
        --m_running;
        if (m_jobs.empty() && m_running == 0)
            m_idle.notify_all();
    }
}

WorkerJobGroup::WorkerJobGroup(WorkerPool& pool)
    : m_pool(pool)
{
}

void WorkerJobGroup::post(WorkerPool::Job job)
{
    {
        const std::lock_guard lock(m_state->mutex);
        ++m_state->running;
    }
    m_pool.post([state = m_state, job = std::move(job)]() mutable {
        struct Ended {
            State& state;
            ~Ended()
            {
                const std::lock_guard lock(state.mutex);
                if (--state.running == 0)
                    state.ended.notify_all();
            }
        } ended { *state };
        job();
        job = nullptr; // what the job captured goes before it counts as ended
    });
}

void WorkerJobGroup::waitForAll()
{
    std::unique_lock lock(m_state->mutex);
    m_state->ended.wait(lock, [this] { return m_state->running == 0; });
}

} // namespace reruvaz
