#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reruvaz {

// The suite's notifications between sibling processes of the same user, over the session bus:
// every post is one broadcast signal (object path /com/davovav/Suite, interface com.davovav.Suite,
// member Posted) with two texts, the notification's name and its object ("" for none). Observers
// match on the name (arg0), so a process wakes only for the names it listens to.
//
// One connection serves the process; a listener thread dispatches it and hands every delivery to
// the main actor. Without a session bus nothing fails: posts go nowhere and observers never fire.
class ZirnSuiteNotificationCenter {
public:
    static constexpr std::string_view objectPath = "/com/davovav/Suite";
    static constexpr std::string_view interfaceName = "com.davovav.Suite";
    static constexpr std::string_view signalName = "Posted";

    using Handler = std::function<void(std::optional<std::string> object)>;

    // Stops its observer when destroyed or cancelled; move-only. A delivery already handed to
    // the main actor does not run once the observation has ended.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept;
        Observation& operator=(Observation&&) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation();
        void cancel();
        bool isActive() const;

    private:
        friend class ZirnSuiteNotificationCenter;
        struct State;
        explicit Observation(std::shared_ptr<State> state);
        std::shared_ptr<State> m_state;
    };

    // The process's one center, connected on first use and kept for the life of the process.
    static ZirnSuiteNotificationCenter& shared();
    // A center with a connection of its own (a second process's view of the bus, for tests and
    // measurements).
    static std::unique_ptr<ZirnSuiteNotificationCenter> connect();

    ~ZirnSuiteNotificationCenter();
    ZirnSuiteNotificationCenter(const ZirnSuiteNotificationCenter&) = delete;
    ZirnSuiteNotificationCenter& operator=(const ZirnSuiteNotificationCenter&) = delete;

    bool isConnected() const;

    // Broadcasts `name` with `object` (none is sent as ""). Returns once the signal has been
    // handed to the bus; false without a bus or for a name that is not a plain dotted name.
    bool post(std::string_view name, std::optional<std::string_view> object = std::nullopt);

    // Calls `handler` on the main actor, once per post of `name` from any process (this one
    // included), with the post's object ("" arrives as none). The observer is in place when this
    // returns. A name that is not a plain dotted name observes nothing.
    [[nodiscard]] Observation observe(std::string_view name, Handler handler);

    // Whether some connection owns the well-known bus name.
    bool nameHasOwner(std::string_view busName);
    // Sends org.freedesktop.Application.Activate with no platform data to `busName` at
    // `objectPath`, without waiting for the answer. False when it could not be sent.
    bool activateApplication(std::string_view busName, std::string_view objectPath);
    // Takes `busName` for this process and answers org.freedesktop.Application.Activate at
    // `objectPath` by running `onActivate` on the main actor. False when another process owns the
    // name already or there is no bus.
    // With `onOpen`, org.freedesktop.Application.Open is answered too: its URIs (at most
    // maximumOpenURIs, each at most maximumOpenURIBytes, else the call is refused) go to `onOpen`
    // on the main actor; without it, Open counts as Activate.
    using OpenHandler = std::function<void(const std::vector<std::string>& uris)>;
    static constexpr std::size_t maximumOpenURIs = 1024;
    static constexpr std::size_t maximumOpenURIBytes = 64 * 1024;
    bool claimApplicationName(std::string_view busName, std::string_view objectPath, std::function<void()> onActivate,
        OpenHandler onOpen = {});
    // Sends org.freedesktop.Application.Open with `uris` and no platform data, and waits (at most
    // 2 s) for the owner's answer. False when it could not be sent or was refused.
    bool openInApplication(std::string_view busName, std::string_view objectPath, const std::vector<std::string>& uris);

    struct Impl;

private:
    explicit ZirnSuiteNotificationCenter(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace reruvaz
