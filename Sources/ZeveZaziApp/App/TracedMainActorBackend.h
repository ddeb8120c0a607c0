#pragma once

#include <memory>

#include "ReruVaz/Concurrency/MainActor.h"

namespace zevezazi {

// Posts main-actor work through another backend, each job timed and, when long, named in the
// program's trace (StartupTrace::WorkSpan) by the type of its function. Installed in a traced run
// only.
class TracedMainActorBackend final : public reruvaz::MainActor::Backend {
public:
    explicit TracedMainActorBackend(std::shared_ptr<reruvaz::MainActor::Backend> backend);

    void post(reruvaz::MainActor::Job job) override;
    void postAfter(reruvaz::MainActor::Duration delay, reruvaz::MainActor::Job job) override;
    bool isMainThread() const override;

private:
    std::shared_ptr<reruvaz::MainActor::Backend> m_backend;
};

} // namespace zevezazi
