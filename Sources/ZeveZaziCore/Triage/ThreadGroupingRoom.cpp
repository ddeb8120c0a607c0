#include "ZeveZaziCore/Triage/ThreadGroupingRoom.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <sys/mman.h>

namespace zevezazi {

namespace {

// A new block has an eighth more than asked, rounded to whole pages: the next run over a mailbox
// that grew by a little new mail finds it large enough.
std::size_t withRoomToSpare(std::size_t bytes)
{
    constexpr std::size_t page = 4096;
    const std::size_t spare = bytes + bytes / 8;
    return (spare + page - 1) / page * page;
}

} // namespace

// Asks for the whole 2 MiB pages inside a new block to be backed by huge pages. A table of a
// million messages' places or keys is tens of MiB read and written at random: in 4 KiB pages each
// of its pages is a fault when first touched (some 30 µs each on a virtual machine) and nearly
// every look-up a miss of the address translation caches, where the mailbox of 100,000 had them
// all at hand; in 2 MiB pages both are some hundreds of times fewer. Advice only: where the system
// has no huge pages to give, the block stays in small ones.
void adviseHugePages(void* bytes, std::size_t size)
{
    constexpr std::uintptr_t hugePage = std::uintptr_t { 2 } << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(bytes) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(hugePage - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void ThreadGroupingRoom::fitTo(std::size_t messages)
{
    std::vector<Block> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_limit = messages * bytesPerMessage;
        // The largest go first: they are the ones a smaller mailbox no longer asks for.
        std::sort(m_kept.begin(), m_kept.end(), [](const Block& a, const Block& b) { return a.size < b.size; });
        while (m_keptBytes > m_limit && !m_kept.empty()) {
            m_keptBytes -= m_kept.back().size;
            dropped.push_back(std::move(m_kept.back()));
            m_kept.pop_back();
        }
    }
    // `dropped` is freed here, outside the lock.
}

ThreadGroupingRoom::Block ThreadGroupingRoom::take(std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        auto best = m_kept.end();
        for (auto at = m_kept.begin(); at != m_kept.end(); ++at) {
            if (at->size >= bytes && at->size / 2 <= bytes && (best == m_kept.end() || at->size < best->size))
                best = at;
        }
        if (best != m_kept.end()) {
            Block block = std::move(*best);
            m_kept.erase(best);
            m_keptBytes -= block.size;
            return block;
        }
    }
    const std::size_t size = withRoomToSpare(bytes);
    Block block { std::make_unique_for_overwrite<std::byte[]>(size), size };
    adviseHugePages(block.bytes.get(), size);
    return block;
}

void ThreadGroupingRoom::giveBack(Block block)
{
    if (!block.bytes)
        return;
    std::vector<Block> dropped; // freed after the lock is let go of, with `block` when not kept
    std::lock_guard lock(m_mutex);
    if (block.size > m_limit)
        return;
    // Beyond the bound, smaller blocks make way for a larger one: each page of a block made afresh
    // is a fault, so the largest save the most, and the small ones are mostly those a mailbox that
    // grew as it was read has outgrown. A block no smaller ones make way for is let go of.
    if (m_keptBytes + block.size > m_limit) {
        const std::size_t over = m_keptBytes + block.size - m_limit;
        std::sort(m_kept.begin(), m_kept.end(), [](const Block& a, const Block& b) { return a.size < b.size; });
        std::size_t freed = 0;
        std::size_t smaller = 0;
        while (freed < over && smaller < m_kept.size() && m_kept[smaller].size < block.size)
            freed += m_kept[smaller++].size;
        if (freed < over)
            return;
        std::move(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(smaller), std::back_inserter(dropped));
        m_kept.erase(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(smaller));
        m_keptBytes -= freed;
    }
    m_keptBytes += block.size;
    m_kept.push_back(std::move(block));
}

std::size_t ThreadGroupingRoom::keptBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

} // namespace zevezazi
