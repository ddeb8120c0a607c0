#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "ReruVaz/Concurrency/Clock.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// What the view model tells the person outside its lists: the toast, the unread count on the
// taskbar entry, the live tile on the suite's shared surface and the desktop notifications, all
// through the desktop services the view model was handed (an absent one does nothing). The toast
// itself is the view model's published `toastMessage` and `toastIsError`. Owned by the view model
// and living exactly as long; main thread only.
class DuruVuvezoViewModelFeedback {
public:
    DuruVuvezoViewModelFeedback(DuruVuvezoViewModel& owner, std::int32_t processID);
    DuruVuvezoViewModelFeedback(const DuruVuvezoViewModelFeedback&) = delete;
    DuruVuvezoViewModelFeedback& operator=(const DuruVuvezoViewModelFeedback&) = delete;

    // ---- see the view model's operations of the same names ----
    void showToast(const std::string& message, bool isError, std::chrono::milliseconds lifetime);
    void publishLiveTelemetryTile();
    void postLocalNotification(const std::string& title, const std::string& body);

    // The unread count on the taskbar entry and the live tile, after a change of the state.
    void refreshBadgeAndTile();
    // Takes the live tile away when the program quits.
    void withdrawLiveTile();
    // A date in a toast, in the interface language's local form.
    std::string formatDateForToast(reruvaz::TimePoint date) const;

private:
    DuruVuvezoViewModel& m_viewModel;
    // Names the live tile's publisher.
    std::int32_t m_processID = 0;
    // Moved by each toast: a toast's timer clears it only while no newer toast replaced it.
    std::uint64_t m_toastGeneration = 0;
};

} // namespace zevezazi
