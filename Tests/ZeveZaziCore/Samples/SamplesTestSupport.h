#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Support/GoldenFile.h"
#include "Support/TempDir.h"

namespace zevezazi::test {

inline std::filesystem::path samplesFixture(std::string_view name)
{
    return std::filesystem::path(ZEVEZAZI_TEST_DATA_DIR) / "Samples" / name;
}

// Compares with a golden file in this suite's fixtures (see expectMatchesGoldenFile).
inline void expectMatchesSamplesGolden(const std::string& actual, std::string_view name)
{
    reruvaz::test::expectMatchesGoldenFile(actual, samplesFixture(name));
}

} // namespace zevezazi::test
