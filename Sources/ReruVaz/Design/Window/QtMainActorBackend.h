#pragma once

#include "ReruVaz/Concurrency/MainActor.h"

namespace reruvaz {

// Posts main-actor work into Qt's event loop, so it runs on the thread that owns the Qt
// application object. Create it once that object exists; constructing it earlier throws
// std::logic_error. Work posted after the application object has begun to go away is dropped
// without running.
class QtMainActorBackend final : public MainActor::Backend {
public:
    QtMainActorBackend();

    void post(MainActor::Job job) override;
    // From another thread the job first hops to the main thread and starts its timer there: a
    // Qt timer only fires in the thread that started it.
    void postAfter(MainActor::Duration delay, MainActor::Job job) override;
    bool isMainThread() const override;
};

} // namespace reruvaz
