// Parse throughput over two corpora of 2,000 messages each: "composed" (every language and
// structure the cross-check uses, with attachments up to 60 KB, written once per run by the test
// composer into a temporary folder) and "realistic" (Tests/Support/RealisticRawMail.h: personal
// mail with years, amounts and phone numbers, replies, HTML newsletters, receipts, sign-in codes,
// attachments), each beside GMime 3 on the same bytes in the same run ("gmime_MB/s", and
// "x_gmime" our MB/s divided by it), and the composed one beside Python's email package
// ("python_MB/s" is Python's best of two rounds, "x_python" our MB/s divided by it).
// Goals: at least 150 MB/s on one core and at least ten times Python for the parse; parse plus
// enrichment, what a fetch or an import costs per message, at least half GMime's parse rate
// (x_gmime >= 0.5). GMime's rows are left out where its development package was not found.
// Each of our corpus rows times GMime's parse of the same corpus in turn with each of its rounds,
// GMime first in every other round, and x_gmime is the median of the rounds' ratios: the rows once
// timed all of GMime's rounds first and all of ours after, and a change of load between the two
// moved the ratio (0.41 in one of three runs that read 0.60 and 0.64). After the rows both are timed
// again in nine alternating turns per corpus, and the median of those turns' ratios is the line the
// goal is held to.
//
// Where parse plus enrichment spends its time on the realistic corpus (perf, shares of
// buildEnrichedMessage, shared 8-core machine). Before: 440 ms a round against GMime's 87-108 ms
// (x_gmime 0.20-0.26); the privacy shield building the whole sanitised HTML only for its report
// 50 % (its two tag walks 12 %, one search per scripted element 8 %, images 9 %, link rewriting
// 8 %), the parse 34 % (quoted-printable appended byte by byte 11 %). Then: 146-247 ms against
// 82-137 ms (x_gmime 0.37-0.83, in turns 1.51-2.01 times GMime's time); the report-only pass 43 %
// (its link pass 15 points of that in find_first_of, which asks memchr over a set of two quotes
// at every byte of an address; the image pass 26 points, each image tag read once per attribute
// name), the parse 38 % (quoted-printable 8 %, base64 8.5 % through a buffer with a room check
// per group, SHA-256 of attachments 6 %, multipart delimiters looked for line by line through
// every encoded line 5 %), a getrandom call per identifier 3 %, invoice, category, code and
// snippet 13 %. After (links' ends and authorities found by a loop, one pass per image tag,
// quoted-printable eight bytes at a time, base64 straight into room sized once, delimiters found
// with memmem, identifiers from a per-thread pool, header fields read in place): in five runs at
// a load of 6-12 on the 8 cores, 113-159 ms against 78-117 ms (x_gmime 0.59-0.74), in turns
// 1.27-1.54 times GMime's time; the report 41 % (tag walk for event handlers 8 %, the
// memmem gates for scripts and refreshes 4 %, tracking parameters 7 %), the parse 34 % (SHA-256
// 6 %, quoted-printable 5.5 %, base64 4.7 %, delimiters 3.8 %), triage and snippet 20 %. Page
// faults are below 0.1 % of the samples, in the rows and in the alternating rounds alike, and a
// run with glibc's mmap threshold at 4 MB and trim threshold at 64 MB (GLIBC_TUNABLES) was no
// faster, so the allocator is left at its defaults and start-up memory as it was.
// The composed corpus's text in other scripts once went through ICU twice per character: the
// triage passes counted the first characters of a body with the break iterator and folded them
// through ICU (triage 55 % of its parse plus enrichment, x_gmime 0.32-0.55). Letters that never
// join a neighbour are now counted, and those that fold to themselves copied, without ICU
// (in the same five runs x_gmime 0.78-1.64, in turns 0.76-1.43 times GMime's time, whose own
// round on this corpus varies from 283 to 654 ms); the invoice's amount patterns are now the
// largest part of triage there, and SHA-256 and base64 of its attachments, which GMime's parse
// does not decode, 40 % of its parse.
// The composed corpus later read at 417-446 ms a round, 2.71-2.87 times GMime's time in turns
// (x_gmime 0.35), where the realistic one read at 1.53-1.55 times. Its shares of
// buildEnrichedMessage: the invoice 38 % (its code-first amount pattern scanning all 4,000
// characters of Turkish mail that writes "1.234,50 TL" 17 %, the search fold for its keywords
// 11 %, the grapheme prefix 7 %), the parse 30 %, the category 16 % (Cyrillic capitals and "й"
// folded through ICU, the prefix), the one-time code 6 % (the prefix), the snippet 5 % (Japanese
// and Chinese bodies collapsed and trimmed whole), the privacy report 3 %. After (each code-based
// amount pattern run only where a code may stand on its side of a number, no invoice looked for
// before the fold where no currency stands beside a number, the fold and the prefix from tables
// of the whole plane in one pass, snippets cut before any character that is no white space), in
// three runs at a load of 3-7 interleaved with three of the code before: 239-246 ms against
// GMime's 147-148 ms, in turns 1.62-1.63 times its time (x_gmime 0.61-0.62), 1.9 times our own
// parse; the parse 52 % (SHA-256 of attachments 10 %, base64 8 %), the invoice 16 % (the
// amount-first pattern and the invoice number over Turkish receipts 6 %), the category 11 %, the
// privacy report 5 %, the snippet 4 %, the code 4 %. The realistic corpus is unchanged (1.54-1.55
// times in turns, x_gmime 0.65 in every row).
//
// Hostile shapes: single messages built to make a backtracking scanner quadratic (blanks before a
// trailing Date comment, a run of "(", References and List-Unsubscribe made of "<", an HTML-only
// body of "<" or "<script>"), each at 100 KB and 1 MB. "time_per_MB" must stay about the same at
// both sizes: reading time grows linearly with the input. (A header past the header block bound
// of 256 KB is cut there, so the 1 MB header shapes cost no more than that bound.)
//
// Hostile HTML: an HTML-only message of each attribute shape of Tests/Support/HostileHtmlShapes.h
// (a name before megabytes of blanks, quotes that never close), at 1 and 5 MB, read the way a
// fetch reads it (enrichment) and shown the way the reader shows it (the shield with images
// blocked). "time_per_MB" stands beside that of plain HTML of the same size ("plain", run first),
// and "x_plain" is their ratio: at most 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkRatio.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/HostileHtmlShapes.h"
#include "Support/RealisticRawMail.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

