#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "CreditsFakes.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnLoopbackHTTP.h"
#include "ReruVaz/Credits/ZirnPKCECrypto.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/CreditsGatewayPeer.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using Case = ZirnCreditsError::Case;

using test::sendAsBrowser;
using FakeGateway = test::CreditsGatewayPeer;
using Browser = test::RedirectingBrowser;

std::string get(std::string_view target) { return test::browserGet(target); }

TEST(ZirnPKCECrypto, VerifierStateAndS256Challenge)
{
    // As Python's hashlib and base64.urlsafe_b64encode compute it, without the padding.
    EXPECT_EQ(ZirnPKCECrypto::sha256Base64URL("dBjftJeZ4CVP-mJ92K9qkd9rwrRsUdVIhOv7fLjY3o8"),
        "9Kplbf65fiLamf0dBALd_p00xFMVwkuwT1_wJPWbRNc");
    const auto verifier = ZirnPKCECrypto::randomBase64URL(32);
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_EQ(ZirnPKCECrypto::randomBase64URL(16).size(), 22u);
    EXPECT_EQ(ZirnPKCECrypto::randomBase64URL(0), "");
    EXPECT_NE(ZirnPKCECrypto::randomBase64URL(32), verifier);
}

TEST(ZirnLoopbackHTTP, PagesAreEscapedAndCountUtf8Bytes)
{
    const auto response = ZirnLoopbackHTTP::htmlResponse(400, "Bad Request", "a<b & \"c\"", "ç'", "#ff647c");
    const auto body = response.substr(response.find("\r\n\r\n") + 4);
    EXPECT_NE(body.find("<title>a&lt;b &amp; &quot;c&quot;</title>"), std::string::npos);
    EXPECT_NE(body.find(";margin:0 0 12px 0\">a&lt;b &amp; &quot;c&quot;</h2>"), std::string::npos);
    EXPECT_NE(body.find(">ç&#39;</p>"), std::string::npos);
    EXPECT_EQ(response.rfind("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                      + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n<!doctype html>",
                  0),
        0u);
    EXPECT_EQ(body.substr(body.size() - 27), "</p>\n</div>\n</body>\n</html>");
    EXPECT_EQ(ZirnLoopbackHTTP::noContentResponse.size(), 46u);
}

class ZirnLoopbackListenerTest : public ::testing::Test {
protected:
    // Starts the wait on a thread of its own.
    void start(double timeoutSeconds = 60)
    {
        result = std::async(std::launch::async, [this, timeoutSeconds] {
            return ZirnLoopbackHTTP::blockingAcceptLoop(
                listener.fd.get(), state, timeoutSeconds, signal, ZirnLanguage::en);
        });
    }

    std::optional<ZirnCreditsError> failure()
    {
        try {
            (void)result.get();
        } catch (const ZirnCreditsError& error) {
            return error;
        }
        return std::nullopt;
    }

    ZirnLoopbackListener listener = ZirnLoopbackHTTP::bindEphemeralLoopback();
    ZirnLoopbackCancelSignal signal;
    std::string state = ZirnPKCECrypto::randomBase64URL(16);
    std::future<ZirnLoopbackCallbackHit> result;
};

