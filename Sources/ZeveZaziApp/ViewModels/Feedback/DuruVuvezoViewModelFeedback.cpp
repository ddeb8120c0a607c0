// The toast, the taskbar badge, the live tile and the desktop notifications; the view model's
// operations of the same names, forwarded to them.

#include "ZeveZaziApp/ViewModels/Feedback/DuruVuvezoViewModelFeedback.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Suite/ZirnLiveActivityTile.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

std::string decimal(std::int64_t value) { return std::to_string(value); }

// How long `message` takes to read: a second for every 15 characters, between the toast's
// lifetime and its longest. A refusal or an error names what failed, where and what to do in
// some 150 to 300 characters; gone after the 3.2 s a short "Archived" needs, it was never read.
std::chrono::milliseconds toastReadingTime(std::string_view message)
{
    constexpr std::int64_t charactersPerSecond = 15;
    // Past the longest time the rest of a text is not counted.
    constexpr std::size_t counted = DuruVuvezoViewModel::longestToastLifetime.count() * charactersPerSecond / 1000;
    const std::string_view read = message.substr(0, reruvaz::text::graphemePrefixLength(message, counted));
    const auto characters = static_cast<std::int64_t>(reruvaz::text::graphemeCount(read));
    const std::chrono::milliseconds reading { characters * 1000 / charactersPerSecond };
    return std::clamp(reading, DuruVuvezoViewModel::toastLifetime, DuruVuvezoViewModel::longestToastLifetime);
}

} // namespace

DuruVuvezoViewModelFeedback::DuruVuvezoViewModelFeedback(DuruVuvezoViewModel& owner, std::int32_t processID)
    : m_viewModel(owner)
    , m_processID(processID)
{
}

void DuruVuvezoViewModelFeedback::refreshBadgeAndTile()
{
    if (m_viewModel.m_desktop.taskbarBadge) {
        const std::int64_t unread = m_viewModel.unreadInboxCount();
        m_viewModel.m_desktop.taskbarBadge->setCount(unread > 0 ? std::optional<std::int64_t>(unread) : std::nullopt);
    }
    publishLiveTelemetryTile();
}

void DuruVuvezoViewModelFeedback::withdrawLiveTile()
{
    if (m_viewModel.m_desktop.liveTile)
        m_viewModel.m_desktop.liveTile->clear();
}

void DuruVuvezoViewModelFeedback::showToast(
    const std::string& message, bool isError, std::chrono::milliseconds lifetime)
{
    const std::uint64_t generation = ++m_toastGeneration;
    m_viewModel.toastMessage.set(message);
    m_viewModel.toastIsError.set(isError);
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    const std::chrono::milliseconds shown = std::max(lifetime, toastReadingTime(message));
    reruvaz::MainActor::postAfter(shown, [weak, generation] {
        auto self = weak.lock();
        if (self && self->m_feedback->m_toastGeneration == generation)
            self->toastMessage.set(std::nullopt);
    });
}

void DuruVuvezoViewModelFeedback::publishLiveTelemetryTile()
{
    if (!m_viewModel.m_desktop.liveTile)
        return;
    const std::int64_t unread = m_viewModel.unreadInboxCount();
    const std::int64_t trackers = m_viewModel.totalBlockedTrackersCount();
    const std::optional<ActiveOTP> otp = m_viewModel.latestActiveOTP();
    const std::string unreadText = decimal(unread) + " " + zirnText("unread", "okunmamış", *m_viewModel.language);
    const std::optional<std::string> shield
        = trackers >= 1 ? std::optional<std::string>("🛡 " + decimal(trackers)) : std::nullopt;
    std::string primary;
    std::optional<std::string> secondary;
    auto tone = reruvaz::ZirnLiveActivityTile::Tone::success;
    if (otp) {
        primary = "OTP " + otp->code;
        secondary = unreadText;
        tone = reruvaz::ZirnLiveActivityTile::Tone::warning;
    } else if (unread > 0) {
        primary = unreadText;
        secondary = shield;
        tone = reruvaz::ZirnLiveActivityTile::Tone::active;
    } else {
        primary = zirnText("Inbox Zero", "Sıfır Okunmamış", *m_viewModel.language);
        secondary = shield;
    }
    m_viewModel.m_desktop.liveTile->publish(reruvaz::ZirnLiveActivityTile::make(reruvaz::ZirnSuiteApp::zeveZazi,
        m_viewModel.m_clock->now(), m_processID, "ZeveZazi", "ZeveZazi", std::move(primary), std::move(secondary),
        std::nullopt, std::nullopt, tone, otp ? 78 : 52));
}

std::string DuruVuvezoViewModelFeedback::formatDateForToast(reruvaz::TimePoint date) const
{
    return reruvaz::text::formatLocalDateTime(date, reruvaz::locale(*m_viewModel.language), "", true);
}

void DuruVuvezoViewModelFeedback::postLocalNotification(const std::string& title, const std::string& body)
{
    if (m_viewModel.m_desktop.notifier)
        m_viewModel.m_desktop.notifier->post(title, body);
}

// ---- the view model's operations, forwarded ----

void DuruVuvezoViewModel::showToast(const std::string& message, bool isError, std::chrono::milliseconds lifetime)
{
    m_feedback->showToast(message, isError, lifetime);
}
void DuruVuvezoViewModel::publishLiveTelemetryTile() { m_feedback->publishLiveTelemetryTile(); }
void DuruVuvezoViewModel::postLocalNotification(const std::string& title, const std::string& body)
{
    m_feedback->postLocalNotification(title, body);
}

} // namespace zevezazi
