#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/TracedProgram.h"
#include "ZeveZaziApp/App/MainThreadSampler.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Work of the main thread's own, in no event: what a long turn's samples have to name.
[[gnu::noinline]] std::uint64_t spinInLongTurn(std::chrono::milliseconds length)
{
    volatile std::uint64_t count = 0;
    const auto end = Clock::now() + length;
    while (Clock::now() < end)
        count = count + 1;
    return count;
}

// A turn that runs long is sampled, and the samples name the function it spent its time in,
// through the symbolizer the benchmarks read them with: the module and offset of each frame are
// where that function is.
TEST(MainThreadSampler, NamesTheFunctionALongTurnRanIn)
{
    if (!std::filesystem::exists("/usr/bin/llvm-symbolizer"))
        GTEST_SKIP() << "no llvm-symbolizer";
    using namespace zevezazi;
    mainThreadSampler::start(10'000'000);
    mainThreadSampler::markTurn(nowNanoseconds());
    std::vector<mainThreadSampler::Sample> samples;
    // Until a few samples came, however busy the machine; the bound is a safety net.
    const auto bound = Clock::now() + std::chrono::seconds(20);
    while (samples.size() < 3 && Clock::now() < bound) {
        spinInLongTurn(std::chrono::milliseconds(20));
        for (auto& sample : mainThreadSampler::takeSamples())
            samples.push_back(std::move(sample));
    }
    mainThreadSampler::stop();
    ASSERT_GE(samples.size(), 3u);
    std::vector<std::string> frames;
    for (const auto& sample : samples) {
        ASSERT_FALSE(sample.frames.empty());
        frames.insert(frames.end(), sample.frames.begin(), sample.frames.end());
    }
    const auto names = reruvaz::test::symbolizeFrames(frames);
    int inSpin = 0;
    for (const auto& sample : samples) {
        bool found = false;
        for (const auto& frame : sample.frames)
            if (const auto name = names.find(frame); name != names.end())
                found = found || name->second.find("spinInLongTurn") != std::string::npos;
        inSpin += found ? 1 : 0;
    }
    // The samples were taken while the thread spun, but for one that caught it between two spins.
    EXPECT_GT(2 * inSpin, static_cast<int>(samples.size()));
    // After stop nothing more is sampled, however long the thread goes on.
    mainThreadSampler::takeSamples();
    spinInLongTurn(std::chrono::milliseconds(40));
    EXPECT_TRUE(mainThreadSampler::takeSamples().empty());
}

} // namespace
