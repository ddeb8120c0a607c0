#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// No system folder holds a tool of this name.
constexpr const char* probe = "zevezazi-locator-probe";

enum class Kind { executable, plain, folder, linkToExecutable };

struct Entry {
    std::string path; // relative to the test folder
    Kind kind;
};

void create(const TempDir& dir, const Entry& entry)
{
    const auto path = dir.path() / entry.path;
    switch (entry.kind) {
    case Kind::folder:
        fs::create_directories(path);
        return;
    case Kind::linkToExecutable: {
        const auto target = dir.write("targets/" + entry.path, "#!/bin/sh\n");
        fs::permissions(target, fs::perms::owner_all);
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
        return;
    }
    case Kind::executable:
    case Kind::plain:
        dir.write(entry.path, "#!/bin/sh\n");
        fs::permissions(path,
            entry.kind == Kind::executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return;
    }
}

// Folders of the test: "res" is the bundle's resource folder, "extraA" and "extraB" the extra
// folders, "pathDir" a folder named on $PATH. "$cwd-relative" in `path` stands for the test
// folder written relative to the current folder.
TEST(ZirnBinaryLocator, SearchesInOrderAndTakesOnlyExecutableFiles)
{
    struct Case {
        const char* name;
        std::string tool;
        std::vector<Entry> entries;
        std::string path;
        std::optional<std::string> expected; // relative to the test folder
    };
    const std::string sh = "sh";
    const Case cases[] = {
        { "bundle-bin-before-system-folders", sh, { { "res/bin/sh", Kind::executable } }, "", "res/bin/sh" },
        { "bundle-bin-before-resource-folder", probe,
            { { "res/bin/" + std::string(probe), Kind::executable },
                { "res/" + std::string(probe), Kind::executable } },
            "", "res/bin/" + std::string(probe) },
        { "resource-folder-before-extras", probe,
            { { "res/" + std::string(probe), Kind::executable }, { "extraA/" + std::string(probe), Kind::executable } },
            "", "res/" + std::string(probe) },
        { "extras-in-order-non-executable-passed-over", probe,
            { { "res/bin/" + std::string(probe), Kind::plain }, { "extraA/" + std::string(probe), Kind::plain },
                { "extraB/" + std::string(probe), Kind::executable } },
            "", "extraB/" + std::string(probe) },
        { "folder-of-that-name-passed-over", probe,
            { { "res/bin/" + std::string(probe), Kind::folder }, { "extraB/" + std::string(probe), Kind::executable } },
            "", "extraB/" + std::string(probe) },
        { "link-to-executable-found", probe, { { "extraA/" + std::string(probe), Kind::linkToExecutable } }, "",
            "extraA/" + std::string(probe) },
        { "found-only-on-path", probe, { { "pathDir/" + std::string(probe), Kind::executable } },
            "/nonexistent::$dir/pathDir", "pathDir/" + std::string(probe) },
        { "relative-path-entry-skipped", probe, { { "pathDir/" + std::string(probe), Kind::executable } },
            "$cwd-relative/pathDir", std::nullopt },
        { "absolute-entry-after-relative-one-found", probe,
            { { "pathDir/" + std::string(probe), Kind::executable },
                { "extraC/" + std::string(probe), Kind::executable } },
            "$cwd-relative/pathDir:$dir/extraC", "extraC/" + std::string(probe) },
        { "missing-everywhere", probe, {}, "$dir/pathDir", std::nullopt },
        { "name-with-slash-refused", "bin/" + std::string(probe),
            { { "res/bin/" + std::string(probe), Kind::executable } }, "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& entry : c.entries)
            create(dir, entry);
        std::string path = c.path;
        const auto substitute = [&](const std::string& token, const std::string& value) {
            for (auto at = path.find(token); at != std::string::npos; at = path.find(token))
                path.replace(at, token.size(), value);
        };
        substitute("$cwd-relative", fs::relative(dir.path(), fs::current_path()).string());
        substitute("$dir", dir.path().string());
        const ScopedEnv pathVariable("PATH", path.c_str());
        ZirnBundle bundle;
        bundle.resourceDirectory = dir.path() / "res";

        const auto found = ZirnBinaryLocator::locate(c.tool, bundle, { dir.path() / "extraA", dir.path() / "extraB" });

        if (c.expected)
            EXPECT_EQ(found, dir.path() / *c.expected);
        else
            EXPECT_EQ(found, std::nullopt);
    }
}

// Interpreters come from the system before anything a user folder on $PATH could plant.
TEST(ZirnBinaryLocator, SystemFoldersComeBeforePath)
{
    TempDir dir;
    create(dir, { "pathDir/sh", Kind::executable });
    const ScopedEnv pathVariable("PATH", (dir.path() / "pathDir").c_str());

    const auto found = ZirnBinaryLocator::locate("sh", ZirnBundle {});

    ASSERT_TRUE(found.has_value());
    const auto folder = found->parent_path();
    EXPECT_TRUE(folder == "/usr/local/bin" || folder == "/usr/bin" || folder == "/bin") << *found;
}

TEST(ZirnBinaryLocator, MissingResourceFolderAndPathOnlyShortenTheList)
{
    const ScopedEnv noPath("PATH", nullptr);
    ZirnBundle bundle;
    bundle.resourceDirectory = "/nonexistent/resources";
    EXPECT_EQ(ZirnBinaryLocator::locate(probe, bundle, { "/nonexistent/extra" }), std::nullopt);
    const auto sh = ZirnBinaryLocator::locate("sh", bundle);
    ASSERT_TRUE(sh.has_value());
    EXPECT_NE(sh->parent_path(), "/nonexistent/resources");
}

} // namespace
} // namespace reruvaz
