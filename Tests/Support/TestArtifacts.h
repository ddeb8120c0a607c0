#pragma once

// Pictures and files that tests keep for a person to look at after the run.

#include <cstdlib>
#include <filesystem>

#ifndef ZEVEZAZI_TEST_ARTIFACTS_DIR
#define ZEVEZAZI_TEST_ARTIFACTS_DIR "test-artifacts"
#endif

namespace reruvaz::test {

// $ZEVEZAZI_TEST_ARTIFACTS_DIR, else the build's test-artifacts folder.
inline std::filesystem::path artifactsDirectory()
{
    const char* fromEnvironment = std::getenv("ZEVEZAZI_TEST_ARTIFACTS_DIR");
    std::filesystem::path folder = fromEnvironment && *fromEnvironment ? fromEnvironment : ZEVEZAZI_TEST_ARTIFACTS_DIR;
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace reruvaz::test
