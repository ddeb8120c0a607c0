#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/MemoryPages.h"
#include "Support/ProcessMemory.h"

namespace reruvaz {
namespace {

using test::mappingHolding;
using test::MappingSeen;

constexpr std::uintptr_t threadHeapBytes = std::uintptr_t { 64 } << 20;

// A worker's heap grows over the pages the advice made writable; what it holds stays as written.
TEST(MemoryPages, ThreadHeapIsAdvisedWholeAndKeepsWhatItHolds)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this system has no huge pages to give";
    std::optional<MappingSeen> heap;
    bool intact = true;
    std::uintptr_t first = 0;
    std::thread([&] {
        std::vector<std::unique_ptr<char[]>> kept;
        const auto keep = [&](int count) {
            for (int i = 0; i < count; ++i) {
                auto block = std::make_unique<char[]>(6000);
                std::fill_n(block.get(), 6000, static_cast<char>(kept.size()));
                kept.push_back(std::move(block));
            }
        };
        keep(100);
        first = reinterpret_cast<std::uintptr_t>(kept.front().get());
        memory::adviseHugePagesForThreadHeap();
        memory::adviseHugePagesForThreadHeap(); // again: nothing more
        keep(3000); // some 18 MB more, past the pages writable before
        heap = mappingHolding(kept.front().get());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            for (int at : { 0, 5999 })
                intact = intact && kept[i][at] == static_cast<char>(i);
        }
    }).join();
    ASSERT_TRUE(intact);
    ASSERT_TRUE(heap);
    // Writable whole (a neighbour advised alike may share its mapping).
    const std::uintptr_t base = first & ~(threadHeapBytes - 1);
    EXPECT_LE(heap->begin, base);
    EXPECT_GE(heap->end, base + threadHeapBytes);
    EXPECT_EQ(heap->permissions, "rw-p");
    EXPECT_NE(heap->flags.find(" hg"), std::string::npos) << heap->flags;
}

// The first thread's heap is the program break's, which another mapping may follow: left alone.
TEST(MemoryPages, FirstThreadsHeapIsLeftAlone)
{
    std::optional<MappingSeen> before;
    std::optional<MappingSeen> after;
    const auto block = std::make_unique<char[]>(2048);
    before = mappingHolding(block.get());
    memory::adviseHugePagesForThreadHeap();
    after = mappingHolding(block.get());
    ASSERT_TRUE(before && after);
    if (before->name != "[heap]")
        GTEST_SKIP() << "the allocator's first heap is not the program break here";
    EXPECT_EQ(after->begin, before->begin);
    EXPECT_EQ(after->end, before->end);
    EXPECT_EQ(after->flags.find(" hg"), std::string::npos) << after->flags;
}

} // namespace
} // namespace reruvaz
