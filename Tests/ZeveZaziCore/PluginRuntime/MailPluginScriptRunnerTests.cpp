// Plugins here are real scripts run by the real python3, node and bash. Misbehaving ones ignore
// SIGTERM, never read their input, leave a grandchild behind or allocate past the cap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ReruVaz/Files/FileIO.h"
#include "Support/ProcessState.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginExecution.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginProtocol.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {
namespace {

namespace fs = std::filesystem;
using reruvaz::test::ScopedEnv;
using reruvaz::test::TempDir;
using Case = MailPluginSDKError::Case;

// A plugin folder with its manifest and script; `approve` pins its current digest.
struct TestPlugin {
    TempDir dir;
    ExternalMailPluginManifest manifest;
    std::optional<std::string> pin;

    TestPlugin(std::string scriptFile, std::string_view source,
        std::optional<MailPluginRuntimeKind> runtime = std::nullopt, std::optional<std::int64_t> timeout = std::nullopt)
    {
        manifest.apiVersion = 1;
        manifest.id = "test-plugin";
        manifest.name = "Test Plugin";
        manifest.version = "1.0.0";
        manifest.descriptionEN = "Runs in tests.";
        manifest.hooks = { MailPluginHook::beforeSend, MailPluginHook::test };
        manifest.runtime = runtime;
        manifest.scriptFile = std::move(scriptFile);
        manifest.timeoutSeconds = timeout;
        dir.write("plugin.json", manifest.fileText());
        const auto trimmed = manifest.scriptFile->substr(manifest.scriptFile->find_first_not_of(" \n"));
        dir.write(trimmed.substr(0, trimmed.find_last_not_of(" \n") + 1), source);
    }
    const fs::path& folder() const { return dir.path(); }
    void approve() { pin = MailPluginScriptRunner::scriptSHA256(manifest, folder()); }
    MailPluginInvocation invocation(std::map<std::string, std::string> config = {}) const
    {
        return { manifest, folder(), pin, std::move(config), { { "token", "s3cret" } } };
    }
};

std::optional<Case> failureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const MailPluginSDKError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

std::string failureDetail(const std::function<void()>& body)
{
    try {
        body();
    } catch (const MailPluginSDKError& error) {
        return error.detail();
    }
    return "(no failure)";
}

constexpr std::string_view echoPython = R"(import json, os, sys
request = sys.stdin.read()
open("request.json", "w").write(request)
print(json.dumps({"appendHTML": os.environ.get("ZIRN_MAIL_HOOK", "") + "|" + os.environ.get("ZIRN_MAIL_PLUGIN_ID", ""),
    "extraHeaders": {"X-Env": ",".join(sorted(k for k in os.environ if k in ("PYTHONPATH", "NODE_OPTIONS", "BASH_ENV", "ZIRN_MAIL_PROTOCOL_VERSION")))}}))
)";

TEST(MailPluginScriptRunner, BeforeSendRoundTripUnderPython)
{
    const ScopedEnv pythonPath("PYTHONPATH", "/nonexistent");
    const ScopedEnv nodeOptions("NODE_OPTIONS", "--require /nonexistent");
    TestPlugin plugin("plugin.py", echoPython);
    plugin.approve();
    MailDraft draft;
    draft.subject = "Hi";
    const auto result = MailPluginScriptRunner::runBeforeSend(
        plugin.invocation({ { "k", "v" } }), draft, MailAddress("Me", "me@example.com"), "<p>html</p>");
    EXPECT_EQ(result.appendHTML, "beforeSend|test-plugin");
    EXPECT_EQ(result.extraHeaders.at("X-Env"), "ZIRN_MAIL_PROTOCOL_VERSION");

    const nlohmann::json payload { { "draft", MailPluginProtocol::draftPayload(draft, "<p>html</p>") },
        { "sender", MailPluginProtocol::addressPayload(MailAddress("Me", "me@example.com")) } };
    const auto expected = MailPluginProtocol::encodeRequest(
        MailPluginHook::beforeSend, "test-plugin", payload, { { "k", "v" } }, { { "token", "s3cret" } });
    // The child wrote into its data folder, which the digest leaves out: the next run still runs.
    EXPECT_EQ(reruvaz::test::readAll(plugin.folder() / "data" / "request.json"), expected);
    EXPECT_NO_THROW((void)MailPluginScriptRunner::runBeforeSend(plugin.invocation(), draft, {}, ""));
}

