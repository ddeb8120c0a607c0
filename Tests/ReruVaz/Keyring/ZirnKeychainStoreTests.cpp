// These tests talk to a real gnome-keyring-daemon. The ones that share the session's keyring run
// only inside scripts/test-session.sh (a private bus and a throw-away keyring), never against a
// desktop's own keyring; tests that lock or lose the keyring run in a child process of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "Support/TempDir.h"

extern char** environ;

namespace reruvaz {
namespace {

using test::ScopedEnv;
using test::TempDir;
using Case = ZirnKeychainError::Case;

// Set for a copy of this program started by a test, naming the part it plays.
constexpr const char* kRoleVariable = "ZEVEZAZI_KEYCHAIN_TEST_ROLE";
// The session a parent ran in, so that a child asked to lock its keyring can check it got its own.
constexpr const char* kParentSessionVariable = "ZEVEZAZI_KEYCHAIN_PARENT_SESSION";

std::string envOr(const char* name, std::string fallback = {})
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

bool inTestSession() { return !envOr("ZEVEZAZI_TEST_SESSION").empty() && !envOr("DBUS_SESSION_BUS_ADDRESS").empty(); }

std::string currentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

struct ProgramRun {
    int exitCode = -1; // -1 when the program could not start or did not exit normally
    std::string output;
};

enum class Output {
    capture, // standard output captured, standard error to the test's own
    captureQuietly, // standard output captured, standard error dropped
    discard, // both dropped: a daemon that forks keeps them open, and reading would not end
};

// Runs a program with `input` on its standard input.
ProgramRun runProgram(
    const std::vector<std::string>& argv, std::string_view input = {}, Output output = Output::capture)
{
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return { -1, "pipe failed" };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (output == Output::discard)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (output != Output::capture)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return { -1, argv[0] + ": " + std::strerror(spawned) };
    }
    for (std::size_t written = 0; written < input.size();) {
        const auto n = ::write(in[1], input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    ProgramRun run;
    char buffer[4096];
    for (;;) {
        const auto n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs the current test again in a copy of this program, behind `prefix` (a wrapper such as
// dbus-run-session), with `role` telling the copy which part to play.
ProgramRun runThisTestAs(const std::string& role, std::vector<std::string> prefix = {})
{
    const ScopedEnv roleEnv(kRoleVariable, role.c_str());
    prefix.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    prefix.push_back("--gtest_filter=" + currentTestName());
    return runProgram(prefix);
}

std::optional<std::string> secretToolLookup(const std::string& service, const std::string& account)
{
    const auto run = runProgram({ "secret-tool", "lookup", "service", service, "account", account });
    if (run.exitCode != 0)
        return std::nullopt;
    return run.output;
}

bool secretToolStore(const std::string& secret, const std::string& service, const std::string& account,
    const std::string& collection = {})
{
    std::vector<std::string> argv { "secret-tool", "store", "--label=written by secret-tool" };
    if (!collection.empty())
        argv.push_back("--collection=" + collection);
    argv.insert(argv.end(), { "service", service, "account", account });
    return runProgram(argv, secret).exitCode == 0;
}

// Every item of the pair, whatever wrote it: how many, and whether one holds `secret`.
struct ItemCount {
    int items = 0;
    bool holds = false;
};

ItemCount secretToolSearch(const std::string& service, const std::string& account, const std::string& secret)
{
    const auto run = runProgram(
        { "secret-tool", "search", "--all", "service", service, "account", account }, {}, Output::captureQuietly);
    ItemCount count;
    for (std::size_t at = run.output.find("[/"); at != std::string::npos; at = run.output.find("[/", at + 1))
        ++count.items;
    count.holds = run.output.find("\nsecret = " + secret + "\n") != std::string::npos;
    return count;
}

// Tests that share the session's keyring. Names carry the process id: ctest runs test programs in
// parallel inside one session.
class ZirnKeychainStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (inTestSession())
            return;
        const char* why = "needs a private keyring session: run the tests through scripts/test-session.sh";
        if (envOr("CI") == "true")
            FAIL() << why;
        GTEST_SKIP() << why;
    }

    void TearDown() override
    {
        for (const auto& [service, account] : m_used)
            ZirnKeychainStore::remove(service, account);
    }

    std::string service(std::string_view suffix = {})
    {
        return "org.zevezazi.tests." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
            + "." + number::formatInteger(::getpid()) + std::string(suffix);
    }

    // Registers the pair for removal after the test.
    std::pair<std::string, std::string> tracked(std::string service, std::string account)
    {
        m_used.emplace_back(service, account);
        return { std::move(service), std::move(account) };
    }

private:
    std::vector<std::pair<std::string, std::string>> m_used;
};

struct SecretCase {
    const char* name;
    std::string secret;
};

const SecretCase kSecretCases[] = {
    { "ascii", "hunter2" },
    { "non-ascii", "şifre-密码-🔑-É" },
    { "blanks-and-newlines", " pass word\n\tend\r\n" },
    { "empty", "" },
    { "long", std::string(4096, 'x') },
};

TEST_F(ZirnKeychainStoreTest, SavedSecretsLoadBackUnchangedAndSecretToolReadsThem)
{
    for (const auto& c : kSecretCases) {
        SCOPED_TRACE(c.name);
        const auto [svc, account] = tracked(service(), c.name);
        ZirnKeychainStore::save(c.secret, svc, account);
        EXPECT_EQ(ZirnKeychainStore::load(svc, account), c.secret);
        EXPECT_EQ(secretToolLookup(svc, account), c.secret);
    }
}

TEST_F(ZirnKeychainStoreTest, SavingTwiceLeavesOneItemWithTheSecondSecret)
{
    const auto [svc, account] = tracked(service(), "user@example.com");
    ZirnKeychainStore::save("first", svc, account);
    ZirnKeychainStore::save("second", svc, account);
    const auto items = secretToolSearch(svc, account, "second");
    EXPECT_EQ(items.items, 1);
    EXPECT_TRUE(items.holds);
    EXPECT_EQ(ZirnKeychainStore::load(svc, account), "second");
}

TEST_F(ZirnKeychainStoreTest, NeverSavedAndRemovedPairsLoadNothing)
{
    const auto [svc, account] = tracked(service(), "user");
    EXPECT_EQ(ZirnKeychainStore::load(svc, account), std::nullopt);
    ZirnKeychainStore::remove(svc, account); // absent: silently nothing

    ZirnKeychainStore::save("secret", svc, account);
    ZirnKeychainStore::remove(svc, account);
    EXPECT_EQ(ZirnKeychainStore::load(svc, account), std::nullopt);
    EXPECT_EQ(secretToolSearch(svc, account, "secret").items, 0);
}

TEST_F(ZirnKeychainStoreTest, PairsAreIndependent)
{
    const auto [svc, alice] = tracked(service(), "alice");
    const auto bob = tracked(svc, "bob").second;
    const auto otherSvc = tracked(service(".other"), alice).first;
    ZirnKeychainStore::save("alice-secret", svc, alice);
    ZirnKeychainStore::save("bob-secret", svc, bob);
    ZirnKeychainStore::save("other-secret", otherSvc, alice);

    ZirnKeychainStore::remove(svc, alice);
    EXPECT_EQ(ZirnKeychainStore::load(svc, alice), std::nullopt);
    EXPECT_EQ(ZirnKeychainStore::load(svc, bob), "bob-secret");
    EXPECT_EQ(ZirnKeychainStore::load(otherSvc, alice), "other-secret");
}

TEST_F(ZirnKeychainStoreTest, ItemsWrittenBySecretToolAreLoadedAndReplaced)
{
    const auto [svc, account] = tracked(service(), "user");
    ASSERT_TRUE(secretToolStore("from-the-tool", svc, account));
    EXPECT_EQ(ZirnKeychainStore::load(svc, account), "from-the-tool");

    // A stale second item would be what the next load finds.
    ZirnKeychainStore::save("from-the-store", svc, account);
    EXPECT_EQ(secretToolSearch(svc, account, "from-the-store").items, 1);
    EXPECT_EQ(ZirnKeychainStore::load(svc, account), "from-the-store");
}

TEST_F(ZirnKeychainStoreTest, StoredBytesThatAreNotUtf8LoadAsNothing)
{
    const auto [svc, account] = tracked(service(), "user");
    ASSERT_TRUE(secretToolStore("\xFF\xFE not text", svc, account));
    EXPECT_EQ(ZirnKeychainStore::load(svc, account), std::nullopt);
}

// C strings end at a NUL: unchecked, "svc\0x" would read, replace or remove the item of "svc".
TEST_F(ZirnKeychainStoreTest, InvalidTextIsRefusedAndTouchesNoOtherItem)
{
    const auto [svc, account] = tracked(service(), "user");
    const auto otherAccount = tracked(svc, "other").second;
    ZirnKeychainStore::save("kept", svc, account);
    const std::string withNul = svc + std::string("\0x", 2);
    const std::string accountWithNul = account + std::string("\0x", 2);

    struct InvalidCase {
        const char* name;
        std::string secret;
        std::string service;
        std::string account;
    };
    const InvalidCase cases[] = {
        { "secret-not-utf8", "\xC3\x28", svc, otherAccount },
        { "service-with-nul", "new", withNul, account },
        { "account-with-nul", "new", svc, accountWithNul },
        { "service-not-utf8", "new", "\xFF", account },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ZirnKeychainStore::save(c.secret, c.service, c.account);
            ADD_FAILURE() << "saved";
        } catch (const ZirnKeychainError& error) {
            EXPECT_EQ(error.errorCase(), Case::invalidText);
        }
        EXPECT_EQ(ZirnKeychainStore::load(c.service, c.account), std::nullopt);
        ZirnKeychainStore::remove(c.service, c.account);
        EXPECT_EQ(ZirnKeychainStore::load(svc, account), "kept");
    }
}

// The mail store saves and loads account passwords from worker threads.
TEST_F(ZirnKeychainStoreTest, ConcurrentCallersEachKeepTheirOwnSecret)
{
    constexpr int threadCount = 4;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < threadCount; ++i)
        pairs.push_back(tracked(service(), "account-" + number::formatInteger(i)));
    std::vector<std::optional<std::string>> loaded(threadCount);
    std::vector<std::string> errors(threadCount);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([&, i] {
                try {
                    for (int round = 0; round < 5; ++round)
                        ZirnKeychainStore::save(
                            "secret-" + number::formatInteger(i) + "-" + number::formatInteger(round), pairs[i].first,
                            pairs[i].second);
                    loaded[i] = ZirnKeychainStore::load(pairs[i].first, pairs[i].second);
                } catch (const std::exception& error) {
                    errors[i] = error.what();
                }
            });
        }
    }
    for (int i = 0; i < threadCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[i], "");
        EXPECT_EQ(loaded[i], "secret-" + number::formatInteger(i) + "-4");
    }
}

