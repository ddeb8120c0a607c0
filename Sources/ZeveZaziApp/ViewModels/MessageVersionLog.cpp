#include "ZeveZaziApp/ViewModels/MessageVersionLog.h"

namespace zevezazi {

void MessageVersionLog::note(std::uint64_t revision, std::span<const MessageEdit> edits)
{
    if (m_through != revision)
        restart(revision);
    if (m_latest.size() + edits.size() > m_bound) {
        // Started again with this change, whose versions are the likeliest to be looked for
        // next: started after it, a removal of messages a sync's flags had just edited looked
        // for them by reading the id of every message (a tenth of a second at a million), in
        // whichever run the log happened to be full at that edit.
        restart(revision);
        if (edits.size() > m_bound) {
            restart(revision + 1);
            return;
        }
    }
    for (const MessageEdit& edit : edits)
        m_latest[edit.message->id] = edit.removed ? nullptr : edit.message.get();
    m_through = revision + 1;
}

void MessageVersionLog::restart(std::uint64_t revision)
{
    m_since = revision;
    m_through = revision;
    m_latest.clear();
}

std::optional<const MailMessage*> MessageVersionLog::latest(const reruvaz::Uuid& id, std::uint64_t current) const
{
    if (m_through != current)
        return std::nullopt;
    const auto found = m_latest.find(id);
    if (found == m_latest.end())
        return std::nullopt;
    return found->second;
}

} // namespace zevezazi
