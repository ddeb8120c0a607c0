// Children are real processes run through /bin/sh. Waits are on conditions or on the runner
// itself; where a fault would make a run hang, the test bounds it with a generous safety time-out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/ProcessState.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// Long enough that only a broken runner ever reaches it.
constexpr auto safetyTimeout = 120s;

ZirnProcessResult sh(const std::string& script, const ZirnProcessRunOptions& options = {})
{
    return ZirnProcessRunner::run("/bin/sh", { "-c", script }, options);
}

std::map<std::string, std::string> overlayOf(std::string name, std::string value)
{
    return { { std::move(name), std::move(value) } };
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// "0\n1\n2\n..." cut to `size` bytes: no two windows of the output look alike, so a wrong tail
// cannot pass for the right one.
std::string numberedLines(std::size_t size)
{
    std::string text;
    for (std::int64_t n = 0; text.size() < size; ++n)
        text += number::formatInteger(n) + "\n";
    text.resize(size);
    return text;
}

std::string lastBytes(const std::string& text, std::size_t count) { return text.substr(text.size() - count); }

// Collects live output and lets another thread wait until a text has arrived. Only the first
// MiB is kept, so a child that floods its output cannot exhaust the test's memory.
class LiveOutput {
public:
    void append(std::string_view text)
    {
        std::lock_guard lock(m_mutex);
        if (m_joined.size() >= 1024 * 1024)
            return;
        m_chunks.emplace_back(text);
        m_joined += text;
        m_changed.notify_all();
    }
    bool waitFor(std::string_view needle)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, safetyTimeout, [&] { return m_joined.find(needle) != std::string::npos; });
    }
    std::string joined()
    {
        std::lock_guard lock(m_mutex);
        return m_joined;
    }
    std::vector<std::string> chunks()
    {
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_joined;
    std::vector<std::string> m_chunks;
};

std::optional<ZirnProcessError::Case> errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const ZirnProcessError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

