#pragma once

// The studio window's controller with a logger and a defaults folder of the test's own, for the
// tests of the window on the offscreen platform and on a real X server.

#include <gtest/gtest.h>

#include <memory>

#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"

namespace zevezazi::test {

class StudioWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reruvaz::test::widgetApplication(); }
    void SetUp() override
    {
        logger = std::make_unique<reruvaz::ZirnAppLogger>("ZeveZaziTests", folder.path(), 1 << 20, 1, nullptr);
    }
    reruvaz::test::TempDir folder;
    // The window keeps its frame in the standard defaults: a folder of the test's own.
    reruvaz::test::ScopedEnv config { "XDG_CONFIG_HOME", (folder.path() / "config").c_str() };
    std::unique_ptr<reruvaz::ZirnAppLogger> logger;
};

} // namespace zevezazi::test
