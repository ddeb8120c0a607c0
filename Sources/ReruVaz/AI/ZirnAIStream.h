#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ReruVaz/AI/ZirnAIClient.h"

namespace reruvaz {

// A streamed chat reply read like a queue: the request starts at once on a thread of its own,
// whether or not anyone reads yet, and its pieces wait in an unbounded buffer (the reader of the
// socket never waits for the consumer). Destroying the stream, or cancel(), stops the transfer
// and ends the stream without an error.
class ZirnAIStream {
public:
    static ZirnAIStream start(ZirnAIClient client, std::string systemPrompt, std::string userPrompt,
        ZirnAIConfig config, std::optional<std::string> apiKey);

    ZirnAIStream(ZirnAIStream&&) noexcept = default;
    ZirnAIStream& operator=(ZirnAIStream&&) noexcept;
    ~ZirnAIStream();

    // The next piece, waiting for it; none once the reply has ended normally or was cancelled.
    // When the reply failed, throws its error after the pieces that came before it.
    std::optional<std::string> next();
    void cancel();

private:
    struct State;
    explicit ZirnAIStream(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::jthread m_worker;
};

} // namespace reruvaz
