#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/SelfChildProcess.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

using namespace zevezazi;

namespace {

const reruvaz::ManualClock kClock(reruvaz::TimePoint(std::chrono::seconds(1'777'627'800)));

std::string get(std::string_view target, std::string_view extraHeaders = "", std::string_view method = "GET")
{
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" + std::string(extraHeaders)
        + "\r\n";
}

int statusOf(const std::string& response) { return std::stoi(response.substr(9, 3)); }

std::string bodyOf(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

class TrackerServerTest : public ::testing::Test {
protected:
    TrackerServerTest()
    {
        m_server.setCallbacks(
            [this](const std::string& token, const MailOpenEvent& event) {
                std::lock_guard lock(m_mutex);
                m_events.emplace_back(token, event);
            },
            [] { return std::int64_t { 7 }; });
    }
    std::string local(std::string_view request) { return m_server.handleRequest(request, "127.0.0.1", true); }
    // The events list as this program reads its own beacon: its token and its loopback name.
    std::string ownEvents(std::string_view target)
    {
        return local("GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:11442\r\nAuthorization: Bearer "
            + m_server.localEventsToken() + "\r\n\r\n");
    }
    std::string remote(std::string_view request) { return m_server.handleRequest(request, "198.51.100.4", false); }
    std::vector<std::pair<std::string, MailOpenEvent>> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    reruvaz::ManualClock m_clock { kClock.now() };
    MailOpenTrackerServer m_server { { &m_clock, std::chrono::milliseconds(10'000), 64 } };
    std::mutex m_mutex;
    std::vector<std::pair<std::string, MailOpenEvent>> m_events;
};

// The tokens a server recorded, in order; the server's threads add to them.
class RecordedTokens {
public:
    void listenTo(MailOpenTrackerServer& server)
    {
        server.setCallbacks(
            [this](const std::string& token, const MailOpenEvent&) {
                std::lock_guard lock(m_mutex);
                m_tokens.push_back(token);
            },
            {});
    }
    std::vector<std::string> tokens() const
    {
        std::lock_guard lock(m_mutex);
        return m_tokens;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_tokens;
};

} // namespace

TEST_F(TrackerServerTest, PixelRoute)
{
    const auto answer = local(get("/t/abcd.gif?x=1", "User-Agent: Microsoft Outlook 16.0\r\n"));
    const std::string gif(reinterpret_cast<const char*>(MailOpenTrackerServer::transparentPixelGIF.data()), 43);
    EXPECT_EQ(answer,
        "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 43\r\nX-Powered-By: ZeveZazi-ViveDozev\r\n"
        "Connection: close\r\nCache-Control: no-store, no-cache, must-revalidate, max-age=0\r\nExpires: 0\r\n"
        "Pragma: no-cache\r\n\r\n"
            + gif);
    const std::pair<const char*, std::size_t> rows[] = {
        { "/open/abcd", 2 },
        { "/t/abc.gif", 2 }, // three characters: no token
        { "/t/has%20space.gif", 2 },
        { "/t/abcd.gif.gif", 2 },
    };
    for (const auto& [target, count] : rows) {
        SCOPED_TRACE(target);
        m_clock.advance(MailOpenTrackerServer::repeatWindow); // not a repeat of the hit before
        EXPECT_EQ(statusOf(local(get(target))), 200);
        EXPECT_EQ(events().size(), count);
    }
    m_clock.advance(MailOpenTrackerServer::repeatWindow);
    const auto head = local(get("/t/abcd.gif", "", "HEAD"));
    EXPECT_NE(head.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_TRUE(bodyOf(head).empty());
    ASSERT_EQ(events().size(), 3u);
    const auto recorded = events();
    const auto& [token, event] = recorded[0];
    EXPECT_EQ(token, "abcd");
    EXPECT_EQ(event.kind, MailOpenEventKind::open);
    EXPECT_EQ(event.clientName, "Outlook");
    EXPECT_EQ(event.timestamp, kClock.now());
}

TEST_F(TrackerServerTest, ClicksRedirectOnlyForTrackedTokens)
{
    m_server.setTrackedTokens({ "abcd" });
    const auto click = local(get("/c/abcd?u=https%3A%2F%2F192.0.2.10%2Fa"));
    EXPECT_EQ(statusOf(click), 302);
    EXPECT_NE(click.find("\r\nLocation: https://192.0.2.10/a\r\n"), std::string::npos);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].second.clickedURL, "https://192.0.2.10/a");

    for (const auto* target : { "/c/wxyz?u=https%3A%2F%2Fevil.example%2F", "/c/abcd?u=ftp%3A%2F%2F192.0.2.10%2Fa",
             "/c/abcd?u=https%3A%2F%2Fa.example%2F%0D%0AX%3A1", "/c/abcd" }) {
        SCOPED_TRACE(target);
        const auto refused = local(get(target));
        EXPECT_EQ(statusOf(refused), 400);
        EXPECT_EQ(bodyOf(refused), R"({"ok":false,"error":"Invalid or disallowed redirect URL"})");
    }
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(TrackerServerTest, ErrorsHealthAndCounting)
{
    EXPECT_EQ(statusOf(local(get("/health/"))), 404);
    EXPECT_EQ(statusOf(local("\xFF\xFE")), 400);
    EXPECT_EQ(statusOf(local("GET\r\n\r\n")), 400);
    const auto post = local(get("/health", "", "POST"));
    EXPECT_EQ(post.substr(0, 31), "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(m_server.currentStatus().handledRequests, 1); // the 404; POST and 400s are not routed

    for (int i = 0; i < 251; ++i)
        local(get("/t/tok" + std::to_string(i) + ".gif"));
    const auto health = local(get("/health", "", "get"));
    EXPECT_EQ(bodyOf(health), R"({"eventsCount":250,"ok":true,"service":"zevezazi-track","trackedCount":7})");
    const auto all = nlohmann::json::parse(bodyOf(ownEvents("/api/events?tokens=tok0")));
    EXPECT_EQ(all["count"], 250);
    EXPECT_EQ(all["events"][0]["token"], "tok1"); // the first one was dropped
    EXPECT_EQ(nlohmann::json::parse(bodyOf(ownEvents("/api/events?token=tok7")))["count"], 1);
    EXPECT_EQ(nlohmann::json::parse(bodyOf(ownEvents("/api/events?token=")))["count"], 250);
}

TEST_F(TrackerServerTest, OtherHostsNeedTheSecretAndCannotForgeTheirAddress)
{
    EXPECT_EQ(statusOf(remote(get("/api/events"))), 401); // no secret set: closed
    m_server.setEventsSecret("s3cret");
    EXPECT_EQ(statusOf(remote(get("/api/events", "Authorization: Bearer wrong\r\n"))), 401);
    EXPECT_EQ(statusOf(remote(get("/api/events", "Authorization: Bearer s3cret\r\n"))), 200);
    EXPECT_EQ(statusOf(ownEvents("/api/events")), 200);
}

// Any program on this machine could send the beacon a new X-Forwarded-For address with every hit
// and count as a new open each time. Forwarding headers now name the client only when the relay
// the settings name sent them.
TEST_F(TrackerServerTest, ForwardingHeadersCountOnlyFromTheNamedRelay)
{
    struct Row {
        const char* name;
        const char* trustedRelay;
        const char* peer;
        const char* headers;
        const char* recordedAddress;
    };
    const char* forwarded = "X-Forwarded-For: 203.0.113.7, 10.0.0.1\r\n";
    const Row rows[] = {
        { "no-relay-named-loopback-peer", "", "127.0.0.1", forwarded, "127.0.0.1" },
        { "no-relay-named-other-host", "", "198.51.100.4", forwarded, "198.51.100.4" },
        { "no-relay-named-cloudflare-header", "", "127.0.0.1", "CF-Connecting-IP: 198.51.100.9\r\n", "127.0.0.1" },
        { "another-local-program", "192.0.2.10", "127.0.0.1", forwarded, "127.0.0.1" },
        { "another-host", "192.0.2.10", "198.51.100.4", forwarded, "198.51.100.4" },
        { "the-named-relay", "192.0.2.10", "192.0.2.10", forwarded, "203.0.113.7" },
        { "the-named-relay-cloudflare-first", "192.0.2.10", "192.0.2.10",
            "CF-Connecting-IP: 198.51.100.9\r\nX-Forwarded-For: 203.0.113.7\r\n", "198.51.100.9" },
        { "the-named-relay-without-header", "192.0.2.10", "192.0.2.10", "", "192.0.2.10" },
        { "a-local-tunnel-named", " 127.0.0.1 ", "127.0.0.1", forwarded, "203.0.113.7" },
        { "ipv6-written-longer", "::0001", "::1", forwarded, "203.0.113.7" },
        { "a-name-is-no-address", "localhost", "127.0.0.1", forwarded, "127.0.0.1" },
        { "two-addresses-are-not-one", "127.0.0.1, 192.0.2.10", "127.0.0.1", forwarded, "127.0.0.1" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A setting that names no address is refused, and trusts no peer.
        const std::string_view setting = row.trustedRelay;
        const bool refused = setting == "localhost" || setting.find(',') != std::string_view::npos;
        EXPECT_EQ(m_server.setTrustedRelayAddress(setting), !refused);
        {
            std::lock_guard lock(m_mutex);
            m_events.clear();
        }
        const std::string peer = row.peer;
        m_server.handleRequest(get("/t/abcd.gif", row.headers), peer, peer == "127.0.0.1" || peer == "::1");
        ASSERT_EQ(events().size(), 1u);
        EXPECT_EQ(events()[0].second.remoteAddress, row.recordedAddress);
        m_clock.advance(MailOpenTrackerServer::repeatWindow); // each row a fresh hit
    }
}

// A web page whose name was rebound to 127.0.0.1 reaches the beacon from this machine, with its own
// name as Host and without the beacon's token; it used to read every tracked address and link.
TEST_F(TrackerServerTest, EventsNeedTheOwnTokenAndTheBeaconsLoopbackName)
{
    local(get("/t/abcd.gif"));
    const auto own = "Bearer " + m_server.localEventsToken();
    struct Row {
        const char* name;
        bool loopback;
        const char* host; // none: no Host header
        std::string authorization;
        int status;
    };
    const Row rows[] = {
        { "own-token-and-address", true, "127.0.0.1:11442", own, 200 },
        { "localhost-any-case", true, "LocalHost:11442", own, 200 },
        { "ipv6-loopback", true, "[::1]:11442", own, 200 },
        { "loopback-network", true, "127.0.0.2:11442", own, 200 },
        { "rebound-name", true, "attacker.example:11442", own, 401 },
        { "rebound-name-no-token", true, "attacker.example:11442", "", 401 },
        { "other-port", true, "127.0.0.1:8080", own, 401 },
        { "port-left-out", true, "127.0.0.1", own, 401 },
        { "port-not-a-number", true, "127.0.0.1:11442x", own, 401 },
        { "no-host", true, nullptr, own, 401 },
        { "no-token", true, "127.0.0.1:11442", "", 401 },
        { "wrong-token", true, "127.0.0.1:11442", "Bearer " + std::string(m_server.localEventsToken().size(), 'a'),
            401 },
        { "own-token-from-another-host", false, "127.0.0.1:11442", own, 401 },
        { "relay-secret-through-a-tunnel", true, "beacon.example.com", "Bearer s3cret", 200 },
        { "relay-secret-wrong", true, "beacon.example.com", "Bearer s3cre", 401 },
    };
    m_server.setEventsSecret("s3cret");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string request = "GET /api/events HTTP/1.1\r\n";
        if (row.host)
            request += "Host: " + std::string(row.host) + "\r\n";
        if (!row.authorization.empty())
            request += "Authorization: " + row.authorization + "\r\n";
        request += "\r\n";
        const auto answer = m_server.handleRequest(request, row.loopback ? "127.0.0.1" : "198.51.100.4", row.loopback);
        EXPECT_EQ(statusOf(answer), row.status);
        EXPECT_EQ(bodyOf(answer).find("abcd") != std::string::npos, row.status == 200);
    }
}

// A client loading the pixel over and over from one address once left one event per hit.
TEST_F(TrackerServerTest, RepeatsFromOneAddressWithinTheWindowRecordNothing)
{
    m_server.setTrackedTokens({ "abcd" });
    ASSERT_TRUE(m_server.setTrustedRelayAddress("127.0.0.1")); // a local tunnel names the readers
    const auto from = [](const char* address) { return "X-Forwarded-For: " + std::string(address) + "\r\n"; };
    struct Row {
        const char* name;
        std::string request;
        bool recorded;
    };
    const std::string ping = "User-Agent: ZeveZazi/1.2 TestPing\r\n";
    const Row rows[] = {
        { "first-open", get("/t/abcd.gif", from("203.0.113.7")), true },
        { "same-address-again", get("/t/abcd.gif", from("203.0.113.7")), false },
        { "same-address-other-route", get("/open/abcd", from("203.0.113.7")), false },
        { "other-address", get("/t/abcd.gif", from("203.0.113.8")), true },
        { "other-token", get("/t/wxyz.gif", from("203.0.113.7")), true },
        { "click-from-the-same-address", get("/c/abcd?u=https%3A%2F%2Fa.example%2F", from("203.0.113.7")), true },
        { "same-click-again", get("/c/abcd?u=https%3A%2F%2Fa.example%2F", from("203.0.113.7")), false },
        { "other-link", get("/c/abcd?u=https%3A%2F%2Fb.example%2F", from("203.0.113.7")), true },
        { "own-test-ping", get("/t/abcd.gif", ping), true },
        { "own-test-ping-again", get("/t/abcd.gif", ping), true },
        { "forwarded-test-ping", get("/t/abcd.gif", ping + from("203.0.113.9")), true },
        { "forwarded-test-ping-again", get("/t/abcd.gif", ping + from("203.0.113.9")), false },
    };
    std::size_t expected = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = local(row.request);
        EXPECT_LT(statusOf(answer), 400) << "a repeat is answered like any hit";
        expected += row.recorded ? 1 : 0;
        EXPECT_EQ(events().size(), expected);
    }
    m_clock.advance(MailOpenTrackerServer::repeatWindow - std::chrono::seconds(1));
    local(get("/t/abcd.gif", from("203.0.113.7")));
    EXPECT_EQ(events().size(), expected);
    m_clock.advance(std::chrono::seconds(1));
    local(get("/t/abcd.gif", from("203.0.113.7")));
    EXPECT_EQ(events().size(), expected + 1) << "once the window has passed";
}

TEST(MailOpenTrackerServer, ClientNames)
{
    const std::pair<const char*, const char*> rows[] = {
        { "Mozilla/5.0", "Apple Mail Privacy Proxy" },
        { "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", "Apple Mail" },
        { "Mozilla/5.0 (Macintosh) AppleWebKit/537.36 Chrome/120.0 Safari/537.36", "Web Browser" },
        { "Microsoft Outlook 16.0", "Outlook" },
        { "curl/8.4.0", "HTTP Client" },
        { "", "Unknown Client" },
        { "ZeveZazi/1.2 TestPing", "ZeveZazi Test Ping" },
        { "Mozilla/5.0 (Windows NT 5.1; rv:11.0) Gecko Firefox/11.0 (via ggpht.com GoogleImageProxy)",
            "Gmail Image Proxy" },
        { "SomeMailer/1.0", "Mail Client" },
    };
    for (const auto& [agent, name] : rows)
        EXPECT_EQ(MailOpenTrackerServer::parseClientName(agent), name) << agent;
}

TEST(MailOpenTrackerServer, RealSocketsLoopbackAndSilentPeers)
{
    MailOpenTrackerServer server({ &kClock, std::chrono::milliseconds(10'000), 64 });
    const auto port = server.start(0, true);
    EXPECT_NE(port, 0);
    EXPECT_EQ(server.currentStatus(), (MailTrackerServerStatus { true, port, "127.0.0.1", std::nullopt, 0 }));

    // A silent, half-open connection holds nobody else up.
    reruvaz::UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(silent.get(), "GET /t/ab", 9, MSG_NOSIGNAL), 9);

    const auto url = "http://127.0.0.1:" + std::to_string(port);
    const auto pixel = reruvaz::ZirnProcessRunner::run("/usr/bin/curl",
        { "-s", "-A", "Thunderbird/115", "-o", "/dev/null", "-w", "%{http_code} %{size_download}",
            url + "/t/abcdef.gif" },
        { .captureFullStdout = true });
    EXPECT_EQ(pixel.stdoutString(), "200 43");
    const auto head = reruvaz::ZirnProcessRunner::run("/usr/bin/curl",
        { "-s", "-I", "-o", "/dev/null", "-w", "%{http_code}", url + "/health" }, { .captureFullStdout = true });
    EXPECT_EQ(head.stdoutString(), "200");
    reruvaz::ZirnHttpRequest request;
    request.url = url + "/health";
    const auto health = reruvaz::ZirnHttpClient::send(request);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, R"({"eventsCount":1,"ok":true,"service":"zevezazi-track","trackedCount":0})");

    // A second server on the same port fails and says why.
    MailOpenTrackerServer second;
    EXPECT_THROW(second.start(port, true), MailPluginSDKError);
    EXPECT_FALSE(second.currentStatus().isRunning);
    EXPECT_TRUE(second.currentStatus().errorMessage.has_value());
    // Stopped by the person, it is off, not failed.
    second.stop();
    EXPECT_FALSE(second.currentStatus().errorMessage.has_value());

    server.stop(); // ends the silent connection too
    const auto stopped = server.currentStatus();
    EXPECT_FALSE(stopped.isRunning);
    EXPECT_EQ(stopped.port, port);
    EXPECT_EQ(stopped.handledRequests, 4); // the silent peer's partial request is answered as its stream ends
}

// Sixty-four idle connections once took every place the beacon had, and each new hit was closed
// unanswered. Now the one that has waited longest for its request makes room.
TEST(MailOpenTrackerServer, IdleConnectionsStarveNoHit)
{
    constexpr std::size_t cap = 64;
    RecordedTokens recorded; // outlives the server's threads
    MailOpenTrackerServer server(
        { &kClock, std::chrono::milliseconds(60'000), cap, std::chrono::milliseconds(60'000) });
    recorded.listenTo(server);
    const auto port = server.start(0, true);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<reruvaz::UniqueFd> idle;
    for (std::size_t i = 0; i < cap; ++i) {
        idle.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(idle.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Half a request line: the peer is still "sending".
        ASSERT_EQ(::send(idle.back().get(), "GET /t/ab", 9, MSG_NOSIGNAL), 9);
    }
    const auto url = "http://127.0.0.1:" + std::to_string(port);
    for (const auto* token : { "hit-one", "hit-two", "hit-three" }) {
        SCOPED_TRACE(token);
        const auto pixel = reruvaz::ZirnProcessRunner::run("/usr/bin/curl",
            { "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", url + "/t/" + token + ".gif" },
            { .captureFullStdout = true });
        EXPECT_EQ(pixel.stdoutString(), "200 43");
    }
    EXPECT_EQ(recorded.tokens(), (std::vector<std::string> { "hit-one", "hit-two", "hit-three" }));
    // The first hit took the place of the oldest idle connection, which got no answer (its half
    // request was never taken for a hit); the others found the first hit's place free again.
    std::vector<std::size_t> closed;
    for (std::size_t i = 0; i < idle.size(); ++i) {
        pollfd fd { idle[i].get(), POLLIN, 0 };
        if (::poll(&fd, 1, 0) == 1) {
            char byte = 0;
            EXPECT_EQ(::recv(idle[i].get(), &byte, 1, MSG_DONTWAIT), 0);
            closed.push_back(i);
        }
    }
    EXPECT_EQ(closed, std::vector<std::size_t> { 0 });
}

namespace {

reruvaz::UniqueFd connectTo(std::uint16_t port, int receiveBuffer = 0)
{
    reruvaz::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A small receive window makes the beacon's first send take only part of a long answer.
    if (receiveBuffer > 0)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Everything up to the beacon's close (a bound of 10 s per wait).
std::string readToEnd(const reruvaz::UniqueFd& fd)
{
    std::string all;
    std::array<char, 4096> chunk {};
    while (true) {
        pollfd wait { fd.get(), POLLIN, 0 };
        if (::poll(&wait, 1, 10'000) != 1)
            return all + "<timed out>";
        const auto got = ::recv(fd.get(), chunk.data(), chunk.size(), 0);
        if (got <= 0)
            return all;
        all.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

} // namespace

// Complete requests are answered by the listening thread without waiting; a request that comes in
// pieces, or an answer larger than the socket takes at once, goes on on a thread of its own and
// must still arrive whole.
TEST(MailOpenTrackerServer, RequestsInPiecesAndLongAnswersArriveWhole)
{
    MailOpenTrackerServer server(
        { &kClock, std::chrono::milliseconds(10'000), 64, std::chrono::milliseconds(3'000), 4096 });
    std::atomic<int> recorded = 0;
    server.setCallbacks([&](const std::string&, const MailOpenEvent&) { ++recorded; }, {});
    const auto port = server.start(0, true);

    const auto whole = connectTo(port);
    const std::string pixelRequest = "GET /t/whole-hit.gif HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(whole.get(), pixelRequest.data(), pixelRequest.size(), MSG_NOSIGNAL),
        static_cast<ssize_t>(pixelRequest.size()));
    const auto wholeAnswer = readToEnd(whole);
    EXPECT_EQ(statusOf(wholeAnswer), 200);
    EXPECT_EQ(bodyOf(wholeAnswer).size(), MailOpenTrackerServer::transparentPixelGIF.size());

    const auto pieces = connectTo(port);
    ASSERT_EQ(::send(pieces.get(), "GET /t/in-pieces.gif HTTP/1.1\r\n", 31, MSG_NOSIGNAL), 31);
    pollfd early { pieces.get(), POLLIN, 0 };
    EXPECT_EQ(::poll(&early, 1, 200), 0) << "answered before the request ended";
    ASSERT_EQ(::send(pieces.get(), "Host: x\r\n\r\n", 11, MSG_NOSIGNAL), 11);
    const auto piecesAnswer = readToEnd(pieces);
    EXPECT_EQ(statusOf(piecesAnswer), 200);
    EXPECT_EQ(bodyOf(piecesAnswer).size(), MailOpenTrackerServer::transparentPixelGIF.size());
    EXPECT_EQ(recorded, 2);

    // The fullest events list: every kept event with the longest user agent kept.
    ASSERT_TRUE(server.setTrustedRelayAddress("127.0.0.1"));
    const std::string agent(400, 'u');
    for (std::size_t i = 0; i < MailOpenTrackerServer::maxStoredEvents; ++i) {
        server.handleRequest("GET /t/long-list.gif HTTP/1.1\r\nUser-Agent: " + agent + "\r\nX-Forwarded-For: 198.18.0."
                + std::to_string(i) + "\r\n\r\n",
            "127.0.0.1", true);
    }
    const auto reader = connectTo(port, 4096);
    const auto eventsRequest = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nAuthorization: Bearer " + server.localEventsToken() + "\r\n\r\n";
    ASSERT_EQ(::send(reader.get(), eventsRequest.data(), eventsRequest.size(), MSG_NOSIGNAL),
        static_cast<ssize_t>(eventsRequest.size()));
    const auto eventsAnswer = readToEnd(reader);
    ASSERT_EQ(statusOf(eventsAnswer), 200);
    const auto body = bodyOf(eventsAnswer);
    const auto lengthAt = eventsAnswer.find("Content-Length: ") + 16;
    EXPECT_EQ(std::to_string(body.size()), eventsAnswer.substr(lengthAt, eventsAnswer.find('\r', lengthAt) - lengthAt));
    const auto list = nlohmann::json::parse(body, nullptr, false);
    ASSERT_FALSE(list.is_discarded()) << body.size() << " bytes";
    EXPECT_EQ(list["events"].size(), MailOpenTrackerServer::maxStoredEvents);
    EXPECT_EQ(list["events"].back()["userAgent"], std::string(300, 'u'));
}

namespace {

// Lowers this process's descriptor limit to a few above those open and takes every one left, so
// the next socket or accept fails with EMFILE; gives them back and restores the limit when done.
class DescriptorsTaken {
public:
    DescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit low = m_saved;
        low.rlim_cur = static_cast<rlim_t>(highest) + 8;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        while (true) {
            reruvaz::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            if (!fd)
                break;
            m_taken.push_back(std::move(fd));
        }
        EXPECT_EQ(errno, EMFILE);
    }
    ~DescriptorsTaken()
    {
        m_taken.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;
    // One descriptor back, for a socket of the test's own.
    void giveOneBack() { m_taken.pop_back(); }

private:
    rlimit m_saved {};
    std::vector<reruvaz::UniqueFd> m_taken;
};

std::string pixelRequestFor(std::string_view token)
{
    return "GET /t/" + std::string(token) + ".gif HTTP/1.1\r\nHost: x\r\n\r\n";
}

} // namespace

// Out of descriptors, accept4 failed and the listener polled again at once, forever: a core spun
// and the queued hits waited until descriptors came back.
TEST(MailOpenTrackerServer, OutOfDescriptorsTheListenerWaitsAndServesOn)
{
    RecordedTokens recorded; // outlives the server's threads
    MailOpenTrackerServer server({ &kClock, std::chrono::milliseconds(10'000), 64 });
    recorded.listenTo(server);
    const auto port = server.start(0, true);
    {
        DescriptorsTaken full;
        full.giveOneBack();
        const auto client = connectTo(port);
        const auto request = pixelRequestFor("while-full");
        const auto before = server.listenerWakeUps();
        ASSERT_EQ(
            ::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        const auto answer = readToEnd(client);
        // One wake-up for the connection; a spinning listener counts them by the million.
        EXPECT_LE(server.listenerWakeUps() - before, 3u);
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
        EXPECT_EQ(bodyOf(answer).size(), MailOpenTrackerServer::transparentPixelGIF.size());
    }

    for (const auto* token : { "freed-one", "freed-two" }) {
        SCOPED_TRACE(token);
        const auto client = connectTo(port);
        const auto request = pixelRequestFor(token);
        ASSERT_EQ(
            ::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        EXPECT_EQ(statusOf(readToEnd(client)), 200);
    }
    server.stop();
    EXPECT_EQ(recorded.tokens(), (std::vector<std::string> { "while-full", "freed-one", "freed-two" }));
}

namespace {

std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace

// Each connection that closed before sending a byte (a browser's unused speculative connection, a
// load generator stopping) was handed to a thread of its own: a burst of them made a burst of
// threads, which all ended together ten seconds later.
TEST(MailOpenTrackerServer, ConnectionsClosedUnusedStartNoThread)
{
    MailOpenTrackerServer server({ &kClock, std::chrono::milliseconds(10'000), 64 });
    const auto port = server.start(0, true);
    const auto threads = threadsOfThisProcess();
    std::vector<reruvaz::UniqueFd> halfClosed;
    for (int i = 0; i < 16; ++i) {
        auto unused = connectTo(port);
        ::shutdown(unused.get(), SHUT_WR);
        if (i % 2 == 0)
            halfClosed.push_back(std::move(unused)); // still reading
    }
    // Queued after the unused ones, so its answer means they have all been taken.
    const auto hit = connectTo(port);
    const auto request = pixelRequestFor("after-the-unused");
    ASSERT_EQ(::send(hit.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_TRUE(readToEnd(hit).starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_LE(threadsOfThisProcess(), threads); // threads of earlier tests may still be ending
    for (const auto& peer : halfClosed)
        EXPECT_EQ(readToEnd(peer), "") << "closed without an answer to a request never made";
    EXPECT_EQ(server.currentStatus().handledRequests, 1);
}

namespace {

// This process's address space in bytes, from /proc/self/status ("VmSize:  123456 kB").
std::size_t addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmSize:"))
            return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

} // namespace

constexpr const char* kNoThreadChildVariable = "ZEVEZAZI_BEACON_NO_THREAD_CHILD";

// The body of the test below, in a process of its own: threads that ended earlier in a process
// leave their stacks cached, and a new thread reuses one without asking for memory.
TEST(MailOpenTrackerNoThreadChild, Run)
{
    if (!std::getenv(kNoThreadChildVariable))
        GTEST_SKIP() << "runs only as the child of NoThreadToBeHadClosesTheConnectionAndServesOn";
    MailOpenTrackerServer server({ &kClock, std::chrono::milliseconds(10'000), 64 });
    const auto port = server.start(0, true);
    {
        rlimit saved {};
        ::getrlimit(RLIMIT_AS, &saved);
        // Room for small allocations, none for a thread's stack.
        rlimit low = saved;
        low.rlim_cur = addressSpaceBytes() + 2 * 1024 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &low), 0);
        const auto partial = connectTo(port);
        const std::string start = "GET /t/needs-a-thread.gif HTTP/1.1\r\n"; // the rest never comes
        const auto sent = ::send(partial.get(), start.data(), start.size(), MSG_NOSIGNAL);
        const auto answer = readToEnd(partial);
        ::setrlimit(RLIMIT_AS, &saved);
        ASSERT_EQ(sent, static_cast<ssize_t>(start.size()));
        EXPECT_EQ(answer, "");
    }
    const auto hit = connectTo(port);
    const auto request = pixelRequestFor("after-the-limit");
    ASSERT_EQ(::send(hit.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_TRUE(readToEnd(hit).starts_with("HTTP/1.1 200 OK\r\n"));
}

// A connection that needed a thread when none could be made (no memory for its stack) threw out
// of the listening thread and ended the whole program.
TEST(MailOpenTrackerServer, NoThreadToBeHadClosesTheConnectionAndServesOn)
{
    reruvaz::test::TempDir dir;
    reruvaz::test::SelfChildProcess child(
        "MailOpenTrackerNoThreadChild.Run", { std::string(kNoThreadChildVariable) + "=1" }, dir.path() / "child.txt");
    ASSERT_TRUE(child.waitFor(" ran.")) << child.output(); // gtest's last lines, unless it crashed
    EXPECT_NE(child.output().find("[  PASSED  ] 1 test."), std::string::npos) << child.output();
}
