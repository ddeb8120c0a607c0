#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "ReruVaz/Desktop/ZirnPermissionCenter.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using test::ScopedEnv;

struct KindRow {
    ZirnSystemPermissionKind kind;
    std::string_view raw;
    std::string_view settingsURL;
};

constexpr KindRow kKinds[] = {
    { ZirnSystemPermissionKind::accessibility, "accessibility",
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility" },
    { ZirnSystemPermissionKind::screenRecording, "screenRecording",
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture" },
    { ZirnSystemPermissionKind::systemAudio, "systemAudio",
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture" },
};

TEST(ZirnSystemPermissionKind, RawValuesIdentifiersAndOrder)
{
    ASSERT_EQ(allSystemPermissionKinds.size(), std::size(kKinds));
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        const auto& row = kKinds[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allSystemPermissionKinds[i], row.kind);
        EXPECT_EQ(toRaw(row.kind), row.raw);
        EXPECT_EQ(identifier(row.kind), row.raw);
        EXPECT_EQ(systemPermissionKindFromRaw(row.raw), row.kind);
        EXPECT_EQ(settingsURL(row.kind), row.settingsURL);
    }
}

TEST(ZirnSystemPermissionKind, UnknownRawValueGivesNone)
{
    for (const std::string_view raw : { "", "Accessibility", "screenrecording", "camera", "systemAudio ",
             "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility" }) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(systemPermissionKindFromRaw(raw), std::nullopt);
    }
}

TEST(ZirnPermissionCenter, ScreenRecordingFollowsTheDisplayServer)
{
    struct Row {
        const char* name;
        const char* display;
        const char* waylandDisplay;
        const char* sessionType;
        bool granted;
    };
    const Row rows[] = {
        { "x11", ":0", nullptr, "x11", true },
        { "x11-without-session-type", ":1", nullptr, nullptr, true },
        { "wayland", nullptr, "wayland-0", "wayland", false },
        { "xwayland-client", ":0", "wayland-0", "wayland", false },
        { "wayland-session-forced-to-x", ":0", nullptr, "wayland", false },
        { "no-display", nullptr, nullptr, "tty", false },
        { "empty-display", "", "", nullptr, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv display("DISPLAY", row.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", row.waylandDisplay);
        ScopedEnv session("XDG_SESSION_TYPE", row.sessionType);
        EXPECT_EQ(ZirnPermissionCenter::isScreenRecordingGranted(), row.granted);
    }
}

} // namespace
} // namespace reruvaz