#ifdef ZEVEZAZI_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int corpusMessages = 2000;

// Benchmarks/<Module>/<Folder>/ lies three levels below the source root.
const fs::path sourceRoot = ZEVEZAZI_SOURCE_ROOT;

struct Corpus {
    std::vector<std::string> messages;
    std::size_t totalBytes = 0;
    double pythonMegabytesPerSecond = 0;
};

std::string runPython(const std::vector<std::string>& arguments)
{
    std::vector<std::string> withInterpreter { "python3" };
    withInterpreter.insert(withInterpreter.end(), arguments.begin(), arguments.end());
    const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/env", withInterpreter, { .captureFullStdout = true });
    if (result.exitCode != 0)
        throw std::runtime_error(arguments.front() + " failed: " + result.stderrString());
    return result.stdoutString();
}

double valueAfter(std::string_view output, std::string_view key)
{
    const std::size_t at = output.find(key);
    if (at == std::string_view::npos)
        throw std::runtime_error("no " + std::string(key) + " in the baseline's output");
    std::string_view rest = output.substr(at + key.size());
    rest = rest.substr(0, rest.find('\n'));
    const auto value = reruvaz::number::parseDouble(rest);
    if (!value)
        throw std::runtime_error("unreadable " + std::string(key));
    return *value;
}

