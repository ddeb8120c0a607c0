#include "ReruVaz/Processes/ZirnProcessCancellation.h"

#include <sys/eventfd.h>

#include <algorithm>

namespace reruvaz {

bool ZirnProcessCancellation::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

void ZirnProcessCancellation::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    // An eventfd write never blocks for a count this small; a failure would only mean the counter
    // is saturated, which already wakes the run.
    for (const int fd : m_wakeFds)
        (void)::eventfd_write(fd, 1);
}

ZirnProcessCancellation::Attachment::Attachment(ZirnProcessCancellation* token, int wakeFd)
    : m_token(token)
    , m_wakeFd(wakeFd)
{
    if (!m_token)
        return;
    std::lock_guard lock(m_token->m_lock);
    m_token->m_wakeFds.push_back(wakeFd);
    m_wasCancelled = m_token->m_cancelled;
}

ZirnProcessCancellation::Attachment::~Attachment()
{
    if (!m_token)
        return;
    std::lock_guard lock(m_token->m_lock);
    std::erase(m_token->m_wakeFds, m_wakeFd);
}

} // namespace reruvaz
