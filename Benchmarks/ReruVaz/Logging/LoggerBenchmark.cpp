// Logger throughput with rotation happening, and the cost of redacting a large message.
// Held at the end, in turns: one record against the system calls it makes written plainly, with
// fputs and fflush of the same line beside it, and redaction against a bound of its own (below,
// beside each figure).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/BenchmarkRatio.h"

namespace {

using reruvaz::ZirnAppLogger;
using reruvaz::ZirnAppVersion;
using reruvaz::ZirnLogLevel;

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zevezazi-logger-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The file side only: the system-log mirror depends on the machine (journal, syslog or none).
class NullMirror final : public reruvaz::LogMirror {
public:
    void send(ZirnLogLevel, std::string_view, std::string_view) noexcept override { }
};

// 64 KiB files: a rotation every few hundred records.
ZirnAppLogger makeLogger(const std::filesystem::path& folder)
{
    return ZirnAppLogger(
        "Bench App", folder, 64 * 1024, 3,
        [] {
            return ZirnAppVersion { "1.0.0", "100" };
        },
        reruvaz::Clock::system(), std::make_shared<NullMirror>());
}

const std::string recordMessage = "synced folder INBOX: 42 new messages, token=abcdef123456, uid validity 1700000000";

void BM_LogWithRotation(benchmark::State& state)
{
    ScratchFolder folder;
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    auto logger = makeLogger(folder.path() / "logs");
    for (auto _ : state)
        logger.log(ZirnLogLevel::info, "imap", recordMessage);
    state.counters["records/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogWithRotation)->UseRealTime();

// A 64 KiB message: mostly ordinary text with a secret of every kind now and then, the size
// of a large server reply someone logs whole.
std::string largeMessage()
{
    const std::string pieces[] = {
        "* 1 FETCH (UID 17 FLAGS (\\Seen) BODY[HEADER.FIELDS (SUBJECT)] {24} Subject: quarterly report ",
        R"({"access_token":"ya29.a0AfH6SMBx","expires_in":3599,"token_type":"Bearer"} )",
        "Authorization: Bearer eyJhbGciOiJSUzI1NiJ9.payload.sig ",
        "password=hunter2; api_key: sk-proj-abcdefghijklmnop ",
        "plain prose without any secret in it at all, repeated to fill the message up. ",
    };
    std::string text;
    for (std::size_t i = 0; text.size() < 64 * 1024; ++i)
        text += pieces[i % std::size(pieces)];
    text.resize(64 * 1024);
    return text;
}

// Redaction speed in MB/s (decimal megabytes of message per second).
void redactRepeatedly(benchmark::State& state, const std::string& message)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ZirnAppLogger::redactSecrets(message));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(message.size()));
    state.counters["MB/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(message.size()) / 1e6,
            benchmark::Counter::kIsRate);
}

void BM_Redact64KiB(benchmark::State& state) { redactRepeatedly(state, largeMessage()); }
BENCHMARK(BM_Redact64KiB);

// Shapes that make a backtracking matcher or a careless scanner quadratic: the beginnings of
// every rule repeated without ever completing one, 64 KiB each. Key-like words repeated inside
// one run of a key's characters ("token.", "key/") once made each look walk the rest of the run,
// as headers of a token inside one run of base64url ("eyJ-") and unclosed quoted user names did.
// "login" in lower case looks back for its tag each time, and a PEM block as a named value looks
// ahead for its END line.
const std::string hostilePieces[]
    = { "a://a:", "LOGIN ", "AUTH x-", "Bearer \t", "sk----", "password ", "\"secret\\\" ", "API key ", "token a1b2c3 ",
          "eyJhbGciOiJIUzI1NiJ9.", "tokens: [{\"", "key\n", "token:\n\n", "token.", "key/", "secret+", "eyJ-", "eyJ_",
          "\\\" LOGIN \"", "-----BEGIN ", "key\n\n", "a login ", "key: -----BEGIN ", "secret=-----BEGIN A-----" };

std::string hostileMessage(const std::string& piece, std::size_t bytes = 64 * 1024)
{
    std::string message;
    while (message.size() < bytes)
        message += piece;
    return message;
}