TEST(MailPluginScriptRunner, TrustIsCheckedBeforeAnyProcessStarts)
{
    // The script would leave a marker; a refused run must not leave it.
    TestPlugin plugin("main.py", "import helper\nopen('ran', 'w').write('x')\nprint('{}')\n");
    plugin.dir.write("helper.py", "VALUE = 1\n");
    const auto run = [&] { (void)MailPluginScriptRunner::runOnReceive(plugin.invocation(), MailMessage {}, false); };

    EXPECT_EQ(failureOf(run), Case::executionNotTrusted);
    plugin.pin = "   ";
    EXPECT_EQ(failureOf(run), Case::executionNotTrusted);

    plugin.approve();
    const std::string digest = *plugin.pin;
    plugin.pin = digest + "\n";
    EXPECT_EQ(failureOf(run), std::nullopt);
    EXPECT_TRUE(fs::exists(plugin.folder() / "data" / "ran"));
    fs::remove(plugin.folder() / "data" / "ran");

    std::string upper = digest;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    plugin.pin = upper;
    EXPECT_EQ(failureOf(run), Case::scriptModifiedSinceTrust);

    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        { "sibling-module", [&] { plugin.dir.write("helper.py", "VALUE = 2\n"); } },
        { "new-module", [&] { plugin.dir.write("lib/extra.py", "X = 1\n"); } },
        { "manifest", [&] { plugin.dir.write("plugin.json", plugin.manifest.fileText() + " "); } },
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        plugin.dir.write("helper.py", "VALUE = 1\n");
        fs::remove_all(plugin.folder() / "lib");
        plugin.dir.write("plugin.json", plugin.manifest.fileText());
        plugin.pin = digest;
        edit.apply();
        EXPECT_EQ(failureOf(run), Case::scriptModifiedSinceTrust);
        EXPECT_FALSE(fs::exists(plugin.folder() / "data" / "ran"));
    }
}

TEST(MailPluginScriptRunner, LinksInThePluginFolderAreRefused)
{
    TempDir outside;
    const auto target = outside.write("evil.py", "print('{}')\n");
    struct Link {
        const char* name;
        const char* linkName;
        bool toOutside;
        Case expected;
    };
    const Link links[] = {
        { "script-links-outside", "main.py", true, Case::unsafeArchive },
        { "sibling-links-inside", "alias.py", false, Case::unsafeArchive },
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.name);
        TestPlugin plugin(link.linkName == std::string("main.py") ? "main.py" : "real.py", "print('{}')\n");
        fs::remove(plugin.folder() / link.linkName);
        fs::create_symlink(link.toOutside ? target : plugin.folder() / "real.py", plugin.folder() / link.linkName);
        EXPECT_EQ(failureOf([&] { (void)MailPluginScriptRunner::scriptSHA256(plugin.manifest, plugin.folder()); }),
            link.expected);
    }
    // A data folder that is a link would send the plugin's writes elsewhere.
    TestPlugin plugin("main.py", "print('{}')\n");
    plugin.approve();
    fs::create_directory_symlink(outside.path(), plugin.folder() / "data");
    EXPECT_EQ(
        failureOf([&] { (void)MailPluginScriptRunner::runOnReceive(plugin.invocation(), MailMessage {}, false); }),
        Case::unsafeArchive);
}

