#include <gtest/gtest.h>

#include <filesystem>

#include "ReruVaz/Files/XdgPaths.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using test::ScopedEnv;

struct FolderCase {
    const char* name;
    const char* variable;
    std::filesystem::path (*folder)();
    const char* fallbackUnderHome;
};

const FolderCase kFolders[] = {
    { "data", "XDG_DATA_HOME", xdg::dataHome, ".local/share" },
    { "config", "XDG_CONFIG_HOME", xdg::configHome, ".config" },
    { "cache", "XDG_CACHE_HOME", xdg::cacheHome, ".cache" },
};

TEST(XdgPaths, VariableWinsOnlyWhenAbsolute)
{
    ScopedEnv home("HOME", "/home/tester");
    for (const auto& c : kFolders) {
        SCOPED_TRACE(c.name);
        {
            ScopedEnv set(c.variable, "/elsewhere/folder");
            EXPECT_EQ(c.folder(), "/elsewhere/folder");
        }
        const std::filesystem::path fallback = std::filesystem::path("/home/tester") / c.fallbackUnderHome;
        for (const char* ignored : { static_cast<const char*>(nullptr), "", "relative/folder" }) {
            ScopedEnv set(c.variable, ignored);
            EXPECT_EQ(c.folder(), fallback) << (ignored ? ignored : "(unset)");
        }
    }
}

TEST(XdgPaths, HomeFallsBackToThePasswordDatabase)
{
    ScopedEnv home("HOME", "not/absolute");
    const auto folder = xdg::homeDirectory();
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_NE(folder, "not/absolute");
}

} // namespace
} // namespace reruvaz
