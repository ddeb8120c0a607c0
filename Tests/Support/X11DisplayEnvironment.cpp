// Linked into every test program that needs a real X server (the *X11Tests programs): all their
// tests run on one private Xvfb, started before the application object exists.
#include <gtest/gtest.h>

#include "Support/XvfbServer.h"

namespace {

class X11Display final : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(reruvaz::test::XvfbServer::useForThisProcess())
            << "Xvfb could not be started (Debian package xvfb)";
    }
};
[[maybe_unused]] const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new X11Display);

} // namespace
