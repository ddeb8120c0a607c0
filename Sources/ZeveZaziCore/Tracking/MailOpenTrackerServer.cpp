#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

const std::array<std::uint8_t, 43> MailOpenTrackerServer::transparentPixelGIF { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61,
    0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B };

namespace {

constexpr std::string_view kNoCache = "no-store, no-cache, must-revalidate, max-age=0";
constexpr std::string_view kJSON = "application/json; charset=utf-8";
// How long a connection thread waits for the next connection before it ends.
constexpr auto kHandlerIdleTime = std::chrono::seconds(10);
// How long the listener rests when the process is out of descriptors and has no spare to use.
constexpr int kOutOfDescriptorsPauseMilliseconds = 100;

// Failures of accept4 that concern only the connection being taken (it was reset while queued,
// or a network error was pending on it); the next one may be fine (accept(2), "Error handling").
bool isOnlyThatConnectionsError(int error)
{
    switch (error) {
    case ECONNABORTED:
    case EINTR:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

// Held while serving and given up for a moment when the process runs out of descriptors, so the
// listener can still take (and answer or close) the connection at the head of its queue.
reruvaz::UniqueFd openSpareDescriptor() { return reruvaz::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

using Headers = std::map<std::string, std::string>;

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string response(
    std::string_view status, std::string_view contentType, Headers extra, std::string_view body, bool withBody = true)
{
    const auto bodyBytes = withBody ? body : std::string_view();
    std::string out = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(contentType)
        + "\r\nContent-Length: " + reruvaz::number::formatInteger(static_cast<std::int64_t>(bodyBytes.size()))
        + "\r\nX-Powered-By: ZeveZazi-ViveDozev\r\nConnection: close";
    for (auto& [name, value] : extra) { // a std::map: sorted by name
        std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
        out += "\r\n" + name + ": " + value;
    }
    out += "\r\n\r\n";
    out.append(bodyBytes);
    return out;
}

// The value of the first query item called `name`; none for no item or an empty value.
std::optional<std::string> queryItem(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        const auto end = query.find('&');
        const auto item = query.substr(0, end);
        const auto equals = item.find('=');
        const auto itemName = reruvaz::urlquery::percentDecoded(item.substr(0, equals));
        if (itemName && *itemName == name) {
            if (equals == std::string_view::npos || equals + 1 == item.size())
                return std::nullopt;
            return reruvaz::urlquery::percentDecoded(item.substr(equals + 1));
        }
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i % std::max<std::size_t>(b.size(), 1)]);
    return difference == 0;
}

std::string peerAddress(const sockaddr_storage& address, bool& isLoopback)
{
    char text[INET6_ADDRSTRLEN] = {};
    isLoopback = false;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        isLoopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
        return text;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        isLoopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
        return text;
    }
    return "unknown";
}

// An IPv4 or IPv6 address in its standard textual form, so "::0001" and "::1" name one peer; none
// for anything else (a host name names no peer: it could resolve anywhere).
std::optional<std::string> canonicalAddress(std::string_view text)
{
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    const std::string address(text);
    unsigned char bytes[sizeof(in6_addr)] = {};
    char canonical[INET6_ADDRSTRLEN] = {};
    for (const int family : { AF_INET, AF_INET6 }) {
        if (::inet_pton(family, address.c_str(), bytes) == 1
            && ::inet_ntop(family, bytes, canonical, sizeof canonical) != nullptr)
            return std::string(canonical);
    }
    return std::nullopt;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// 244 random bits from the OS generator.
std::string makeLocalEventsToken()
{
    auto token = reruvaz::Uuid::random().string() + reruvaz::Uuid::random().string();
    std::erase(token, '-');
    return token;
}

// The host and port of a Host header value ("127.0.0.1:11442", "[::1]:80", "localhost"); port 80
// when none is given. None for a port that is not a number.
std::optional<std::pair<std::string_view, std::uint16_t>> splitHostHeader(std::string_view value)
{
    std::string_view host = value;
    std::string_view port;
    if (value.starts_with('[')) {
        const auto close = value.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = value.substr(0, close + 1);
        port = value.substr(close + 1);
    } else if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon);
    }
    if (port.empty())
        return std::pair { host, std::uint16_t { 80 } };
    if (port.front() != ':')
        return std::nullopt;
    const auto parsed = reruvaz::number::parseInteger(port.substr(1));
    if (!parsed || *parsed <= 0 || *parsed > 65535)
        return std::nullopt;
    return std::pair { host, static_cast<std::uint16_t>(*parsed) };
}

} // namespace