TEST_F(ZirnLoopbackListenerTest, AnswersEveryRequestUntilTheRightCallback)
{
    start();
    struct Row {
        const char* name;
        std::string request;
        std::string expectedStart; // of the answer
        const char* contains;
    };
    const std::string rightState = "state=" + state;
    const Row rows[] = {
        { "favicon", get("/favicon.ico"), std::string(ZirnLoopbackHTTP::noContentResponse), "" },
        { "no-state", get("/?code=abc"), "HTTP/1.1 400 Bad Request", "Connection verification failed" },
        { "wrong-state-even-with-error", get("/?error=access_denied&state=forged"), "HTTP/1.1 400 Bad Request",
            "Connection verification failed" },
        { "right-state-no-code", get("/?" + rightState), "HTTP/1.1 400 Bad Request", "#ffb84d" },
        { "not-a-target", get("nonsense"), "HTTP/1.1 400 Bad Request", "Invalid request" },
        { "request-line-over-8192-bytes", "GET /?" + std::string(9000, 'a'), "HTTP/1.1 400 Bad Request",
            "Connection verification failed" },
        { "unreadable-line", "\xff\xfe\r\n", "", "" },
        // Closed unanswered once its 5 s are up; the wait goes on.
        { "silent-connection", "", "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = sendAsBrowser(listener.port, row.request);
        if (row.expectedStart.empty()) {
            EXPECT_EQ(answer, "");
            continue;
        }
        EXPECT_EQ(answer.rfind(row.expectedStart, 0), 0u) << answer.substr(0, 80);
        EXPECT_NE(answer.find(row.contains), std::string::npos);
        EXPECT_EQ(result.wait_for(0s), std::future_status::timeout) << "the wait ended early";
    }
    // The last of a repeated item counts, the code comes back trimmed, and the path plays no part.
    std::promise<std::string> answer;
    std::thread browser(
        [&] { answer.set_value(sendAsBrowser(listener.port, get("/any/path?code=x&code=%20abc%0A&" + rightState))); });
    auto hit = result.get();
    EXPECT_EQ(hit.code, "abc");
    ZirnLoopbackHTTP::writeRawResponse(hit.client.get(), ZirnLoopbackHTTP::connectedResponse(ZirnLanguage::tr));
    hit.client.reset();
    browser.join();
    EXPECT_EQ(answer.get_future().get(), ZirnLoopbackHTTP::connectedResponse(ZirnLanguage::tr));
}

TEST_F(ZirnLoopbackListenerTest, ADeclineWithTheRightStateEndsTheWait)
{
    start();
    const auto answer = sendAsBrowser(listener.port, get("/?error=access_denied&error_description=&state=" + state));
    EXPECT_NE(answer.find("Connection declined"), std::string::npos);
    const auto error = failure();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, ZirnCreditsError::signInFailed(""));
}

TEST_F(ZirnLoopbackListenerTest, TimeOutAndCancellation)
{
    start(0); // counts as one second
    EXPECT_EQ(failure()->errorCase(), Case::signInTimedOut);

    start();
    signal.cancel();
    EXPECT_EQ(failure()->errorCase(), Case::signInCancelled);
}

