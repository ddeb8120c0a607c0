// Sibling tools are real scripts run through the process runner; the arguments they get and what
// they print are what a sibling's tool would see and answer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Suite/ZirnSuiteCLIBridge.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using test::TempDir;
using Args = std::vector<std::string>;

ZirnSuiteCommandEnvelope envelopeOf(ZirnSuiteCommandKind kind, std::optional<std::int32_t> pid,
    std::optional<std::string> name, std::optional<std::string> payload)
{
    return { Uuid::random(), {}, ZirnSuiteApp::zeveZazi, ZirnSuiteApp::zozoVoru, kind, pid, std::move(name),
        std::move(payload) };
}

std::filesystem::path writeTool(const TempDir& dir, const std::string& name, const std::string& body,
    std::filesystem::perms perms = std::filesystem::perms(0755))
{
    const auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, perms);
    return path;
}

TEST(ZirnSuiteCLIBridge, BuildsToolArgumentsFromTheEnvelope)
{
    using enum ZirnSuiteCommandKind;
    struct Case {
        const char* name;
        ZirnSuiteCommandKind kind;
        std::optional<std::int32_t> pid;
        std::optional<std::string> targetName;
        std::optional<std::string> payload;
        std::optional<ZirnSuiteApp> tool; // none: no invocation
        Args arguments;
    };
    const Case cases[] = {
        { "save-link-with-title", readSaveURL, {}, " Weekly digest ", "https://example.org/a?b=1 ",
            ZirnSuiteApp::zozoVoru, { "save", "https://example.org/a?b=1", "--json", "--title", "Weekly digest" } },
        { "save-link-empty-title", readSaveURL, {}, "", "http://example.org/", ZirnSuiteApp::zozoVoru,
            { "save", "http://example.org/", "--json" } },
        { "save-blank-payload-uses-clipboard", readSaveURL, {}, "Subject", "   ", ZirnSuiteApp::zozoVoru,
            { "save", "--clipboard", "--json" } },
        { "save-option-as-link", readSaveURL, {}, {}, "--output=/tmp/x", {}, {} },
        { "save-file-link", readSaveURL, {}, {}, "file:///etc/passwd", {}, {} },
        { "save-relative-link", readSaveURL, {}, {}, "example.org/a", {}, {} },
        { "save-link-without-host", readSaveURL, {}, {}, "https:///a", {}, {} },
        { "save-link-with-blank-inside", readSaveURL, {}, {}, "https://example.org/a b", {}, {} },
        { "save-title-as-option", readSaveURL, {}, "--delete-all", "https://example.org/a", {}, {} },
        { "offload", ramSmartOffload, {}, {}, {}, ZirnSuiteApp::zirnRAM, { "offload", "--mode", "gentle", "--json" } },
        { "thaw", ramThawAll, {}, {}, {}, ZirnSuiteApp::zirnRAM, { "thaw", "--all", "--json" } },
        { "kill-frozen-ignores-texts", killAllFrozen, 5, "x", "y", ZirnSuiteApp::zirnKill,
            { "kill-frozen", "--json" } },
        { "payload-required", noteAppendText, {}, {}, "buy milk", ZirnSuiteApp::zirnNote,
            { "append", "buy milk", "--json" } },
        { "payload-required-missing", noteAppendText, {}, "name", {}, {}, {} },
        { "payload-as-option", searchQuery, {}, {}, "-rf", {}, {} },
        { "payload-or-default", focusStartSession, {}, {}, {}, ZirnSuiteApp::zirnFocus,
            { "start", "pomodoro25", "--json" } },
        { "payload-over-default", focusStartSession, {}, {}, "deep50", ZirnSuiteApp::zirnFocus,
            { "start", "deep50", "--json" } },
        { "name-when-no-payload", taskAddTask, {}, "Call Ayşe", {}, ZirnSuiteApp::zirnTask,
            { "add", "Call Ayşe", "--due", "today", "--json" } },
        { "neither-text-no-fallback", taskAddTask, {}, {}, {}, {}, {} },
        { "neither-text-fallback-list", cleanLogs, {}, {}, {}, ZirnSuiteApp::zirnClean,
            { "clean", "--logs", "--all", "--json" } },
        { "pid-with-name-option", killProcess, 4242, "Safari", {}, ZirnSuiteApp::zirnKill,
            { "kill", "4242", "--name", "Safari", "--json" } },
        { "pid-without-name", killProcess, 2, {}, {}, ZirnSuiteApp::zirnKill, { "kill", "2", "--json" } },
        { "pid-too-small", killProcess, 1, "Safari", {}, {}, {} },
        { "pid-else-name", killFreezeProcess, {}, "Chrome", "ignored", ZirnSuiteApp::zirnKill,
            { "freeze", "Chrome", "--json" } },
        { "pid-else-payload", killFreezeProcess, 0, {}, "Mail", ZirnSuiteApp::zirnKill,
            { "freeze", "Mail", "--json" } },
        { "no-row", mailSyncNow, {}, {}, {}, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto invocation = ZirnSuiteCLIBridge::invocation(envelopeOf(c.kind, c.pid, c.targetName, c.payload));
        ASSERT_EQ(invocation.has_value(), c.tool.has_value());
        if (invocation) {
            EXPECT_EQ(invocation->targetApp, *c.tool);
            EXPECT_EQ(invocation->arguments, c.arguments);
        }
    }
}

TEST(ZirnSuiteCLIBridge, SummarisesAFinishedRun)
{
    struct Case {
        const char* name;
        const char* out;
        const char* err;
        int exitCode;
        const char* summary;
    };
    const Case cases[] = {
        { "json-summary", R"({"summary":"Saved 1 article","message":"m"})", "", 0, "Saved 1 article" },
        { "empty-summary-falls-to-message", R"({"summary":"","message":"Queued"})", "", 0, "Queued" },
        { "non-text-summary-falls-to-error", R"({"summary":5,"error":"Disk full"})", "", 1, "Disk full" },
        { "json-without-keys-uses-the-line", R"({"ok":true})", "", 0, R"({"ok":true})" },
        { "stderr-first-line-on-failure", "", "\n  first problem\nsecond", 3, "first problem" },
        { "stdout-when-stderr-empty", "\r\n\t \nDone.\n", "", 3, "Done." },
        { "stdout-on-success-despite-stderr", "ok line", "warning", 0, "ok line" },
        { "unicode-line-separator", "one\xE2\x80\xA8two", "", 0, "one" },
        { "nothing-failed", "", "", 3, "zirnram-cli exited with code 3." },
        { "nothing-succeeded", "", "", 0, "zirnram-cli completed." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnSuiteCLIBridge::extractSummary(c.out, c.err, "zirnram-cli", c.exitCode), c.summary);
    }
}

TEST(ZirnSuiteCLIBridge, RunsSiblingToolsAndReportsTheirOutcome)
{
    EXPECT_FALSE(language::setCurrent(ZirnLanguage::en));
    TempDir dir;
    struct Case {
        const char* name;
        std::string body;
        double timeout;
        bool succeeded;
        int exitCode;
        std::string summary;
        std::string stdoutText;
    };
    const Case cases[] = {
        { "json-summary", R"(printf '{"summary":"Saved: %s"}\n' "$2")", 10, true, 0, "Saved: https://example.org/a",
            R"({"summary":"Saved: https://example.org/a"})" },
        { "failure-on-stderr", "echo 'no such list' >&2; echo 'second' >&2; exit 3", 10, false, 3, "no such list", "" },
        // A time-out of 0 counts as a second; the tool ignores SIGTERM and still goes.
        { "sleeper-ignoring-term", "trap '' TERM; while :; do sleep 1; done", 0, false, -1, "Process timed out.", "" },
        // The grandchild keeps standard output open for an hour; the run ends with the tool.
        { "grandchild-holding-stdout", "sleep 3600 & echo started", 10, true, 0, "started", "started" },
        { "five-mebibytes-of-output", "head -c 5242880 /dev/zero | tr '\\0' x", 30, false, -1,
            "five-mebibytes-of-output-cli wrote more than 1 MiB of output; its result was not used.", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tool = writeTool(dir, std::string(c.name) + "-cli", c.body);
        const auto result
            = ZirnSuiteCLIBridge::runExecutable(tool, { "save", "https://example.org/a", "--json" }, c.timeout);
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.summary, c.summary);
        EXPECT_EQ(result.stdoutText, c.stdoutText);
        EXPECT_EQ(result.transport, ZirnSuiteCommandTransport::cli(std::string(c.name) + "-cli"));
    }
}

TEST(ZirnSuiteCLIBridge, RunsOnlyTrustedToolsInSearchOrder)
{
    TempDir first;
    TempDir second;
    const auto app = ZirnSuiteApp::zirnVideo;
    // Nothing yet: the sibling has no tool anywhere.
    EXPECT_EQ(ZirnSuiteCLIBridge::cliExecutableURL(app, { first.path(), second.path() }), std::nullopt);
    const auto missing = ZirnSuiteCLIBridge::runRawCLI(app, {}, { first.path() }, 5);
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_EQ(missing.stderrText, "ZirnVideo CLI binary not found.");
    EXPECT_EQ(missing.transport, ZirnSuiteCommandTransport::unavailable());

    const auto plain = writeTool(second, "zirnvideo", "echo second");
    EXPECT_EQ(ZirnSuiteCLIBridge::cliExecutableURL(app, { first.path(), second.path() }), plain);
    // Earlier folders win over later ones, and the "-cli" name over the plain one.
    const auto preferred = writeTool(first, "zirnvideo-cli", "echo first");
    EXPECT_EQ(ZirnSuiteCLIBridge::cliExecutableURL(app, { first.path(), second.path() }), preferred);

    struct Case {
        const char* name;
        std::filesystem::perms perms;
        bool otherOwner;
    };
    const Case refused[] = {
        { "not-executable", std::filesystem::perms(0644), false },
        { "group-writable", std::filesystem::perms(0775), false },
        { "world-writable", std::filesystem::perms(0757), false },
        { "another-users-file", std::filesystem::perms(0755), true },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        writeTool(first, "zirnvideo-cli", "echo first", c.perms);
        if (c.otherOwner) {
            ASSERT_EQ(::chown((first.path() / "zirnvideo-cli").c_str(), 65534, 65534), 0);
        }
        EXPECT_EQ(ZirnSuiteCLIBridge::cliExecutableURL(app, { first.path(), second.path() }), plain);
        std::filesystem::remove(first.path() / "zirnvideo-cli");
    }
    const auto ran = ZirnSuiteCLIBridge::runRawCLI(app, {}, { first.path(), second.path() }, 5);
    EXPECT_EQ(ran.summary, "second");
}

TEST(ZirnSuiteCLIBridge, RunCLIGivesNothingWithoutInvocationOrTool)
{
    TempDir dir;
    writeTool(dir, "zirnram-cli", R"(echo "{\"summary\":\"$*\"}")");
    const auto withTool
        = ZirnSuiteCLIBridge::runCLI(envelopeOf(ZirnSuiteCommandKind::ramThawAll, {}, {}, {}), { dir.path() }, 5);
    ASSERT_TRUE(withTool.has_value());
    EXPECT_EQ(withTool->summary, "thaw --all --json");
    EXPECT_EQ(
        ZirnSuiteCLIBridge::runCLI(envelopeOf(ZirnSuiteCommandKind::ramOpenDiskLab, {}, {}, {}), { dir.path() }, 5),
        std::nullopt);
    EXPECT_EQ(
        ZirnSuiteCLIBridge::runCLI(envelopeOf(ZirnSuiteCommandKind::killAllFrozen, {}, {}, {}), { dir.path() }, 5),
        std::nullopt);
}

} // namespace
} // namespace reruvaz
