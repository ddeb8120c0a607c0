// The conversation selected in the list shown: the first one, or the one holding a message, and
// the choice that waits for a list made on a worker.

#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"

namespace zevezazi {

std::optional<MailThread> DuruVuvezoViewModelThreads::visibleThreadHolding(const reruvaz::Uuid& messageID) const
{
    const VisibleThreadList visible = visibleThreads();
    const auto found = std::find_if(visible.begin(), visible.end(), [&](const MailThread& thread) {
        return std::any_of(thread.messages.begin(), thread.messages.end(),
            [&](const SharedMailMessage& message) { return message->id == messageID; });
    });
    return found == visible.end() ? std::nullopt : std::optional<MailThread>(*found);
}

std::optional<MailThread> DuruVuvezoViewModelThreads::visibleThreadHolding(const MailMessage& message) const
{
    // Unfiltered, the list shows every thread its table of places names: the holder is found
    // without reading every thread's messages (some 150 ms at a million messages). A message
    // replaced since is not in the table, and is looked for by its id.
    const VisibleThreadList visible = visibleThreads();
    if (visible.size() == visible.sourceSize() && placesThreadsOf(visible)) {
        if (const MailThread* holder = listedThreadOf(&message))
            return *holder;
    }
    return visibleThreadHolding(message.id);
}

std::optional<MailThread> DuruVuvezoViewModelThreads::inboxThreadHolding(const MailMessage& message) const
{
    if (const MailThread* holder = summary().inboxPlaces.threadOf(&message))
        return *holder;
    return std::nullopt;
}

void DuruVuvezoViewModelThreads::selectFirstVisibleThread()
{
    const auto& visible = visibleThreads();
    // A list made on a worker is empty meanwhile: its first conversation is chosen once it is in.
    m_selectFirstAtView = isMakingThreadList() ? m_viewModel.m_viewRevision : 0;
    m_selectOnLandingMessage.reset();
    m_selectedPlaceHint = 0;
    m_viewModel.selectedThreadID.set(visible.empty() ? std::nullopt : std::optional<std::string>(visible.front().id));
}

void DuruVuvezoViewModelThreads::selectOnListLanded()
{
    // A mailbox chosen while its list was made: its first conversation, unless one was chosen
    // meanwhile or the view changed since.
    if (m_selectFirstAtView == 0 || m_threads->making)
        return;
    const bool chooses
        = m_selectFirstAtView == m_viewModel.m_viewRevision && !m_viewModel.selectedThreadID->has_value();
    const std::optional<reruvaz::Uuid> holding = std::exchange(m_selectOnLandingMessage, std::nullopt);
    m_selectFirstAtView = 0;
    // A copy, the list let go of: selecting marks it read, which edits the list in place.
    const std::optional<MailThread> wanted = holding ? visibleThreadHolding(*holding) : std::nullopt;
    if (chooses && wanted) {
        m_viewModel.selectThread(*wanted);
    } else if (chooses) {
        selectFirstVisibleThread();
        m_viewModel.loadPluginCardsForSelectedThread();
    }
}

} // namespace zevezazi
