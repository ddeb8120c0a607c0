#pragma once

// For Text.cpp and its tests only: the slow paths its ASCII shortcuts must agree with.

#include <cstddef>
#include <string>
#include <string_view>

namespace reruvaz::text::detail {

// foldForSearch with every character taken through ICU, ASCII included.
std::string foldForSearchThroughIcu(std::string_view text);

// graphemePrefixLength with every character counted by ICU's break iterator.
std::size_t graphemePrefixLengthThroughIcu(std::string_view text, std::size_t count);

} // namespace reruvaz::text::detail