void BM_RedactHostileShapes(benchmark::State& state)
{
    const auto& piece = hostilePieces[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(piece);
    redactRepeatedly(state, hostileMessage(piece));
}
BENCHMARK(BM_RedactHostileShapes)->DenseRange(0, static_cast<int>(std::size(hostilePieces)) - 1);

// The logger opens, appends to and closes the current file for every record, after reading its
// size from the descriptor for rotation: another running instance may have rotated it meanwhile,
// and a descriptor kept open would go on writing into the rotated file. Its random id comes from
// a pool of the thread's that the kernel fills for 32 ids at a time. Those are three system calls
// beside the write, each costing about as much as the write here, so fputs and fflush of the same
// line to a file kept open (one write) is printed beside it, and the record is held to the same
// system calls done plainly, which leaves the clock, the formatting, the redaction and the
// encoding: at most 1.5 times.
void reportRecordAgainstPlainWrites()
{
    ScratchFolder folder;
    if (folder.path().empty())
        return;
    auto logger = makeLogger(folder.path() / "logs");
    logger.log(ZirnLogLevel::info, "imap", recordMessage);
    std::string line;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "logs")) {
        std::ifstream written(entry.path());
        std::getline(written, line);
    }
    line += '\n';
    const auto plainPath = folder.path() / "plain.log";
    std::FILE* file = std::fopen(plainPath.c_str(), "a");
    if (!file)
        return;
    std::size_t plainBytes = 0;
    // Started afresh now and then, as the logger's rotation does, so both files stay small.
    const auto restartNowAndThen = [&] {
        if ((plainBytes += line.size()) > 64 * 1024) {
            plainBytes = 0;
            file = std::freopen(nullptr, "w", file);
        }
    };
    const auto [ours, plain]
        = reruvaz::test::bestMillisecondsPerCallInTurns([&] { logger.log(ZirnLogLevel::info, "imap", recordMessage); },
            [&] {
                restartNowAndThen();
                std::fputs(line.c_str(), file);
                std::fflush(file);
            },
            2000);
    // 512 random bytes at a time, as Uuid::random's pool draws them: once every 32 records.
    std::array<unsigned char, 512> idPool {};
    std::size_t idPoolUsed = idPool.size();
    const auto [again, calls]
        = reruvaz::test::bestMillisecondsPerCallInTurns([&] { logger.log(ZirnLogLevel::info, "imap", recordMessage); },
            [&] {
                restartNowAndThen();
                if ((idPoolUsed += 16) > idPool.size()) {
                    benchmark::DoNotOptimize(::getrandom(idPool.data(), idPool.size(), 0));
                    idPoolUsed = 16;
                }
                const int fd = ::open(plainPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
                struct stat info { };
                benchmark::DoNotOptimize(::fstat(fd, &info));
                benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
                ::close(fd);
            },
            2000);
    std::fclose(file);
    reruvaz::test::reportRatio(
        "one record (against open, fstat, write and close of the same line and a random id)", again, calls, 1.5, 4);
    std::cout << "  beside it: fputs and fflush of the same line to a file kept open " << reruvaz::test::fixed(plain, 4)
              << " ms, ours " << reruvaz::test::fixed(ours / plain, 2) << "x of it\n";
}

// A 64 KiB message is the largest a record carries in practice (a whole server reply); redacting
// it must stay well inside a frame (16 ms) of the thread that logs, even from the main thread:
// at most 1 ms, which is also 64 MB/s, faster than any log is written. The hostile shapes, the
// beginnings of every rule repeated and never completed, are allowed twice that: at most 2 ms.
void reportRedactionBound()
{
    const std::string message = largeMessage();
    const double ms = reruvaz::test::bestMillisecondsPerCall(
        [&] { benchmark::DoNotOptimize(ZirnAppLogger::redactSecrets(message)); }, 200);
    reruvaz::test::reportLimit("redaction of a 64 KiB message", ms, "ms", 1.0);
    double worst = 0;
    for (const auto& piece : hostilePieces) {
        const std::string hostile = hostileMessage(piece);
        worst = std::max(worst,
            reruvaz::test::bestMillisecondsPerCall(
                [&] { benchmark::DoNotOptimize(ZirnAppLogger::redactSecrets(hostile)); }, 50));
    }
    reruvaz::test::reportLimit("redaction of 64 KiB of the slowest hostile shape", worst, "ms", 2.0);
}

// Linear in the message for every shape: twice the text takes twice the time, where a scan that
// walks the rest of the text again at each repetition takes four times (a 512 KiB message of
// "token." took 27 s, 1 MB 128 s). Each hostile shape at 256 KiB against the same shape at
// 128 KiB, the shape that grows the most held to 3x: room for a loaded machine's noise, none
// for a square.
void reportRedactionDoubling()
{
    double worstRatio = 0;
    double worstLarge = 0;
    double worstSmall = 0;
    std::string worstPiece;
    for (const auto& piece : hostilePieces) {
        const std::string small = hostileMessage(piece, 128 * 1024);
        const std::string large = hostileMessage(piece, 256 * 1024);
        const auto redactLarge = [&] { benchmark::DoNotOptimize(ZirnAppLogger::redactSecrets(large)); };
        // Rounds of some 5 ms at least: shapes hidden whole in one step take microseconds, which
        // a round of one call would leave to the timer's noise.
        const double once = reruvaz::test::bestMillisecondsPerCall(redactLarge, 1, 1);
        const int calls = static_cast<int>(std::clamp(5.0 / std::max(once, 1e-3), 3.0, 5000.0));
        const auto [largeMs, smallMs] = reruvaz::test::bestMillisecondsPerCallInTurns(
            redactLarge, [&] { benchmark::DoNotOptimize(ZirnAppLogger::redactSecrets(small)); }, calls);
        const double ratio = smallMs > 0 ? largeMs / smallMs : 0;
        if (ratio > worstRatio) {
            worstRatio = ratio;
            worstLarge = largeMs;
            worstSmall = smallMs;
            worstPiece = piece;
        }
    }
    std::string shown;
    for (const char c : worstPiece)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    reruvaz::test::reportRatio("redaction of 256 KiB against 128 KiB of the same hostile shape (the one that grows "
                               "most: \""
            + shown + "\")",
        worstLarge, worstSmall, 3.0);
}

} // namespace

int main(int argc, char** argv)
{
    return reruvaz::test::runBenchmarksThenSummary(argc, argv, [] {
        reportRecordAgainstPlainWrites();
        reportRedactionBound();
        reportRedactionDoubling();
    });
}
