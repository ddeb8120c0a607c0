#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zevezazi {

LocalFlagWrites::Read::Read(std::shared_ptr<LocalFlagWrites> owner, std::uint64_t stamp)
    : m_owner(std::move(owner))
    , m_stamp(stamp)
{
}

LocalFlagWrites::Read::Read(Read&& other) noexcept
    : m_owner(std::move(other.m_owner))
    , m_stamp(other.m_stamp)
{
}

LocalFlagWrites::Read::~Read()
{
    if (m_owner)
        m_owner->endRead(m_stamp);
}

std::shared_ptr<void> LocalFlagWrites::beginWrite(std::vector<reruvaz::Uuid> ids, Flags flags)
{
    return begin(std::move(ids), flags, true);
}

std::shared_ptr<void> LocalFlagWrites::beginStored(std::vector<reruvaz::Uuid> ids, Flags flags)
{
    return begin(std::move(ids), flags, false);
}

std::shared_ptr<void> LocalFlagWrites::begin(std::vector<reruvaz::Uuid> ids, Flags flags, bool running)
{
    {
        const std::lock_guard lock(m_mutex);
        for (const reruvaz::Uuid& id : ids) {
            Entry& entry = m_entries[id];
            entry.running += running ? 1 : 0;
            entry.readsRunning += flags.read ? 1 : 0;
            entry.starsRunning += flags.starred ? 1 : 0;
        }
    }
    // The handle keeps this alive: the write-back may end after the view model is gone.
    auto ended = [self = shared_from_this(), ids = std::move(ids), flags, running](
                     void*) { self->endWrite(ids, flags, running); };
    return std::shared_ptr<void>(static_cast<void*>(nullptr), std::move(ended));
}

std::shared_ptr<void> LocalFlagWrites::beginWriteOf(std::function<std::vector<reruvaz::Uuid>()> ids)
{
    auto group = std::make_shared<Group>();
    group->ids = std::move(ids);
    {
        const std::lock_guard lock(m_mutex);
        m_groups.push_back(group);
    }
    auto ended = [self = shared_from_this(), group](void*) {
        const std::lock_guard lock(self->m_mutex);
        group->endedAt = ++self->m_clock;
        group->ids = nullptr;
        self->forgetEnded();
    };
    return std::shared_ptr<void>(static_cast<void*>(nullptr), std::move(ended));
}

void LocalFlagWrites::listRunning()
{
    std::vector<std::shared_ptr<Group>> unnamed;
    {
        const std::lock_guard lock(m_mutex);
        for (const std::shared_ptr<Group>& group : m_groups) {
            if (group->ids)
                unnamed.push_back(group);
        }
    }
    // Named outside the lock: a question meanwhile names a group itself, and the later naming goes.
    for (const std::shared_ptr<Group>& group : unnamed) {
        std::function<std::vector<reruvaz::Uuid>()> ids;
        {
            const std::lock_guard lock(m_mutex);
            ids = group->ids;
        }
        if (!ids)
            continue;
        const std::vector<reruvaz::Uuid> listed = ids();
        std::unordered_set<reruvaz::Uuid> named(listed.begin(), listed.end());
        const std::lock_guard lock(m_mutex);
        if (group->ids && group->endedAt == 0) {
            group->named = std::move(named);
            group->ids = nullptr;
        }
    }
}

bool LocalFlagWrites::groupHolds(Group& group, const reruvaz::Uuid& id)
{
    if (group.ids) {
        const std::vector<reruvaz::Uuid> listed = group.ids();
        group.named.insert(listed.begin(), listed.end());
        group.ids = nullptr;
    }
    return group.named.contains(id);
}

LocalFlagWrites::Read LocalFlagWrites::beginRead()
{
    const std::lock_guard lock(m_mutex);
    const std::uint64_t stamp = ++m_clock;
    m_reads.insert(stamp);
    return Read(shared_from_this(), stamp);
}

bool LocalFlagWrites::keepsLocal(const reruvaz::Uuid& id, const Read& read) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(id);
    if (found != m_entries.end() && (found->second.running > 0 || found->second.endedAt > read.stamp()))
        return true;
    return std::any_of(m_groups.begin(), m_groups.end(), [&](const std::shared_ptr<Group>& group) {
        return (group->endedAt == 0 || group->endedAt > read.stamp()) && groupHolds(*group, id);
    });
}

LocalFlagWrites::Flags LocalFlagWrites::writing(const reruvaz::Uuid& id, const Read& read) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return {};
    const Entry& entry = found->second;
    return { entry.readsRunning > 0 || entry.readEndedAt > read.stamp(),
        entry.starsRunning > 0 || entry.starEndedAt > read.stamp() };
}

void LocalFlagWrites::endWrite(const std::vector<reruvaz::Uuid>& ids, Flags flags, bool running)
{
    const std::lock_guard lock(m_mutex);
    const std::uint64_t now = ++m_clock;
    for (const reruvaz::Uuid& id : ids) {
        const auto found = m_entries.find(id);
        if (found == m_entries.end())
            continue;
        m_ended.emplace_back(now, id);
        found->second.running -= running ? 1 : 0;
        found->second.readsRunning -= flags.read ? 1 : 0;
        found->second.starsRunning -= flags.starred ? 1 : 0;
        if (running)
            found->second.endedAt = now;
        if (flags.read)
            found->second.readEndedAt = now;
        if (flags.starred)
            found->second.starEndedAt = now;
    }
    forgetEnded();
}

void LocalFlagWrites::endRead(std::uint64_t stamp)
{
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_reads.find(stamp); found != m_reads.end())
        m_reads.erase(found);
    forgetEnded();
}

void LocalFlagWrites::forgetEnded()
{
    // A write that ended before every running read began was seen by all of them.
    const std::uint64_t oldestRead = m_reads.empty() ? m_clock : *m_reads.begin();
    std::erase_if(m_groups,
        [&](const std::shared_ptr<Group>& group) { return group->endedAt != 0 && group->endedAt <= oldestRead; });
    // A change stored for the server keeps its entry; only the ends no read can need are dropped.
    while (!m_ended.empty() && m_ended.front().first <= oldestRead) {
        const auto at = m_entries.find(m_ended.front().second);
        m_ended.pop_front();
        if (at == m_entries.end())
            continue;
        Entry& e = at->second;
        for (std::uint64_t* ended : { &e.endedAt, &e.readEndedAt, &e.starEndedAt }) {
            if (*ended <= oldestRead)
                *ended = 0;
        }
        const bool forgotten = e.running == 0 && e.readsRunning == 0 && e.starsRunning == 0 && e.endedAt == 0
            && e.readEndedAt == 0 && e.starEndedAt == 0;
        if (forgotten)
            m_entries.erase(at);
    }
}

} // namespace zevezazi
