#include "ZeveZaziCore/Store/MailWriteBackPlaces.h"

#include <utility>

namespace zevezazi {

MailWriteBackPlaces::Place MailWriteBackPlaces::hold(const reruvaz::Uuid& id, const Place& base)
{
    const std::lock_guard lock(m_mutex);
    auto [at, added] = m_held.try_emplace(id, Held { base, 0 });
    ++at->second.holds;
    return at->second.place;
}

void MailWriteBackPlaces::release(const reruvaz::Uuid& id)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_held.find(id);
    if (found != m_held.end() && --found->second.holds == 0)
        m_held.erase(found);
}

std::optional<MailWriteBackPlaces::Place> MailWriteBackPlaces::placeOf(const reruvaz::Uuid& id) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_held.find(id);
    if (found == m_held.end())
        return std::nullopt;
    return found->second.place;
}

bool MailWriteBackPlaces::holds(const reruvaz::Uuid& id) const
{
    const std::lock_guard lock(m_mutex);
    return m_held.contains(id);
}

std::optional<MailWriteBackPlaces::Place> MailWriteBackPlaces::confirm(const reruvaz::Uuid& id, const Place& place)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_held.find(id);
    if (found == m_held.end())
        return std::nullopt;
    return std::exchange(found->second.place, place);
}

std::size_t MailWriteBackPlaces::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_held.size();
}

} // namespace zevezazi
