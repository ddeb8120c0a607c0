#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModelCache.h"

namespace zevezazi {

namespace {

// Messages copied for a grouping in one main-thread turn: counting a reference in each of a
// million records scattered over the heap takes some 70 ms.
constexpr std::size_t regroupCopySlice = 65'536;

} // namespace

// The lists and counts of one data and view revision, made on a worker.
struct DuruVuvezoViewModel::ThreadRegroup {
    std::uint64_t dataRevision = 0;
    std::uint64_t viewRevision = 0;
    ThreadSourceInputs inputs;
    std::optional<reruvaz::Uuid> scope;
    std::int64_t scheduledCount = 0;
    std::int64_t draftCount = 0;
    reruvaz::TimePoint now {};
    std::vector<SharedMailMessage> held; // the list at `dataRevision`, copied a slice a turn
    std::unique_ptr<Summary> summary;
    std::shared_ptr<VisibleThreadList::Source> source;
    MessageThreadPlaces sourcePlaces;
};

void DuruVuvezoViewModel::startThreadRegroup() const
{
    if (m_threadRegroupRunning)
        return;
    m_threadRegroupRunning = true;
    auto job = std::make_shared<ThreadRegroup>();
    job->dataRevision = m_dataRevision;
    job->viewRevision = m_viewRevision;
    job->inputs = threadSourceInputs();
    job->scope = *selectedAccountID;
    job->scheduledCount = static_cast<std::int64_t>(scheduledDrafts->size());
    job->draftCount = static_cast<std::int64_t>(drafts->size());
    job->now = m_clock->now();
    job->held.reserve(messages->size());
    copyForRegroup(job);
}

void DuruVuvezoViewModel::copyForRegroup(const std::shared_ptr<ThreadRegroup>& job) const
{
    const auto stop = [&] {
        // The lists are made again when next read.
        m_threadRegroupRunning = false;
        m_summary->revision = 0;
        m_threads->dataRevision = 0;
    };
    if (!m_summary->regrouping && !m_threads->regrouping) {
        m_threadRegroupRunning = false; // made afresh meanwhile
        return;
    }
    if (job->dataRevision != m_dataRevision) {
        // The list changed between slices: copied again as it now stands.
        m_threadRegroupRunning = false;
        startThreadRegroup();
        return;
    }
    const std::vector<SharedMailMessage>& list = *messages;
    const std::size_t from = job->held.size();
    reruvaz::appendSharedList(job->held, list, from, std::min(list.size(), from + regroupCopySlice));
    try {
        if (job->held.size() < list.size()) {
            reruvaz::MainActor::post([weak = weak_from_this(), job] {
                if (const auto self = weak.lock())
                    self->copyForRegroup(job);
            });
            return;
        }
        reruvaz::WorkerPool::shared().post([weak = weak_from_this(), job] {
            job->summary = makeSummary(job->held, job->now, job->scope, job->inputs.vipEmails,
                job->inputs.mutedThreadIDs, job->scheduledCount, job->draftCount);
            job->source = makeThreadSource(job->inputs, *job->summary, job->held, job->now);
            job->sourcePlaces = makeSourcePlaces(job->inputs, *job->summary, *job->source);
            job->held = {};
            try {
                reruvaz::MainActor::post([weak, job] {
                    if (const auto self = weak.lock())
                        self->landThreadRegroup(*job);
                });
            } catch (const std::logic_error&) {
                // The main loop is gone: no one reads the lists any more.
            }
        });
    } catch (const std::exception&) {
        stop(); // the main loop or the pool is gone (the program ends)
    }
}

void DuruVuvezoViewModel::landThreadRegroup(ThreadRegroup& job) const
{
    m_threadRegroupRunning = false;
    const bool summaryStale = m_summary->regrouping;
    const bool sourceStale = m_threads->regrouping;
    if ((summaryStale || sourceStale) && job.dataRevision != m_dataRevision) {
        // Changes came meanwhile: grouped again from the list as it now stands.
        startThreadRegroup();
    } else if (summaryStale || sourceStale) {
        // Else whatever lacks the new mail was made afresh meanwhile (a change of view, a clear).
        if (summaryStale) {
            job.summary->revision = m_dataRevision;
            reruvaz::releaseInBackground(std::exchange(m_summary, std::move(job.summary)));
        }
        if (sourceStale && job.viewRevision == m_viewRevision && job.inputs == threadSourceInputs()) {
            // The cache it replaces goes on a worker; the search texts stay.
            std::shared_ptr<MessageSearchTexts> texts = m_threads->searchTexts;
            reruvaz::releaseInBackground(std::exchange(m_threads, std::make_unique<ThreadCache>()));
            m_threads->searchTexts = std::move(texts);
            installThreadSource(std::move(job.source), std::move(job.sourcePlaces), job.now, m_summary->validUntil);
        } else if (sourceStale) {
            m_threads->dataRevision = 0;
        }
        threadsRegrouped.emit();
    }
    reruvaz::releaseInBackground(std::move(job.summary));
    reruvaz::releaseInBackground(std::move(job.source));
    reruvaz::releaseInBackground(std::move(job.sourcePlaces));
}

} // namespace zevezazi