TEST(MailPluginScriptRunner, ScriptResolution)
{
    struct Row {
        const char* name;
        std::string scriptFile;
        std::optional<Case> expected;
        std::string detail;
    };
    const Row rows[] = {
        { "trimmed-path", " \nsub/run.py\n ", std::nullopt, "" },
        { "dot-dot-inside", "sub/../sub/run.py", Case::invalidManifest,
            "Missing or unsafe 'scriptFile' for 'test-plugin'." },
        { "absolute", "/bin/sh", Case::invalidManifest, "" },
        { "home", "~/x.py", Case::invalidManifest, "" },
        { "backslash", "sub\\run.py", Case::invalidManifest, "" },
        { "missing", "sub/none.py", Case::executionFailed,
            "Script file 'sub/none.py' not found inside plugin folder." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestPlugin plugin("sub/run.py", "print('{}')\n");
        plugin.manifest.scriptFile = row.scriptFile;
        const auto resolve = [&] { (void)MailPluginScriptRunner::resolvedScriptURL(plugin.manifest, plugin.folder()); };
        EXPECT_EQ(failureOf(resolve), row.expected);
        if (!row.detail.empty()) {
            EXPECT_EQ(failureDetail(resolve), row.detail);
        }
    }
}

// The data folder is outside the trust digest and writable by the plugin: a plugin whose script
// lay there rewrote it and ran the new code under the old approval.
TEST(MailPluginScriptRunner, ScriptInTheDataFolderIsRefused)
{
    constexpr std::string_view selfRewriting = "import os\n"
                                               "try:\n"
                                               "    open(os.path.abspath(__file__), 'a').write('\\n# changed\\n')\n"
                                               "except OSError:\n"
                                               "    pass\n"
                                               "print('{}')\n";
    struct Row {
        const char* scriptFile;
        std::optional<Case> expected;
    };
    const Row rows[] = {
        { "data/run.py", Case::invalidManifest },
        { "./data/run.py", Case::invalidManifest },
        { "data//run.py", Case::invalidManifest },
        { "sub/data/run.py", std::nullopt },
        { "DATA/run.py", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scriptFile);
        TestPlugin plugin(row.scriptFile, selfRewriting);
        const auto run
            = [&] { (void)MailPluginScriptRunner::runOnReceive(plugin.invocation(), MailMessage {}, false); };
        EXPECT_EQ(failureOf([&] { plugin.approve(); }), row.expected);
        // Even with a pin taken some other way, the script never starts.
        if (!plugin.pin)
            plugin.pin = std::string(64, '0');
        EXPECT_EQ(failureOf(run), row.expected);
        if (row.expected) {
            EXPECT_EQ(failureDetail(run),
                "Script '" + std::string(row.scriptFile)
                    + "' lies in the plugin's data folder 'data', which its "
                      "approval does not cover; move it out of 'data'.");
        }
    }
}

TEST(MailPluginScriptRunner, TimeLimits)
{
    TestPlugin plugin("run.py", "");
    struct Row {
        std::optional<std::int64_t> manifest;
        MailPluginHook hook;
        std::int64_t expected;
    };
    const Row rows[] = {
        { 0, MailPluginHook::test, 3 },
        { 2, MailPluginHook::test, 3 },
        { 25, MailPluginHook::test, 20 },
        { -1, MailPluginHook::test, 3 },
        { std::nullopt, MailPluginHook::beforeSend, 8 },
        { std::nullopt, MailPluginHook::afterSend, 10 },
        { std::nullopt, MailPluginHook::onAction, 10 },
        { std::nullopt, MailPluginHook::onMessageOpen, 8 },
    };
    for (const auto& row : rows) {
        plugin.manifest.timeoutSeconds = row.manifest;
        EXPECT_EQ(MailPluginScriptRunner::timeLimitSeconds(plugin.manifest, row.hook), row.expected);
    }
}

TEST(MailPluginScriptRunner, FailedRunsAndTheirErrors)
{
    struct Row {
        const char* name;
        std::string scriptFile;
        std::string source;
        Case expected;
        std::string detail;
    };
    const std::string bigRead = "import sys; sys.stdout.write('x' * (3 * 1024 * 1024))\n";
    const Row rows[] = {
        { "exit-3-silent", "run.sh", "exit 3\n", Case::executionFailed, "exit code 3" },
        { "stderr-line", "run.sh", "echo 'went wrong' >&2\nexit 1\n", Case::executionFailed, "went wrong" },
        { "sleeps-past-limit", "run.sh", "sleep 60\n", Case::executionTimedOut, "3" },
        { "ignores-sigterm", "run.sh", "trap '' TERM\nwhile :; do sleep 1; done\n", Case::executionTimedOut, "3" },
        { "never-reads-input", "run.py", "import time; time.sleep(60)\n", Case::executionTimedOut, "3" },
        { "allocates-past-cap", "run.py", "x = bytearray(2 * 1024 * 1024 * 1024)\n", Case::executionFailed, "" },
        { "no-extension-not-executable", "run", "#!/bin/sh\necho '{}'\n", Case::executionFailed,
            "'run' is not executable (chmod +x)." },
        { "over-two-mebibytes", "run.py", bigRead, Case::invalidOutput, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestPlugin plugin(row.scriptFile, row.source, std::nullopt, 3);
        plugin.approve();
        // A megabyte of settings: more than a pipe holds, so a child that never reads cannot
        // take it all.
        std::map<std::string, std::string> config { { "big", std::string(1024 * 1024, 'c') } };
        const auto run
            = [&] { (void)MailPluginScriptRunner::runOnReceive(plugin.invocation(config), MailMessage {}, false); };
        EXPECT_EQ(failureOf(run), row.expected);
        if (!row.detail.empty()) {
            EXPECT_EQ(failureDetail(run), row.detail);
        }
    }
}

TEST(MailPluginScriptRunner, OutputBeyondTheCapIsCutNotBlocking)
{
    TempDir dir;
    const auto script = dir.write("big.py", "import sys; sys.stdout.write('y' * (3 * 1024 * 1024))\n");
    const auto output
        = MailPluginExecution::execute(script, dir.path(), MailPluginRuntimeKind::automatic, "{}", {}, 20);
    EXPECT_EQ(output.stdoutBytes.size(), MailPluginExecution::stdoutLimitBytes);
}

// The grandchild would hold the output pipe open for a minute and outlive the run. Without the
// sandbox (whose own PID namespace ends every process of a run) its process group is ended.
TEST(MailPluginScriptRunner, GrandchildDiesWithTheGroupWhenUnconfined)
{
    TestPlugin plugin("run.sh", "sleep 60 &\necho $! > grandchild\necho '{}'\n");
    plugin.approve();
    auto unconfined = plugin.invocation();
    unconfined.sandbox = std::nullopt;
    EXPECT_EQ(failureOf([&] { (void)MailPluginScriptRunner::runOnReceive(unconfined, MailMessage {}, false); }),
        std::nullopt);
    const auto pid = reruvaz::test::readAll(plugin.folder() / "data" / "grandchild");
    ASSERT_FALSE(pid.empty());
    const auto state = reruvaz::test::waitForProcessToEnd(pid.substr(0, pid.find('\n')));
    EXPECT_TRUE(state == "gone" || state == "Z") << state;
}

TEST(MailPluginScriptRunner, RuntimeChoiceByExtension)
{
    // Upper-case "PY" still runs through python3 (whose -u makes stdout unbuffered).
    TestPlugin plugin(
        "RUN.PY", "import sys; print('{\"appendHTML\": \"' + str(sys.flags.dont_write_bytecode) + '\"}')\n");
    plugin.approve();
    EXPECT_EQ(MailPluginScriptRunner::runBeforeSend(plugin.invocation(), MailDraft {}, {}, "").appendHTML, "1");
    const auto command = MailPluginExecution::resolveLaunchCommand(
        plugin.folder() / "RUN.PY", MailPluginRuntimeKind::automatic, reruvaz::ZirnBundle::main());
    EXPECT_EQ(command.arguments,
        (std::vector<std::string> { "-E", "-s", "-B", "-u", (plugin.folder() / "RUN.PY").string() }));
    EXPECT_EQ(MailPluginExecution::resolveLaunchCommand("x.mjs", MailPluginRuntimeKind::automatic, {}).arguments,
        (std::vector<std::string> { "x.mjs" }));
    EXPECT_EQ(MailPluginExecution::resolveLaunchCommand("x.zsh", MailPluginRuntimeKind::automatic, {}).executable,
        "/bin/zsh");
}

TEST(MailPluginScriptRunner, SelfTestOutcomes)
{
    TestPlugin untrusted("run.sh", "echo '{}'\n");
    const auto refused = MailPluginScriptRunner::runTest(untrusted.invocation());
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.summary, MailPluginSDKError::executionNotTrusted("Test Plugin").errorDescription());
    EXPECT_EQ(refused.latencyMs, std::nullopt);

    struct Row {
        const char* name;
        const char* source;
        bool success;
    };
    const Row rows[] = {
        { "protocol-answer", "echo '{\"ok\": true, \"message\": \"Ready\"}'\n", true },
        { "not-json", "echo hello\n", false },
        { "top-level-array", "echo '[]'\n", false },
        { "error-member", "echo '{\"error\": \"nope\"}'\n", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestPlugin plugin("run.sh", row.source);
        plugin.approve();
        const auto result = MailPluginScriptRunner::runTest(plugin.invocation());
        EXPECT_EQ(result.success, row.success) << result.summary;
        ASSERT_TRUE(result.latencyMs);
        EXPECT_GE(*result.latencyMs, 1);
    }
}

TEST(MailPluginScriptRunner, AfterSendIgnoresTheAnswer)
{
    TestPlugin plugin("run.sh", "cat > /dev/null\necho 'not json'\n");
    plugin.approve();
    EXPECT_NO_THROW(MailPluginScriptRunner::runAfterSend(plugin.invocation(), MailMessage {}, "tok"));
}

} // namespace
} // namespace zevezazi