// A connection that sends nothing is read for 5 s at most; meanwhile a cancel or the deadline
// still ends the wait.
TEST(ZirnLoopbackHTTP, ASilentConnectionHoldsOffNeitherCancelNorDeadline)
{
    for (const bool cancel : { true, false }) {
        SCOPED_TRACE(cancel ? "cancel" : "deadline");
        const auto listener = ZirnLoopbackHTTP::bindEphemeralLoopback();
        ZirnLoopbackCancelSignal signal;
        auto result = std::async(std::launch::async, [&] {
            try {
                (void)ZirnLoopbackHTTP::blockingAcceptLoop(
                    listener.fd.get(), "state", cancel ? 60 : 0, signal, ZirnLanguage::en);
            } catch (const ZirnCreditsError& error) {
                return error.errorCase();
            }
            return Case::signInFailed;
        });
        UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(listener.port);
        ASSERT_EQ(::connect(silent.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (cancel)
            signal.cancel();
        EXPECT_EQ(result.get(), cancel ? Case::signInCancelled : Case::signInTimedOut);
    }
}

// A connection to 127.0.0.1:`port` that never sends a byte; the connect does not wait for the
// listener to accept it.
UniqueFd silentConnection(std::uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    (void)::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// Silent connections once held the loop 5 s each, one after the other, so a few of them pushed the
// browser's callback past the deadline. More of them than are read side by side only close the
// oldest.
TEST_F(ZirnLoopbackListenerTest, SilentConnectionsHoldUpNoCallback)
{
    std::vector<UniqueFd> silent;
    for (std::size_t i = 0; i < ZirnLoopbackHTTP::maxPendingConnections + 4; ++i)
        silent.push_back(silentConnection(listener.port));
    // Twenty silent connections read one after the other would take 100 s.
    start(45);
    std::promise<std::string> answer;
    std::thread browser([&] { answer.set_value(sendAsBrowser(listener.port, get("/?code=abc&state=" + state))); });
    auto hit = result.get();
    EXPECT_EQ(hit.code, "abc");
    hit.client.reset();
    browser.join();
}

TEST(ZirnLoopbackHTTP, ListensOnLoopbackOnly)
{
    const auto listener = ZirnLoopbackHTTP::bindEphemeralLoopback();
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(address.sin_port), listener.port);
}

TEST(ZirnCreditsBrowserSignIn, RedeemsTheCodeWithTheVerifierAndAnswersTheTab)
{
    FakeGateway gateway;
    test::TempDir account;
    test::FakeKeyring keyring;
    ZirnCreditsAccountManager manager(
        { .accountDirectory = account.path(), .gatewayURLOverride = gateway.url(), .secrets = keyring.store() });
    Browser browser;
    std::string announced;
    const auto token = manager.startOneClickSignIn(
        gateway.url("/"), 60, [&](const std::string& url) { browser.open(url); },
        [&](const std::string& url) { announced = url; });
    browser.thread.join();

    EXPECT_EQ(gateway.control("/__control/tokens"), nlohmann::json { token });
    EXPECT_EQ(manager.savedToken(), token);
    EXPECT_EQ(browser.page, ZirnLoopbackHTTP::connectedResponse(ZirnLanguage::en));
    EXPECT_EQ(announced.rfind(gateway.url("/baglan?redirect_uri=http://127.0.0.1:"), 0), 0u);
    EXPECT_NE(announced.find("&code_challenge_method=S256&state="), std::string::npos);
    EXPECT_NE(announced.find("%20Linux"), std::string::npos);
    // The token is in no request the gateway saw but the one that answered it.
    for (const auto& request : gateway.control("/__control/requests"))
        EXPECT_EQ(request.dump().find(token), std::string::npos);
}

// Headless Chromium opens the connect page, follows the portal's redirect to the listener and
// prints the page it was answered with. The token goes to the session's real keyring.
TEST(ZirnCreditsBrowserSignIn, EndToEndInChromiumInEnglishAndTurkish)
{
    const std::filesystem::path chromium = "/usr/bin/chromium";
    if (!std::filesystem::exists(chromium)) {
        const char* ci = std::getenv("CI");
        if (ci && std::string_view(ci) == "true")
            FAIL() << "chromium is required under CI (Debian package chromium)";
        GTEST_SKIP() << "chromium is not installed";
    }
    FakeGateway gateway;
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(std::string(toRaw(language)));
        ASSERT_FALSE(ZirnDefaults::standard().setString(language::defaultsKey, toRaw(language)));
        test::TempDir account;
        test::TempDir profile;
        ZirnCreditsAccountManager manager({ .accountDirectory = account.path(), .gatewayURLOverride = gateway.url() });
        std::string dom;
        std::thread browser;
        const auto token = manager.startOneClickSignIn(gateway.url(), 120,
            [&](const std::string& url) {
                browser = std::thread([&dom, &profile, chromium, url] {
                    const auto result = ZirnProcessRunner::run(chromium,
                        { "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--user-data-dir=" + profile.path().string(), "--dump-dom", url },
                        { .captureFullStdout = true, .timeout = std::chrono::seconds(120) });
                    dom = result.stdoutString();
                });
            },
            {});
        browser.join();
        EXPECT_EQ(manager.savedToken(), token);
        const char* title = language == ZirnLanguage::tr ? "✓ Davovav Hesabı Bağlandı" : "✓ Davovav Account Connected";
        EXPECT_NE(dom.find(std::string("<title>") + title + "</title>"), std::string::npos) << dom;
        manager.clearLocalToken();
    }
    (void)ZirnDefaults::standard().remove(language::defaultsKey);
}

TEST(ZirnCreditsBrowserSignIn, ARefusedCodeGetsTheErrorPageAndAServerError)
{
    FakeGateway gateway;
    gateway.configure({ { "refuseCodes", true } });
    test::TempDir account;
    test::FakeKeyring keyring;
    ZirnCreditsAccountManager manager(
        { .accountDirectory = account.path(), .gatewayURLOverride = gateway.url(), .secrets = keyring.store() });
    Browser browser;
    try {
        // After a refused code the wait goes on until its time is up.
        (void)manager.startOneClickSignIn(gateway.url(), 10, [&](const std::string& url) { browser.open(url); }, {});
        ADD_FAILURE() << "the sign-in succeeded";
    } catch (const ZirnCreditsError& error) {
        EXPECT_EQ(error.errorCase(), Case::serverError);
        EXPECT_EQ(error.status(), 400);
    }
    browser.thread.join();
    EXPECT_EQ(browser.page, ZirnLoopbackHTTP::codeRejectedResponse(ZirnLanguage::en));
    EXPECT_FALSE(manager.savedToken().has_value());
}

// Another program that saw the connect address answers the listener first, with the right state and
// a code of its own: the gateway refuses that code for this verifier, and the wait goes on for the
// browser's.
TEST(ZirnCreditsBrowserSignIn, ARacingCallbackWithAForeignCodeEndsNothing)
{
    FakeGateway gateway;
    test::TempDir account;
    test::FakeKeyring keyring;
    ZirnCreditsAccountManager manager(
        { .accountDirectory = account.path(), .gatewayURLOverride = gateway.url(), .secrets = keyring.store() });
    Browser browser;
    std::string racerPage;
    std::jthread racer;
    const auto token = manager.startOneClickSignIn(gateway.url(), 60,
        [&](const std::string& url) {
            const auto stateAt = url.find("&state=") + 7;
            const auto state = url.substr(stateAt, url.find('&', stateAt) - stateAt);
            const std::string redirect = "redirect_uri=http://127.0.0.1:";
            const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.find(redirect) + redirect.size())));
            racer = std::jthread([&browser, &racerPage, url, state, port] {
                racerPage = sendAsBrowser(port, get("/?code=code-foreign&state=" + state));
                browser.open(url);
            });
        },
        {});
    racer.join();
    browser.thread.join();

    EXPECT_EQ(racerPage, ZirnLoopbackHTTP::codeRejectedResponse(ZirnLanguage::en));
    EXPECT_EQ(browser.page, ZirnLoopbackHTTP::connectedResponse(ZirnLanguage::en));
    EXPECT_EQ(gateway.control("/__control/tokens"), nlohmann::json { token });
    EXPECT_EQ(manager.savedToken(), token);
}

