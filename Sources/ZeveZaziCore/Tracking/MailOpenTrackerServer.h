#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"
#include "ZeveZaziCore/Plugins/MailTrackerServerStatus.h"

struct sockaddr_storage;

namespace zevezazi {

// The local beacon: a small HTTP/1.1 server on POSIX sockets, one request per connection, that
// answers the tracking pixel, click redirects, a health route and the events list.
//
// Safe by default: it listens on 127.0.0.1 unless started for the network; the events list needs
// "Authorization: Bearer <secret>" from another host (and is closed without a secret), and from
// this machine either that or the beacon's own token (localEventsToken()) with a Host header that
// names this beacon on loopback, so a web page whose name was rebound to 127.0.0.1 reads nothing;
// click redirects are answered only for tokens of tracked messages; forwarding headers are
// believed only from the relay address the user named (none by default); a hit repeating one of the last
// few seconds (same token, kind, address and link) is answered but not recorded again.
// A connection whose whole request has arrived when it is accepted is answered there and then by
// the listening thread, as an event-driven server would; the others are served side by side on
// threads of their own, each with an idle time-out and a read deadline, at most maxConnections at
// once; past that the oldest one still sending its request is closed, so silent sockets block
// nobody.
class MailOpenTrackerServer {
public:
    using EventCallback = std::function<void(const std::string& token, const MailOpenEvent& event)>;
    using CountProvider = std::function<std::int64_t()>;

