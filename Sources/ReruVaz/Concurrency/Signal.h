#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace reruvaz {

// A small multi-slot signal. Slots run synchronously on the emitting thread, outside the
// signal's lock, so a slot may connect, disconnect or emit again without deadlock. A slot
// disconnected while an emit is under way (by an earlier slot, say one that destroys the object
// owning the connection) is not called by the rest of that emit; a slot connected during an emit
// is first called by the next one. A disconnect on another thread cannot stop a call that has
// already begun.
template <class... Args> class Signal {
    struct Slot {
        explicit Slot(std::function<void(Args...)> function)
            : function(std::move(function))
        {
        }
        std::function<void(Args...)> function;
        std::atomic<bool> connected = true;
    };
    struct State {
        std::mutex mutex;
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, std::shared_ptr<Slot>> slots;
    };

public:
    // Disconnects its slot when destroyed; move-only.
    class Connection {
    public:
        Connection() = default;
        Connection(Connection&& other) noexcept
            : m_state(std::move(other.m_state))
            , m_id(std::exchange(other.m_id, 0))
        {
        }
        Connection& operator=(Connection&& other) noexcept
        {
            if (this != &other) {
                disconnect();
                m_state = std::move(other.m_state);
                m_id = std::exchange(other.m_id, 0);
            }
            return *this;
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        ~Connection() { disconnect(); }

        void disconnect()
        {
            // Released after the lock: destroying the slot's captures may connect or disconnect
            // on this same signal.
            std::shared_ptr<Slot> removed;
            if (auto state = m_state.lock()) {
                std::lock_guard lock(state->mutex);
                if (const auto found = state->slots.find(m_id); found != state->slots.end()) {
                    removed = std::move(found->second);
                    removed->connected.store(false);
                    state->slots.erase(found);
                }
            }
            m_state.reset();
            m_id = 0;
        }
        bool isConnected() const { return !m_state.expired() && m_id != 0; }

    private:
        friend class Signal;
        Connection(std::weak_ptr<State> state, std::uint64_t id)
            : m_state(std::move(state))
            , m_id(id)
        {
        }
        std::weak_ptr<State> m_state;
        std::uint64_t m_id = 0;
    };

    Signal() = default;
    // A copy would share the slots and a moved-from signal would have none to lock: a signal stays
    // where its owner put it, and connections refer to it through their own weak handle.
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(std::function<void(Args...)> slot)
    {
        std::lock_guard lock(m_state->mutex);
        const auto id = m_state->nextId++;
        m_state->slots.emplace(id, std::make_shared<Slot>(std::move(slot)));
        return Connection(m_state, id);
    }

    void emit(const Args&... args) const
    {
        // The snapshot also keeps a slot's function alive while it runs, should it disconnect itself.
        std::vector<std::shared_ptr<Slot>> snapshot;
        {
            std::lock_guard lock(m_state->mutex);
            snapshot.reserve(m_state->slots.size());
            for (const auto& [id, slot] : m_state->slots)
                snapshot.push_back(slot);
        }
        for (const auto& slot : snapshot) {
            if (slot->connected.load())
                slot->function(args...);
        }
    }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace reruvaz