// Every way out of the sign-in closes what it opened: the listening socket, the cancel pipe and
// the browser's connection.
TEST(ZirnCreditsBrowserSignIn, EveryWayOutClosesTheListenerThePipeAndTheTab)
{
    FakeGateway gateway;
    test::TempDir account;
    test::FakeKeyring keyring;
    ZirnCreditsAccountManager manager(
        { .accountDirectory = account.path(), .gatewayURLOverride = gateway.url(), .secrets = keyring.store() });
    const auto openDescriptors = [] {
        return std::distance(
            std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator {});
    };
    struct Row {
        const char* name;
        nlohmann::json config;
        bool browse; // else the tab never comes
        bool cancel;
        std::optional<Case> failure;
    };
    const Row rows[] = {
        { "connected", { { "refuseCodes", false }, { "portalError", nullptr } }, true, false, std::nullopt },
        { "code-refused", { { "refuseCodes", true } }, true, false, Case::serverError },
        { "declined", { { "refuseCodes", false }, { "portalError", "access_denied" } }, true, false,
            Case::signInFailed },
        { "timed-out", {}, false, false, Case::signInTimedOut },
        { "cancelled", {}, false, true, Case::signInCancelled },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.config.empty())
            gateway.configure(row.config);
        const auto before = openDescriptors();
        std::stop_source stop;
        std::optional<Case> failure;
        {
            Browser browser;
            try {
                // 0 counts as one second, which only the tab that never comes waits out; a refused
                // code waits out its 10 s.
                (void)manager.startOneClickSignIn(
                    gateway.url(),
                    row.failure == Case::serverError ? 10
                        : row.browse || row.cancel   ? 60
                                                     : 0,
                    [&](const std::string& url) {
                        if (row.browse)
                            browser.open(url);
                        if (row.cancel)
                            stop.request_stop();
                    },
                    {}, stop.get_token());
            } catch (const ZirnCreditsError& error) {
                failure = error.errorCase();
            }
        }
        EXPECT_EQ(failure, row.failure);
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(ZirnCreditsBrowserSignIn, APortalThatIsNoWebAddressOpensNothing)
{
    test::TempDir account;
    test::FakeKeyring keyring;
    ZirnCreditsAccountManager manager({ .accountDirectory = account.path(), .secrets = keyring.store() });
    bool opened = false;
    try {
        (void)manager.startOneClickSignIn("file:///etc", 1, [&](const std::string&) { opened = true; }, {});
        ADD_FAILURE() << "the sign-in went on";
    } catch (const ZirnCreditsError& error) {
        EXPECT_EQ(error.errorCase(), Case::invalidGatewayURL);
    }
    EXPECT_FALSE(opened);
}

} // namespace
} // namespace reruvaz
