#include "ZeveZaziCore/IMAP/ParallelEnrichment.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Store/MailAttachmentFiles.h"

namespace zevezazi {

struct ParallelEnrichment::State {
    struct Job {
        std::span<const std::uint8_t> bytes;
        std::uint32_t uid = 0;
        bool isRead = false;
        bool isStarred = false;
        std::optional<MailMessage> message;
    };

    Settings settings;
    std::size_t threadCount = 1;
    std::mutex mutex;
    std::condition_variable changed;
    // Jobs never move once added: workers fill them in place while more are added.
    std::deque<Job> jobs;
    std::size_t nextJob = 0; // the first job no worker has taken
    std::size_t doneJobs = 0;
    bool closing = false; // no more jobs will come
    bool cancelled = false; // stop without finishing the queue
    std::exception_ptr failure;
    std::vector<std::thread> workers;

    void enrich(Job& job) const
    {
        auto enriched = MIMEParserEngine::buildEnrichedMessage(job.bytes, settings.accountID, job.uid, settings.mailbox,
            job.isRead, job.isStarred, settings.remoteFolderName, settings.now, settings.newID);
        if (settings.attachmentsDirectory) {
            MailAttachmentFiles::writeAttachmentFiles(
                *settings.attachmentsDirectory, enriched.message, enriched.attachmentContents);
        }
        job.message = std::move(enriched.message);
    }

    void work()
    {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return cancelled || closing || nextJob < jobs.size(); });
            if (cancelled || nextJob >= jobs.size()) {
                if (cancelled || closing)
                    return;
                continue;
            }
            Job& job = jobs[nextJob++];
            const bool skip = failure != nullptr;
            lock.unlock();
            std::exception_ptr error;
            if (!skip) {
                try {
                    enrich(job);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            if (error && !failure)
                failure = error;
            ++doneJobs;
            changed.notify_all();
        }
    }

    void stopWorkers()
    {
        for (auto& worker : workers) {
            if (worker.joinable())
                worker.join();
        }
        workers.clear();
    }
};

std::size_t ParallelEnrichment::suggestedThreadCount(std::size_t messageCount)
{
    // Below a handful of messages per thread the threads cost more than they save.
    constexpr std::size_t messagesPerThread = 4;
    // The processors this process may run on (taskset, container limits), not all the machine has.
    std::size_t hardware = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        hardware = std::max(static_cast<std::size_t>(CPU_COUNT(&allowed)), std::size_t { 1 });
    const std::size_t wanted = std::max<std::size_t>(messageCount / messagesPerThread, 1);
    return std::min({ wanted, hardware, maximumThreads });
}

ParallelEnrichment::ParallelEnrichment(Settings settings, std::size_t threadCount)
    : m_state(std::make_unique<State>())
{
    m_state->settings = std::move(settings);
    if (threadCount == 0)
        threadCount = suggestedThreadCount(std::numeric_limits<std::size_t>::max());
    m_state->threadCount = std::min(threadCount, maximumThreads);
    if (m_state->threadCount > 1) {
        // A caller's id source (a counter in tests, say) need not be safe to call from several
        // threads at once: the workers take their ids one at a time.
        m_state->settings.newID = [source = std::move(m_state->settings.newID), lock = std::make_shared<std::mutex>()] {
            const std::lock_guard guard(*lock);
            return source();
        };
        m_state->workers.reserve(m_state->threadCount);
        try {
            for (std::size_t i = 0; i < m_state->threadCount; ++i)
                m_state->workers.emplace_back([state = m_state.get()] { state->work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those started do the work; with none it runs in finish().
        }
    }
}

ParallelEnrichment::~ParallelEnrichment()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->cancelled = true;
    }
    m_state->changed.notify_all();
    m_state->stopWorkers();
}

void ParallelEnrichment::add(std::span<const std::uint8_t> bytes, std::uint32_t uid, bool isRead, bool isStarred)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(State::Job { bytes, uid, isRead, isStarred, std::nullopt });
    }
    m_state->changed.notify_one();
}

std::vector<MailMessage> ParallelEnrichment::finish()
{
    State& state = *m_state;
    if (state.workers.empty()) {
        for (auto& job : state.jobs)
            state.enrich(job);
    } else {
        {
            std::unique_lock lock(state.mutex);
            state.closing = true;
            state.changed.notify_all();
            state.changed.wait(lock, [&] { return state.doneJobs == state.jobs.size(); });
        }
        state.stopWorkers();
        if (state.failure)
            std::rethrow_exception(state.failure);
    }
    std::vector<MailMessage> messages;
    messages.reserve(state.jobs.size());
    for (auto& job : state.jobs)
        messages.push_back(std::move(*job.message));
    state.jobs.clear();
    return messages;
}

} // namespace zevezazi
