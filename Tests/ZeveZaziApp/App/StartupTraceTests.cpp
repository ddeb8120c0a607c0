#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "Support/TracedProgram.h"

namespace {

using reruvaz::test::MainThreadTurn;

// What `read` makes of a trace holding `line` alone.
template <typename Read> auto readOneLine(const char* line, Read read)
{
    reruvaz::test::TempDir dir;
    const auto trace = dir.path() / "trace.txt";
    std::ofstream(trace) << line << "\n";
    return read(trace);
}

// The benchmarks read the program's long main-thread turns back from its trace. Traces written
// before a field was added still read; a line cut off or garbled is left out, never read as
// another figure (a turn's CPU time read as -1 once a later field followed it).
struct TurnLineCase {
    const char* name;
    const char* line;
    bool read;
    MainThreadTurn turn;
};

const TurnLineCase kTurnLines[] = {
    { "length-only", "main-thread-turn 900 40", true, { 900, 40, -1, -1, -1, -1 } },
    { "with-cpu", "main-thread-turn 900 40 12", true, { 900, 40, 12, -1, -1, -1 } },
    { "with-cpu-and-run-queue-wait", "main-thread-turn 900 40 12 25", true, { 900, 40, 12, 25, -1, -1 } },
    { "run-queue-wait-unknown", "main-thread-turn 900 40 12 -1", true, { 900, 40, 12, -1, -1, -1 } },
    { "garbled-cpu", "main-thread-turn 900 40 x 25", true, { 900, 40, -1, 25, -1, -1 } },
    { "with-faults-and-switches", "main-thread-turn 900 40 12 25 3 7", true, { 900, 40, 12, 25, 3, 7 } },
    { "no-faults-read", "main-thread-turn 900 40 12 25 0 0", true, { 900, 40, 12, 25, 0, 0 } },
    { "faults-unknown", "main-thread-turn 900 40 12 25 -1 7", true, { 900, 40, 12, 25, -1, 7 } },
    { "with-kernel-and-outside", "main-thread-turn 900 40 12 25 3 7 150 9 31", true,
        { 900, 40, 12, 25, 3, 7, 150, 9, 31 } },
    { "kernel-unknown", "main-thread-turn 900 40 12 25 3 7 150 -1 31", true, { 900, 40, 12, 25, 3, 7, 150, -1, 31 } },
    { "no-length", "main-thread-turn 900", false, {} },
    { "garbled-end", "main-thread-turn 9x0 40 12 25", false, {} },
    { "other-moment", "messages-loaded 900", false, {} },
};

TEST(StartupTrace, ReadsEachTurnLineFieldByField)
{
    for (const auto& c : kTurnLines) {
        SCOPED_TRACE(c.name);
        const auto turns = readOneLine(c.line, reruvaz::test::mainThreadTurns);
        ASSERT_EQ(turns.size(), c.read ? 1u : 0u);
        if (!c.read)
            continue;
        EXPECT_EQ(turns[0].end, c.turn.end);
        EXPECT_EQ(turns[0].length, c.turn.length);
        EXPECT_EQ(turns[0].cpu, c.turn.cpu);
        EXPECT_EQ(turns[0].waited, c.turn.waited);
        EXPECT_EQ(turns[0].majorFaults, c.turn.majorFaults);
        EXPECT_EQ(turns[0].voluntarySwitches, c.turn.voluntarySwitches);
        EXPECT_EQ(turns[0].minorFaults, c.turn.minorFaults);
        EXPECT_EQ(turns[0].kernelCpu, c.turn.kernelCpu);
        EXPECT_EQ(turns[0].outside, c.turn.outside);
    }
}

// A sample of a long turn keeps its frames in order, innermost first; one without a frame or with
// a garbled time is left out.
struct SampleLineCase {
    const char* name;
    const char* line;
    bool read;
    std::int64_t turnEnd;
    std::int64_t at;
    std::vector<std::string> frames;
};

const SampleLineCase kSampleLines[] = {
    { "two-frames", "main-thread-sample 900 870 /usr/lib/libc.so.6+0x1f0 /opt/zevezazi+0x4a2", true, 900, 870,
        { "/usr/lib/libc.so.6+0x1f0", "/opt/zevezazi+0x4a2" } },
    { "one-frame", "main-thread-sample 900 870 ?+0x7f00", true, 900, 870, { "?+0x7f00" } },
    { "no-frame", "main-thread-sample 900 870", false, 0, 0, {} },
    { "garbled-time", "main-thread-sample 900 8x0 /opt/zevezazi+0x4a2", false, 0, 0, {} },
    { "a-turn", "main-thread-turn 900 40 12 25", false, 0, 0, {} },
};

TEST(StartupTrace, ReadsEachSampleLineWithItsFramesInOrder)
{
    for (const auto& c : kSampleLines) {
        SCOPED_TRACE(c.name);
        const auto samples = readOneLine(c.line, reruvaz::test::mainThreadSamples);
        ASSERT_EQ(samples.size(), c.read ? 1u : 0u);
        if (!c.read)
            continue;
        EXPECT_EQ(samples[0].turnEnd, c.turnEnd);
        EXPECT_EQ(samples[0].at, c.at);
        EXPECT_EQ(samples[0].frames, c.frames);
    }
}

// The work named in a long turn is read back whole: its name keeps its blanks, a sum its number of
// pieces, and a line cut off before the name is left out.
struct WorkLineCase {
    const char* name;
    const char* line;
    bool read;
    std::int64_t end;
    std::int64_t length;
    int depth;
    const char* what;
    std::int64_t pieces;
};

const WorkLineCase kWorkLines[] = {
    { "event", "main-thread-work 900 40 0 QTimer in Shell: Timer", true, 900, 40, 0, "QTimer in Shell: Timer", 0 },
    { "nested-job", "main-thread-work 900 40 2 job f()::{lambda()#1}", true, 900, 40, 2, "job f()::{lambda()#1}", 0 },
    { "sum", "main-thread-work-sum 900 40 120 job g()", true, 900, 40, 0, "job g()", 120 },
    { "no-name", "main-thread-work 900 40 0", false, 0, 0, 0, "", 0 },
    { "sum-without-pieces", "main-thread-work-sum 900 40 job", false, 0, 0, 0, "", 0 },
    { "no-depth", "main-thread-work 900 40", false, 0, 0, 0, "", 0 },
    { "garbled-length", "main-thread-work 900 4x 0 job", false, 0, 0, 0, "", 0 },
    { "a-turn", "main-thread-turn 900 40 12 25", false, 0, 0, 0, "", 0 },
};

TEST(StartupTrace, ReadsEachWorkLineWithItsWholeName)
{
    for (const auto& c : kWorkLines) {
        SCOPED_TRACE(c.name);
        const auto works = readOneLine(c.line, reruvaz::test::mainThreadWork);
        ASSERT_EQ(works.size(), c.read ? 1u : 0u);
        if (!c.read)
            continue;
        EXPECT_EQ(works[0].end, c.end);
        EXPECT_EQ(works[0].length, c.length);
        EXPECT_EQ(works[0].depth, c.depth);
        EXPECT_EQ(works[0].what, c.what);
        EXPECT_EQ(works[0].pieces, c.pieces);
    }
}

} // namespace
