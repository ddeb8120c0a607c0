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
            // Flushed with the rest of the batch (flushAttachments): one wait for the disk per
            // file and message, each forcing a journal commit, costs more than the whole fetch.
            MailAttachmentFiles::writeAttachmentFiles(
                *settings.attachmentsDirectory, enriched.message, enriched.attachmentContents, false);
        }
        job.message = std::move(enriched.message);
    }

    // Makes the attachment files of `done` durable before their messages are handed over; an
    // attachment whose file the disk failed loses its path, as one that could not be written.
    // The workers flush their own jobs at the same time, so the file system can bundle the waits.
    static void flushAttachments(std::span<Job* const> done)
    {
        for (Job* job : done) {
            if (!job->message)
                continue;
            for (MailAttachment& attachment : job->message->attachments) {
                if (attachment.localPath && !MailAttachmentFiles::flushAttachmentFile(*attachment.localPath))
                    attachment.localPath.reset();
            }
        }
    }

    bool hasAttachmentFiles() const
    {
        return std::any_of(jobs.begin(), jobs.end(), [](const Job& job) {
            return job.message
                && std::any_of(job.message->attachments.begin(), job.message->attachments.end(),
                    [](const MailAttachment& attachment) { return attachment.localPath.has_value(); });
        });
    }

    void work()
    {
        std::vector<Job*> done;
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return cancelled || closing || nextJob < jobs.size(); });
            if (cancelled || nextJob >= jobs.size()) {
                if (cancelled)
                    return;
                if (closing)
                    break;
                continue;
            }
            Job& job = jobs[nextJob++];
            const bool skip = failure != nullptr;
            lock.unlock();
            std::exception_ptr error;
            if (!skip) {
                try {
                    enrich(job);
                    done.push_back(&job);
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
        lock.unlock();
        flushAttachments(done);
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
        std::vector<State::Job*> done;
        for (auto& job : state.jobs) {
            state.enrich(job);
            done.push_back(&job);
        }
        State::flushAttachments(done);
    } else {
        {
            std::unique_lock lock(state.mutex);
            state.closing = true;
            state.changed.notify_all();
            state.changed.wait(lock, [&] { return state.doneJobs == state.jobs.size(); });
        }
        state.stopWorkers(); // each has flushed its jobs' files by then
        if (state.failure)
            std::rethrow_exception(state.failure);
    }
    // The files' names, placed by renames into the folder, once for the batch.
    if (state.settings.attachmentsDirectory && state.hasAttachmentFiles()
        && !MailAttachmentFiles::flushAttachmentFolder(*state.settings.attachmentsDirectory)) {
        for (auto& job : state.jobs) {
            for (MailAttachment& attachment : job.message->attachments)
                attachment.localPath.reset();
        }
    }
    std::vector<MailMessage> messages;
    messages.reserve(state.jobs.size());
    for (auto& job : state.jobs)
        messages.push_back(std::move(*job.message));
    state.jobs.clear();
    return messages;
}

} // namespace zevezazi
