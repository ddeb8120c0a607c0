#pragma once

#include <cstddef>
#include <string_view>

namespace zevezazi::SmartTriageEngine {

// How much of a body each detector reads, in user-perceived characters.
inline constexpr std::size_t codeBodyCharacters = 3000;
inline constexpr std::size_t invoiceBodyCharacters = 4000;
inline constexpr std::size_t categoryBodyCharacters = 2500;

// The starts of one body that the one-time code, the invoice and the split category read, as
// views into it. Measured in one walk over the longest: each detector counting its own start
// walked the same first characters of every message three times.
struct BodyStarts {
    std::string_view forCode;
    std::string_view forInvoice;
    std::string_view forCategory;
};

BodyStarts measureBodyStarts(std::string_view body);

} // namespace zevezazi::SmartTriageEngine
