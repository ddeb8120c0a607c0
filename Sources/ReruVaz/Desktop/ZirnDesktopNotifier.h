#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace reruvaz {

// Desktop notifications and the taskbar badge over the session bus, each on a connection of its
// own. Sending never waits for an answer: nothing on the main thread blocks on the desktop. Without
// a session bus nothing fails; the calls report false.

// org.freedesktop.Notifications: an immediate notification with the desktop's default sound.
class ZirnDesktopNotifier {
public:
    static std::unique_ptr<ZirnDesktopNotifier> connect(std::string applicationName);
    ~ZirnDesktopNotifier();
    ZirnDesktopNotifier(const ZirnDesktopNotifier&) = delete;
    ZirnDesktopNotifier& operator=(const ZirnDesktopNotifier&) = delete;

    // False when the request could not be handed to the bus.
    bool notify(std::string_view title, std::string_view body);

private:
    struct Impl;
    explicit ZirnDesktopNotifier(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// com.canonical.Unity.LauncherEntry: the count on the application's taskbar entry, a broadcast
// Update signal that docks and panels listening for it pick up.
class ZirnLauncherBadge {
public:
    static constexpr std::string_view interfaceName = "com.canonical.Unity.LauncherEntry";

    // `desktopEntry` names the application's .desktop file ("zevezazi.desktop").
    static std::unique_ptr<ZirnLauncherBadge> connect(std::string desktopEntry);
    ~ZirnLauncherBadge();
    ZirnLauncherBadge(const ZirnLauncherBadge&) = delete;
    ZirnLauncherBadge& operator=(const ZirnLauncherBadge&) = delete;

    // Shows the count, or hides the badge for none.
    bool setCount(std::optional<std::int64_t> count);

private:
    struct Impl;
    explicit ZirnLauncherBadge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace reruvaz
