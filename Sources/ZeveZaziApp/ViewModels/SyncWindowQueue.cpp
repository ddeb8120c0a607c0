#include "ZeveZaziApp/ViewModels/SyncWindowQueue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zevezazi {

namespace {

constexpr std::chrono::seconds maximumWait { 1 };

} // namespace

SyncWindowQueue::SyncWindowQueue(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
{
}

bool SyncWindowQueue::push(Item item)
{
    std::vector<std::vector<std::shared_ptr<MailMessage>>> spent; // let go of after the lock
    std::vector<std::vector<Item>> spentItems;
    std::unique_lock lock(m_mutex);
    spent.swap(m_spent);
    spentItems.swap(m_spentItems);
    if (item.window) {
        // Bounded, so a main thread that is busy elsewhere for long (or a test waiting for the
        // workers) slows the fetch down instead of stopping it.
        m_room.waitUntil(
            lock, reruvaz::WakeWord::Clock::now() + maximumWait, [&] { return m_closed || m_windows < m_capacity; });
        ++m_windows;
    }
    m_items.push_back(std::move(item));
    return !std::exchange(m_drainPosted, true);
}

std::vector<SyncWindowQueue::Item> SyncWindowQueue::take()
{
    std::vector<Item> taken;
    {
        const std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        while (count < m_items.size()) {
            taken.push_back(std::move(m_items[count++]));
            if (taken.back().window) {
                --m_windows;
                break;
            }
        }
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(count));
    }
    m_room.wakeAll();
    return taken;
}

bool SyncWindowQueue::finishDrain()
{
    const std::lock_guard lock(m_mutex);
    if (!m_items.empty())
        return true;
    m_drainPosted = false;
    return false;
}

void SyncWindowQueue::giveBack(std::vector<std::shared_ptr<MailMessage>>&& records)
{
    const std::lock_guard lock(m_mutex);
    m_spent.push_back(std::move(records));
}

void SyncWindowQueue::giveBack(std::vector<Item>&& items)
{
    const std::lock_guard lock(m_mutex);
    m_spentItems.push_back(std::move(items));
}

void SyncWindowQueue::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_room.wakeAll();
}

bool SyncWindowQueue::isClosed() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

} // namespace zevezazi
