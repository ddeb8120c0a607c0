#pragma once

// For the kit's ICU-backed .cpp files only: it pulls in ICU's base header, which public headers keep out.

#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reruvaz::icusupport {

// ICU indexes text with int32_t. A longer text would wrap or be cut short without a word, so it is
// refused outright; no mail part or log line the kit handles comes near this size.
inline void requireIndexable(std::string_view text)
{
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("text of more than 2 GiB cannot be handled by ICU");
}

inline void throwIfFailed(UErrorCode status, std::string_view operation)
{
    if (U_SUCCESS(status))
        return;
    if (status == U_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
    throw std::runtime_error(std::string(operation) + ": " + u_errorName(status));
}

} // namespace reruvaz::icusupport