// Without a Secret Service, save fails with `unavailable` and keeps the secret nowhere else, load
// finds nothing and remove stays silent. libsecret keeps its bus connection for the life of the
// process, so each row runs in a fresh copy of this program.
TEST(ZirnKeychainStoreUnavailable, SaveThrowsUnavailableWhileLoadAndRemoveStayQuiet)
{
    const std::string service = "org.zevezazi.tests.unavailable";
    if (!envOr(kRoleVariable).empty()) {
        try {
            ZirnKeychainStore::save("the-secret-value", service, "user");
            ADD_FAILURE() << "saved without a keyring";
        } catch (const ZirnKeychainError& error) {
            EXPECT_EQ(error.errorCase(), Case::unavailable) << error.what();
            EXPECT_EQ(std::string_view(error.what()).rfind("The system keyring is not available: ", 0), 0u)
                << error.what();
            EXPECT_EQ(std::string_view(error.what()).find("the-secret-value"), std::string_view::npos);
        }
        EXPECT_EQ(ZirnKeychainStore::load(service, "user"), std::nullopt);
        ZirnKeychainStore::remove(service, "user");
        return;
    }

    TempDir dir;
    // A session bus that can start nothing: no service folders, so no keyring daemon is activated.
    const auto config
        = dir.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    const std::string deadSocket = "unix:path=" + (dir.path() / "no-bus").string();
    struct Row {
        const char* name;
        const char* busAddress;
        std::vector<std::string> prefix;
        // GIO leaks 8 bytes inside its own dispatch on every call whose service cannot be activated;
        // a sanitizer build would fail the copy at exit for it.
        bool libraryLeaks = false;
    };
    const Row rows[] = {
        { "dead-socket", deadSocket.c_str(), {} },
        { "no-bus-address", nullptr, {} },
        { "bus-without-keyring", nullptr, { "dbus-run-session", "--config-file=" + config.string(), "--" }, true },
    };
    // No runtime-folder bus and no display to autolaunch one from.
    const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    const ScopedEnv display("DISPLAY", nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", row.busAddress);
        const auto sanitizerOptions = envOr("ASAN_OPTIONS") + ":detect_leaks=0";
        std::optional<ScopedEnv> leaks;
        if (row.libraryLeaks)
            leaks.emplace("ASAN_OPTIONS", sanitizerOptions.c_str());
        const auto run = runThisTestAs(row.name, row.prefix);
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
}

// The unique bus name of the keyring daemon, or empty while nobody owns the service name.
std::string keyringOwner()
{
    const auto run = runProgram(
        { "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets" },
        {}, Output::captureQuietly);
    const auto open = run.output.find("string \"");
    if (run.exitCode != 0 || open == std::string::npos)
        return {};
    const auto start = open + 8;
    return run.output.substr(start, run.output.find('"', start) - start);
}

std::string testSessionScript()
{
    return (std::filesystem::path(ZEVEZAZI_TEST_DATA_DIR).parent_path().parent_path() / "scripts" / "test-session.sh")
        .string();
}

// The sound form of replacing a secret: a save that fails leaves the earlier secret in place. Locking
// the keyring would break tests running beside this one, so it runs in a session of its own.
TEST(ZirnKeychainStoreLocked, FailedSaveKeepsTheOldSecret)
{
    if (envOr(kRoleVariable) != "locked-keyring") {
        const ScopedEnv parent(kParentSessionVariable, envOr("ZEVEZAZI_TEST_SESSION", "none").c_str());
        const auto run = runThisTestAs("locked-keyring", { testSessionScript(), "--new" });
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    const auto session = envOr("ZEVEZAZI_TEST_SESSION");
    ASSERT_FALSE(session.empty());
    ASSERT_NE(session, envOr(kParentSessionVariable)) << "refusing to lock a keyring that other tests share";

    const std::string service = "org.zevezazi.tests.locked";
    ZirnKeychainStore::save("old-default", service, "in-default");
    // An item in the always-unlocked session collection can be deleted while the default collection
    // is locked, so deleting first and adding after would lose it.
    ASSERT_TRUE(secretToolStore("old-session", service, "in-session", "session"));
    ASSERT_EQ(runProgram({ "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                             "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                             "array:objpath:/org/freedesktop/secrets/aliases/default" })
                  .exitCode,
        0);

    for (const char* account : { "in-default", "in-session" }) {
        SCOPED_TRACE(account);
        try {
            ZirnKeychainStore::save("new", service, account);
            ADD_FAILURE() << "saved into a locked keyring";
        } catch (const ZirnKeychainError& error) {
            EXPECT_EQ(error.errorCase(), Case::locked) << error.what();
        }
    }
    EXPECT_EQ(ZirnKeychainStore::load(service, "in-session"), "old-session");
    EXPECT_EQ(ZirnKeychainStore::load(service, "in-default"), std::nullopt); // locked: nothing, no prompt waits

    // A daemon restarted on the keyring's files shows what the failed save left on disk.
    const auto oldDaemon = keyringOwner();
    ASSERT_NE(oldDaemon, "");
    const ScopedEnv data("XDG_DATA_HOME", (session + "/data").c_str());
    ASSERT_EQ(runProgram({ "gnome-keyring-daemon", "--replace", "--unlock", "--components=secrets" },
                  envOr("ZEVEZAZI_TEST_KEYRING_PASSWORD"), Output::discard)
                  .exitCode,
        0);
    // The new daemon reports itself started before it has taken over the bus name. Each probe is a
    // bus round trip; the bound only stops a daemon that never takes over from hanging the test.
    std::string newDaemon;
    for (int probe = 0; probe < 2000 && (newDaemon.empty() || newDaemon == oldDaemon); ++probe)
        newDaemon = keyringOwner();
    ASSERT_NE(newDaemon, oldDaemon);
    ASSERT_NE(newDaemon, "");
    EXPECT_EQ(secretToolLookup(service, "in-default"), "old-default");
    // This process's cached keyring connection still addresses the replaced daemon.
    EXPECT_EQ(ZirnKeychainStore::load(service, "in-default"), "old-default");
}

} // namespace
} // namespace reruvaz
