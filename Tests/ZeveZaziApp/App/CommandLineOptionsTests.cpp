#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"
#include "ZeveZaziApp/App/CommandLineOptions.h"

namespace {

using namespace std::chrono_literals;
using zevezazi::CommandLineOptions;
using Action = CommandLineOptions::Action;

TEST(CommandLineOptions, OptionsAreNeverItems)
{
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        Action action;
        std::vector<std::string> items;
        std::string unknown;
    };
    const Row rows[] = {
        { "nothing", {}, Action::run, {}, "" },
        { "files and links", { "a.eml", "mailto:x@y", "zevezazi://sync" }, Action::run,
            { "a.eml", "mailto:x@y", "zevezazi://sync" }, "" },
        { "help", { "--help" }, Action::help, {}, "" },
        { "short help after an item", { "a.eml", "-h" }, Action::help, { "a.eml" }, "" },
        { "version", { "--version" }, Action::version, {}, "" },
        { "short version", { "-v" }, Action::version, {}, "" },
        { "unknown long option", { "a.eml", "--frobnicate" }, Action::unknownOption, {}, "--frobnicate" },
        { "unknown short option", { "-x" }, Action::unknownOption, {}, "-x" },
        { "Qt's option and its value", { "-platform", "offscreen", "a.eml" }, Action::run, { "a.eml" }, "" },
        { "Qt's option with =", { "--style=fusion", "b.mbox" }, Action::run, { "b.mbox" }, "" },
        { "Qt's flag", { "-reverse", "b.mbox" }, Action::run, { "b.mbox" }, "" },
        { "after the end of options", { "--", "-odd.eml", "--help" }, Action::run, { "-odd.eml", "--help" }, "" },
        { "a lone dash is an item", { "-" }, Action::run, { "-" }, "" },
        { "empty arguments are dropped", { "", "a.eml" }, Action::run, { "a.eml" }, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto options = CommandLineOptions::parse(row.arguments);
        EXPECT_EQ(options.action, row.action);
        if (row.action != Action::help && row.action != Action::version) {
            EXPECT_EQ(options.items, row.items);
        }
        EXPECT_EQ(options.unknown, row.unknown);
    }
}

// The real program answers --help and --version, and refuses an unknown option, before it needs a
// display or the session bus: none is reachable here.
TEST(CommandLineOptions, TheProgramAnswersWithoutADisplay)
{
    reruvaz::test::TempDir folder;
    const std::map<std::string, std::string> environment {
        { "XDG_DATA_HOME", (folder.path() / "data").string() },
        { "XDG_CONFIG_HOME", (folder.path() / "config").string() },
        { "QT_QPA_PLATFORM", "xcb" },
        { "DISPLAY", ":" },
        { "WAYLAND_DISPLAY", "" },
        { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string() },
    };
    // The texts come once, in the language the window would show: the stored preference is
    // missing here, so the environment's language decides.
    struct Row {
        std::vector<std::string> arguments;
        const char* language;
        int exitCode;
        const char* out;
        const char* err;
        const char* absent;
    };
    const Row rows[] = {
        { { "--help" }, "en_GB", 0, "Usage: zevezazi", "", "Kullanım" },
        { { "-h" }, "tr_TR", 0, "Kullanım: zevezazi", "", "Usage" },
        { { "--help" }, "de", 0, "Usage: zevezazi", "", "Kullanım" },
        { { "--version" }, "en", 0, "ZeveZazi v", "", "Kullanım" },
        { { "mailto:x@y", "--bogus" }, "en", 2, "", "unknown option '--bogus'", "bilinmeyen" },
        { { "--bogus" }, "tr", 2, "", "bilinmeyen seçenek '--bogus'", "unknown option" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.back() + " in " + row.language);
        auto rowEnvironment = environment;
        rowEnvironment["LANGUAGE"] = row.language;
        const auto result = reruvaz::ZirnProcessRunner::run(ZEVEZAZI_EXECUTABLE, row.arguments,
            { .environment = rowEnvironment, .timeout = reruvaz::test::stateBound });
        EXPECT_EQ(result.exitCode, row.exitCode) << result.stderrString();
        EXPECT_NE(result.stdoutString().find(row.out), std::string::npos) << result.stdoutString();
        EXPECT_NE(result.stderrString().find(row.err), std::string::npos) << result.stderrString();
        const std::string everything = result.stdoutString() + result.stderrString();
        EXPECT_EQ(everything.find(row.absent), std::string::npos) << everything;
    }
    // Nothing was started: no data folder, no desktop entry.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "data"));
}

} // namespace
