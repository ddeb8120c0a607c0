#include "Support/GoldenFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ReruVaz/Files/FileIO.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

void expectMatchesGoldenFile(std::string_view actual, const std::filesystem::path& path)
{
    if (const char* update = std::getenv("ZEVEZAZI_UPDATE_GOLDEN"); update && std::string_view(update) == "1") {
        namespace fs = std::filesystem;
        // Checked-in files: readable by everyone, like the rest of the tree.
        const auto perms
            = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
        const auto error = writeFileAtomically(path, actual, perms);
        ASSERT_FALSE(error) << path << ": " << error.message();
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(std::string(actual), readAll(path)) << "golden file " << path;
}

} // namespace reruvaz::test