std::size_t openDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(ZirnProcessRunner, KeepsTheNewestBytesOfEachStream)
{
    TempDir dir;
    const auto big = numberedLines(100'000);
    const auto mid = numberedLines(40'000);
    const auto exact = numberedLines(ZirnProcessRunner::tailLimitBytes);
    const auto overByOne = numberedLines(ZirnProcessRunner::tailLimitBytes + 1);
    dir.write("big", big);
    dir.write("mid", mid);
    dir.write("exact", exact);
    dir.write("over", overByOne);
    struct Case {
        const char* name;
        const char* script;
        bool captureFullStdout;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        { "stdout-tail", "cat big", false, lastBytes(big, 32'768), "" },
        { "stdout-full", "cat big", true, big, "" },
        { "stderr-tail-even-with-full-capture", "cat mid >&2", true, "", lastBytes(mid, 32'768) },
        { "at-the-limit-unchanged", "cat exact; cat exact >&2", false, exact, exact },
        { "one-over-drops-the-first-byte", "cat over; cat over >&2", false, overByOne.substr(1), overByOne.substr(1) },
        { "both-streams-at-once", "cat big & cat mid >&2; wait", false, lastBytes(big, 32'768),
            lastBytes(mid, 32'768) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = sh(c.script, { .workingDirectory = dir.path(), .captureFullStdout = c.captureFullStdout });
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(asText(result.stdoutBytes), c.out);
        EXPECT_EQ(asText(result.stderrBytes), c.err);
    }
}

TEST(ZirnProcessRunner, ReportsExitCodesAndSignalsApart)
{
    struct Case {
        const char* name;
        const char* script;
        std::int32_t exitCode;
        bool signalled;
    };
    constexpr Case cases[] = {
        { "success", "exit 0", 0, false },
        { "exit-3-is-not-an-error", "echo partial; exit 3", 3, false },
        { "exit-15-is-not-a-signal", "exit 15", 15, false },
        { "terminated", "kill -TERM $$", SIGTERM, true },
        { "killed", "kill -KILL $$", SIGKILL, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = sh(c.script);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.signalled, c.signalled);
    }
}

TEST(ZirnProcessRunner, OverlaysTheEnvironmentOnTheParentsWholeEnvironment)
{
    const ScopedEnv parent("ZEVEZAZI_PROBE_PARENT", "parent");
    const ScopedEnv absent("ZEVEZAZI_PROBE_ADDED", nullptr);
    using Overlay = std::optional<std::map<std::string, std::string>>;
    struct Case {
        const char* name;
        Overlay overlay;
        std::vector<std::string> expectedLines;
        std::vector<std::string> absentPrefixes;
    };
    const Case cases[] = {
        { "no-overlay-inherits", std::nullopt, { "ZEVEZAZI_PROBE_PARENT=parent" }, { "ZEVEZAZI_PROBE_ADDED=" } },
        { "added-variable", overlayOf("ZEVEZAZI_PROBE_ADDED", "added"),
            { "ZEVEZAZI_PROBE_PARENT=parent", "ZEVEZAZI_PROBE_ADDED=added" }, {} },
        { "replaced-variable-appears-once", overlayOf("ZEVEZAZI_PROBE_PARENT", "replaced"),
            { "ZEVEZAZI_PROBE_PARENT=replaced" }, {} },
        { "empty-overlay-keeps-everything", Overlay(std::map<std::string, std::string> {}),
            { "ZEVEZAZI_PROBE_PARENT=parent" }, {} },
    };
    const std::string home = std::string("HOME=") + std::getenv("HOME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = ZirnProcessRunner::run("/usr/bin/env", {}, { .environment = c.overlay }).stdoutString();
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; start < output.size(); start = end + 1) {
            end = output.find('\n', start);
            lines.push_back(output.substr(start, end - start));
        }
        EXPECT_EQ(std::count(lines.begin(), lines.end(), home), 1);
        for (const auto& expected : c.expectedLines)
            EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected;
        const auto named = [&](std::string_view prefix) {
            return std::count_if(
                lines.begin(), lines.end(), [&](const auto& line) { return line.starts_with(prefix); });
        };
        EXPECT_EQ(named("ZEVEZAZI_PROBE_PARENT="), 1);
        for (const auto& prefix : c.absentPrefixes)
            EXPECT_EQ(named(prefix), 0) << prefix;
    }
}

TEST(ZirnProcessRunner, RefusesTextsAProcessCannotCarry)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        { "empty-name", [] { (void)ZirnProcessRunner::run("/bin/true", {}, { .environment = overlayOf("", "x") }); } },
        { "name-with-equals",
            [] { (void)ZirnProcessRunner::run("/bin/true", {}, { .environment = overlayOf("A=B", "x") }); } },
        { "nul-in-value",
            [] {
                (void)ZirnProcessRunner::run(
                    "/bin/true", {}, { .environment = overlayOf("A", std::string("x\0y", 3)) });
            } },
        { "nul-in-argument", [] { (void)ZirnProcessRunner::run("/bin/echo", { std::string("x\0y", 3) }); } },
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(body(), std::invalid_argument);
    }
}

// The parent's own standard input holds data here; a child that inherited it would print it.
TEST(ZirnProcessRunner, ChildSeesEndOfInputAtOnce)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "parent-input\n", 13), 13);
    ::close(fds[1]);
    const UniqueFd savedStdin(::dup(STDIN_FILENO));
    ASSERT_TRUE(savedStdin);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);

    const auto result = sh("cat; echo status $?");

    ::dup2(savedStdin.get(), STDIN_FILENO);
    EXPECT_EQ(result.stdoutString(), "status 0\n");
}

TEST(ZirnProcessRunner, RunsInTheWorkingFolder)
{
    TempDir dir;
    const auto result = sh("pwd -P", { .workingDirectory = dir.path() });
    EXPECT_EQ(result.stdoutString(), std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ZirnProcessRunner, LaunchFailuresCarryThePlatformError)
{
    TempDir dir;
    const auto notExecutable = dir.write("tool", "#!/bin/sh\necho hi\n");
    std::filesystem::permissions(
        notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        const char* name;
        std::filesystem::path executable;
        std::optional<std::filesystem::path> workingDirectory;
        int error;
    };
    const Case cases[] = {
        { "missing-file", dir.path() / "missing", std::nullopt, ENOENT },
        { "not-executable", notExecutable, std::nullopt, EACCES },
        { "a-folder", dir.path(), std::nullopt, EACCES },
        { "missing-working-folder", "/bin/true", dir.path() / "missing", ENOENT },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)ZirnProcessRunner::run(c.executable, {}, { .workingDirectory = c.workingDirectory });
            ADD_FAILURE() << "started";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::error_code(c.error, std::generic_category()));
        }
    }
}