    struct Options {
        const reruvaz::Clock* clock = &reruvaz::Clock::system();
        // For the whole request.
        std::chrono::milliseconds readDeadline { 10'000 };
        std::size_t maxConnections = 64;
        // For each wait on a connection's next bytes.
        std::chrono::milliseconds idleTimeout { 3'000 };
        // Each connection's send buffer; 0 leaves it to the system. Tests make it small so that an
        // answer goes out in parts, as over a slow link.
        int sendBufferBytes = 0;
    };

    static constexpr std::uint16_t defaultPort = 11442;
    static constexpr std::size_t maxRequestBytes = 16 * 1024;
    static constexpr std::size_t maxStoredEvents = 250;
    // A mail client loading the pixel again, or a client hammering it, within this time of the last
    // recorded hit of the same token, kind, address and link records nothing.
    static constexpr std::chrono::seconds repeatWindow { 30 };
    // Hits remembered for that check; past this the oldest are forgotten first.
    static constexpr std::size_t maxRememberedHits = 10'000;
    static const std::array<std::uint8_t, 43> transparentPixelGIF;

    explicit MailOpenTrackerServer(Options options);
    MailOpenTrackerServer()
        : MailOpenTrackerServer(Options {})
    {
    }
    ~MailOpenTrackerServer();
    MailOpenTrackerServer(const MailOpenTrackerServer&) = delete;
    MailOpenTrackerServer& operator=(const MailOpenTrackerServer&) = delete;

    // Stops any listener, then listens on `port` (0: the system chooses) on 127.0.0.1 or, with
    // `bindLocalhostOnly` false, on every interface. Returns the port. Throws
    // MailPluginSDKError::serverError with what failed and the system's reason in the interface
    // language, which the status keeps too.
    std::uint16_t start(std::uint16_t port, bool bindLocalhostOnly);
    // Closes the listener and every open connection; waits for their handlers. Never fails.
    void stop();
    // The last start failure is described in `language`, or in the interface language in effect.
    MailTrackerServerStatus currentStatus(reruvaz::ZirnLanguage language) const;
    MailTrackerServerStatus currentStatus() const;

    // Both callbacks run on server threads after its lock is released (the count provider under
    // it); they must not call back into the server.
    void setCallbacks(EventCallback onEvent, CountProvider trackedCountProvider);
    // The tokens whose click links may redirect; kept behind the server's own lock.
    void setTrackedTokens(std::set<std::string> tokens);
    void addTrackedToken(const std::string& token);
    void removeTrackedToken(const std::string& token);
    // What a peer on another host must send as "Bearer <secret>" to read the events list.
    void setEventsSecret(std::string secret);
    // The address of the one peer whose "CF-Connecting-IP" and "X-Forwarded-For" headers name the
    // client (a tunnel or reverse proxy in front of the beacon); empty trusts no peer. Returns false,
    // trusting none, for text that is not an IPv4 or IPv6 address.
    bool setTrustedRelayAddress(std::string_view address);
    // Made afresh for each server object and never stored: what this program sends as
    // "Bearer <token>" to read its own beacon's events list over loopback.
    const std::string& localEventsToken() const { return m_localEventsToken; }

    // 4 to 80 ASCII letters, digits, "_" or "-".
    static bool isValidToken(std::string_view token);
    static std::string parseClientName(std::string_view userAgent);
    // The URL when it is an http(s) URL with a host and no CR, LF or NUL.
    static std::optional<std::string> validatedRedirectURL(std::string_view raw);

    // How often the listening thread has woken up since the object was made. For tests: a
    // listener that cannot accept must wait, not spin.
    std::uint64_t listenerWakeUps() const { return m_listenerWakeUps.load(std::memory_order_relaxed); }

    // One request's bytes in, one response's bytes out; `peer` is the connection's address and
    // whether it is loopback. Exposed for tests and benchmarks.
    std::string handleRequest(std::string_view request, const std::string& peer, bool peerIsLoopback);

    // ---- the HTTPS relay (MailOpenTrackerServerRelay.cpp) ----

    static constexpr std::size_t maxEventsURLBytes = 8 * 1024;

    // The relay script users deploy as a Cloudflare worker, with `sharedSecret` in its secret
    // constant (escaped so the constant holds it unchanged, line breaks included).
    static std::string cloudflareWorkerTemplate(std::string_view sharedSecret);
    // Reads "<baseURL>/api/events" of a relay (events per token) or of a beacon (one flat list)
    // and returns the events per token in the order listed. The tokens are spread over as many
    // requests as keep every URL within maxEventsURLBytes. The secret travels only over https or
    // to loopback; redirects are followed only within the base URL's origin. Throws
    // MailPluginSDKError (networkError, invalidOutput) or the transport's ZirnHttpError.
    static std::map<std::string, std::vector<MailOpenEvent>> pollRemoteBeaconEvents(std::string_view baseURL,
        std::string_view secret, const std::vector<std::string>& tokens,
        const reruvaz::Clock& clock = reruvaz::Clock::system(), std::stop_token stop = {});

private:
    // Kept in both languages, so a status read after the language changed reads in the new one.
    struct StartFailure {
        std::string en;
        std::string tr;
    };

    struct StoredEvent {
        std::string token;
        MailOpenEvent event;
    };

    struct OpenConnection {
        std::chrono::steady_clock::time_point accepted;
        bool isReading = true; // false once its request is being answered
        bool isEvicted = false; // closed to make room: answered with nothing
    };

    struct WaitingConnection {
        reruvaz::UniqueFd fd;
        std::string peer;
        bool peerIsLoopback = false;
        std::string received; // the request's first bytes, read while accepting
        std::string unsent; // the rest of an answer the socket did not take at once
    };

    void acceptLoop(std::stop_token stop);
    // Answers a connection at once or hands it to a connection thread.
    void admit(reruvaz::UniqueFd connection, const sockaddr_storage& address);
    // Out of descriptors: frees the spare, accepts the connection at the head of the queue,
    // answers it if its request is all there, closes it and takes the spare back. False when
    // that did not take a connection off the queue either (no spare, or the system is out too).
    bool acceptOnSpare();
    // Reads what has arrived without waiting; answers a complete request with what the socket
    // takes at once; a peer that closed without sending anything is done with too. False when the
    // connection needs a thread: its request is still coming or part of the answer is left (both
    // kept in `waiting`).
    bool answerAtOnce(WaitingConnection& waiting);
    void handlerLoop();
    void serveConnection(WaitingConnection connection);
    // Stores and hands on the event, unless `repeatKey` names a hit recorded within the window.
    void record(const std::string& token, MailOpenEvent event, const std::optional<std::string>& repeatKey);
    bool isRepeatLocked(const std::string& key, reruvaz::TimePoint now);
    // Closes the connection that has waited longest for its request; false when every one is
    // being answered.
    bool evictOldestReadingLocked();
    bool namesThisBeacon(std::string_view host) const;
    std::string eventsBody(const std::optional<std::string>& filter) const;

    Options m_options;

    mutable std::mutex m_mutex; // guards everything below
    bool m_isRunning = false;
    std::uint16_t m_actualPort = defaultPort;
    std::string m_bindHost = "127.0.0.1";
    std::optional<StartFailure> m_startFailure;
    std::int64_t m_handledRequests = 0;
    EventCallback m_onEvent;
    CountProvider m_trackedCountProvider;
    std::deque<StoredEvent> m_recentEvents;
    std::set<std::string> m_trackedTokens;
    std::string m_eventsSecret;
    std::string m_trustedRelayAddress; // canonical form, empty for none
    const std::string m_localEventsToken;
    // The last recorded hit per repeat key, and the keys in the order they were recorded.
    std::map<std::string, reruvaz::TimePoint> m_lastHits;
    std::deque<std::pair<reruvaz::TimePoint, std::string>> m_hitOrder;

    // Connections accepted and not yet closed, so stop() can end them and wait.
    std::map<int, OpenConnection> m_connections;
    std::condition_variable m_connectionsDone;
    // Accepted connections waiting for a thread, and the threads that serve them.
    std::deque<WaitingConnection> m_waitingConnections;
    std::condition_variable m_handlerWork;
    std::size_t m_handlerThreads = 0;
    std::size_t m_idleHandlers = 0;
    bool m_stopHandlers = false;

    reruvaz::UniqueFd m_listener;
    reruvaz::UniqueFd m_wake;
    reruvaz::UniqueFd m_spare; // see acceptOnSpare()
    std::atomic<std::uint64_t> m_listenerWakeUps = 0;
    std::jthread m_acceptThread;
    std::mutex m_lifecycleMutex; // serialises start and stop
};

} // namespace zevezazi
