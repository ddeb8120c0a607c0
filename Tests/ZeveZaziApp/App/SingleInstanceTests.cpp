#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <string_view>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/App/ApplicationIcon.h"
#include "ZeveZaziApp/App/DesktopEntry.h"
#include "ZeveZaziApp/App/SingleInstance.h"

namespace {

using namespace zevezazi;

TEST(SingleInstance, ArgumentsBecomeAbsoluteFileURIsOrStayLinks)
{
    struct Row {
        const char* argument;
        const char* uri;
    };
    const Row rows[] = {
        { "a.EML", "file:///home/me/a.EML" },
        { "../b.mbox", "file:///home/b.mbox" },
        { "/tmp/with space#1.eml", "file:///tmp/with%20space%231.eml" },
        { "mailto:x@y?subject=Hi", "mailto:x@y?subject=Hi" },
        { "zevezazi://sync", "zevezazi://sync" },
        { "file:///tmp/c.eml", "file:///tmp/c.eml" },
        // A colon alone makes no scheme: these are file names.
        { "c:notes.txt", "file:///home/me/c:notes.txt" },
        { "1x:odd.eml", "file:///home/me/1x:odd.eml" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.argument);
        const auto uris = openURIsFromArguments({ row.argument }, "/home/me");
        ASSERT_EQ(uris.size(), 1u);
        EXPECT_EQ(uris[0], row.uri);
    }
    EXPECT_TRUE(openURIsFromArguments({ "" }, "/home/me").empty());
}

TEST(SingleInstance, OnlyOneHolderOfTheDataFolderLock)
{
    reruvaz::test::TempDir folder;
    const auto data = folder.path() / "Davovav" / "ZeveZazi";
    auto first = DataFolderLock::acquire(data);
    ASSERT_TRUE(first.has_value());
    struct stat info { };
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A second holder is refused while the first lives (flock is per opened file, so this holds
    // within one process as across two), and succeeds once it is gone.
    EXPECT_FALSE(DataFolderLock::acquire(data).has_value());
    first.reset();
    EXPECT_TRUE(DataFolderLock::acquire(data).has_value());
}

TEST(DesktopEntry, NamesThisProgramForItsLinksAndFiles)
{
    reruvaz::test::TempDir folder;
    reruvaz::test::ScopedEnv data("XDG_DATA_HOME", folder.path().c_str());
    reruvaz::test::ScopedEnv path("PATH", "/nonexistent");
    const std::filesystem::path program = "/opt/Zeve Zazi/bin/zevezazi";
    const std::string text = ApplicationDesktopEntry::text(program);
    EXPECT_NE(text.find("Exec=\"/opt/Zeve Zazi/bin/zevezazi\" %U\n"), std::string::npos);
    // A plain path stays bare: xdg-open's generic mode does not take quotes off the program.
    EXPECT_NE(
        ApplicationDesktopEntry::text("/usr/bin/zevezazi").find("Exec=/usr/bin/zevezazi %U\n"), std::string::npos);
    EXPECT_NE(
        text.find("MimeType=x-scheme-handler/mailto;x-scheme-handler/zevezazi;message/rfc822;application/mbox;\n"),
        std::string::npos);
    EXPECT_NE(text.find("Icon=com.davovav.zevezazi\n"), std::string::npos);

    EXPECT_EQ(ApplicationDesktopEntry::install(program), ApplicationDesktopEntry::Outcome::written);
    const auto written = folder.path() / "applications" / "com.davovav.zevezazi.desktop";
    EXPECT_EQ(reruvaz::test::readAll(written), text);
    EXPECT_EQ(ApplicationDesktopEntry::install(program), ApplicationDesktopEntry::Outcome::unchanged);
    // A program moved elsewhere rewrites the entry.
    EXPECT_EQ(ApplicationDesktopEntry::install("/usr/bin/zevezazi"), ApplicationDesktopEntry::Outcome::written);

    // The desktop's own checker accepts the entry, odd program paths included.
    if (std::filesystem::exists("/usr/bin/desktop-file-validate")) {
        for (const char* odd : { "/opt/Zeve Zazi/bin/zevezazi", "/tmp/a\"b$c`d\\e%f/zevezazi" }) {
            const auto file = folder.write("check/com.davovav.zevezazi.desktop", ApplicationDesktopEntry::text(odd));
            const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/desktop-file-validate", { file.string() });
            EXPECT_EQ(result.exitCode, 0) << odd << ": " << result.stdoutString() << result.stderrString();
        }
    }
}

// The entry's two desktop tools run with it and have ended when it returns; one that fails
// changes nothing, and an entry left as it was runs neither.
TEST(DesktopEntry, RunsTheDesktopToolsToTheirEndOnceWritten)
{
    reruvaz::test::TempDir folder;
    reruvaz::test::ScopedEnv data("XDG_DATA_HOME", folder.path().c_str());
    for (const char* tool : { "xdg-mime", "update-desktop-database" }) {
        const auto script = folder.write(std::string("bin/") + tool,
            std::string("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\n")
                + (std::string_view(tool) == "xdg-mime" ? "" : "exit 3\n"));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    reruvaz::test::ScopedEnv path("PATH", (folder.path() / "bin").c_str());
    const auto arguments = [&](const char* tool) { return folder.path() / "bin" / (std::string(tool) + ".arguments"); };

    EXPECT_EQ(ApplicationDesktopEntry::install("/usr/bin/zevezazi"), ApplicationDesktopEntry::Outcome::written);
    EXPECT_EQ(reruvaz::test::readAll(arguments("xdg-mime")),
        "default\ncom.davovav.zevezazi.desktop\nx-scheme-handler/zevezazi\n");
    EXPECT_EQ(
        reruvaz::test::readAll(arguments("update-desktop-database")), (folder.path() / "applications").string() + "\n");

    std::filesystem::remove(arguments("xdg-mime"));
    std::filesystem::remove(arguments("update-desktop-database"));
    EXPECT_EQ(ApplicationDesktopEntry::install("/usr/bin/zevezazi"), ApplicationDesktopEntry::Outcome::unchanged);
    EXPECT_FALSE(std::filesystem::exists(arguments("xdg-mime")));
    EXPECT_FALSE(std::filesystem::exists(arguments("update-desktop-database")));
}

// Launchers and task switchers find the icon the entry names in the user's hicolor theme: the
// mark at every size and its scalable copy, written again only when it changed or was damaged.
TEST(DesktopEntry, InstallsTheBrandMarkAsTheNamedIcon)
{
    reruvaz::test::widgetApplication();
    reruvaz::test::TempDir folder;
    reruvaz::test::ScopedEnv data("XDG_DATA_HOME", folder.path().c_str());
    EXPECT_EQ(ApplicationIcon::install(), ApplicationIcon::Outcome::written);
    for (const int size : ApplicationIcon::sizes) {
        SCOPED_TRACE(size);
        const auto file = folder.path() / "icons" / "hicolor" / (std::to_string(size) + "x" + std::to_string(size))
            / "apps" / "com.davovav.zevezazi.png";
        EXPECT_EQ(ApplicationIcon::path(size), file);
        const QImage image(QString::fromStdString(file.string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(size, size));
        // Not an empty square: the mark is drawn.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 0);
    }
    EXPECT_EQ(ApplicationIcon::scalablePath(),
        folder.path() / "icons" / "hicolor" / "scalable" / "apps" / "com.davovav.zevezazi.svg");
    EXPECT_EQ(reruvaz::test::readAll(ApplicationIcon::scalablePath()), ApplicationIcon::svg().toStdString());
    EXPECT_EQ(ApplicationIcon::install(), ApplicationIcon::Outcome::unchanged);
    folder.write("icons/hicolor/48x48/apps/com.davovav.zevezazi.png", "damaged");
    EXPECT_EQ(ApplicationIcon::install(), ApplicationIcon::Outcome::written);
    EXPECT_FALSE(QImage(QString::fromStdString(ApplicationIcon::path(48).string())).isNull());
    EXPECT_FALSE(ApplicationIcon::windowIcon().availableSizes().isEmpty());
}

} // namespace