TEST(ZirnProcessRunner, ClosesEveryDescriptorOnEveryPath)
{
    const auto before = openDescriptorCount();
    (void)sh("echo out; echo err >&2");
    (void)sh("kill -KILL $$");
    EXPECT_THROW((void)ZirnProcessRunner::run("/nonexistent/tool", {}), std::system_error);
    EXPECT_THROW((void)sh("sleep 60", { .timeout = 1ms }), ZirnProcessError);
    EXPECT_THROW((void)sh("echo x", { .onOutput = [](std::string_view) { throw std::runtime_error("callback"); } }),
        std::runtime_error);
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(ZirnProcessRunner, CancelledTokenStartsNoChild)
{
    TempDir dir;
    auto token = std::make_shared<ZirnProcessCancellation>();
    token->cancel();
    const auto marker = dir.path() / "started";
    EXPECT_EQ(errorOf([&] { (void)sh("touch '" + marker.string() + "'", { .cancellation = token }); }),
        ZirnProcessError::Case::cancelled);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The child's process group id, from a line "<marker> <$$>" it printed.
std::optional<pid_t> printedGroup(const std::string& output, std::string_view marker)
{
    const auto at = output.find(std::string(marker) + " ");
    if (at == std::string::npos)
        return std::nullopt;
    const auto begin = at + marker.size() + 1;
    const auto number = number::parseInteger(output.substr(begin, output.find('\n', begin) - begin));
    if (!number || *number <= 1)
        return std::nullopt;
    return static_cast<pid_t>(*number);
}

// Runs `body` on its own thread. When it does not return within the safety time-out, the child
// that printed "<marker> <$$>" is killed with its group so the run can end, and the test fails.
template <class Body> auto finishesOrIsKilled(Body body, LiveOutput& live, std::string_view marker)
{
    auto pending = std::async(std::launch::async, std::move(body));
    const bool returned = pending.wait_for(safetyTimeout) == std::future_status::ready;
    if (!returned) {
        ADD_FAILURE() << "the run did not end";
        if (const auto group = printedGroup(live.joined(), marker))
            ::kill(-*group, SIGKILL);
    }
    return pending;
}

// The script prints "ready $$" once it is running and then never ends by itself.
void expectCancelledOnceReady(const std::string& script, std::chrono::milliseconds grace)
{
    auto token = std::make_shared<ZirnProcessCancellation>();
    LiveOutput live;
    std::jthread canceller([&] {
        if (live.waitFor("ready"))
            token->cancel();
    });
    auto run = finishesOrIsKilled(
        [&] {
            return errorOf([&] {
                (void)sh(script,
                    { .cancellation = token,
                        .onOutput = [&](std::string_view text) { live.append(text); },
                        .terminationGrace = grace });
            });
        },
        live, "ready");
    EXPECT_EQ(run.get(), ZirnProcessError::Case::cancelled);
    EXPECT_TRUE(token->isCancelled());
}

TEST(ZirnProcessRunner, CancelTerminatesALongRunningChild)
{
    expectCancelledOnceReady("echo ready $$; sleep 3600", std::chrono::seconds(2));
}

TEST(ZirnProcessRunner, ChildIgnoringTerminationIsKilledAfterTheGrace)
{
    expectCancelledOnceReady("trap '' TERM; echo ready $$; while :; do sleep 1; done", 50ms);
}

TEST(ZirnProcessRunner, TimeOutEndsTheChild)
{
    EXPECT_EQ(errorOf([] { (void)sh("sleep 3600", { .timeout = 20ms, .terminationGrace = 50ms }); }),
        ZirnProcessError::Case::timedOut);
}

// The background process inherits the pipes and keeps them open long after its parent exited;
// `yes` also writes faster than the runner can read.
TEST(ZirnProcessRunner, DescendantHoldingThePipesDoesNotHoldTheRun)
{
    struct Case {
        const char* name;
        const char* script;
    };
    constexpr Case cases[] = {
        { "silent-descendant", "echo done $$; sleep 3600 &" },
        { "flooding-descendant", "echo done $$; yes &" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveOutput live;
        auto run = finishesOrIsKilled(
            [&] { return sh(c.script, { .onOutput = [&](std::string_view text) { live.append(text); } }); }, live,
            "done");
        const auto result = run.get();
        // The background process is still running in the shell's group.
        if (const auto group = printedGroup(live.joined(), "done"))
            ::kill(-*group, SIGKILL);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(live.joined().starts_with("done "));
    }
}

TEST(ZirnProcessRunner, CharacterSplitBetweenWritesReachesTheCallbackWhole)
{
    TempDir dir;
    const auto fifo = dir.path() / "go";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for both directions so neither side's open blocks; the child waits in `read`.
    const UniqueFd go(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(go);
    LiveOutput live;
    const auto result = sh("printf 'a\\303'; read line < '" + fifo.string() + "'; printf '\\251\\n'",
        { .onOutput =
                [&](std::string_view text) {
                    live.append(text);
                    // "a" alone proves the runner holds the cut-off first byte back.
                    if (text == "a")
                        (void)::write(go.get(), "\n", 1);
                },
            .timeout = safetyTimeout });
    EXPECT_EQ(asText(result.stdoutBytes), "a\xC3\xA9\n");
    EXPECT_EQ(live.joined(), "a\xC3\xA9\n");
    ASSERT_FALSE(live.chunks().empty());
    EXPECT_EQ(live.chunks().front(), "a");
}

TEST(ZirnProcessRunner, LiveOutputCarriesBothStreamsAndTheirEnds)
{
    struct Case {
        const char* name;
        const char* script;
        const char* expected;
    };
    constexpr Case cases[] = {
        { "stdout", "printf 'out\\n'", "out\n" },
        { "stderr", "printf 'err\\n' >&2", "err\n" },
        { "invalid-byte-becomes-replacement", "printf 'x\\377y'", "x\xEF\xBF\xBDy" },
        { "cut-off-character-at-the-end", "printf 'x\\303'", "x\xEF\xBF\xBD" },
        { "cut-off-character-at-the-end-of-stderr", "printf 'e\\342\\202' >&2", "e\xEF\xBF\xBD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveOutput live;
        (void)sh(c.script, { .onOutput = [&](std::string_view text) { live.append(text); } });
        EXPECT_EQ(live.joined(), c.expected);
    }
}

} // namespace
} // namespace reruvaz

namespace reruvaz {
namespace {

TEST(ZirnProcessRunnerInput, ChildReadsTheGivenBytesThenEndOfInput)
{
    const std::string request = numberedLines(1024 * 1024);
    const auto result = sh("wc -c", { .standardInput = request });
    EXPECT_EQ(result.stdoutString(), "1048576\n");
    EXPECT_EQ(sh("cat", { .standardInput = std::string() }).stdoutString(), "");
}

// The request is larger than a pipe holds; the time-out must still end a child that never reads.
TEST(ZirnProcessRunnerInput, ChildThatNeverReadsTimesOut)
{
    const std::string request(1024 * 1024, 'x');
    EXPECT_EQ(errorOf([&] {
        (void)sh("sleep 3600", { .standardInput = request, .timeout = 200ms, .terminationGrace = 50ms });
    }),
        ZirnProcessError::Case::timedOut);
}

// Closing the input early is the child's business: the host neither dies of SIGPIPE nor fails.
TEST(ZirnProcessRunnerInput, ChildClosingItsInputEarlyEndsNormally)
{
    const std::string request(1024 * 1024, 'x');
    const auto result = sh("exec 0<&-; echo closed; exit 3", { .standardInput = request });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.stdoutString(), "closed\n");
}

TEST(ZirnProcessRunnerCapture, KeepsTheFirstBytesUpToTheHeadLimit)
{
    const std::string text = numberedLines(3 * 1024 * 1024);
    TempDir dir;
    const auto file = dir.path() / "big.txt";
    {
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    const auto headed = ZirnProcessRunner::run("/bin/sh", { "-c", "cat \"$0\"; cat \"$0\" >&2", file.string() },
        { .stdoutHeadBytes = 2 * 1024 * 1024, .stderrHeadBytes = 8192 });
    EXPECT_EQ(headed.exitCode, 0);
    EXPECT_EQ(asText(headed.stdoutBytes), text.substr(0, 2 * 1024 * 1024));
    EXPECT_EQ(asText(headed.stderrBytes), text.substr(0, 8192));
}

TEST(ZirnProcessRunnerEnvironment, AllowListKeepsOnlyAcceptedNamesAndTheOverlay)
{
    const ScopedEnv kept("ZEVEZAZI_PROBE_KEPT", "kept");
    const ScopedEnv dropped("PYTHONPATH", "/tmp/evil");
    const auto output = ZirnProcessRunner::run("/usr/bin/env", {},
        {
            .environment = overlayOf("ZEVEZAZI_PROBE_ADDED", "added"),
            .inheritVariable = [](std::string_view name) { return name == "ZEVEZAZI_PROBE_KEPT"; },
        })
                            .stdoutString();
    EXPECT_EQ(output, "ZEVEZAZI_PROBE_KEPT=kept\nZEVEZAZI_PROBE_ADDED=added\n");
}

TEST(ZirnProcessRunnerLimits, DataLimitStopsAnAllocationPastTheCap)
{
    const std::string allocate = "x = bytearray(400 * 1024 * 1024); print('allocated')";
    const auto capped = ZirnProcessRunner::run(
        "/usr/bin/python3", { "-c", allocate }, { .dataLimitBytes = std::uint64_t { 256 } * 1024 * 1024 });
    EXPECT_NE(capped.exitCode, 0);
    EXPECT_NE(capped.stderrString().find("MemoryError"), std::string::npos);
    const auto free = ZirnProcessRunner::run("/usr/bin/python3", { "-c", allocate });
    EXPECT_EQ(free.stdoutString(), "allocated\n");
}

TEST(ZirnProcessRunnerLimits, LimitedStartFailureCarriesThePlatformError)
{
    TempDir dir;
    try {
        (void)ZirnProcessRunner::run(dir.path() / "missing", {}, { .dataLimitBytes = 1u << 30 });
        FAIL() << "started a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    // The limited path delivers input, working folder and output like the default one.
    const auto result = ZirnProcessRunner::run("/bin/sh", { "-c", "pwd; cat" },
        { .workingDirectory = dir.path(), .standardInput = std::string("in"), .dataLimitBytes = 1u << 30 });
    EXPECT_EQ(result.stdoutString(), std::filesystem::canonical(dir.path()).string() + "\nin");
}

// A child must not inherit what the parent ignores or blocks: it would then ignore termination or
// never see a signal it waits for. Both ways of starting a child are held to it.
TEST(ZirnProcessRunnerLimits, ChildStartsWithDefaultSignalsAndAnEmptyMask)
{
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousTerm { };
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previousTerm), 0);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t previousMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &previousMask), 0);
    struct Case {
        const char* name;
        std::optional<std::uint64_t> dataLimitBytes;
    };
    const Case cases[] = { { "spawned", std::nullopt }, { "limited", std::uint64_t { 1 } << 30 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ZirnProcessRunner::run(
            "/bin/grep", { "-E", "^Sig(Blk|Ign)", "/proc/self/status" }, { .dataLimitBytes = c.dataLimitBytes });
        // The C library's own real-time signals (32 and 33) are its business: only the standard
        // ones are looked at.
        const std::string text = result.stdoutString();
        const auto mask = [&](std::string_view name) {
            const std::size_t at = text.find(std::string(name) + ":\t");
            std::uint64_t bits = ~std::uint64_t { 0 };
            if (at != std::string::npos)
                std::from_chars(text.data() + at + name.size() + 2, text.data() + text.size(), bits, 16);
            return bits & 0x7fff'ffff;
        };
        EXPECT_EQ(mask("SigBlk"), 0u) << text;
        EXPECT_EQ(mask("SigIgn"), 0u) << text;
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
}

// The background helper would otherwise live on in the group after the child exited.
TEST(ZirnProcessRunnerLimits, GroupEndsWithTheChildWhenAsked)
{
    TempDir dir;
    const auto marker = dir.path() / "pid";
    const auto result = ZirnProcessRunner::run(
        "/bin/sh", { "-c", "sleep 3600 & echo $! > \"$0\"", marker.string() }, { .endGroupOnExit = true });
    EXPECT_EQ(result.exitCode, 0);
    const auto text = [&] {
        std::string content;
        UniqueFd fd(::open(marker.c_str(), O_RDONLY));
        char buffer[64];
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0)
            content.assign(buffer, static_cast<std::size_t>(count));
        return content;
    }();
    const auto pid = number::parseInteger(text.substr(0, text.find('\n')));
    ASSERT_TRUE(pid);
    const auto state = test::waitForProcessToEnd(text.substr(0, text.find('\n')));
    EXPECT_TRUE(state == "gone" || state == "Z") << state;
}

// A descriptor some library opened without close-on-exec must not reach a child on either start
// path; the ones handed over arrive as 3, 4, … in the order given, whatever numbers they had.
TEST(ZirnProcessRunnerLimits, OnlyPassedDescriptorsReachTheChild)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0); // no O_CLOEXEC: inherited by default
    const UniqueFd readEnd(pipeEnds[0]);
    const UniqueFd writeEnd(pipeEnds[1]);
    const UniqueFd high(::fcntl(pipeEnds[0], F_DUPFD, 251));
    ASSERT_TRUE(high);
    const UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const UniqueFd second(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    // The child lists its descriptors and names what 3 and 4 are.
    const std::string list = "echo $(ls /proc/self/fd); readlink /proc/self/fd/3 /proc/self/fd/4";
    struct Row {
        const char* name;
        ZirnProcessRunOptions options;
        std::string expected;
    };
    const Row rows[] = {
        { "spawn", {}, "0 1 2 3\n" }, // 3: the folder ls reads
        { "limited-start", { .dataLimitBytes = 1u << 30 }, "0 1 2 3\n" },
        { "limited-start-passing", { .dataLimitBytes = 1u << 30, .passedDescriptors = { second.get(), first.get() } },
            "0 1 2 3 4 5\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = ZirnProcessRunner::run("/bin/sh", { "-c", list }, row.options);
        const std::string out = result.stdoutString();
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), row.expected);
        if (!row.options.passedDescriptors.empty()) {
            EXPECT_NE(out.find("/proc/"), std::string::npos) << out; // 3 is the second one given
            EXPECT_NE(out.find("/dev/null"), std::string::npos) << out;
            EXPECT_LT(out.find("/proc/"), out.find("/dev/null")) << out;
        }
    }
    EXPECT_THROW(
        (void)ZirnProcessRunner::run("/bin/true", {}, { .passedDescriptors = { first.get() } }), std::invalid_argument);
}

} // namespace
} // namespace reruvaz
