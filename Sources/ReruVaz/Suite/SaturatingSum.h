#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>

namespace reruvaz {

// The sum of byte counts that come from other programs' files: it stops at the 64-bit limits
// instead of overflowing, which would be undefined behaviour and a nonsense figure.
inline std::int64_t saturatingSum(std::initializer_list<std::int64_t> values)
{
    std::int64_t total = 0;
    for (const auto value : values) {
        if (__builtin_add_overflow(total, value, &total))
            total = value > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return total;
}

} // namespace reruvaz
