#pragma once

#include <memory>
#include <stdexcept>
#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// Runs `job` with the view model on the main thread while the view model lives. Work finished
// on a worker may come after the application has taken its main loop down; it is dropped then.
template <class Job> void postToViewModel(const std::weak_ptr<DuruVuvezoViewModel>& weak, Job job)
{
    if (!reruvaz::MainActor::isInstalled())
        return;
    try {
        reruvaz::MainActor::post([weak, job = std::move(job)]() mutable {
            if (auto self = weak.lock())
                job(*self);
        });
    } catch (const std::logic_error&) {
        // The main loop went away between the check and the post.
    }
}

} // namespace zevezazi
