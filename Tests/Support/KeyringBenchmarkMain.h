#pragma once

// main() of a benchmark program that talks to the keyring: it runs only inside the private
// session of scripts/test-session.sh, never against a desktop's own keyring.

#include <benchmark/benchmark.h>

#include "Support/BenchmarkVerdict.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace reruvaz::test {

inline bool inKeyringTestSession()
{
    const char* session = std::getenv("ZEVEZAZI_TEST_SESSION");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return session && *session && bus && *bus;
}

// Runs the program's benchmarks, then `summary` (which prints the targets held in turns), or says
// why it skips them; `name` is the program's name.
inline int keyringBenchmarkMain(
    int argc, char** argv, const std::string& name, const std::function<void()>& summary = {})
{
    if (!inKeyringTestSession()) {
        std::fputs((name
                       + ": skipped, it needs the private keyring session of scripts/test-session.sh (run: "
                         "scripts/test-session.sh <build>/Benchmarks/"
                       + name + ")\n")
                       .c_str(),
            stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (summary)
        summary();
    return exitStatusOfTargets();
}

} // namespace reruvaz::test