Corpus makeComposedCorpus()
{
    std::string pattern = (fs::temp_directory_path() / "zevezazi-mime-corpus-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    const fs::path folder = pattern;
    Corpus corpus;
    try {
        runPython({ (sourceRoot / "Tests/Support/compose_messages.py").string(), folder.string(), "--count",
            std::to_string(corpusMessages), "--big", "--no-manifest", "--seed", "7" });
        for (const auto& entry : fs::directory_iterator(folder)) {
            auto bytes = reruvaz::readFile(entry.path());
            if (!bytes)
                throw std::runtime_error("cannot read " + entry.path().string());
            corpus.totalBytes += bytes->size();
            corpus.messages.push_back(std::move(*bytes));
        }
        const std::string output = runPython(
            { (sourceRoot / "Benchmarks/ZeveZaziCore/MIME/python_email_baseline.py").string(), folder.string() });
        corpus.pythonMegabytesPerSecond = valueAfter(output, "python_email_mb_per_s=");
    } catch (...) {
        fs::remove_all(folder);
        throw;
    }
    fs::remove_all(folder);
    return corpus;
}

Corpus makeRealisticCorpus()
{
    Corpus corpus;
    for (std::size_t index = 0; index < corpusMessages; ++index) {
        corpus.messages.push_back(reruvaz::test::realisticRawMessage(index));
        corpus.totalBytes += corpus.messages.back().size();
    }
    return corpus;
}

enum class Mix { composed, realistic };

const Corpus& corpus(Mix mix)
{
    static const Corpus composed = makeComposedCorpus();
    static const Corpus realistic = makeRealisticCorpus();
    return mix == Mix::composed ? composed : realistic;
}

const char* mixName(Mix mix) { return mix == Mix::composed ? "composed" : "realistic"; }

#ifdef ZEVEZAZI_HAVE_GMIME
// A corpus's messages in GMime's own buffers, freed with it.
class GMimeBuffers {
public:
    explicit GMimeBuffers(const Corpus& messages)
    {
        g_mime_init();
        for (const std::string& raw : messages.messages) {
            GByteArray* buffer = g_byte_array_sized_new(static_cast<guint>(raw.size()));
            g_byte_array_append(buffer, reinterpret_cast<const guint8*>(raw.data()), static_cast<guint>(raw.size()));
            m_buffers.push_back(buffer);
        }
    }
    ~GMimeBuffers()
    {
        for (GByteArray* buffer : m_buffers)
            g_byte_array_free(buffer, TRUE);
    }
    GMimeBuffers(const GMimeBuffers&) = delete;
    GMimeBuffers& operator=(const GMimeBuffers&) = delete;

    // GMime 3 building its tree of each message, as `g_mime_parser_construct_message` does for
    // every mail program that uses it: the structural parse, part contents left in the stream.
    void parseAll() const
    {
        for (GByteArray* buffer : m_buffers) {
            GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(buffer);
            g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            benchmark::DoNotOptimize(message);
            if (message != nullptr)
                g_object_unref(message);
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }

private:
    std::vector<GByteArray*> m_buffers;
};

void BM_GMimeParse(benchmark::State& state)
{
    const auto mix = static_cast<Mix>(state.range(0));
    const Corpus& messages = corpus(mix);
    const GMimeBuffers buffers(messages);
    for (auto _ : state)
        buffers.parseAll();
    const double megabytes = static_cast<double>(messages.totalBytes) / 1e6 * static_cast<double>(state.iterations());
    state.SetLabel(mixName(mix));
    state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GMimeParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

double secondsOf(const std::function<void()>& work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A row's rounds of ours, each in turn with GMime's parse of the same corpus, GMime first in every
// other round, so that a change of load between two rounds falls on both: the row's time is ours
// alone (manual time), and x_gmime (our rate over GMime's, GMime's time over ours) the median of
// the rounds' ratios, with GMime's rate from its median round beside it. Without GMime, ours alone.
void runInTurnsWithGMime(benchmark::State& state, Mix mix, const std::function<void()>& ours)
{
    const Corpus& messages = corpus(mix);
#ifdef ZEVEZAZI_HAVE_GMIME
    const GMimeBuffers buffers(messages);
    std::vector<double> gmimeSeconds;
    std::vector<double> ratios;
    bool gmimeFirst = true;
    for (auto _ : state) {
        const double before = gmimeFirst ? secondsOf([&] { buffers.parseAll(); }) : 0;
        const double oursSeconds = secondsOf(ours);
        const double gmime = gmimeFirst ? before : secondsOf([&] { buffers.parseAll(); });
        gmimeSeconds.push_back(gmime);
        ratios.push_back(gmime / oursSeconds);
        gmimeFirst = !gmimeFirst;
        state.SetIterationTime(oursSeconds);
    }
    state.counters["gmime_MB/s"]
        = static_cast<double>(messages.totalBytes) / 1e6 / reruvaz::test::medianOf(gmimeSeconds);
    state.counters["x_gmime"] = reruvaz::test::medianOf(ratios);
#else
    for (auto _ : state)
        state.SetIterationTime(secondsOf(ours));
#endif
}

void BM_ParseMixedCorpus(benchmark::State& state)
{
    const auto mix = static_cast<Mix>(state.range(0));
    const Corpus& messages = corpus(mix);
    const reruvaz::TimePoint now {};
    double parseSeconds = 0;
    runInTurnsWithGMime(state, mix, [&] {
        parseSeconds += secondsOf([&] {
            for (const std::string& raw : messages.messages)
                benchmark::DoNotOptimize(zevezazi::MIMEParserEngine::parse(raw, now));
        });
    });
    const auto rounds = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(messages.totalBytes) * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(messages.messages.size()) * state.iterations());
    const double megabytes = static_cast<double>(messages.totalBytes) / 1e6 * rounds;
    const double rate = megabytes / parseSeconds;
    using reruvaz::test::verdictOfLastRun;
    std::string label = std::string(mixName(mix)) + ", goal >= 150 MB/s: "
        + verdictOfLastRun(std::string("parse MB/s of the ") + mixName(mix) + " corpus", rate >= 150);
    state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsRate);
    state.counters["msgs/s"]
        = benchmark::Counter(static_cast<double>(messages.messages.size()) * rounds, benchmark::Counter::kIsRate);
    if (mix == Mix::composed) {
        label += std::string(", goal >= 10 x_python: ")
            + verdictOfLastRun("parse against Python", rate >= 10 * messages.pythonMegabytesPerSecond);
        state.counters["python_MB/s"] = messages.pythonMegabytesPerSecond;
        // Rate counters divide by the elapsed time, so this is (our MB/s) / (Python's MB/s).
        state.counters["x_python"]
            = benchmark::Counter(megabytes / messages.pythonMegabytesPerSecond, benchmark::Counter::kIsRate);
    }
    state.counters["corpus_MB"] = static_cast<double>(messages.totalBytes) / 1e6;
    state.SetLabel(label);
}
BENCHMARK(BM_ParseMixedCorpus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();

void parseAndEnrichAll(const Corpus& messages, const reruvaz::Uuid& account)
{
    const reruvaz::TimePoint now {};
    for (const std::string& raw : messages.messages)
        benchmark::DoNotOptimize(zevezazi::MIMEParserEngine::buildEnrichedMessage(
            raw, account, 1, zevezazi::MailMailboxKind::inbox, false, false, std::nullopt, now));
}

void BM_ParseAndEnrichMixedCorpus(benchmark::State& state)
{
    const auto mix = static_cast<Mix>(state.range(0));
    const Corpus& messages = corpus(mix);
    const reruvaz::Uuid account = reruvaz::Uuid::random();
    runInTurnsWithGMime(state, mix, [&] { parseAndEnrichAll(messages, account); });
    const double megabytes = static_cast<double>(messages.totalBytes) / 1e6 * static_cast<double>(state.iterations());
    state.SetLabel(std::string(mixName(mix)) + ", x_gmime judged in turns at the end");
    state.SetBytesProcessed(static_cast<std::int64_t>(messages.totalBytes) * state.iterations());
    state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAndEnrichMixedCorpus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();

enum class Shape { dateBlanks, dateParentheses, referencesAngles, unsubscribeAngles, htmlAngles, htmlScripts };

std::string repeated(std::string_view piece, std::size_t bytes)
{
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes)
        out += piece;
    return out;
}

std::string hostileMessage(Shape shape, std::size_t bytes)
{
    const std::string head = "From: a@example.com\r\nSubject: hostile\r\n";
    switch (shape) {
    case Shape::dateBlanks:
        return head + "Date: Tue, 10 Dec 2024 14:30:00 +0000" + repeated(" ", bytes) + "(x\r\n\r\nbody\r\n";
    case Shape::dateParentheses:
        return head + "Date: " + repeated("(", bytes) + ")x\r\n\r\nbody\r\n";
    case Shape::referencesAngles:
        return head + "References: " + repeated("<", bytes) + "\r\n\r\nbody\r\n";
    case Shape::unsubscribeAngles:
        return head + "List-Unsubscribe: " + repeated("<", bytes) + "\r\n\r\nbody\r\n";
    case Shape::htmlAngles:
        return head + "Content-Type: text/html\r\n\r\n" + repeated("<", bytes) + "\r\n";
    case Shape::htmlScripts:
        return head + "Content-Type: text/html\r\n\r\n" + repeated("<script>", bytes) + "\r\n";
    }
    return head;
}

void BM_HostileShape(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1));
    const std::string raw = hostileMessage(shape, bytes);
    const reruvaz::TimePoint now {};
    for (auto _ : state)
        benchmark::DoNotOptimize(zevezazi::MIMEParserEngine::parse(raw, now));
    state.SetBytesProcessed(static_cast<std::int64_t>(raw.size()) * state.iterations());
    // An inverted rate is time per unit: here the time one megabyte of the shape takes.
    state.counters["time_per_MB"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(raw.size()) / 1e6,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void hostileArguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "shape", "bytes" });
    for (int shape = 0; shape <= static_cast<int>(Shape::htmlScripts); ++shape)
        for (const int bytes : { 100'000, 1'000'000 })
            benchmark->Args({ shape, bytes });
}
BENCHMARK(BM_HostileShape)->Apply(hostileArguments)->Unit(benchmark::kMillisecond);

// Seconds per megabyte of plain HTML, by size, filled in by the "plain" rows that run first.
std::map<std::int64_t, double>& plainSecondsPerMegabyte()
{
    static std::map<std::int64_t, double> seconds;
    return seconds;
}

void BM_HostileHtml(benchmark::State& state)
{
    const auto shape = state.range(0); // -1: plain HTML
    const auto bytes = static_cast<std::size_t>(state.range(1));
    const std::string html = shape < 0
        ? zevezazi::test::plainHtml(bytes)
        : zevezazi::test::hostileHtml(zevezazi::test::hostileHtmlShapes.at(static_cast<std::size_t>(shape)), bytes);
    const std::string raw = zevezazi::test::htmlOnlyMessage("shape", html);
    const reruvaz::TimePoint now {};
    const reruvaz::Uuid account = reruvaz::Uuid::random();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zevezazi::MIMEParserEngine::buildEnrichedMessage(
            raw, account, 1, zevezazi::MailMailboxKind::inbox, false, false, std::nullopt, now));
        benchmark::DoNotOptimize(zevezazi::PrivacyShieldEngine::analyzeAndSanitize(html, true, true, {}));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const double megabytes = static_cast<double>(raw.size()) / 1e6 * static_cast<double>(state.iterations());
    state.counters["time_per_MB"]
        = benchmark::Counter(megabytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    const double secondsPerMegabyte = elapsed.count() / megabytes;
    if (shape < 0) {
        plainSecondsPerMegabyte()[state.range(1)] = secondsPerMegabyte;
        state.SetLabel("plain");
        return;
    }
    state.SetLabel(zevezazi::test::hostileHtmlShapes.at(static_cast<std::size_t>(shape)).name);
    if (const auto plain = plainSecondsPerMegabyte().find(state.range(1)); plain != plainSecondsPerMegabyte().end())
        state.counters["x_plain"] = secondsPerMegabyte / plain->second;
}

void hostileHtmlArguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "shape", "bytes" });
    for (const int bytes : { 1'000'000, 5'000'000 })
        for (int shape = -1; shape < static_cast<int>(zevezazi::test::hostileHtmlShapes.size()); ++shape)
            benchmark->Args({ shape, bytes });
}
BENCHMARK(BM_HostileHtml)->Apply(hostileHtmlArguments)->Unit(benchmark::kMillisecond);

// Parse plus enrichment of each corpus beside GMime's parse of it, in alternating rounds: at least
// half GMime's rate is at most twice its time. The realistic corpus first, as the goal names it;
// the composed one after, so that its row's ratio, which a busy moment of a shared machine during
// one of its two rows moves by a third, is also held in turns.
void reportAgainstGMime()
{
#ifdef ZEVEZAZI_HAVE_GMIME
    constexpr int summaryTurns = 9;
    const reruvaz::Uuid account = reruvaz::Uuid::random();
    for (const Mix mix : { Mix::realistic, Mix::composed }) {
        const Corpus& messages = corpus(mix);
        const GMimeBuffers buffers(messages);
        const auto turns = reruvaz::test::medianMillisecondsPerCallInTurns(
            [&] { parseAndEnrichAll(messages, account); }, [&] { buffers.parseAll(); }, 1, summaryTurns);
        reruvaz::test::reportRatioOfTurns("parse plus enrichment of the " + std::string(mixName(mix))
                + " corpus against GMime's parse, median of " + std::to_string(summaryTurns)
                + " turns (at least half its rate)",
            turns, 2.0, 1);
    }
#endif
}

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenSummary(argc, argv, reportAgainstGMime); }
