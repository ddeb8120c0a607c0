#include "ReruVaz/Desktop/ZirnPermissionCenter.h"

#include <cstdlib>

namespace reruvaz {

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

std::string_view toRaw(ZirnSystemPermissionKind kind)
{
    switch (kind) {
    case ZirnSystemPermissionKind::accessibility:
        return "accessibility";
    case ZirnSystemPermissionKind::screenRecording:
        return "screenRecording";
    case ZirnSystemPermissionKind::systemAudio:
        return "systemAudio";
    }
    return {};
}

std::string_view identifier(ZirnSystemPermissionKind kind) { return toRaw(kind); }

std::optional<ZirnSystemPermissionKind> systemPermissionKindFromRaw(std::string_view raw)
{
    for (const auto kind : allSystemPermissionKinds) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

std::string_view settingsURL(ZirnSystemPermissionKind kind)
{
    switch (kind) {
    case ZirnSystemPermissionKind::accessibility:
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    case ZirnSystemPermissionKind::screenRecording:
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    case ZirnSystemPermissionKind::systemAudio:
        return "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture";
    }
    return {};
}

bool ZirnPermissionCenter::isAccessibilityGranted(bool /*prompt*/) { return true; }

bool ZirnPermissionCenter::isScreenRecordingGranted()
{
    // An X client under XWayland still has DISPLAY set but sees only other XWayland windows,
    // never the screen, so any sign of a Wayland session wins over DISPLAY.
    if (isSet("WAYLAND_DISPLAY"))
        return false;
    if (const char* session = std::getenv("XDG_SESSION_TYPE"); session && std::string_view(session) == "wayland")
        return false;
    return isSet("DISPLAY");
}

bool ZirnPermissionCenter::openSystemSettings(ZirnSystemPermissionKind /*kind*/) { return false; }

} // namespace reruvaz
