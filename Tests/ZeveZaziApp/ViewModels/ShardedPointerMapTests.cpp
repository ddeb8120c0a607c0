#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZeveZaziApp/ViewModels/ShardedPointerMap.h"

namespace zevezazi {
namespace {

// Readers keep the address of an entry while others are added (the search texts handed to the
// indexing worker), so an entry must stay where it was made however much the map grows, and each
// key must find its own entry whichever shard it falls in.
TEST(ShardedPointerMap, EntriesStayPutAndAreFoundAsTheMapGrows)
{
    std::vector<std::unique_ptr<int>> keys;
    for (int i = 0; i < 20'000; ++i)
        keys.push_back(std::make_unique<int>(i));
    ShardedPointerMap<int, std::string> map;
    std::vector<const std::string*> places;
    for (const auto& key : keys) {
        auto [entry, added] = map.tryEmplace(key.get());
        ASSERT_TRUE(added);
        *entry = std::to_string(*key);
        places.push_back(entry);
    }
    EXPECT_EQ(map.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(map.find(keys[i].get()), places[i]);
        ASSERT_EQ(*places[i], std::to_string(i));
    }
    const auto [again, addedAgain] = map.tryEmplace(keys[7].get());
    EXPECT_FALSE(addedAgain);
    EXPECT_EQ(again, places[7]);

    const int stranger = 0;
    EXPECT_EQ(map.find(&stranger), nullptr);

    // Taken out a shard at a time (the search texts' prune on its worker), the entries left stay put.
    std::size_t taken = 0;
    for (std::size_t shard = 0; shard < decltype(map)::shards; ++shard) {
        for (const auto& node : map.extractIf(shard, [](const std::string& value) { return value.back() == '3'; })) {
            EXPECT_EQ(node.mapped(), std::to_string(*node.key()));
            ++taken;
        }
    }
    EXPECT_EQ(taken, keys.size() / 10);
    EXPECT_EQ(map.size(), keys.size() - keys.size() / 10);
    EXPECT_EQ(map.find(keys[13].get()), nullptr);
    EXPECT_EQ(map.find(keys[14].get()), places[14]);
}

} // namespace
} // namespace zevezazi
