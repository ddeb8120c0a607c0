#include "ZeveZaziCore/IMAP/ParallelEnrichment.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "ReruVaz/Basics/MemoryPages.h"
#include "ZeveZaziCore/MIME/MIMEByteBuffers.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Store/MailAttachmentFiles.h"

namespace zevezazi {

namespace {

// Keeps memory a message freed for the next one instead of handing it back to the system: by
// default every allocation of a few hundred KiB (a decoded attachment, a message's bytes) is a
// mapping of its own, and a worker's heap shrinks between messages, so each message touched
// fresh pages again (a fifth of a catch-up's time in page faults). Up to 32 MiB stays in the heap
// and a heap keeps up to 64 MiB free at its end. Set once for the process; it changes where
// memory comes from, never what the program does with it.
void keepFreedMemoryForTheNextMessage()
{
    static std::once_flag once;
    std::call_once(once, [] {
        (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
}

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

} // namespace

struct ParallelEnrichment::State {
    struct Job {
        std::span<const std::uint8_t> bytes;
        std::string owned; // the bytes, when the enrichment holds them
        std::uint32_t uid = 0;
        bool isRead = false;
        bool isStarred = false;
        std::uint64_t batch = 0; // the number of its batch
        std::optional<MailMessage> message;
    };
    struct Batch {
        std::uint64_t firstJob = 0; // the number of its first job
        std::uint64_t jobCount = 0; // known once it ended
        std::uint64_t doneJobs = 0;
        bool ended = false;
        bool ready = false; // enriched and flushed (or failed): it may be taken
        std::exception_ptr failure;
    };

    Settings settings;
    std::size_t threadCount = 1;
    std::mutex mutex;
    std::condition_variable changed;
    // The jobs of the batches not taken yet. Jobs never move once added: workers fill them in
    // place while more are added, and only a taken batch's jobs leave, from the front.
    std::deque<Job> jobs;
    std::uint64_t jobsTaken = 0; // the number of jobs.front()
    std::uint64_t nextJob = 0; // the number of the first job no worker has taken
    // The batches not taken yet, oldest first; the last one is open (not ended).
    std::deque<Batch> batches { Batch {} };
    std::uint64_t batchesTaken = 0; // the number of batches.front()
    std::deque<Batch*> toFlush; // enriched batches whose attachment files still wait for the disk
    bool cancelled = false; // stop without finishing the queue
    std::vector<std::thread> workers;
    MIMEParserEngine::MIMEByteBuffers callerBuffers; // for batches done on the calling thread

    void enrich(Job& job, MIMEParserEngine::MIMEByteBuffers& buffers) const
    {
        auto enriched = job.owned.empty()
            ? MIMEParserEngine::buildEnrichedMessage(job.bytes, settings.accountID, job.uid, settings.mailbox,
                job.isRead, job.isStarred, settings.remoteFolderName, settings.now, settings.newID, buffers)
            : MIMEParserEngine::buildEnrichedMessage(std::move(job.owned), settings.accountID, job.uid,
                settings.mailbox, job.isRead, job.isStarred, settings.remoteFolderName, settings.now, settings.newID,
                buffers);
        if (settings.attachmentsDirectory) {
            // Flushed with the rest of the batch (flushBatch): one wait for the disk per file and
            // message, each forcing a journal commit, costs more than the whole fetch.
            MailAttachmentFiles::writeAttachmentFiles(
                *settings.attachmentsDirectory, enriched.message, enriched.attachmentContents, false);
        }
        for (auto& contents : enriched.attachmentContents)
            buffers.give(std::move(contents));
        job.message = std::move(enriched.message);
    }

    // Enriches one job, outside the lock, decoding into the calling thread's `buffers`; a failure
    // fails its batch.
    void run(Job& job, Batch& batch, bool skip, MIMEParserEngine::MIMEByteBuffers& buffers)
    {
        std::exception_ptr error;
        if (!skip) {
            try {
                enrich(job, buffers);
            } catch (...) {
                error = std::current_exception();
            }
        }
        // The raw bytes are not needed any more: a batch waiting to be taken holds only messages.
        std::string().swap(job.owned);
        job.bytes = {};
        if (error) {
            const std::lock_guard lock(mutex);
            if (!batch.failure)
                batch.failure = error;
        }
    }

    // The jobs of an ended batch, which no longer move.
    std::vector<Job*> jobsOf(const Batch& batch)
    {
        std::vector<Job*> list;
        list.reserve(batch.jobCount);
        for (std::uint64_t i = 0; i < batch.jobCount; ++i)
            list.push_back(&jobs[batch.firstJob + i - jobsTaken]);
        return list;
    }

    // Makes the attachment files of a batch durable before its messages are handed over: one wait
    // for the disk for the whole window (its files' bytes and the folder's names, placed by
    // renames), where one file at a time made the writes a quarter of the workers' time; and only
    // for the window's own files, where a flush of the whole file system waited for every other
    // program's writes to the shared disk (up to two seconds a window). When the disk reports an
    // error, no file of the batch can be relied on: every attachment loses its path, as one that
    // could not be written.
    void flushBatch(std::span<Job* const> batchJobs) const
    {
        std::vector<std::filesystem::path> files;
        for (const Job* job : batchJobs) {
            if (!job->message)
                continue;
            for (const MailAttachment& attachment : job->message->attachments) {
                if (attachment.localPath)
                    files.emplace_back(*attachment.localPath);
            }
        }
        if (files.empty())
            return;
        if (MailAttachmentFiles::flushAttachmentFiles(*settings.attachmentsDirectory, files))
            return;
        for (Job* job : batchJobs) {
            if (job->message) {
                for (MailAttachment& attachment : job->message->attachments)
                    attachment.localPath.reset();
            }
        }
    }

    // Under the lock, once the last job of an ended batch is done: its files go to a worker to
    // flush, or it is ready at once.
    void settle(Batch& batch)
    {
        if (!batch.failure && settings.attachmentsDirectory && batch.jobCount > 0)
            toFlush.push_back(&batch);
        else
            batch.ready = true;
        changed.notify_all();
    }

    void work()
    {
        MIMEParserEngine::MIMEByteBuffers buffers;
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return cancelled || !toFlush.empty() || nextJob < jobsTaken + jobs.size(); });
            if (cancelled)
                return;
            if (!toFlush.empty()) {
                // Before new jobs: a flushed batch can be handed over.
                Batch& batch = *toFlush.front();
                toFlush.pop_front();
                const std::vector<Job*> batchJobs = jobsOf(batch);
                lock.unlock();
                flushBatch(batchJobs);
                lock.lock();
                batch.ready = true;
                changed.notify_all();
                continue;
            }
            Job& job = jobs[nextJob++ - jobsTaken];
            Batch& batch = batches[job.batch - batchesTaken];
            const bool skip = batch.failure != nullptr;
            lock.unlock();
            // What a message keeps (its record, plain texts, attachments' names) stays in this
            // thread's heap for as long as the message is kept.
            reruvaz::memory::adviseHugePagesForThreadHeap();
            run(job, batch, skip, buffers);
            lock.lock();
            ++batch.doneJobs;
            if (batch.ended && batch.doneJobs == batch.jobCount)
                settle(batch);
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
    keepFreedMemoryForTheNextMessage();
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
            // No more threads to be had: those started do the work; with none each batch is done
            // by endBatch().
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
        const std::uint64_t batch = m_state->batchesTaken + m_state->batches.size() - 1;
        m_state->jobs.push_back(State::Job { bytes, {}, uid, isRead, isStarred, batch, std::nullopt });
    }
    m_state->changed.notify_one();
}

void ParallelEnrichment::add(std::string bytes, std::uint32_t uid, bool isRead, bool isStarred)
{
    {
        const std::lock_guard lock(m_state->mutex);
        const std::uint64_t batch = m_state->batchesTaken + m_state->batches.size() - 1;
        State::Job& job = m_state->jobs.emplace_back(
            State::Job { {}, std::move(bytes), uid, isRead, isStarred, batch, std::nullopt });
        job.bytes = bytesOf(job.owned);
    }
    m_state->changed.notify_one();
}

void ParallelEnrichment::add(std::vector<Message> messages)
{
    if (messages.empty())
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        const std::uint64_t batch = m_state->batchesTaken + m_state->batches.size() - 1;
        for (Message& message : messages) {
            State::Job& job = m_state->jobs.emplace_back(State::Job {
                {}, std::move(message.bytes), message.uid, message.isRead, message.isStarred, batch, std::nullopt });
            job.bytes = bytesOf(job.owned);
        }
    }
    m_state->changed.notify_all();
}

void ParallelEnrichment::endBatch()
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    State::Batch& batch = state.batches.back();
    batch.ended = true;
    batch.jobCount = state.jobsTaken + state.jobs.size() - batch.firstJob;
    state.batches.emplace_back().firstJob = state.jobsTaken + state.jobs.size();
    if (!state.workers.empty()) {
        if (batch.doneJobs == batch.jobCount)
            state.settle(batch);
        return;
    }
    // No workers: the batch is done here and now.
    const std::vector<State::Job*> batchJobs = state.jobsOf(batch);
    lock.unlock();
    for (State::Job* job : batchJobs)
        state.run(*job, batch, batch.failure != nullptr, state.callerBuffers);
    if (!batch.failure && state.settings.attachmentsDirectory)
        state.flushBatch(batchJobs);
    lock.lock();
    state.nextJob = batch.firstJob + batch.jobCount;
    batch.doneJobs = batch.jobCount;
    batch.ready = true;
}

