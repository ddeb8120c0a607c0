#include "JourneyFixture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/CreditsGatewayPeer.h"
#include "Support/DesktopSession.h"
#include "Support/DovecotServer.h"
#include "Support/LocalHttpServer.h"
#include "Support/PeerProcess.h"
#include "Support/SmtpTestServer.h"
#include "Support/TempDir.h"
#include "Support/TestArtifacts.h"
#include "Support/WaitUntil.h"

namespace zevezazi::test {

using namespace std::chrono_literals;
using reruvaz::test::ControlQuery;

// The demo newsletter's web site, played by a local peer.
constexpr const char* newsletterSite = "devpulse.example";

// The title the main window carries.
constexpr const char* mainWindowTitle = "ZeveZazi — by Davovav";
constexpr const char* composerTitle = "Compose Message";

// One desktop, one pair of mail servers and one person's folders for all the journeys.
struct JourneyWorld {
    JourneyWorld()
        : smtpTls(reruvaz::test::LocalHttpServer::makeTestCertificate(folder, "smtp-tls"))
        , smtp({ .tls = smtpTls, .user = "alice", .password = imap.password() })
        , siteTls(reruvaz::test::LocalHttpServer::makeTestCertificate(
              folder, "site-tls", "DNS:" + std::string(newsletterSite)))
        , site({ .tls = siteTls })
        , person(desktop, "ZeveZazi", reruvaz::test::artifactsDirectory())
    {
        for (const char* sub : { "data", "config", "cache", "state", "home" })
            std::filesystem::create_directories(folder.path() / sub);
        // The program trusts the test CAs of both servers, and only them.
        caBundle = folder.path() / "test-cas.pem";
        std::ofstream bundle(caBundle, std::ios::binary);
        bundle << reruvaz::test::readAll(imap.caFile()) << reruvaz::test::readAll(smtpTls.caCertificate);
        installBrowser();
    }

