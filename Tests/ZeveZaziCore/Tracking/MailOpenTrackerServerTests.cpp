#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

using namespace zevezazi;

namespace {

const reruvaz::ManualClock kClock(reruvaz::TimePoint(std::chrono::seconds(1'777'627'800)));

std::string get(std::string_view target, std::string_view extraHeaders = "", std::string_view method = "GET")
{
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" + std::string(extraHeaders) + "\r\n";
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
    std::string remote(std::string_view request) { return m_server.handleRequest(request, "198.51.100.4", false); }
    std::vector<std::pair<std::string, MailOpenEvent>> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    MailOpenTrackerServer m_server { { &kClock, std::chrono::milliseconds(10'000), 64 } };
    std::mutex m_mutex;
    std::vector<std::pair<std::string, MailOpenEvent>> m_events;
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
        EXPECT_EQ(statusOf(local(get(target))), 200);
        EXPECT_EQ(events().size(), count);
    }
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
    const auto all = nlohmann::json::parse(bodyOf(local(get("/api/events?tokens=tok0"))));
    EXPECT_EQ(all["count"], 250);
    EXPECT_EQ(all["events"][0]["token"], "tok1"); // the first one was dropped
    EXPECT_EQ(nlohmann::json::parse(bodyOf(local(get("/api/events?token=tok7"))))["count"], 1);
    EXPECT_EQ(nlohmann::json::parse(bodyOf(local(get("/api/events?token="))))["count"], 250);
}

TEST_F(TrackerServerTest, OtherHostsNeedTheSecretAndCannotForgeTheirAddress)
{
    EXPECT_EQ(statusOf(remote(get("/api/events"))), 401); // no secret set: closed
    m_server.setEventsSecret("s3cret");
    EXPECT_EQ(statusOf(remote(get("/api/events", "Authorization: Bearer wrong\r\n"))), 401);
    EXPECT_EQ(statusOf(remote(get("/api/events", "Authorization: Bearer s3cret\r\n"))), 200);
    EXPECT_EQ(statusOf(local(get("/api/events"))), 200);

    const auto forwarded = "X-Forwarded-For: 203.0.113.7, 10.0.0.1\r\n";
    remote(get("/t/abcd.gif", forwarded));
    local(get("/t/abcd.gif", forwarded));
    local(get("/t/abcd.gif", "CF-Connecting-IP: 198.51.100.9\r\nX-Forwarded-For: 203.0.113.7\r\n"));
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0].second.remoteAddress, "198.51.100.4");
    EXPECT_EQ(events()[1].second.remoteAddress, "203.0.113.7");
    EXPECT_EQ(events()[2].second.remoteAddress, "198.51.100.9");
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
        { "Mozilla/5.0 (Windows NT 5.1; rv:11.0) Gecko Firefox/11.0 (via ggpht.com GoogleImageProxy)", "Gmail Image Proxy" },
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
        { "-s", "-A", "Thunderbird/115", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", url + "/t/abcdef.gif" },
        { .captureFullStdout = true });
    EXPECT_EQ(pixel.stdoutString(), "200 43");
    const auto head = reruvaz::ZirnProcessRunner::run(
        "/usr/bin/curl", { "-s", "-I", "-o", "/dev/null", "-w", "%{http_code}", url + "/health" }, { .captureFullStdout = true });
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

    server.stop(); // ends the silent connection too
    const auto stopped = server.currentStatus();
    EXPECT_FALSE(stopped.isRunning);
    EXPECT_EQ(stopped.port, port);
    EXPECT_EQ(stopped.handledRequests, 4); // the silent peer's partial request is answered as its stream ends
}
