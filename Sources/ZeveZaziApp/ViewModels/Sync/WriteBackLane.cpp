#include "ZeveZaziApp/ViewModels/Sync/WriteBackLane.h"

#include <cstdlib>
#include <thread>
#include <utility>

#include "ReruVaz/Concurrency/WorkerPool.h"

namespace zevezazi {

WriteBackLane& WriteBackLane::shared()
{
    static auto* lane = new WriteBackLane();
    return *lane;
}

void WriteBackLane::post(const reruvaz::Uuid& accountID, Job job)
{
    {
        const std::lock_guard lock(m_mutex);
        Queue& queue = m_queues[accountID];
        queue.jobs.push_back(std::move(job));
        if (queue.draining)
            return;
        queue.draining = true;
    }
    reruvaz::WorkerPool::shared().post([this, accountID] { drain(accountID); });
}

void WriteBackLane::drain(const reruvaz::Uuid& accountID)
{
    for (;;) {
        Job job;
        IMAPKeptSession* kept = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            Queue& queue = m_queues[accountID];
            if (queue.jobs.empty()) {
                queue.draining = false;
                return;
            }
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
            kept = &queue.kept; // a map's element stays where it is
        }
        job(*kept);
        if (const auto lastUsed = kept->lastUsed())
            closeWhenUnused(accountID, *lastUsed + keptFor);
    }
}

void WriteBackLane::closeWhenUnused(const reruvaz::Uuid& accountID, std::chrono::steady_clock::time_point at)
{
    const std::lock_guard lock(m_mutex);
    m_closes.emplace(at, accountID);
    if (!m_closing) {
        m_closing = true;
        // Waits on this lane, which lives as long as the process, until the process ends: the
        // exit handler, registered after the shared pool was made, runs before the pool ends its
        // jobs and the process's statics and OpenSSL are torn down, which a close posted later
        // (to a pool already gone, so run on this thread) would meet. The conversations still
        // open end with the process.
        std::atexit([] { shared().stopClosing(); });
        std::thread([this] { closeUnusedSessions(); }).detach();
    }
    m_closesChanged.notify_one();
}

void WriteBackLane::stopClosing()
{
    {
        const std::lock_guard lock(m_mutex);
        m_exiting = true;
    }
    m_closesChanged.notify_all();
}

void WriteBackLane::closeUnusedSessions()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_exiting)
            return;
        if (m_closes.empty()) {
            m_closesChanged.wait(lock);
            continue;
        }
        const auto first = m_closes.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            m_closesChanged.wait_until(lock, first->first);
            continue;
        }
        const reruvaz::Uuid accountID = first->second;
        m_closes.erase(first);
        lock.unlock();
        // On the lane, after the rounds before it; a round since then keeps it open longer.
        post(accountID, [](IMAPKeptSession& kept) {
            const auto lastUsed = kept.lastUsed();
            if (lastUsed && *lastUsed + keptFor <= std::chrono::steady_clock::now())
                kept.close();
        });
        lock.lock();
    }
}

} // namespace zevezazi
