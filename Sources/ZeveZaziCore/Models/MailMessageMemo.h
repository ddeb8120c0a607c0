#pragma once

#include <atomic>
#include <new>

namespace zevezazi {

// A block of what a message's fields give, made once on first use and kept with the message for
// its life (the join keys grouping reads: made again for each grouping, they cost more at a
// million messages than the joining itself). A shared message is never changed in place, so what
// was made from it stays true; a copy starts without one, since a copy is what an edit changes.
// Equal whatever it holds: it is no part of the message's value. Safe to fill from any thread.
class MailMessageMemo {
public:
    MailMessageMemo() = default;
    MailMessageMemo(const MailMessageMemo&) noexcept { }
    MailMessageMemo& operator=(const MailMessageMemo&) noexcept
    {
        release(m_block.exchange(nullptr, std::memory_order_acq_rel));
        return *this;
    }
    ~MailMessageMemo() { release(m_block.load(std::memory_order_acquire)); }

    // The block kept, or null.
    const void* get() const { return m_block.load(std::memory_order_acquire); }
    // Keeps `made` (from ::operator new, of a trivially destructible content) unless another
    // thread kept one first, in which case `made` is freed; either way the block now kept.
    const void* keep(void* made) const
    {
        void* expected = nullptr;
        if (m_block.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire))
            return made;
        release(made);
        return expected;
    }

    friend bool operator==(const MailMessageMemo&, const MailMessageMemo&) { return true; }

private:
    static void release(void* block) { ::operator delete(block); }

    mutable std::atomic<void*> m_block { nullptr };
};

} // namespace zevezazi
