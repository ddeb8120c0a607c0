#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Suite/ZirnLiveActivityTile.h"
#include "ReruVaz/Suite/ZirnSuiteTelemetryBus.h"
#include "Support/TempDir.h"
#include "ZeveZaziApp/ViewModels/ViewModelDesktopServices.h"

namespace zevezazi::test {
namespace {

using reruvaz::ZirnLiveActivityTile;
using reruvaz::ZirnSuiteApp;

ZirnLiveActivityTile tileNumbered(int n)
{
    return ZirnLiveActivityTile::make(ZirnSuiteApp::zeveZazi, std::chrono::system_clock::now(),
        static_cast<std::int32_t>(::getpid()), "ZeveZazi", "ZeveZazi", std::to_string(n) + " unread", std::nullopt,
        std::nullopt, std::nullopt, ZirnLiveActivityTile::Tone::active, 52);
}

// The tile's file is written on a worker: of a quick run of tiles the last is the one left, and a
// clear (at quit) leaves none behind, also while writes still wait.
TEST(ViewModelDesktopServices, TheLiveTileEndsWithTheLastPublishedAndAClearLeavesNone)
{
    for (const bool cleared : { false, true }) {
        SCOPED_TRACE(cleared ? "cleared at once" : "written out");
        reruvaz::test::TempDir base;
        reruvaz::ZirnSuiteTelemetryBus bus(base.path());
        const auto tile = makeSuiteLiveTile(bus);
        for (int n = 1; n <= 300; ++n)
            tile->publish(tileNumbered(n));
        if (cleared)
            tile->clear();
        reruvaz::WorkerPool::shared().waitUntilIdle();
        const auto tiles = bus.readLiveTiles(std::chrono::system_clock::now(), 60);
        if (cleared) {
            EXPECT_TRUE(tiles.empty());
            EXPECT_FALSE(std::filesystem::exists(bus.liveTilePath(ZirnSuiteApp::zeveZazi)));
        } else {
            ASSERT_EQ(tiles.size(), 1u);
            EXPECT_EQ(tiles[0].primaryMetric, "300 unread");
        }
    }
}

} // namespace
} // namespace zevezazi::test
