#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Support/LzfseTestMatchFinder.h"

namespace reruvaz::test::detail {

// One "bvx1" (v2 = false) or "bvx2" block holding `block`, parsed into `sequences`.
std::string encodeLzfseTestBlock(std::string_view block, const std::vector<TestSequence>& sequences, bool v2);

} // namespace reruvaz::test::detail
