#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace reruvaz {

// A small multi-slot signal. Slots run synchronously on the emitting thread, outside the
// signal's lock, so a slot may connect, disconnect or emit again without deadlock.
template <class... Args>
class Signal {
    struct State {
        std::mutex mutex;
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, std::shared_ptr<std::function<void(Args...)>>> slots;
    };

public:
    // Disconnects its slot when destroyed; move-only.
    class Connection {
    public:
        Connection() = default;
        Connection(Connection&& other) noexcept
            : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0)) {}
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
            if (auto state = m_state.lock()) {
                std::lock_guard lock(state->mutex);
                state->slots.erase(m_id);
            }
            m_state.reset();
            m_id = 0;
        }
        bool isConnected() const { return !m_state.expired() && m_id != 0; }

    private:
        friend class Signal;
        Connection(std::weak_ptr<State> state, std::uint64_t id) : m_state(std::move(state)), m_id(id) {}
        std::weak_ptr<State> m_state;
        std::uint64_t m_id = 0;
    };

    [[nodiscard]] Connection connect(std::function<void(Args...)> slot)
    {
        std::lock_guard lock(m_state->mutex);
        const auto id = m_state->nextId++;
        m_state->slots.emplace(id, std::make_shared<std::function<void(Args...)>>(std::move(slot)));
        return Connection(m_state, id);
    }

    void emit(const Args&... args) const
    {
        std::vector<std::shared_ptr<std::function<void(Args...)>>> snapshot;
        {
            std::lock_guard lock(m_state->mutex);
            snapshot.reserve(m_state->slots.size());
            for (const auto& [id, slot] : m_state->slots)
                snapshot.push_back(slot);
        }
        for (const auto& slot : snapshot)
            (*slot)(args...);
    }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace reruvaz
