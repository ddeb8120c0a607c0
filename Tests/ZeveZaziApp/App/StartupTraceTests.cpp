#include <gtest/gtest.h>

#include <fstream>

#include "Support/TempDir.h"
#include "Support/TracedProgram.h"

namespace {

using reruvaz::test::MainThreadTurn;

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
    { "length-only", "main-thread-turn 900 40", true, { 900, 40, -1, -1 } },
    { "with-cpu", "main-thread-turn 900 40 12", true, { 900, 40, 12, -1 } },
    { "with-cpu-and-run-queue-wait", "main-thread-turn 900 40 12 25", true, { 900, 40, 12, 25 } },
    { "run-queue-wait-unknown", "main-thread-turn 900 40 12 -1", true, { 900, 40, 12, -1 } },
    { "garbled-cpu", "main-thread-turn 900 40 x 25", true, { 900, 40, -1, 25 } },
    { "no-length", "main-thread-turn 900", false, {} },
    { "garbled-end", "main-thread-turn 9x0 40 12 25", false, {} },
    { "other-moment", "messages-loaded 900", false, {} },
};

TEST(StartupTrace, ReadsEachTurnLineFieldByField)
{
    for (const auto& c : kTurnLines) {
        SCOPED_TRACE(c.name);
        reruvaz::test::TempDir dir;
        const auto trace = dir.path() / "trace.txt";
        std::ofstream(trace) << c.line << "\n";
        const auto turns = reruvaz::test::mainThreadTurns(trace);
        ASSERT_EQ(turns.size(), c.read ? 1u : 0u);
        if (!c.read)
            continue;
        EXPECT_EQ(turns[0].end, c.turn.end);
        EXPECT_EQ(turns[0].length, c.turn.length);
        EXPECT_EQ(turns[0].cpu, c.turn.cpu);
        EXPECT_EQ(turns[0].waited, c.turn.waited);
    }
}

} // namespace
