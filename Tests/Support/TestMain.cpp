// Every test program runs with its own home, data, config and cache folders, so no test reads
// or writes the user's real files and no two test processes share state.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ReruVaz/Encoding/CryptoLibrary.h"
#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"

#if ZEVEZAZI_TEST_SANITIZED
// LeakSanitizer reads its options from here before main; the suppressions name leaks of system
// libraries that we cannot free (see the file).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return "suppressions=" ZEVEZAZI_TEST_SUPPORT_DIR "/lsan-suppressions.txt:print_suppressions=0";
}

// Qt WebEngine's Chromium frees some of its own objects with a size other than the one they were
// made with (inside libQt6WebEngineCore, on closing a page), which AddressSanitizer would report
// as a mismatch in every test that shows HTML mail.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// Undefined behaviour ends the test program at its first report, with the stack that led there,
// instead of scrolling past in a test that passes. (A report that lets the program go on also
// leaves the sanitizer's own demangled type names unfreed, which LeakSanitizer then blames on
// libstdc++ with no frame of ours.)
extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
#endif

int main(int argc, char** argv)
{
    reruvaz::initialiseCryptoLibrary();
    // A test program that a test starts (a child killed on purpose, which cannot remove its own
    // folders) makes its home inside the starter's, which the starter removes.
    constexpr const char* childHomes = "ZEVEZAZI_TEST_CHILD_HOMES";
    std::optional<reruvaz::test::TempDir> home;
    std::error_code noParent;
    if (const char* parent = std::getenv(childHomes); parent && std::filesystem::is_directory(parent, noParent))
        home.emplace(parent);
    else
        home.emplace();
    std::filesystem::create_directories(home->path() / "children");
    ::setenv(childHomes, (home->path() / "children").c_str(), 1);
    const auto set = [&](const char* name, const char* sub) {
        const auto dir = home->path() / sub;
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
