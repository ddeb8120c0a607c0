#include "ZeveZaziApp/App/TracedMainActorBackend.h"

#include <typeinfo>
#include <utility>

#include "ZeveZaziApp/App/StartupTrace.h"

namespace zevezazi {

namespace {

reruvaz::MainActor::Job timed(reruvaz::MainActor::Job job)
{
    if (!job)
        return job;
    return [job = std::move(job)]() mutable {
        startupTrace::WorkSpan span;
        const std::type_info& type = job.target_type();
        {
            // Let go of inside the span: the last reference to what a job carried (a landing's
            // lists) goes with it, after its delivery, where no span would see its time.
            auto run = std::move(job);
            run();
        }
        span.end(&type, 0, [&] { return "job " + startupTrace::readableTypeName(type.name()); });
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
