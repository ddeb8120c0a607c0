#include "ReruVaz/Hotkeys/ZirnGlobalHotkeyManager.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <compare>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Hotkeys/X11KeyMapping.h"

namespace reruvaz {

namespace {

// A key code with the modifiers a press must carry, lock modifiers left out.
struct Grab {
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
    friend auto operator<=>(const Grab&, const Grab&) = default;
};

// Shift, Lock, Control and Mod1 to Mod5; the pointer-button bits of a key event's state are not
// part of a shortcut.
constexpr std::uint16_t kKeyModifierBits = 0xFF;

template <class T> struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <class T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

// Every key code the current keyboard map binds to the keysym, on any level.
std::vector<xcb_keycode_t> keycodesFor(xcb_connection_t* xcb, xcb_keysym_t keysym)
{
    std::vector<xcb_keycode_t> keycodes;
    const std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(xcb));
    if (!symbols)
        return keycodes;
    const XcbReply<xcb_keycode_t> found(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    for (const xcb_keycode_t* code = found.get(); code && *code != XCB_NO_SYMBOL; ++code) {
        if (std::find(keycodes.begin(), keycodes.end(), *code) == keycodes.end())
            keycodes.push_back(*code);
    }
    return keycodes;
}

// The modifier bit Num Lock sets, read from the server's modifier map: Mod2 on most layouts, but
// nothing fixes it there. Zero when Num Lock is not a modifier at all.
std::uint16_t numLockMask(xcb_connection_t* xcb)
{
    const auto numLockCodes = keycodesFor(xcb, XK_Num_Lock);
    const XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(xcb, xcb_get_modifier_mapping(xcb), nullptr));
    if (!mapping || numLockCodes.empty())
        return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < perModifier; ++slot) {
            const auto code = codes[modifier * perModifier + slot];
            if (std::find(numLockCodes.begin(), numLockCodes.end(), code) != numLockCodes.end())
                return static_cast<std::uint16_t>(1U << modifier);
        }
    }
    return 0;
}

} // namespace

struct ZirnGlobalHotkeyManager::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::uint16_t numLock = 0;
    UniqueFd wakeReader;
    UniqueFd wakeWriter;
    std::atomic<bool> stopping = false;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        if (xcb)
            xcb_disconnect(xcb);
    }

    // Caps Lock and Num Lock change a key's state bits; each shortcut is grabbed under all four
    // combinations so that it keeps working whichever of them is on.
    std::vector<std::uint16_t> lockVariants() const
    {
        std::vector<std::uint16_t> variants;
        for (const std::uint16_t variant : { std::uint16_t { 0 }, std::uint16_t { XCB_MOD_MASK_LOCK }, numLock,
                 static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock) }) {
            if (std::find(variants.begin(), variants.end(), variant) == variants.end())
                variants.push_back(variant);
        }
        return variants;
    }

    // The event thread sleeps in poll() on the socket, but a reply waited for on another thread
    // can pull pending events off the socket into xcb's queue without waking that poll(). Every
    // operation that talks to the server therefore ends with a wake-up, after which the event
    // thread drains the queue again.
    void wake() const
    {
        const char byte = 1;
        // A full pipe already holds a wake-up, so a failed write loses nothing.
        [[maybe_unused]] const auto written = ::write(wakeWriter.get(), &byte, 1);
    }

    void ungrab(const std::vector<Grab>& grabs) const
    {
        if (grabs.empty())
            return;
        for (const auto& grab : grabs) {
            for (const auto variant : lockVariants())
                xcb_ungrab_key(xcb, grab.keycode, root, static_cast<std::uint16_t>(grab.modifiers | variant));
        }
        // A round trip, so the grabs are gone on the server before the caller goes on: a key pressed
        // through another client right after must not reach us.
        const XcbReply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    }
};

struct ZirnGlobalHotkeyManager::Registry {
    std::mutex mutex;
    // Per identifier, the key codes and modifiers it grabbed (the stand-in for a hot-key reference).
    std::map<std::uint32_t, std::vector<Grab>> hotKeyRefs;
    std::map<std::uint32_t, std::shared_ptr<const Action>> handlers;
    // Which identifier a press belongs to.
    std::map<Grab, std::uint32_t> owners;

    // Runs on the main thread, as the job a press posted. Looks the action up only now, so that a
    // press read just before an unregister does not run the action after it.
    static void runAction(const std::weak_ptr<Registry>& weakRegistry, std::uint32_t id)
    {
        std::shared_ptr<const Action> action;
        if (const auto registry = weakRegistry.lock()) {
            const std::lock_guard lock(registry->mutex);
            if (const auto found = registry->handlers.find(id); found != registry->handlers.end())
                action = found->second;
        }
        // Called without the lock: the action may well register or unregister shortcuts.
        if (action && *action)
            (*action)();
    }
};

