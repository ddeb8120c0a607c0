// What the sync's check for stored mail removed elsewhere costs on a large folder: a real Dovecot
// on loopback holds 100,000 small messages, of which every hundredth is expunged, and one
// session (logged in, the folder examined) times, in the same run and interleaved:
//   vanished   readVanishedUIDs over the stored range, as the sync asks it each time: UID SEARCH
//              in chunks of 25,000 UIDs, once as "UID SEARCH RETURN (ALL) UID …" (ESEARCH, one
//              compact set per chunk) and once in the plain form (one number per UID), from a
//              second Dovecot that does not offer ESEARCH;
//   flags      EXAMINE and the FETCH of every stored message's FLAGS from the server without
//              ESEARCH, parsed: the anchor, the read of every flag a sync once made of such a
//              server, which names every message once as well.
// It prints the median of seven rounds of each and the ratios vanished/flags; goal: the plain
// check at most 1× the flags read (both name every message once, the search with fewer bytes),
// the ESEARCH check at most 0.25× (its answer is a few ranges). A plain program: the Dovecot
// folders do not fit a benchmark loop.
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
#include "ZeveZaziCore/IMAP/IMAPStoredFlags.h"
#include "ZeveZaziCore/IMAP/IMAPVanishedUIDs.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace {

using reruvaz::test::DovecotServer;
using reruvaz::test::median;
using reruvaz::test::timed;

constexpr int messageCount = 100'000;
constexpr int expungeEvery = 100;
constexpr int rounds = 7;
constexpr const char* folderName = "Big";

// Fills the folder and expunges every hundredth message; returns its UIDVALIDITY.
std::uint32_t fill(const DovecotServer& server)
{
    std::vector<std::string> messages;
    messages.reserve(messageCount);
    for (int i = 1; i <= messageCount; ++i)
        messages.push_back("From: sender" + std::to_string(i % 97) + "@example.test\r\nSubject: message "
            + std::to_string(i) + "\r\nDate: 1 Nov 2026 00:00:00 +0000\r\nMessage-ID: <big-" + std::to_string(i)
            + "@example.test>\r\n\r\nBody of message " + std::to_string(i) + "\r\n");
    server.writeMaildirMessages(folderName, messages);
    // In one session of our own: the test helper logs in once per message.
    zevezazi::MailNetworkTransport transport(120);
    zevezazi::IMAPSession session(transport);
    session.connectAndLogin(server.account(zevezazi::MailTLSMode::plainLocal), server.password());
    const auto selected = session.select(folderName, false);
    std::string set;
    for (int uid = expungeEvery; uid <= messageCount; uid += expungeEvery)
        set += (set.empty() ? "" : ",") + std::to_string(uid);
    for (const std::string& command : { "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)", std::string("EXPUNGE") }) {
        if (!zevezazi::IMAPSession::isOK(session.runCommand(command).statusLine))
            throw std::runtime_error("refused: " + command.substr(0, 40));
    }
    session.runCommand("LOGOUT");
    return selected.uidValidity.value_or(0);
}

struct Session {
    explicit Session(const DovecotServer& server)
    {
        session.connectAndLogin(server.account(zevezazi::MailTLSMode::plainLocal), server.password());
        session.select(folderName, true);
    }
    zevezazi::MailNetworkTransport transport { 60 };
    zevezazi::IMAPSession session { transport };
};

} // namespace

int main()
{
    try {
        const DovecotServer modern;
        const DovecotServer plain({ .esearchCapability = false });
        const zevezazi::IMAPStoredFlagsRequest request { folderName, fill(modern), 1,
            static_cast<std::uint32_t>(messageCount) };
        zevezazi::IMAPStoredFlagsRequest plainRequest = request;
        plainRequest.uidValidity = fill(plain);
        Session modernSession(modern);
        Session plainSession(plain);
        std::vector<double> esearch, search, flags;
        std::size_t gone = 0;
        // One untimed round first: Dovecot builds its indexes and caches.
        for (int round = 0; round <= rounds; ++round) {
            std::size_t found = 0;
            const double e = timed([&] {
                const auto vanished = zevezazi::readVanishedUIDs(modernSession.session, request, true);
                found = vanished ? vanished->size() : 0;
            });
            const double s
                = timed([&] { (void)zevezazi::readVanishedUIDs(plainSession.session, plainRequest, false); });
            const double f = timed([&] {
                plainSession.session.select(folderName, true);
                const auto reply
                    = plainSession.session.runCommand("UID FETCH 1:" + std::to_string(messageCount) + " (UID FLAGS)");
                if (!zevezazi::IMAPSession::isOK(reply.statusLine) || !zevezazi::parseFlagsResponses(reply))
                    throw std::runtime_error("the read of every flag failed");
            });
            if (round == 0) {
                gone = found;
                continue;
            }
            esearch.push_back(e);
            search.push_back(s);
            flags.push_back(f);
        }
        const double flagsMs = median(flags);
        std::printf(
            "Check for vanished UIDs of a folder of %d messages (%zu expunged ranges found), Dovecot on loopback, "
            "median of %d rounds\n",
            messageCount, gone, rounds);
        std::printf("%-22s %9.1f ms\n", "every flag (anchor)", flagsMs);
        using reruvaz::test::verdict;
        const double plainRatio = median(search) / flagsMs;
        std::printf("%-22s %9.1f ms  %5.2fx  (goal <= 1x: %s)\n", "vanished, plain", median(search), plainRatio,
            verdict(plainRatio <= 1));
        const double esearchRatio = median(esearch) / flagsMs;
        std::printf("%-22s %9.1f ms  %5.2fx  (goal <= 0.25x: %s)\n", "vanished, ESEARCH", median(esearch), esearchRatio,
            verdict(esearchRatio <= 0.25));
        return reruvaz::test::exitStatusOfTargets();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "IMAPVanishedUIDsBenchmark: %s\n", error.what());
        return 1;
    }
}
