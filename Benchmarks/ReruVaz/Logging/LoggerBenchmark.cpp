// Logger throughput with rotation happening, and the cost of redacting a large message.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ReruVaz/Logging/ZirnAppLogger.h"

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

void BM_LogWithRotation(benchmark::State& state)
{
    ScratchFolder folder;
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // 64 KiB files: a rotation every few hundred records.
    ZirnAppLogger logger(
        "Bench App", folder.path() / "logs", 64 * 1024, 3,
        [] {
            return ZirnAppVersion { "1.0.0", "100" };
        },
        reruvaz::Clock::system(), std::make_shared<NullMirror>());
    const std::string message = "synced folder INBOX: 42 new messages, token=abcdef123456, uid validity 1700000000";
    for (auto _ : state)
        logger.log(ZirnLogLevel::info, "imap", message);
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
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(message.size()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Redact64KiB(benchmark::State& state) { redactRepeatedly(state, largeMessage()); }
BENCHMARK(BM_Redact64KiB);

// Shapes that make a backtracking matcher or a careless scanner quadratic: the beginnings of
// every rule repeated without ever completing one, 64 KiB each.
void BM_RedactHostileShapes(benchmark::State& state)
{
    const std::string pieces[] = { "a://a:", "LOGIN ", "AUTH x-", "Bearer \t", "sk----", "password ", "\"secret\\\" " };
    const auto& piece = pieces[static_cast<std::size_t>(state.range(0))];
    std::string message;
    while (message.size() < 64 * 1024)
        message += piece;
    state.SetLabel(piece);
    redactRepeatedly(state, message);
}
BENCHMARK(BM_RedactHostileShapes)->DenseRange(0, 6);

} // namespace

BENCHMARK_MAIN();
