#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ReruVaz/Desktop/ZirnLaunchAtLogin.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;
using test::readAll;
using test::ScopedEnv;
using test::TempDir;

std::string ownExecutable() { return fs::read_symlink("/proc/self/exe").native(); }

class ZirnLaunchAtLoginTest : public ::testing::Test {
protected:
    ZirnLaunchAtLoginTest() { ZirnBundle::setMain(bundleNamed("ZeveZazi")); }
    ~ZirnLaunchAtLoginTest() override { ZirnBundle::setMain(m_savedBundle); }

    static ZirnBundle bundleNamed(std::optional<std::string> name)
    {
        ZirnBundle bundle;
        if (name)
            bundle.info["CFBundleName"] = *name;
        return bundle;
    }

    fs::path entry() const { return m_config.path() / "autostart" / "zevezazi.desktop"; }

    ZirnBundle m_savedBundle = ZirnBundle::main();
    TempDir m_config;
    ScopedEnv m_env { "XDG_CONFIG_HOME", m_config.path().c_str() };
};

TEST_F(ZirnLaunchAtLoginTest, EnableWritesAnEntryThatReadsBackAndDisableRemovesIt)
{
    EXPECT_FALSE(ZirnLaunchAtLogin::isEnabled());
    ASSERT_EQ(ZirnLaunchAtLogin::entryPath(), entry());

    ASSERT_TRUE(ZirnLaunchAtLogin::setEnabled(true)); // the autostart folder does not exist yet
    EXPECT_EQ(readAll(entry()),
        "[Desktop Entry]\nType=Application\nName=ZeveZazi\nExec=" + desktopEntry::quotedExecArgument(ownExecutable())
            + "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n");
    struct stat info { };
    ASSERT_EQ(::stat(entry().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_TRUE(ZirnLaunchAtLogin::isEnabled());

    ASSERT_TRUE(ZirnLaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(ZirnLaunchAtLogin::isEnabled());
    EXPECT_TRUE(ZirnLaunchAtLogin::setEnabled(false)); // already gone is success
}

TEST_F(ZirnLaunchAtLoginTest, OnlyAnActiveEntryForThisExecutableCountsAsEnabled)
{
    const auto ours = "Exec=" + desktopEntry::quotedExecArgument(ownExecutable()) + "\n";
    struct Row {
        const char* name;
        std::string text;
        bool enabled;
    };
    const Row rows[] = {
        { "ours", "[Desktop Entry]\nType=Application\n" + ours, true },
        { "ours-with-arguments-and-crlf",
            "[Desktop Entry]\r\nExec = " + desktopEntry::quotedExecArgument(ownExecutable()) + " --hidden %U\r\n",
            true },
        { "hidden", "[Desktop Entry]\n" + ours + "Hidden=true\n", false },
        { "switched-off-by-gnome", "[Desktop Entry]\n" + ours + "X-GNOME-Autostart-enabled=false\n", false },
        { "hidden-false", "[Desktop Entry]\n" + ours + "Hidden=false\n", true },
        { "hidden-in-an-action-group", "[Desktop Entry]\n" + ours + "[Desktop Action x]\nHidden=true\n", true },
        { "exec-only-in-an-action-group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\n" + ours, false },
        { "another-program", "[Desktop Entry]\nExec=\"/usr/bin/othermail\"\n", false },
        { "our-name-on-path", "[Desktop Entry]\nExec=" + fs::path(ownExecutable()).filename().native() + "\n", false },
        { "no-exec", "[Desktop Entry]\nType=Application\n", false },
        { "open-quote", "[Desktop Entry]\nExec=\"" + ownExecutable() + "\n", false },
        { "commented-out", "[Desktop Entry]\n#" + ours, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_config.write("autostart/zevezazi.desktop", row.text);
        EXPECT_EQ(ZirnLaunchAtLogin::isEnabled(), row.enabled);
    }
}

TEST_F(ZirnLaunchAtLoginTest, FailuresAreReportedAsFalse)
{
    m_config.write("autostart", "a file where the folder should be");
    EXPECT_FALSE(ZirnLaunchAtLogin::setEnabled(true));
    EXPECT_FALSE(ZirnLaunchAtLogin::isEnabled());

    fs::remove(m_config.path() / "autostart");
    m_config.write("autostart/zevezazi.desktop/keep", "a folder where the entry should be");
    EXPECT_FALSE(ZirnLaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(ZirnLaunchAtLogin::setEnabled(true));
    EXPECT_EQ(readAll(entry() / "keep"), "a folder where the entry should be");
}

TEST_F(ZirnLaunchAtLoginTest, EntryIsNamedAfterTheBundleElseTheProcess)
{
    const auto processEntry = fs::path(ownExecutable()).filename().native() + ".desktop";
    struct Row {
        const char* name;
        std::optional<std::string> bundleName;
        std::string file;
    };
    const Row rows[] = {
        { "bundle-name-lower-cased", "ZeveZazi", "zevezazi.desktop" },
        { "no-bundle-name", std::nullopt, processEntry },
        { "empty-bundle-name", "", processEntry },
        { "name-leaving-the-folder", "../../.bashrc", processEntry },
        { "dot-dot", "..", processEntry },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZirnBundle::setMain(bundleNamed(row.bundleName));
        EXPECT_EQ(ZirnLaunchAtLogin::entryPath(), m_config.path() / "autostart" / row.file);
    }
}

TEST(DesktopEntryExec, QuotesAndReadsBackAnyProgramPath)
{
    struct Row {
        const char* name;
        std::string path;
        std::string written;
    };
    const Row rows[] = {
        { "plain", "/usr/bin/zevezazi", R"("/usr/bin/zevezazi")" },
        // The quoting backslashes are escaped once more by the file's own string escapes.
        { "blank-and-quote", R"(/opt/My "Mail" App/zevezazi)", R"("/opt/My \\"Mail\\" App/zevezazi")" },
        { "backslash-is-doubled-twice", R"(/opt/a\b)", R"("/opt/a\\\\b")" },
        { "shell-characters", "/opt/$HOME/`id`", R"("/opt/\\$HOME/\\`id\\`")" },
        { "percent-is-not-a-field-code", "/opt/100%u", R"("/opt/100%%u")" },
        { "line-break-and-tab", "/opt/a\nb\tc", R"("/opt/a\nb\tc")" },
        { "single-quote", "/opt/it's", R"("/opt/it's")" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(desktopEntry::quotedExecArgument(row.path), row.written);
        EXPECT_EQ(desktopEntry::execProgram(row.written), row.path);
        EXPECT_EQ(desktopEntry::execProgram(row.written + " --hidden %U"), row.path);
    }
}

TEST(DesktopEntryExec, ReadsTheProgramOfForeignValues)
{
    struct Row {
        const char* name;
        std::string value;
        std::optional<std::string> program;
    };
    const Row rows[] = {
        { "unquoted-with-arguments", "/usr/bin/mail --minimized", "/usr/bin/mail" },
        { "escaped-leading-blank", R"(\s"/opt/a b" %U)", "/opt/a b" },
        { "quote-escaped-only-once", R"("/opt/My \"Mail\"" %U)", R"(/opt/My "Mail")" },
        { "unquoted-percent", "/opt/100%%", "/opt/100%" },
        { "empty", "", std::nullopt },
        { "blanks-only", R"(\s\t)", std::nullopt },
        { "open-quote", R"("/opt/a b)", std::nullopt },
        { "escaped-closing-quote", R"("/opt/a\")", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(desktopEntry::execProgram(row.value), row.program);
    }
}

} // namespace
} // namespace reruvaz