MailOpenTrackerServer::MailOpenTrackerServer(Options options)
    : m_options(options)
    , m_localEventsToken(makeLocalEventsToken())
{
}

MailOpenTrackerServer::~MailOpenTrackerServer() { stop(); }

bool MailOpenTrackerServer::isValidToken(std::string_view token)
{
    if (token.size() < 4 || token.size() > 80)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string MailOpenTrackerServer::parseClientName(std::string_view userAgent)
{
    const auto ua = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(userAgent));
    if (ua.empty())
        return "Unknown Client";
    if (contains(ua, "zevezazi"))
        return "ZeveZazi Test Ping";
    if (contains(ua, "googleimageproxy") || contains(ua, "ggpht"))
        return "Gmail Image Proxy";
    if (contains(ua, "outlook") || contains(ua, "microsoft office") || contains(ua, "msoffice"))
        return "Outlook";
    if (contains(ua, "thunderbird"))
        return "Thunderbird";
    if (contains(ua, "iphone") || contains(ua, "ipad") || contains(ua, "ios"))
        return "iPhone / iOS Mail";
    if (contains(ua, "apple mail") || contains(ua, "applemail") || contains(ua, "cfnetwork") || ua == "mozilla/5.0")
        return "Apple Mail Privacy Proxy";
    if (contains(ua, "macintosh") && contains(ua, "applewebkit") && !contains(ua, "chrome") && !contains(ua, "firefox"))
        return "Apple Mail";
    if (contains(ua, "chrome") || contains(ua, "firefox") || contains(ua, "safari") || contains(ua, "edg/"))
        return "Web Browser";
    if (contains(ua, "curl") || contains(ua, "python") || contains(ua, "wget"))
        return "HTTP Client";
    return "Mail Client";
}