ZirnGlobalHotkeyManager::ZirnGlobalHotkeyManager()
{
    // Without DISPLAY there is no X server to grab keys on; a Wayland session without Xwayland ends here.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return;
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->xcb = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection->xcb))
        return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem <= 0)
        return;
    connection->root = screens.data->root;
    connection->numLock = numLockMask(connection->xcb);

    std::array<int, 2> wakeFds {};
    if (::pipe2(wakeFds.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    connection->wakeReader = UniqueFd(wakeFds[0]);
    connection->wakeWriter = UniqueFd(wakeFds[1]);

    m_connection = std::move(connection);
    m_registry = std::make_shared<Registry>();
    m_eventThread = std::thread([this] { eventLoop(); });
}

ZirnGlobalHotkeyManager::~ZirnGlobalHotkeyManager()
{
    if (!m_connection)
        return;
    // Grabs released first, so no press can be read any more; then the thread stops before the
    // connection and the maps it reads go away. Jobs already posted hold the registry weakly and
    // find it gone.
    unregisterAll();
    m_connection->stopping = true;
    m_connection->wake();
    if (m_eventThread.joinable())
        m_eventThread.join();
}

bool ZirnGlobalHotkeyManager::isAvailable() const
{
    return m_connection && xcb_connection_has_error(m_connection->xcb) == 0;
}

std::optional<std::uint32_t> ZirnGlobalHotkeyManager::registerHotkey(
    const ZirnHotkeyDescriptor& descriptor, Action action)
{
    const std::lock_guard operation(m_operationMutex);
    const std::uint32_t id = m_nextID++;
    if (!isAvailable())
        return std::nullopt;
    const auto keysym = x11::keysymForCarbonKeyCode(descriptor.keyCode);
    const auto modifiers = x11::modifiersForCarbonMask(descriptor.carbonModifiers);
    // A modifier that doubles as Num Lock on this server could not be told apart from it.
    if (!keysym || !modifiers || (*modifiers & m_connection->numLock) != 0)
        return std::nullopt;

    struct WakeOnExit {
        const Connection& connection;
        ~WakeOnExit() { connection.wake(); }
    } wakeOnExit { *m_connection };

    std::vector<Grab> grabs;
    for (const auto keycode : keycodesFor(m_connection->xcb, *keysym))
        grabs.push_back({ keycode, *modifiers });
    if (grabs.empty())
        return std::nullopt;
    {
        // The X server lets a client grab a key it already holds again, silently; refusing here keeps
        // unregistering one of two such registrations from breaking the other.
        const std::lock_guard lock(m_registry->mutex);
        for (const auto& grab : grabs) {
            if (m_registry->owners.contains(grab))
                return std::nullopt;
        }
    }

    // All requests go out before the first check, so the refusal costs one round trip.
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto& grab : grabs) {
        for (const auto variant : m_connection->lockVariants()) {
            cookies.push_back(xcb_grab_key_checked(m_connection->xcb, 0, m_connection->root,
                static_cast<std::uint16_t>(grab.modifiers | variant), grab.keycode, XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (const auto cookie : cookies) {
        // BadAccess: another client holds this combination.
        if (const XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection->xcb, cookie)); error)
            refused = true;
    }
    if (refused) {
        // Only this client's own grabs are released by an ungrab, so the other client keeps its own.
        m_connection->ungrab(grabs);
        return std::nullopt;
    }

    const std::lock_guard lock(m_registry->mutex);
    for (const auto& grab : grabs)
        m_registry->owners[grab] = id;
    m_registry->hotKeyRefs[id] = std::move(grabs);
    m_registry->handlers[id] = std::make_shared<const Action>(std::move(action));
    return id;
}

void ZirnGlobalHotkeyManager::unregister(std::uint32_t id)
{
    const std::lock_guard operation(m_operationMutex);
    if (!m_registry)
        return;
    std::vector<Grab> grabs;
    {
        const std::lock_guard lock(m_registry->mutex);
        if (const auto found = m_registry->hotKeyRefs.find(id); found != m_registry->hotKeyRefs.end()) {
            grabs = std::move(found->second);
            m_registry->hotKeyRefs.erase(found);
        }
        m_registry->handlers.erase(id);
        for (const auto& grab : grabs)
            m_registry->owners.erase(grab);
    }
    if (grabs.empty())
        return;
    m_connection->ungrab(grabs);
    m_connection->wake();
}

void ZirnGlobalHotkeyManager::unregisterAll()
{
    const std::lock_guard operation(m_operationMutex);
    if (!m_registry)
        return;
    std::vector<Grab> grabs;
    {
        const std::lock_guard lock(m_registry->mutex);
        for (auto& [id, held] : m_registry->hotKeyRefs)
            grabs.insert(grabs.end(), held.begin(), held.end());
        m_registry->hotKeyRefs.clear();
        m_registry->handlers.clear();
        m_registry->owners.clear();
    }
    if (grabs.empty())
        return;
    m_connection->ungrab(grabs);
    m_connection->wake();
}

void ZirnGlobalHotkeyManager::eventLoop()
{
    Connection& connection = *m_connection;
    const std::weak_ptr<Registry> weakRegistry = m_registry;
    const auto ignoredLocks = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | connection.numLock);
    while (!connection.stopping) {
        while (const XcbReply<xcb_generic_event_t> event { xcb_poll_for_event(connection.xcb) }) {
            // Key releases, errors of unchecked requests and anything else are not shortcuts.
            if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
                continue;
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            const Grab pressed { press->detail,
                static_cast<std::uint16_t>(press->state & kKeyModifierBits & ~ignoredLocks) };
            std::optional<std::uint32_t> id;
            {
                const std::lock_guard lock(m_registry->mutex);
                if (const auto found = m_registry->owners.find(pressed); found != m_registry->owners.end())
                    id = found->second;
            }
            if (!id)
                continue;
            try {
                MainActor::post([weakRegistry, id = *id] { Registry::runAction(weakRegistry, id); });
            } catch (const std::logic_error&) {
                // No main-thread backend installed: there is nowhere to run the action, and ending the
                // process from this thread over a key press would be worse than dropping it.
            }
        }
        // The server closed the connection or it broke: no more presses will come.
        if (xcb_connection_has_error(connection.xcb))
            return;

        std::array<pollfd, 2> fds { { { xcb_get_file_descriptor(connection.xcb), POLLIN, 0 },
            { connection.wakeReader.get(), POLLIN, 0 } } };
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0) {
            std::array<char, 64> drained {};
            while (::read(connection.wakeReader.get(), drained.data(), drained.size()) > 0) { }
        }
    }
}

} // namespace reruvaz
