#pragma once

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Concurrency/MainActor.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The view model's maintenance pass, every half minute on a timer: snoozed mail that is due
// returns to the inbox, due scheduled drafts go out, follow-up reminders are looked after, and the
// automatic sync starts when its interval has passed. Owned by the view model and living exactly
// as long; main thread only.
class DuruVuvezoViewModelMaintenance {
public:
    explicit DuruVuvezoViewModelMaintenance(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelMaintenance(const DuruVuvezoViewModelMaintenance&) = delete;
    DuruVuvezoViewModelMaintenance& operator=(const DuruVuvezoViewModelMaintenance&) = delete;

    // Starts the repeating timer, which holds the view model weakly.
    void startTimer();
    void stopTimer() { m_timer.cancel(); }
    // See the view model's runPeriodicMaintenance.
    void runPeriodicMaintenance();

private:
    DuruVuvezoViewModel& m_viewModel;
    reruvaz::MainActor::Timer m_timer;
    reruvaz::TimePoint m_lastAutoSyncAt {};
};

} // namespace zevezazi
