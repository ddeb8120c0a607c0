#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace reruvaz {

// The privacy permissions whose settings page the kit can name. The raw value is also the
// identifier.
enum class ZirnSystemPermissionKind {
    accessibility,
    screenRecording,
    systemAudio,
};

inline constexpr std::array<ZirnSystemPermissionKind, 3> allSystemPermissionKinds {
    ZirnSystemPermissionKind::accessibility,
    ZirnSystemPermissionKind::screenRecording,
    ZirnSystemPermissionKind::systemAudio,
};

// "accessibility", "screenRecording", "systemAudio".
std::string_view toRaw(ZirnSystemPermissionKind kind);
std::string_view identifier(ZirnSystemPermissionKind kind);
// Exact and case-sensitive; any other text gives none.
std::optional<ZirnSystemPermissionKind> systemPermissionKindFromRaw(std::string_view raw);
// The address of the privacy page in the settings application of the platform the kit was
// first written for ("x-apple.systempreferences:..."). Kept so that the value reads the same
// everywhere; nothing on Linux opens it.
std::string_view settingsURL(ZirnSystemPermissionKind kind);

// Privacy permission checks, answered for the Linux desktop:
// - Accessibility: X11 and Wayland desktops do not gate assistive access per application (the
//   AT-SPI bus is open to every client of the session), so the answer is always true and no
//   dialog is ever shown, whatever `prompt` says.
// - Screen recording: on X11 any client may read the whole screen, so true; on Wayland capture
//   goes through the desktop portal, which asks the user at each capture, so there is nothing
//   granted ahead of time and the answer is false. Without any display the answer is false.
// - Settings pages: no desktop has a per-permission privacy page to open, so
//   openSystemSettings does nothing and returns false.
struct ZirnPermissionCenter {
    static bool isAccessibilityGranted(bool prompt);
    static bool isScreenRecordingGranted();
    static bool openSystemSettings(ZirnSystemPermissionKind kind);
};

} // namespace reruvaz