std::optional<std::vector<MailMessage>> ParallelEnrichment::takeBatch(bool wait)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    if (state.batches.size() < 2)
        return std::nullopt; // only the open one
    State::Batch& batch = state.batches.front();
    if (!batch.ready) {
        if (!wait)
            return std::nullopt;
        state.changed.wait(lock, [&] { return batch.ready; });
    }
    const std::exception_ptr failure = batch.failure;
    std::vector<MailMessage> messages;
    if (!failure) {
        messages.reserve(batch.jobCount);
        for (std::uint64_t i = 0; i < batch.jobCount; ++i)
            messages.push_back(std::move(*state.jobs[i].message));
    }
    state.jobs.erase(state.jobs.begin(), state.jobs.begin() + static_cast<std::ptrdiff_t>(batch.jobCount));
    state.jobsTaken += batch.jobCount;
    state.batches.pop_front();
    ++state.batchesTaken;
    lock.unlock();
    if (failure)
        std::rethrow_exception(failure);
    return messages;
}

std::vector<MailMessage> ParallelEnrichment::finish()
{
    endBatch();
    std::vector<MailMessage> messages;
    while (auto batch = takeBatch(true))
        std::move(batch->begin(), batch->end(), std::back_inserter(messages));
    return messages;
}

} // namespace zevezazi
