// What one account sync costs in connections: a real Dovecot over implicit TLS holds a small
// mailbox (40 messages in the inbox, 10 in Sent, all stored already, so each sync is the quiet one
// a timer runs most often), and in alternating turns of the same run:
//   one conversation   NativeIMAPClient::syncAccount: the inbox's catch-up, the Sent folder's and
//                      the flags read of both, over one connection with one login;
//   three              the same steps as three operations of their own (catchUpFolderMessages,
//                      catchUpMailboxMessages, discoverMailboxesAndReadStoredFlags), each with
//                      its own connection, TLS handshake and login: the anchor;
//   bare connection    connect, TLS, login and LOGOUT alone (testConnection without its LIST):
//                      what each conversation costs before any work.
// Also printed: the logins each way costs, counted in Dovecot's log.
// Goal: one login a sync; and the one conversation at most 0.6x the three. The steps' own work
// (a folder opened and searched twice, the flags of 50 messages read) is the same both ways and
// small on a quiet mailbox, so the three cost about three bare connections and the one about one
// plus the work; over the internet each saved connection is also two or more round trips of TLS
// and login, which loopback does not show.
// A plain program: the Dovecot server does not fit a benchmark loop. Needs nothing but Dovecot.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "Support/BenchmarkRatio.h"
#include "Support/DovecotServer.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Models/MailAccount.h"

namespace {

using namespace zevezazi;
using reruvaz::test::DovecotServer;

std::string message(int n, std::string_view subject)
{
    return "From: Sender " + std::to_string(n) + " <s" + std::to_string(n)
        + "@example.net>\r\nTo: bench@example.test\r\nSubject: " + std::string(subject) + " " + std::to_string(n)
        + "\r\nMessage-ID: <bench-" + std::to_string(n) + "@example.net>\r\nDate: Mon, 2 Mar 2026 09:"
        + (n % 60 < 10 ? "0" : "") + std::to_string(n % 60) + ":00 +0000\r\n\r\nBody " + std::to_string(n) + "\r\n";
}

// The logins over TLS in Dovecot's log (the server's own helpers use the plain port).
std::size_t tlsLogins(const DovecotServer& server)
{
    const std::string log = server.log();
    std::size_t count = 0;
    for (std::size_t at = log.find("Login: user=<"); at != std::string::npos; at = log.find("Login: user=<", at + 1)) {
        const std::size_t lineEnd = log.find('\n', at);
        if (log.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at).find(", TLS,")
            != std::string::npos)
            ++count;
    }
    return count;
}

// Where the caller stands: every message stored, the flags last read whole.
struct Stored {
    std::string folder;
    std::uint32_t uidValidity = 0;
    std::uint32_t highestUID = 0;
};

} // namespace

int main()
{
    try {
        const DovecotServer server({ .user = { "bench", "bench-pass" } });
        setenv("SSL_CERT_FILE", server.caFile().c_str(), 1);
        const MailAccount account = server.account(MailTLSMode::implicitTLS);
        server.createFolder("Sent");
        std::vector<DovecotServer::AppendItem> inbox;
        std::vector<DovecotServer::AppendItem> sent;
        for (int n = 1; n <= 40; ++n)
            inbox.push_back({ message(n, "Inbox"),
                n % 3 == 0 ? std::vector<std::string> { "\\Seen" } : std::vector<std::string> {} });
        for (int n = 41; n <= 50; ++n)
            sent.push_back({ message(n, "Sent"), { "\\Seen" } });
        const std::vector<Stored> stored {
            { "INBOX", server.uidValidity("INBOX"), server.appendMany("INBOX", inbox).back() },
            { "Sent", server.uidValidity("Sent"), server.appendMany("Sent", sent).back() },
        };

        const NativeIMAPClient client(25);
        const auto markOf = [&](std::string_view folder) {
            for (const Stored& s : stored) {
                if (s.folder == folder)
                    return IMAPFolderMark { s.highestUID, s.uidValidity, std::nullopt, {} };
            }
            return IMAPFolderMark {};
        };
        const IMAPStoredFlagsRequestOf requestOf
            = [&](std::string_view folder) -> std::optional<IMAPStoredFlagsRequest> {
            for (const Stored& s : stored) {
                if (s.folder == folder)
                    return IMAPStoredFlagsRequest { s.folder, s.uidValidity, 1, s.highestUID, std::nullopt, false };
            }
            return std::nullopt;
        };
        constexpr std::array mailboxes { MailMailboxKind::inbox, MailMailboxKind::sent };
        std::size_t flagsRead = 0;
        const auto onWindow = [](IMAPFetchResult&&) { return true; };

        const auto oneConversation = [&] {
            IMAPAccountSyncSteps steps { .inboxLimit = 50,
                .sentLimit = 25,
                .attachmentsDirectory = std::nullopt,
                .markOf = markOf,
                .onWindow = onWindow,
                .onCaughtUp = {},
                .readStoredFlags
                = [&](const IMAPStoredFlagsReader& read) { flagsRead += read(mailboxes, requestOf).flags.size(); } };
            client.syncAccount(account, server.password(), steps);
        };
        const auto threeConversations = [&] {
            client.catchUpFolderMessages(account, server.password(), "INBOX", MailMailboxKind::inbox, 50,
                markOf("INBOX"), std::nullopt, onWindow);
            client.catchUpMailboxMessages(
                account, server.password(), MailMailboxKind::sent, 25, std::nullopt, markOf, onWindow);
            flagsRead += client.discoverMailboxesAndReadStoredFlags(account, server.password(), mailboxes, requestOf)
                             .flags.size();
        };
        const auto bareConnection = [&] {
            if (!client.testConnection(account, server.password()).success)
                throw std::runtime_error("the bare connection failed");
        };

        // Warm: Dovecot's first login starts its processes.
        oneConversation();
        threeConversations();
        std::size_t before = tlsLogins(server);
        oneConversation();
        const std::size_t oneLogins = tlsLogins(server) - before;
        before = tlsLogins(server);
        threeConversations();
        const std::size_t threeLogins = tlsLogins(server) - before;
        flagsRead = 0;

        const auto turns = reruvaz::test::medianMillisecondsPerCallInTurns(oneConversation, threeConversations, 5, 9);
        const double bare = reruvaz::test::bestMillisecondsPerCall(bareConnection, 5, 5);
        if (flagsRead == 0)
            throw std::runtime_error("no flags were read");
        std::cout << "quiet account sync of 40 inbox and 10 Sent messages over TLS, median of 9 turns of 5 syncs\n";
        std::cout << "bare connection (connect, TLS, login, capabilities, LIST, LOGOUT): "
                  << reruvaz::test::fixed(bare, 3) << " ms\n";
        std::cout << "logins a sync: one conversation " << oneLogins << ", three operations " << threeLogins << "\n";
        reruvaz::test::reportLimit("logins a sync in one conversation", static_cast<double>(oneLogins), "logins", 1, 0);
        reruvaz::test::reportRatioOfTurns("one conversation against three", turns, 0.6);
        return reruvaz::test::exitStatusOfTargets();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "IMAPAccountSyncBenchmark: %s\n", error.what());
        return 1;
    }
}
