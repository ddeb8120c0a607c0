#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ReruVaz/Hotkeys/ZirnHotkeyDescriptor.h"

namespace reruvaz {

// System-wide keyboard shortcuts that fire while another application is in front. On X11 each
// registration is a passive key grab on the root window, held through the manager's own
// connection to $DISPLAY; a thread of the manager's own reads the key presses and posts the
// matching action to the main thread with MainActor::post (a press that finds no backend installed
// is dropped).
// Without an X display (no $DISPLAY, or a Wayland session without Xwayland) the manager is
// unavailable and refuses every shortcut: Wayland gives ordinary clients no global grabs.
//
// Registering and unregistering may be called from any thread; they are serialised. Actions run
// on the main thread only, after the press has been read, and only while their registration
// still exists: a press whose action is unregistered, or whose manager is destroyed, before the
// main thread reaches it runs nothing. The destructor releases every grab and joins the thread.
class ZirnGlobalHotkeyManager {
public:
    using Action = std::function<void()>;

    // Connects to $DISPLAY and starts the event thread; an unavailable manager when that fails.
    ZirnGlobalHotkeyManager();
    ~ZirnGlobalHotkeyManager();
    ZirnGlobalHotkeyManager(const ZirnGlobalHotkeyManager&) = delete;
    ZirnGlobalHotkeyManager& operator=(const ZirnGlobalHotkeyManager&) = delete;

    // False without a display, and once the connection to the X server is lost.
    bool isAvailable() const;

    // The new identifier, or none when the shortcut is refused: unavailable manager, a key code or
    // modifier the X mapping does not know, a key the current keyboard map lacks, a shortcut this
    // manager already holds, or one another X client has grabbed. Identifiers start at 1 and each
    // call takes the next one, refused or not, so an identifier is never handed out twice.
    std::optional<std::uint32_t> registerHotkey(const ZirnHotkeyDescriptor& descriptor, Action action);
    // An identifier without a registration changes nothing.
    void unregister(std::uint32_t id);
    // Numbering continues after it.
    void unregisterAll();

private:
    struct Connection;
    struct Registry;

    void eventLoop();

    // Serialises the public operations, so that checking a shortcut against those already held
    // and grabbing it happen as one step.
    std::mutex m_operationMutex;
    std::uint32_t m_nextID = 1;
    std::unique_ptr<Connection> m_connection;
    // Shared weakly with the jobs posted to the main thread, which may run after the manager has gone.
    std::shared_ptr<Registry> m_registry;
    std::thread m_eventThread;
};

} // namespace reruvaz
