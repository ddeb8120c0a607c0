#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

#include <stdexcept>
#include <utility>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModelCache.h"

namespace zevezazi {

// The lists and counts of one data and view revision, made on a worker.
struct DuruVuvezoViewModel::ThreadRegroup {
    std::uint64_t dataRevision = 0;
    std::uint64_t viewRevision = 0;
    ThreadSourceInputs inputs;
    reruvaz::TimePoint now {};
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
    job->now = m_clock->now();
    try {
        reruvaz::WorkerPool::shared().post([weak = weak_from_this(), job, held = reruvaz::copySharedList(*messages),
                                               scope = *selectedAccountID,
                                               scheduled = static_cast<std::int64_t>(scheduledDrafts->size()),
                                               draftCount = static_cast<std::int64_t>(drafts->size())] {
            job->summary = makeSummary(
                held, job->now, scope, job->inputs.vipEmails, job->inputs.mutedThreadIDs, scheduled, draftCount);
            job->source = makeThreadSource(job->inputs, *job->summary, held, job->now);
            job->sourcePlaces = makeSourcePlaces(job->inputs, *job->summary, *job->source);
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
        // The pool is gone (the program ends): the lists are made again when next read.
        m_threadRegroupRunning = false;
        m_summary->revision = 0;
        m_threads->dataRevision = 0;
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
