#pragma once

// The journeys: the real program used the way a person uses it, on a private desktop (Xvfb,
// openbox, a session bus with GNOME Keyring, an accessibility bus), against a real Dovecot and a
// real SMTP server on loopback, with fresh folders. The journeys follow one person through a day
// and run in the order they are declared: each starts the program once (the quitting journey
// twice) on the folders the journeys before it left, and checks every step where it lands: on the
// servers, in the data folder and on the screen, keeping a picture of each step in the test
// artifacts (journey-<n>-<step>.png). Each sets up what it needs when no journey before it did,
// so any one runs alone: ZeveZaziAppJourneyTests --gtest_filter=Journey.<name>.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessResult.h"
#include "Support/DesktopPerson.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace reruvaz::test {
class CreditsGatewayPeer;
class DesktopSession;
class LocalHttpServer;
class PeerProcess;
class DovecotServer;
class SmtpTestServer;
}

namespace zevezazi::test {

struct JourneyWorld;

class Journey : public ::testing::Test {
protected:
    Journey();
    ~Journey() override;
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    static const reruvaz::test::DesktopSession& desktop();
    static const reruvaz::test::DesktopPerson& person();
    static const reruvaz::test::DovecotServer& imap();
    static const reruvaz::test::SmtpTestServer& smtp();
    // The demo newsletter's web site (https://devpulse.example), and the credit gateway.
    static reruvaz::test::LocalHttpServer& site();
    static const reruvaz::test::CreditsGatewayPeer& gateway();
    // Every page the desktop's browser was asked for, in order: "<status> <url>".
    static std::vector<std::string> browsedPages();
    // Where the sibling applications leave their commands for the program.
    static std::filesystem::path suiteFolder();
    // The mail server's address and password as a person types them.
    static std::string address();
    static std::string password();

    // Starts the program as the first instance and waits for its main window.
    void start(const std::vector<std::string>& arguments = {});
    // In the running program, adds the person's account by clicking through the account sheet
    // and syncs its mail (journey 3); the pictures carry `journey`'s number.
    void addAccountAndSync(int journey);
    // start(), then, when no journey before has added the account (one journey run alone), adds
    // it: every journey sets up what it needs.
    void startWithAccount(int journey);
    // Launches the program again while the first runs, to its end.
    reruvaz::ZirnProcessResult launchAgain(const std::vector<std::string>& arguments) const;
    // Presses Ctrl+Q in the main window (or, clicking `inFront` first, in the window that
    // holds it) and expects the program to end with 0, leaving nothing set aside as corrupt.
    void quitWithCtrlQ();
    void quitWithCtrlQ(const reruvaz::test::ControlQuery& inFront);
    // Expects the program, asked to quit by `how` (the words of a failure), to end with 0, leaving
    // nothing set aside as corrupt.
    void expectQuit(const std::string& how);
    // Keeps a picture of the screen as journey-<journey>-<step>.png.
    void shot(int journey, const std::string& step) const;

    // The message with this subject in a folder of the mail server, with its flags.
    static std::optional<std::vector<std::string>> flagsOnServer(const std::string& folder, const std::string& subject);

    // The program's data folder, and what it stored there, read the way the program reads it.
    static std::filesystem::path store();
    static MailPersistenceSnapshot stored();
    // True once the person's account on the test servers is stored (journey 3 adds it).
    static bool hasMailAccount();
    static std::string log();
    // The data folder's files and what loading them found, for failure messages.
    static std::string storeListing();

    // The main window, the composer, the account sheet, Settings.
    static reruvaz::test::ControlQuery inMainWindow(reruvaz::test::ControlQuery query);
    static reruvaz::test::ControlQuery inComposer(reruvaz::test::ControlQuery query);

private:
    std::map<std::string, std::string> programEnvironment() const;
    std::vector<std::string> command(const std::vector<std::string>& arguments) const;

    std::unique_ptr<reruvaz::test::PeerProcess> m_program;
};

} // namespace zevezazi::test
