#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ZeveZaziApp/ViewModels/Threads/GroupingWorker.h"

namespace zevezazi::test {
namespace {

using List = std::vector<std::unique_ptr<char[]>>;

// The pages the grouping's thread touched for the first time while it made `list` of `records`
// records of `recordBytes` each.
long firstTouchesMaking(List& list, std::size_t records, std::size_t recordBytes)
{
    long faults = -1;
    groupingWorker().post([&] {
        rusage before {};
        ::getrusage(RUSAGE_THREAD, &before);
        for (std::size_t i = 0; i < records; ++i) {
            list.push_back(std::make_unique_for_overwrite<char[]>(recordBytes));
            std::memset(list.back().get(), 1, recordBytes);
        }
        rusage after {};
        ::getrusage(RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
    });
    groupingWorker().waitUntilIdle();
    return faults;
}

// A list of a million messages' conversations is some 250 MB of records of a few hundred bytes,
// several of the 64 MiB pieces a thread's heap grows by, and let go of on another thread. glibc
// gave the pieces back as the list went, and the next list touched their pages afresh (a second
// of a label's list at a million messages). The memory of a list let go of serves the next.
TEST(GroupingWorker, KeepsTheMemoryOfAListLetGoOfForTheNext)
{
    constexpr std::size_t records = 600'000;
    constexpr std::size_t recordBytes = 200;
    constexpr long pagesOfTheList = static_cast<long>(records * (recordBytes + 16) / 4096);
    List list;
    list.reserve(records);
    ASSERT_GE(firstTouchesMaking(list, records, recordBytes), 0);
    // Let go of as the view model lets go of a list: on a thread of its own, which then ends.
    std::thread([&] { list.clear(); }).join();
    const long again = firstTouchesMaking(list, records, recordBytes);
    EXPECT_LT(again, pagesOfTheList / 20) << "of some " << pagesOfTheList << " pages";
}

} // namespace
} // namespace zevezazi::test
