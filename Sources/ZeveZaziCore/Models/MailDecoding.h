#pragma once

#include <stdexcept>
#include <string_view>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"

namespace zevezazi {

// Why one record could not be read from JSON: the key and the reason ("subject: expected a string").
class MailDecodingError : public std::runtime_error {
public:
    MailDecodingError(std::string_view key, std::string_view reason);
};

// Where a record being read takes the values of fields that default to "now" or to a new
// identifier; tests pass a fixed clock and identifier sequence.
struct MailDecodingContext {
    const reruvaz::Clock* clock = &reruvaz::Clock::system();
    reruvaz::UuidSource newId = reruvaz::randomUuidSource();

    reruvaz::TimePoint now() const { return clock->now(); }
};

} // namespace zevezazi
