#include "ReruVaz/AI/ZirnAIStream.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace reruvaz {

struct ZirnAIStream::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> pieces;
    bool finished = false;
    bool cancelled = false;
    std::exception_ptr error;
};

ZirnAIStream::ZirnAIStream(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

ZirnAIStream ZirnAIStream::start(ZirnAIClient client, std::string systemPrompt, std::string userPrompt,
    ZirnAIConfig config, std::optional<std::string> apiKey)
{
    ZirnAIStream stream(std::make_shared<State>());
    stream.m_worker = std::jthread([state = stream.m_state, client = std::move(client),
                                       systemPrompt = std::move(systemPrompt), userPrompt = std::move(userPrompt),
                                       config = std::move(config), apiKey = std::move(apiKey)](std::stop_token stop) {
        std::exception_ptr error;
        try {
            client.completeStreaming(
                systemPrompt, userPrompt, config, apiKey,
                [&](std::string_view piece) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->cancelled)
                            return;
                        state->pieces.emplace_back(piece);
                    }
                    state->changed.notify_one();
                },
                stop);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(state->mutex);
            state->finished = true;
            // A reply cut short by cancel() ends quietly, whatever the transfer reported.
            if (!state->cancelled)
                state->error = error;
        }
        state->changed.notify_all();
    });
    return stream;
}

ZirnAIStream& ZirnAIStream::operator=(ZirnAIStream&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_worker = std::move(other.m_worker); // joins the old worker first
        m_state = std::move(other.m_state);
    }
    return *this;
}

ZirnAIStream::~ZirnAIStream() { cancel(); }

void ZirnAIStream::cancel()
{
    if (m_worker.joinable())
        m_worker.request_stop();
    if (!m_state)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        // Finishing is final: pieces still buffered are not handed out after a cancel.
        m_state->cancelled = true;
        m_state->finished = true;
        m_state->pieces.clear();
        m_state->error = nullptr;
    }
    m_state->changed.notify_all();
}

std::optional<std::string> ZirnAIStream::next()
{
    if (!m_state)
        return std::nullopt;
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return !m_state->pieces.empty() || m_state->finished; });
    if (!m_state->pieces.empty()) {
        auto piece = std::move(m_state->pieces.front());
        m_state->pieces.pop_front();
        return piece;
    }
    if (auto error = std::exchange(m_state->error, nullptr))
        std::rethrow_exception(error);
    return std::nullopt;
}

} // namespace reruvaz
