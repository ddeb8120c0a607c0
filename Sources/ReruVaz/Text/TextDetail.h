#pragma once

// For Text.cpp and its tests only: the slow paths its ASCII shortcuts must agree with.

#include <string>
#include <string_view>

namespace reruvaz::text::detail {

// foldForSearch with every character taken through ICU, ASCII included.
std::string foldForSearchThroughIcu(std::string_view text);

} // namespace reruvaz::text::detail