    // The desktop's web browser, which xdg-open starts for every http and https link the program
    // opens, and for the local page that hands a sign-in address over: it fetches the page, the
    // newsletter's site from the local peer that plays it.
    void installBrowser()
    {
        browsedPages = folder.path() / "browsed-pages.txt";
        const auto config = folder.path() / "browser.json";
        std::ofstream(config) << nlohmann::json {
            { "record", browsedPages.string() }, { "cafile", siteTls.caCertificate.string() },
            { "hosts", { { newsletterSite, site.port() } } }
        }.dump();
        const auto applications = folder.path() / "data" / "applications";
        std::filesystem::create_directories(applications);
        std::ofstream(applications / "journey-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Journey "
               "Browser\nExec=/usr/bin/python3 " ZEVEZAZI_TEST_SUPPORT_DIR "/browser_stub.py "
            << config.string() << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n";
        std::ofstream(folder.path() / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=journey-browser.desktop\n"
               "x-scheme-handler/https=journey-browser.desktop\ntext/html=journey-browser.desktop\n";
    }

    reruvaz::test::DesktopSession desktop;
    reruvaz::test::DovecotServer imap;
    reruvaz::test::TempDir folder;
    reruvaz::test::TestCertificate smtpTls;
    reruvaz::test::SmtpTestServer smtp;
    reruvaz::test::TestCertificate siteTls;
    reruvaz::test::LocalHttpServer site;
    reruvaz::test::CreditsGatewayPeer gateway;
    reruvaz::test::DesktopPerson person;
    std::filesystem::path caBundle;
    std::filesystem::path browsedPages;
};

namespace {

std::unique_ptr<JourneyWorld> world;

// The mail a person finds on the server when they add the account.
const char* const seededMail[] = {
    "From: Bora Demir <bora@example.test>\r\nTo: alice@example.test\r\nSubject: Quarterly numbers\r\n"
    "Date: Mon, 7 Dec 2026 09:00:00 +0000\r\nMessage-ID: <q4@example.test>\r\n\r\nThe numbers are in.\r\n",
    "From: Cem Kaya <cem@example.test>\r\nTo: alice@example.test\r\nSubject: Lunch plans\r\n"
    "Date: Tue, 8 Dec 2026 11:30:00 +0000\r\nMessage-ID: <lunch@example.test>\r\n\r\nNoon at the usual place?\r\n",
    "From: Deniz Arslan <deniz@example.test>\r\nTo: alice@example.test\r\nSubject: Weekend trip\r\n"
    "Date: Wed, 9 Dec 2026 18:45:00 +0000\r\nMessage-ID: <trip@example.test>\r\n\r\nTrain tickets attached soon.\r\n",
};

} // namespace

Journey::Journey() = default;
Journey::~Journey() = default;

void Journey::SetUpTestSuite()
{
    world = std::make_unique<JourneyWorld>();
    // A server as people have it: the folders the program archives and files sent mail into.
    world->imap.createFolder("Archive");
    world->imap.createFolder("Sent");
    for (const char* raw : seededMail)
        world->imap.append("INBOX", raw);
}

void Journey::TearDownTestSuite() { world.reset(); }

void Journey::TearDown()
{
    if (HasFailure() && world)
        person().screenshot(
            std::string("journey-failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (m_program) {
        m_program->stop();
        if (HasFailure())
            std::cerr << "The program's output:\n" << m_program->output();
        m_program.reset();
    }
}

const reruvaz::test::DesktopSession& Journey::desktop() { return world->desktop; }
const reruvaz::test::DesktopPerson& Journey::person() { return world->person; }
const reruvaz::test::DovecotServer& Journey::imap() { return world->imap; }
const reruvaz::test::SmtpTestServer& Journey::smtp() { return world->smtp; }
reruvaz::test::LocalHttpServer& Journey::site() { return world->site; }
const reruvaz::test::CreditsGatewayPeer& Journey::gateway() { return world->gateway; }
std::string Journey::address() { return world->imap.username() + "@example.test"; }

std::vector<std::string> Journey::browsedPages()
{
    std::vector<std::string> pages;
    std::istringstream lines(reruvaz::test::readAll(world->browsedPages));
    for (std::string line; std::getline(lines, line);)
        pages.push_back(line);
    return pages;
}

std::filesystem::path Journey::suiteFolder() { return world->folder.path() / "data" / "Davovav" / "SuiteTelemetry"; }
std::string Journey::password() { return world->imap.password(); }

std::optional<std::vector<std::string>> Journey::flagsOnServer(const std::string& folder, const std::string& subject)
{
    for (const auto& message : world->imap.messages(folder)) {
        const auto raw = world->imap.fetchRaw(folder, message.uid);
        if (raw && raw->find("Subject: " + subject + "\r\n") != std::string::npos)
            return message.flags;
    }
    return std::nullopt;
}

std::filesystem::path Journey::store() { return world->folder.path() / "data" / "Davovav" / "ZeveZazi"; }

MailPersistenceSnapshot Journey::stored()
{
    // Copied first: loading tidies its folder, which is not ours while the program runs.
    reruvaz::test::TempDir copy;
    std::vector<std::string_view> names(MailStore::dataFileNames.begin(), MailStore::dataFileNames.end());
    names.push_back(MailStore::messagesJournalFileName); // changes saved since messages.json was written
    for (const auto name : names) {
        std::error_code ignored;
        std::filesystem::copy_file(store() / name, copy.path() / name, ignored);
    }
    MailStore reader(copy.path());
    return reader.loadAll();
}

bool Journey::hasMailAccount()
{
    const auto accounts = stored().accounts;
    return std::any_of(
        accounts.begin(), accounts.end(), [](const MailAccount& account) { return account.emailAddress == address(); });
}

std::string Journey::storeListing()
{
    std::string listing = "data folder " + store().string() + ":";
    for (const auto& name : reruvaz::test::namesIn(store()))
        listing += " " + name;
    const auto state = stored();
    listing += "\nstored: " + std::to_string(state.accounts.size()) + " account(s), "
        + std::to_string(state.messages.size()) + " message(s), " + std::to_string(state.drafts.size()) + " draft(s)\n";
    return listing;
}

std::string Journey::log() { return reruvaz::test::readAll(store() / "logs" / "zevezazi.log"); }

ControlQuery Journey::inMainWindow(ControlQuery query)
{
    query.window = mainWindowTitle;
    return query;
}

ControlQuery Journey::inComposer(ControlQuery query)
{
    query.window = composerTitle;
    return query;
}

std::map<std::string, std::string> Journey::programEnvironment() const
{
    auto environment = world->desktop.environment();
    const auto& home = world->folder.path();
    environment.insert({
        { "PATH", "/usr/local/bin:/usr/bin:/bin" },
        { "HOME", (home / "home").string() },
        { "XDG_DATA_HOME", (home / "data").string() },
        { "XDG_CONFIG_HOME", (home / "config").string() },
        { "XDG_CACHE_HOME", (home / "cache").string() },
        { "XDG_STATE_HOME", (home / "state").string() },
        { "LANGUAGE", "en" },
        { "LC_ALL", "C.UTF-8" },
        { "SSL_CERT_FILE", world->caBundle.string() },
        // The credit gateway is the suite's local peer.
        { "DAVOVAV_API_URL", world->gateway.url() },
    });
    return environment;
}

// The program with nothing of this test's environment but what a desktop session gives it.
std::vector<std::string> Journey::command(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> line { "-i" };
    for (const auto& [name, value] : programEnvironment())
        line.push_back(name + "=" + value);
    line.push_back(ZEVEZAZI_EXECUTABLE);
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

void Journey::start(const std::vector<std::string>& arguments)
{
    ASSERT_FALSE(m_program) << "the program runs already";
    m_program = std::make_unique<reruvaz::test::PeerProcess>(
        "/usr/bin/env", command(arguments), reruvaz::test::PeerProcess::Options { .terminationGrace = 5s });
    person().find(inMainWindow({ .name = "Compose", .role = "push button" }));
}

reruvaz::ZirnProcessResult Journey::launchAgain(const std::vector<std::string>& arguments) const
{
    return reruvaz::ZirnProcessRunner::run(
        "/usr/bin/env", command(arguments), { .timeout = reruvaz::test::stateBound });
}

void Journey::quitWithCtrlQ()
{
    // The keys go to the window in front: a click on the window's title label brings it there
    // and does nothing else.
    quitWithCtrlQ(inMainWindow({ .name = "ZeveZazi", .role = "label" }));
}

void Journey::quitWithCtrlQ(const ControlQuery& inFront)
{
    ASSERT_TRUE(m_program);
    person().click(inFront);
    person().press("ctrl+q");
    expectQuit("Ctrl+Q");
}

void Journey::expectQuit(const std::string& how)
{
    ASSERT_TRUE(m_program);
    m_program->waitFor([](std::string_view) { return false; }, reruvaz::test::stateBound);
    EXPECT_TRUE(m_program->ended()) << how << " did not end the program";
    if (m_program->ended()) {
        EXPECT_EQ(m_program->failure(), "exited with status 0") << m_program->output();
    }
    // Stopped here when quitting failed, so that the journey can go on with a new start.
    m_program.reset();
    for (const auto& name : reruvaz::test::namesIn(store()))
        EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
}

void Journey::shot(int journey, const std::string& step) const
{
    person().screenshot("journey-" + std::to_string(journey) + "-" + step);
}

} // namespace zevezazi::test
