#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ReruVaz/Files/ZirnBundle.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;

// Where a program finds its resources: beside it in the build tree, under <prefix>/share once
// installed, nowhere else.
TEST(ZirnBundle, ResourceFolderBesideTheProgram)
{
    test::TempDir dir;
    const auto make = [&](const fs::path& relative) {
        fs::create_directories(dir.path() / relative);
        return dir.path() / relative;
    };
    make("build/Resources");
    make("prefix/bin");
    make("prefix/share/zevezazi");
    make("other/bin");
    make("other/share/somethingelse");
    make("tree/zevezazi");
    const struct {
        const char* name;
        fs::path executable;
        std::optional<fs::path> resources;
    } rows[] = {
        { "build-tree", dir.path() / "build/zevezazi", dir.path() / "build/Resources" },
        { "installed", dir.path() / "prefix/bin/zevezazi", dir.path() / "prefix/share/zevezazi" },
        { "installed-without-resources", dir.path() / "other/bin/zevezazi", std::nullopt },
        { "share-only-below-bin", dir.path() / "tree/zevezazi/zevezazi", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZirnBundle::resourceDirectoryBeside(row.executable), row.resources);
    }
    // The release log is found in the installed folder like any resource.
    std::ofstream(dir.path() / "prefix/share/zevezazi/release-log.jsonl") << "{}\n";
    ZirnBundle installed;
    installed.resourceDirectory = ZirnBundle::resourceDirectoryBeside(dir.path() / "prefix/bin/zevezazi");
    EXPECT_EQ(installed.resourcePath("release-log", "jsonl"), dir.path() / "prefix/share/zevezazi/release-log.jsonl");
}

} // namespace
} // namespace reruvaz
