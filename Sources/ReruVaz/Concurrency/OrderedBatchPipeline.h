#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace reruvaz {

// Runs `transform` over batches of items on a few threads of its own while the caller goes on
// producing more, and hands each batch's results back to the caller, on the caller's thread, in
// the order the batches were submitted. At most `maxPending` batches are submitted and not yet
// delivered: submit() delivers the finished ones first and, when that many are still pending,
// waits for the oldest, so a slow caller or a fast producer never holds more than that.
//
// A transform that throws fails its batch: the first failure passes on to the caller from the
// submit() or finish() that would have delivered that batch, after the threads have stopped; no
// later batch is delivered. An exception from `deliver` passes on the same way. With no thread
// to be had (or `threadCount` 0), every batch is transformed on the caller's thread as it comes.
template <class In, class Out> class OrderedBatchPipeline {
public:
    using Transform = std::function<Out(In&)>; // any thread; called for one item at a time
    using Deliver = std::function<void(std::vector<Out>&&)>; // the caller's thread

    OrderedBatchPipeline(std::size_t threadCount, std::size_t maxPending, Transform transform, Deliver deliver)
        : m_maxPending(maxPending == 0 ? 1 : maxPending)
        , m_transform(std::move(transform))
        , m_deliver(std::move(deliver))
    {
        m_threads.reserve(threadCount);
        try {
            for (std::size_t i = 0; i < threadCount; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No more threads: those started do the work; with none the caller does.
        }
    }

    // Stops the threads; batches not delivered yet are dropped.
    ~OrderedBatchPipeline() { stop(); }
    OrderedBatchPipeline(const OrderedBatchPipeline&) = delete;
    OrderedBatchPipeline& operator=(const OrderedBatchPipeline&) = delete;

    void submit(std::vector<In> batch)
    {
        if (m_threads.empty()) {
            m_deliver(transformAll(batch));
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_batches.push_back(Batch { std::move(batch), {}, false, nullptr });
        }
        m_work.notify_one();
        deliverReady(m_maxPending - 1);
    }

    // Delivers every batch submitted; the pipeline takes no more batches afterwards.
    void finish()
    {
        deliverReady(0);
        stop();
    }

private:
    struct Batch {
        std::vector<In> items;
        std::vector<Out> results;
        bool done = false;
        std::exception_ptr failure;
    };

    std::vector<Out> transformAll(std::vector<In>& items)
    {
        std::vector<Out> results;
        results.reserve(items.size());
        for (In& item : items)
            results.push_back(m_transform(item));
        return results;
    }

    // Delivers finished batches from the front, waiting while more than `keep` are pending.
    void deliverReady(std::size_t keep)
    {
        for (;;) {
            std::vector<Out> results;
            {
                std::unique_lock lock(m_mutex);
                m_done.wait(lock, [&] { return m_batches.size() <= keep || m_batches.front().done; });
                if (m_batches.empty() || !m_batches.front().done)
                    return;
                Batch& front = m_batches.front();
                if (front.failure) {
                    const std::exception_ptr failure = front.failure;
                    lock.unlock();
                    stop();
                    std::rethrow_exception(failure);
                }
                results = std::move(front.results);
                m_batches.pop_front();
                --m_taken;
            }
            try {
                m_deliver(std::move(results));
            } catch (...) {
                stop();
                throw;
            }
        }
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [&] { return m_stopping || m_taken < m_batches.size(); });
            if (m_stopping)
                return;
            // Batches never move while a thread works on one: the deque only grows at the back
            // and shrinks at the front, past batches that are done.
            Batch& batch = m_batches[m_taken++];
            lock.unlock();
            std::vector<Out> results;
            std::exception_ptr failure;
            try {
                results = transformAll(batch.items);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            batch.items.clear();
            batch.results = std::move(results);
            batch.failure = failure;
            batch.done = true;
            m_done.notify_all();
        }
    }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
        m_threads.clear();
        m_batches.clear();
    }

    const std::size_t m_maxPending;
    Transform m_transform;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Batch> m_batches; // pending, oldest first
    std::size_t m_taken = 0; // the batches at the front that a thread took (or is done with)
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace reruvaz