std::optional<std::string> MailOpenTrackerServer::validatedRedirectURL(std::string_view raw)
{
    const auto text = reruvaz::text::trimWhitespaceAndNewlines(raw);
    if (text.empty() || text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return std::nullopt;
    const auto lowered = asciiLower(text);
    if (!lowered.starts_with("https://") && !lowered.starts_with("http://"))
        return std::nullopt;
    const auto origin = reruvaz::ZirnURLOrigin::parse(text);
    if (!origin || !origin->isHTTP() || origin->host.empty())
        return std::nullopt;
    return text;
}

MailTrackerServerStatus MailOpenTrackerServer::currentStatus(reruvaz::ZirnLanguage language) const
{
    MailTrackerServerStatus status;
    std::optional<StartFailure> failure;
    {
        std::lock_guard lock(m_mutex);
        status = { m_isRunning, m_actualPort, m_bindHost, std::nullopt, m_handledRequests };
        failure = m_startFailure;
    }
    if (failure)
        status.errorMessage = reruvaz::zirnText(failure->en, failure->tr, language);
    return status;
}

MailTrackerServerStatus MailOpenTrackerServer::currentStatus() const
{
    return currentStatus(reruvaz::language::current());
}

void MailOpenTrackerServer::setCallbacks(EventCallback onEvent, CountProvider trackedCountProvider)
{
    std::lock_guard lock(m_mutex);
    m_onEvent = std::move(onEvent);
    m_trackedCountProvider = std::move(trackedCountProvider);
}

void MailOpenTrackerServer::setTrackedTokens(std::set<std::string> tokens)
{
    std::lock_guard lock(m_mutex);
    m_trackedTokens = std::move(tokens);
}

void MailOpenTrackerServer::addTrackedToken(const std::string& token)
{
    std::lock_guard lock(m_mutex);
    m_trackedTokens.insert(token);
}

void MailOpenTrackerServer::removeTrackedToken(const std::string& token)
{
    std::lock_guard lock(m_mutex);
    m_trackedTokens.erase(token);
}

void MailOpenTrackerServer::setEventsSecret(std::string secret)
{
    std::lock_guard lock(m_mutex);
    m_eventsSecret = std::move(secret);
}

bool MailOpenTrackerServer::setTrustedRelayAddress(std::string_view address)
{
    const auto trimmed = trimBlanks(address);
    auto canonical = canonicalAddress(trimmed);
    std::lock_guard lock(m_mutex);
    m_trustedRelayAddress = canonical.value_or("");
    return canonical.has_value() || trimmed.empty();
}

std::uint16_t MailOpenTrackerServer::start(std::uint16_t port, bool bindLocalhostOnly)
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    stop();
    // What failed in both languages, with the system's reason in its own words.
    const auto fail = [&](StartFailure failure) -> std::uint16_t {
        auto error = MailPluginSDKError::serverError(reruvaz::zirnCurrentText(failure.en, failure.tr));
        std::lock_guard lock(m_mutex);
        m_isRunning = false;
        m_startFailure = std::move(failure);
        m_listener.reset();
        throw error;
    };
    const auto reason = [](int error) { return std::generic_category().message(error); };
    const auto portFailure = [&](int error) {
        const auto number = reruvaz::number::formatInteger(port);
        StartFailure failure { "Could not listen on port " + number + ": " + reason(error),
            number + " portu dinlenemedi: " + reason(error) };
        if (error == EADDRINUSE) {
            failure.en += ". Another program is using this port: close it or choose another Local Beacon Port.";
            failure.tr
                += ". Bu portu başka bir program kullanıyor: onu kapatın ya da başka bir Yerel Sunucu Portu seçin.";
        }
        return failure;
    };
    // Non-blocking, so one wake-up takes every connection waiting in the queue.
    m_listener = reruvaz::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_listener) {
        const int error = errno;
        return fail({ "Could not open a socket for the beacon server: " + reason(error),
            "Takip sunucusu için soket açılamadı: " + reason(error) });
    }
    const int yes = 1;
    ::setsockopt(m_listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // A connection is handed over once its first bytes are in (Apache's and nginx's "deferred"),
    // so a whole request usually arrives with it and is answered without a thread; one that
    // stays silent is still handed over after this many seconds and meets the idle time-out.
    const int deferSeconds = 1;
    ::setsockopt(m_listener.get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(bindLocalhostOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(portFailure(errno));
    // The system's own cap (net.core.somaxconn), as nginx asks for 511: a burst that finds the
    // queue full has its handshake or first bytes dropped, and the client waits a retransmission
    // (200 ms or more) before trying again.
    if (::listen(m_listener.get(), SOMAXCONN) != 0)
        return fail(portFailure(errno));
    socklen_t length = sizeof address;
    ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    m_wake = reruvaz::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake) {
        const int error = errno;
        return fail({ "Could not prepare the beacon server: " + reason(error),
            "Takip sunucusu hazırlanamadı: " + reason(error) });
    }
    m_spare = openSpareDescriptor();
    const auto actual = ntohs(address.sin_port);
    {
        std::lock_guard lock(m_mutex);
        m_isRunning = true;
        m_actualPort = actual;
        m_bindHost = bindLocalhostOnly ? "127.0.0.1" : "0.0.0.0";
        m_startFailure.reset();
    }
    m_acceptThread = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
    return actual;
}

void MailOpenTrackerServer::stop()
{
    if (m_acceptThread.joinable()) {
        m_acceptThread.request_stop();
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
        m_acceptThread.join();
    }
    m_acceptThread = {};
    m_listener.reset();
    m_wake.reset();
    m_spare.reset();
    std::unique_lock lock(m_mutex);
    m_isRunning = false;
    // Stopped on purpose: a failed start before it no longer says why it does not run.
    m_startFailure.reset();
    for (const auto& [fd, connection] : m_connections)
        ::shutdown(fd, SHUT_RDWR); // wakes their reads; each handler then closes its own
    m_stopHandlers = true;
    m_handlerWork.notify_all();
    m_connectionsDone.wait(lock, [&] { return m_connections.empty() && m_handlerThreads == 0; });
    m_stopHandlers = false;
}

void MailOpenTrackerServer::acceptLoop(std::stop_token stop)
{
    bool pausing = false;
    while (!stop.stop_requested()) {
        // While pausing the listener is left out (a negative descriptor is skipped): its queue is
        // still full and would wake the loop at once.
        std::array<pollfd, 2> fds { { { pausing ? -1 : m_listener.get(), POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } } };
        const auto ready = ::poll(fds.data(), fds.size(), pausing ? kOutOfDescriptorsPauseMilliseconds : -1);
        m_listenerWakeUps.fetch_add(1, std::memory_order_relaxed);
        pausing = false;
        if (ready < 0)
            continue;
        if (!m_spare)
            m_spare = openSpareDescriptor();
        while (!stop.stop_requested()) {
            sockaddr_storage address {};
            socklen_t length = sizeof address;
            // Accepted sockets are blocking again (accept4 does not pass O_NONBLOCK on).
            reruvaz::UniqueFd connection(
                ::accept4(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
            if (connection) {
                admit(std::move(connection), address);
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break; // the queue is empty: back to waiting
            if (isOnlyThatConnectionsError(errno))
                continue;
            // Out of descriptors (or kernel memory): the connection stays queued and the listener
            // stays readable, so polling again at once would spin. The spare descriptor makes room
            // for it, and without one the listener rests a moment.
            if (!acceptOnSpare()) {
                pausing = true;
                break;
            }
        }
    }
}

void MailOpenTrackerServer::admit(reruvaz::UniqueFd connection, const sockaddr_storage& address)
{
    if (m_options.sendBufferBytes > 0) {
        ::setsockopt(
            connection.get(), SOL_SOCKET, SO_SNDBUF, &m_options.sendBufferBytes, sizeof m_options.sendBufferBytes);
    }
    WaitingConnection waiting { std::move(connection), {}, false, {}, {} };
    waiting.peer = peerAddress(address, waiting.peerIsLoopback);
    {
        std::lock_guard lock(m_mutex);
        // At the cap the connection that has waited longest for its request makes room, so idle
        // sockets cannot starve real hits; when all are being answered, the new one is closed.
        if (m_connections.size() >= m_options.maxConnections && !evictOldestReadingLocked())
            return;
    }
    if (answerAtOnce(waiting))
        return;
    const bool answering = !waiting.unsent.empty();
    std::lock_guard lock(m_mutex);
    m_connections.emplace(waiting.fd.get(), OpenConnection { std::chrono::steady_clock::now(), !answering });
    m_waitingConnections.push_back(std::move(waiting));
    // Every connection left gets a thread of its own, so a silent peer holds only its own;
    // threads are kept and reused, as making one per request costs more than the request.
    if (m_idleHandlers >= m_waitingConnections.size()) {
        m_handlerWork.notify_one();
    } else {
        try {
            std::thread([this] { handlerLoop(); }).detach();
            ++m_handlerThreads; // before the new thread can look: it starts by taking m_mutex
        } catch (const std::system_error&) {
            // No thread to be had (out of memory for its stack, or the process's or the system's
            // thread limit). A thread already serving takes the connection when it is done; with
            // none, the connection is closed rather than the listener ended.
            if (m_handlerThreads == 0) {
                m_connections.erase(m_waitingConnections.back().fd.get());
                m_waitingConnections.pop_back();
            }
        }
    }
}

bool MailOpenTrackerServer::acceptOnSpare()
{
    if (!m_spare)
        return false;
    m_spare.reset();
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    reruvaz::UniqueFd connection(
        ::accept4(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
    const int error = errno;
    const bool accepted = static_cast<bool>(connection);
    if (accepted) {
        // A request that is all there is answered on the borrowed descriptor; a connection that
        // would need a thread is closed, since keeping it would keep the only spare.
        WaitingConnection waiting { std::move(connection), {}, false, {}, {} };
        waiting.peer = peerAddress(address, waiting.peerIsLoopback);
        answerAtOnce(waiting);
    }
    m_spare = openSpareDescriptor();
    return accepted || error == EAGAIN || error == EWOULDBLOCK || isOnlyThatConnectionsError(error);
}

bool MailOpenTrackerServer::answerAtOnce(WaitingConnection& waiting)
{
    std::array<char, maxRequestBytes> chunk;
    const auto got = ::recv(waiting.fd.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (got > 0)
        waiting.received.assign(chunk.data(), static_cast<std::size_t>(got));
    // Closed or reset before a single byte, as a browser's unused speculative connection or every
    // connection of a load generator that stops: nothing to answer, so no thread is woken or made
    // for it (a burst of them once made a thread each).
    else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        return true;
    if (waiting.received.find("\r\n\r\n") == std::string::npos)
        return false;
    auto answer = handleRequest(waiting.received, waiting.peer, waiting.peerIsLoopback);
    const auto wrote = ::send(waiting.fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return true; // the peer is gone; closing is all that is left
    const auto sent = static_cast<std::size_t>(std::max<ssize_t>(wrote, 0));
    if (sent == answer.size())
        return true;
    waiting.unsent = answer.substr(sent);
    return false;
}

void MailOpenTrackerServer::handlerLoop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idleHandlers;
        m_handlerWork.wait_for(lock, kHandlerIdleTime, [&] { return !m_waitingConnections.empty() || m_stopHandlers; });
        --m_idleHandlers;
        if (m_waitingConnections.empty())
            break; // idle long enough, or stopping
        auto waiting = std::move(m_waitingConnections.front());
        m_waitingConnections.pop_front();
        lock.unlock();
        serveConnection(std::move(waiting));
        lock.lock();
    }
    --m_handlerThreads;
    m_connectionsDone.notify_all();
}

bool MailOpenTrackerServer::evictOldestReadingLocked()
{
    auto oldest = m_connections.end();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->second.isReading && !it->second.isEvicted
            && (oldest == m_connections.end() || it->second.accepted < oldest->second.accepted))
            oldest = it;
    }
    if (oldest == m_connections.end())
        return false;
    oldest->second.isEvicted = true;
    ::shutdown(oldest->first, SHUT_RDWR); // wakes its read; its handler closes it
    return true;
}

void MailOpenTrackerServer::serveConnection(WaitingConnection waiting)
{
    auto& connection = waiting.fd;
    const auto deadline = std::chrono::steady_clock::now() + m_options.readDeadline;
    const auto remaining = [&] {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    };
    const auto idle = static_cast<int>(m_options.idleTimeout.count());
    std::string answer = std::move(waiting.unsent);
    bool evicted = false;
    if (answer.empty()) {
        std::string buffer = std::move(waiting.received);
        std::array<char, 4096> chunk {};
        bool timedOut = false;
        while (buffer.size() < maxRequestBytes && buffer.find("\r\n\r\n") == std::string::npos) {
            pollfd fd { connection.get(), POLLIN, 0 };
            if (::poll(&fd, 1, std::min(remaining(), idle)) <= 0) {
                timedOut = true;
                break;
            }
            const auto got
                = ::recv(connection.get(), chunk.data(), std::min(chunk.size(), maxRequestBytes - buffer.size()), 0);
            if (got <= 0)
                break;
            buffer.append(chunk.data(), static_cast<std::size_t>(got));
        }
        {
            std::lock_guard lock(m_mutex);
            auto& state = m_connections.at(connection.get());
            state.isReading = false;
            evicted = state.isEvicted;
        }
        // A peer that never finished its request in time, or was closed to make room, gets nothing back.
        if (!evicted && (!timedOut || !buffer.empty()))
            answer = handleRequest(buffer, waiting.peer, waiting.peerIsLoopback);
    }
    std::size_t sent = 0;
    while (sent < answer.size()) {
        pollfd fd { connection.get(), POLLOUT, 0 };
        if (::poll(&fd, 1, remaining() + 1000) <= 0)
            break;
        const auto wrote = ::send(connection.get(), answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            break;
        sent += static_cast<std::size_t>(wrote);
    }
    std::lock_guard lock(m_mutex);
    m_connections.erase(connection.get());
    connection.reset(); // closed while stop() cannot be shutting the same number down
    m_connectionsDone.notify_all();
}

bool MailOpenTrackerServer::isRepeatLocked(const std::string& key, reruvaz::TimePoint now)
{
    while (!m_hitOrder.empty()
        && (m_hitOrder.size() > maxRememberedHits || m_hitOrder.front().first + repeatWindow <= now)) {
        const auto& [time, oldKey] = m_hitOrder.front();
        // A key recorded again since keeps its newer time.
        if (const auto found = m_lastHits.find(oldKey); found != m_lastHits.end() && found->second == time)
            m_lastHits.erase(found);
        m_hitOrder.pop_front();
    }
    // A clock set back makes nothing a repeat.
    if (const auto found = m_lastHits.find(key);
        found != m_lastHits.end() && found->second <= now && now - found->second < repeatWindow)
        return true;
    m_lastHits.insert_or_assign(key, now);
    m_hitOrder.emplace_back(now, key);
    return false;
}

void MailOpenTrackerServer::record(
    const std::string& token, MailOpenEvent event, const std::optional<std::string>& repeatKey)
{
    EventCallback callback;
    {
        std::lock_guard lock(m_mutex);
        if (repeatKey && isRepeatLocked(*repeatKey, event.timestamp))
            return;
        m_recentEvents.push_back({ token, event });
        while (m_recentEvents.size() > maxStoredEvents)
            m_recentEvents.pop_front();
        callback = m_onEvent;
    }
    if (callback)
        callback(token, event);
}

bool MailOpenTrackerServer::namesThisBeacon(std::string_view host) const
{
    const auto split = splitHostHeader(host);
    std::uint16_t port = 0;
    {
        std::lock_guard lock(m_mutex);
        port = m_actualPort;
    }
    return split && split->second == port && reruvaz::ZirnHttpClient::isLoopbackHost(split->first);
}

std::string MailOpenTrackerServer::eventsBody(const std::optional<std::string>& filter) const
{
    nlohmann::json events = nlohmann::json::array();
    {
        std::lock_guard lock(m_mutex);
        for (const auto& stored : m_recentEvents) {
            if (filter && stored.token != *filter)
                continue;
            auto object = stored.event.toJSON();
            object["token"] = stored.token;
            events.push_back(std::move(object));
        }
    }
    const nlohmann::json body = { { "ok", true }, { "count", events.size() }, { "events", std::move(events) } };
    return reruvaz::writeJson(body, reruvaz::JsonStyle::compact);
}

std::string MailOpenTrackerServer::handleRequest(std::string_view request, const std::string& peer, bool peerIsLoopback)
{
    if (request.empty() || !reruvaz::text::isValidUtf8(request))
        return response("400 Bad Request", "text/plain", {}, "Bad Request");
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= request.size();) {
        auto end = request.find('\n', start);
        if (end == std::string_view::npos)
            end = request.size();
        auto line = request.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start < lines[0].size();) {
        const auto end = std::min(lines[0].find(' ', start), lines[0].size());
        if (end > start)
            parts.push_back(lines[0].substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() < 2)
        return response("400 Bad Request", "text/plain", {}, "Bad Request");
    std::string method(parts[0]);
    for (auto& c : method)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (method != "GET" && method != "HEAD")
        return response("405 Method Not Allowed", "text/plain", {}, "Method Not Allowed");
    const bool withBody = method == "GET";

    Headers headers;
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            continue;
        headers.insert_or_assign(
            asciiLower(trimBlanks(lines[i].substr(0, colon))), trimBlanks(lines[i].substr(colon + 1)));
    }
    const auto header = [&](const char* name) {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    };
    const auto userAgent = header("user-agent");

    // Forwarding headers say who the client is only when the relay the user named set them: any
    // other peer, a program on this machine included, could name a new address with every hit and
    // count as a new open each time.
    bool fromTrustedRelay = false;
    {
        std::lock_guard lock(m_mutex);
        fromTrustedRelay = !m_trustedRelayAddress.empty() && canonicalAddress(peer) == m_trustedRelayAddress;
    }
    std::string remote = peer;
    if (fromTrustedRelay) {
        if (const auto cf = header("cf-connecting-ip"); !cf.empty()) {
            remote = reruvaz::text::graphemePrefix(cf, 64);
        } else if (const auto forwarded = header("x-forwarded-for"); !forwarded.empty()) {
            std::string first;
            for (std::size_t start = 0; start < forwarded.size() && first.empty();) {
                const auto end = std::min(forwarded.find(',', start), forwarded.size());
                first = trimBlanks(std::string_view(forwarded).substr(start, end - start));
                start = end + 1;
            }
            if (!first.empty())
                remote = reruvaz::text::graphemePrefix(first, 64);
        }
    }

    std::string target(parts[1]);
    if (!target.starts_with('/'))
        target.insert(0, "/");
    const auto question = target.find('?');
    const auto query
        = question == std::string::npos ? std::string_view() : std::string_view(target).substr(question + 1);
    const auto rawPath = std::string_view(target).substr(0, question);
    const auto path = reruvaz::urlquery::percentDecoded(rawPath).value_or(target);
    {
        std::lock_guard lock(m_mutex);
        ++m_handledRequests;
    }

    const auto makeEvent = [&](MailOpenEventKind kind, std::optional<std::string> clicked) {
        return MailOpenEvent { reruvaz::Uuid::random(), m_options.clock->now(), kind, parseClientName(userAgent),
            remote, std::move(clicked), reruvaz::text::graphemePrefix(userAgent, 300) };
    };

    if (path == "/health") {
        std::int64_t tracked = 0;
        std::size_t events = 0;
        {
            std::lock_guard lock(m_mutex);
            tracked = m_trackedCountProvider ? m_trackedCountProvider() : 0;
            events = m_recentEvents.size();
        }
        const nlohmann::json body = { { "ok", true }, { "service", "zevezazi-track" }, { "trackedCount", tracked },
            { "eventsCount", events } };
        return response("200 OK", kJSON, {}, reruvaz::writeJson(body, reruvaz::JsonStyle::compact), withBody);
    }
    if (path == "/api/events") {
        std::string secret;
        {
            std::lock_guard lock(m_mutex);
            secret = m_eventsSecret;
        }
        // Tokens, addresses and clicked links go only to who holds the relay secret, or to this
        // program asking its own beacon by its loopback name: a page in a browser on this machine
        // knows neither, and one whose name was rebound to 127.0.0.1 sends its own name as Host.
        const auto authorization = header("authorization");
        const bool relay = !secret.empty() && constantTimeEquals(authorization, "Bearer " + secret);
        const bool local = peerIsLoopback && !m_localEventsToken.empty()
            && constantTimeEquals(authorization, "Bearer " + m_localEventsToken) && namesThisBeacon(header("host"));
        if (!relay && !local)
            return response("401 Unauthorized", kJSON, {}, R"({"error":"Unauthorized","ok":false})", withBody);
        return response("200 OK", kJSON, {}, eventsBody(queryItem(query, "token")), withBody);
    }
    // The program's own test ping is never a repeat: pressing it twice must record twice. Any
    // local program could name new addresses in a forwarding header anyway.
    const bool isOwnTestPing = peerIsLoopback && remote == peer && parseClientName(userAgent) == "ZeveZazi Test Ping";
    const auto repeatKey
        = [&](std::string_view token, MailOpenEventKind kind, std::string_view clicked) -> std::optional<std::string> {
        if (isOwnTestPing)
            return std::nullopt;
        // A link's first 512 bytes tell it apart well enough and keep the remembered keys small.
        return std::string(token) + '\n' + std::string(toRaw(kind)) + '\n' + remote + '\n'
            + std::string(clicked.substr(0, 512));
    };
    if (path.starts_with("/t/") || path.starts_with("/open/")) {
        auto token = path.substr(path.starts_with("/t/") ? 3 : 6);
        if (token.ends_with(".gif"))
            token.resize(token.size() - 4);
        if (isValidToken(token))
            record(
                token, makeEvent(MailOpenEventKind::open, std::nullopt), repeatKey(token, MailOpenEventKind::open, ""));
        // The same bytes for every hit: built once.
        static const auto pixelAnswer = [](bool body) {
            const std::string_view gif(
                reinterpret_cast<const char*>(transparentPixelGIF.data()), transparentPixelGIF.size());
            return response("200 OK", "image/gif",
                { { "Cache-Control", std::string(kNoCache) }, { "Pragma", "no-cache" }, { "Expires", "0" } }, gif,
                body);
        };
        static const std::string getAnswer = pixelAnswer(true);
        static const std::string headAnswer = pixelAnswer(false);
        return withBody ? getAnswer : headAnswer;
    }
    if (path.starts_with("/c/")) {
        const auto token = path.substr(3);
        const auto target = validatedRedirectURL(queryItem(query, "u").value_or(""));
        bool tracked = false;
        {
            std::lock_guard lock(m_mutex);
            tracked = m_trackedTokens.contains(token);
        }
        // Only links of our own tracked messages redirect: anything else would be an open
        // redirect for whoever crafts a link.
        if (isValidToken(token) && tracked && target) {
            record(token, makeEvent(MailOpenEventKind::click, *target),
                repeatKey(token, MailOpenEventKind::click, *target));
            return response("302 Found", "text/plain; charset=utf-8",
                { { "Location", *target }, { "Cache-Control", std::string(kNoCache) }, { "Pragma", "no-cache" } }, "");
        }
        return response("400 Bad Request", kJSON, {}, R"({"ok":false,"error":"Invalid or disallowed redirect URL"})");
    }
    return response("404 Not Found", kJSON, {}, R"({"ok":false,"error":"Not found"})");
}

} // namespace zevezazi
