#include "ZeveZaziApp/App/TracedMainActorBackend.h"

#include <utility>

#include "ZeveZaziApp/App/StartupTrace.h"

namespace zevezazi {

namespace {

reruvaz::MainActor::Job timed(reruvaz::MainActor::Job job)
{
    if (!job)
        return job;
    return [job = std::move(job)] {
        startupTrace::WorkSpan span;
        job();
        span.end(
            &job.target_type(), 0, [&] { return "job " + startupTrace::readableTypeName(job.target_type().name()); });
    };
}

} // namespace

TracedMainActorBackend::TracedMainActorBackend(std::shared_ptr<reruvaz::MainActor::Backend> backend)
    : m_backend(std::move(backend))
{
}

void TracedMainActorBackend::post(reruvaz::MainActor::Job job) { m_backend->post(timed(std::move(job))); }

void TracedMainActorBackend::postAfter(reruvaz::MainActor::Duration delay, reruvaz::MainActor::Job job)
{
    m_backend->postAfter(delay, timed(std::move(job)));
}

bool TracedMainActorBackend::isMainThread() const { return m_backend->isMainThread(); }

} // namespace zevezazi
