// Every test program runs with its own home, data, config and cache folders, so no test reads
// or writes the user's real files and no two test processes share state.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "Support/TempDir.h"

int main(int argc, char** argv)
{
    reruvaz::test::TempDir home;
    const auto set = [&](const char* name, const char* sub) {
        const auto dir = home.path() / sub;
        std::filesystem::create_directories(dir);
        ::setenv(name, dir.c_str(), 1);
    };
    set("HOME", "home");
    set("XDG_DATA_HOME", "home/.local/share");
    set("XDG_CONFIG_HOME", "home/.config");
    set("XDG_CACHE_HOME", "home/.cache");
    std::setlocale(LC_ALL, "C");

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
