#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "Support/TempDir.h"

namespace zevezazi::test {

inline std::filesystem::path samplesFixture(std::string_view name)
{
    return std::filesystem::path(ZEVEZAZI_TEST_DATA_DIR) / "Samples" / name;
}

// Compares with a golden file; ZEVEZAZI_UPDATE_GOLDEN=1 rewrites it instead (review the diff).
inline void expectMatchesSamplesGolden(const std::string& actual, std::string_view name)
{
    const auto path = samplesFixture(name);
    if (const char* update = std::getenv("ZEVEZAZI_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fwrite(actual.data(), 1, actual.size(), file);
        std::fclose(file);
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(actual, reruvaz::test::readAll(path)) << "golden file " << path;
}

} // namespace zevezazi::test
