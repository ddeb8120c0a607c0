// Loads the reader document of a hostile newsletter in headless Chromium with every network
// request logged, and checks that nothing remote is fetched while images are blocked. The same
// run with images allowed must reach the server, which shows the check can fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/LocalHttpServer.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldReaderDocument.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldTestSupport.h"

namespace zevezazi {
namespace {

const std::filesystem::path chromium = "/usr/bin/chromium";

struct BrowserRun {
    std::string dom;
    std::string netLogText;
    // URLs of requests made for the document (not Chromium's own update or time checks, whose
    // initiator is "not an origin").
    std::vector<std::string> documentRequests;
};

BrowserRun loadInChromium(const reruvaz::test::TempDir& dir, const std::string& document)
{
    const auto page = dir.write("reader.html", document);
    const auto netLog = dir.path() / "net-log.json";
    const auto profile = dir.path() / "profile";
    std::filesystem::create_directories(profile);
    const auto result = reruvaz::ZirnProcessRunner::run(chromium,
        { "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-quic", "--user-data-dir=" + profile.string(),
            "--log-net-log=" + netLog.string(), "--net-log-capture-mode=Everything",
            // Lets timers such as a refresh after 0 seconds run before the DOM is dumped.
            "--virtual-time-budget=5000", "--dump-dom", "file://" + page.string() },
        { .captureFullStdout = true, .timeout = std::chrono::seconds(120) });
    BrowserRun run;
    run.dom = result.stdoutString();
    run.netLogText = reruvaz::test::readAll(netLog);
    const auto log = nlohmann::json::parse(run.netLogText, nullptr, false);
    EXPECT_FALSE(log.is_discarded()) << "net log unreadable; chromium said: " << result.stderrString();
    if (log.is_discarded())
        return run;
    const int startJob = log["constants"]["logEventTypes"].value("URL_REQUEST_START_JOB", -1);
    for (const auto& event : log["events"]) {
        if (event.value("type", -2) != startJob || !event.contains("params") || !event["params"].contains("url"))
            continue;
        const auto& params = event["params"];
        if (params.value("initiator", "") != "not an origin")
            run.documentRequests.push_back(params.value("url", "") + " from " + params.value("initiator", "?"));
    }
    return run;
}

class PrivacyShieldBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(chromium)) {
            const char* ci = std::getenv("CI");
            if (ci && std::string_view(ci) == "true")
                FAIL() << "chromium is required under CI (Debian package chromium)";
            GTEST_SKIP() << "chromium is not installed";
        }
    }

    std::string readerDocument(bool blockImages) const
    {
        const std::string html = test::hostileNewsletter(m_server.url(""), std::to_string(m_server.port()));
        const auto result = PrivacyShieldEngine::analyzeAndSanitize(html, true, blockImages, {});
        return PrivacyShieldEngine::wrapForSandboxedWebView(result.sanitizedHTML, false, blockImages);
    }

    reruvaz::test::LocalHttpServer m_server;
    reruvaz::test::TempDir m_dir;
};

TEST_F(PrivacyShieldBrowser, BlockedImagesLoadNothingRemote)
{
    const auto run = loadInChromium(m_dir, readerDocument(true));
    ASSERT_NE(run.dom.find("Summer sale is on"), std::string::npos) << "the page did not load: " << run.dom;
    std::vector<std::string> paths;
    for (const auto& request : m_server.requests())
        paths.push_back(request.path);
    EXPECT_EQ(paths, std::vector<std::string> {});
    EXPECT_EQ(run.documentRequests, std::vector<std::string> {});
    for (const auto& host : { "127.0.0.1:" + std::to_string(m_server.port()), std::string("cdn.example.net"),
             std::string("list-manage.com") })
        EXPECT_EQ(run.netLogText.find(host), std::string::npos) << host;
}

TEST_F(PrivacyShieldBrowser, AllowedImagesReachTheServer)
{
    const auto run = loadInChromium(m_dir, readerDocument(false));
    std::vector<std::string> paths;
    for (const auto& request : m_server.requests())
        paths.push_back(request.path);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/hero.png"), paths.end());
    EXPECT_FALSE(run.documentRequests.empty());
    // Tracking pixels stay removed even with images allowed.
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "/wf/open?upn=abc"), paths.end());
}

} // namespace
} // namespace zevezazi
