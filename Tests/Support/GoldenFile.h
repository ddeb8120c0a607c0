#pragma once

#include <filesystem>
#include <string_view>

namespace reruvaz::test {

// Expects `actual` to equal the golden file at `path` (a gtest failure otherwise). With
// ZEVEZAZI_UPDATE_GOLDEN=1 in the environment it rewrites the file with `actual` instead; review
// the diff before keeping it.
void expectMatchesGoldenFile(std::string_view actual, const std::filesystem::path& path);

} // namespace reruvaz::test
