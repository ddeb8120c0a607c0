// What the write-back of many changes costs against the one command a person would type: a real
// Dovecot on loopback holds 500 messages, and each round, in the same run and interleaved, times
//   write-back  NativeIMAPClient::writeBackChanges with 500 changes, one per message, as 500
//               clicks on a star leave them (the conversation's connection and login included);
//   one store   a conversation of its own (connection and login included) that selects the folder
//               and sends one UID STORE of the same flag over the same 500 UIDs: the anchor, what
//               no client can beat.
// Each round stars, the next unstars, so that every round changes every message. It prints the
// median of seven rounds of each and their ratio; goal: the write-back at most 2x the one store
// (it sends the same command after the same SELECT, the folder's UIDVALIDITY checked). Before the
// changes went together, each was a conversation of its own: 3 to 5 changes a second.
// A plain program: the Dovecot folder does not fit a benchmark loop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/BenchmarkTiming.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/DovecotServer.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace {

using reruvaz::test::DovecotServer;
using reruvaz::test::median;
using reruvaz::test::timed;

constexpr int messageCount = 500;
constexpr int rounds = 7;
constexpr const char* folderName = "Starred";

std::size_t flaggedCount(const DovecotServer& server)
{
    std::size_t flagged = 0;
    for (const auto& message : server.messages(folderName))
        flagged += std::count(message.flags.begin(), message.flags.end(), "\\Flagged");
    return flagged;
}

} // namespace

int main()
{
    try {
        const DovecotServer server;
        std::vector<std::string> messages;
        for (int i = 1; i <= messageCount; ++i)
            messages.push_back("From: sender" + std::to_string(i) + "@example.test\r\nSubject: message "
                + std::to_string(i) + "\r\nDate: 1 Nov 2026 00:00:00 +0000\r\nMessage-ID: <wb-" + std::to_string(i)
                + "@example.test>\r\n\r\nBody of message " + std::to_string(i) + "\r\n");
        server.writeMaildirMessages(folderName, messages);
        const zevezazi::MailAccount account = server.account(zevezazi::MailTLSMode::plainLocal);
        const std::uint32_t validity = server.uidValidity(folderName);

        std::vector<double> writeBack, oneStore;
        // One untimed round first: Dovecot builds its indexes and caches.
        for (int round = 0; round <= rounds; ++round) {
            const bool star = round % 2 == 0;
            std::vector<zevezazi::IMAPWriteBackChange> changes;
            for (std::uint32_t uid = 1; uid <= messageCount; ++uid)
                changes.push_back({ std::nullopt, star, std::nullopt,
                    { { zevezazi::MailMailboxKind::inbox, uid, validity, std::string(folderName) } } });
            std::size_t done = 0;
            zevezazi::IMAPWriteBackReport report;
            report.done = [&](std::size_t) { ++done; };
            report.moved = [](std::size_t, const zevezazi::IMAPMovedMessage&) {};
            report.dropped = [](std::size_t, const std::string& why) { throw std::runtime_error("dropped: " + why); };
            const double w = timed(
                [&] { zevezazi::NativeIMAPClient().writeBackChanges(account, server.password(), changes, report); });
            if (done != changes.size() || flaggedCount(server) != (star ? messageCount : 0u))
                throw std::runtime_error("the write-back did not change every message");
            // The anchor sets the other state, so that the next write-back changes every message again.
            const double s = timed([&] {
                zevezazi::MailNetworkTransport transport(60);
                zevezazi::IMAPSession session(transport);
                session.connectAndLogin(account, server.password());
                session.select(folderName, false);
                const std::string command = std::string("UID STORE 1:") + std::to_string(messageCount)
                    + (star ? " -FLAGS.SILENT (\\Flagged)" : " +FLAGS.SILENT (\\Flagged)");
                if (!zevezazi::IMAPSession::isOK(session.runCommand(command).statusLine))
                    throw std::runtime_error("the one store was refused");
                session.runCommand("LOGOUT");
            });
            if (flaggedCount(server) != (star ? 0u : messageCount))
                throw std::runtime_error("the one store did not change every message");
            if (round == 0)
                continue;
            writeBack.push_back(w);
            oneStore.push_back(s);
        }
        const double anchor = median(oneStore);
        const double ratio = median(writeBack) / anchor;
        std::printf("Write-back of %d star changes, Dovecot on loopback, median of %d rounds\n", messageCount, rounds);
        std::printf("%-26s %9.1f ms\n", "one UID STORE (anchor)", anchor);
        std::printf("%-26s %9.1f ms  %5.2fx  %8.0f changes/s  (goal <= 2x: %s)\n", "write-back of the changes",
            median(writeBack), ratio, messageCount * 1000.0 / median(writeBack), reruvaz::test::verdict(ratio <= 2));
        return reruvaz::test::exitStatusOfTargets();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "IMAPWriteBackBenchmark: %s\n", error.what());
        return 1;
    }
}
