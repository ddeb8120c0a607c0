// What the sync's read of the server's flags costs on a large folder: a real Dovecot on loopback
// holds 100,000 small messages, every tenth read; one logged-in session times, interleaved in the
// same run:
//   every flag    EXAMINE and the FETCH of every stored message's FLAGS (the newest 100,000
//                 UIDs, in chunks of 25,000), parsed: the anchor;
//   EXAMINE       EXAMINE (CONDSTORE) alone: the floor, what any read of the folder costs
//                 (Dovecot opening a maildir of 100,000 files);
//   first read    readStoredFlags with CONDSTORE and no mod-sequence kept yet (a first sync),
//                 which reads every flag of the newest 100,000 UIDs to start the last read;
//   unchanged     readStoredFlags with CONDSTORE, the mod-sequence and the last read kept and
//                 nothing changed since: what each sync of a quiet folder asks;
//   no CONDSTORE  readStoredFlags as for a server without CONDSTORE (every flag of the newest
//                 100,000 UIDs), kept as two bits a UID and compared with the last read so kept,
//                 as the sync does to tell what changed;
//   changes       readStoredFlags with CHANGEDSINCE after 1,000 messages changed elsewhere,
//                 the read whose answer is applied.
// It also parses, in memory, a 25,000-line reply of FLAGS with MODSEQ (the largest a command
// brings) and the same with a one-byte literal on every line, and prints the cost of a line.
// Goal: the first read and the read without CONDSTORE, compared, at most 1.1x the anchor
// (EXAMINE and every flag is what they must ask); the unchanged read at most 1.1x the floor (it
// asks nothing past EXAMINE); the changes (1% of the folder) at most 1.25x the floor.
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
#include "ZeveZaziCore/IMAP/IMAPStoredFlags.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailFolderSyncMark.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace {

using reruvaz::test::DovecotServer;
using reruvaz::test::median;
using reruvaz::test::timed;

constexpr int messageCount = 100'000;
constexpr int seenEvery = 10;
constexpr int changedCount = 1'000;
constexpr int rounds = 7;
constexpr int parseLines = 25'000;
constexpr const char* folderName = "Big";

// A UID set of every `step`th UID from `first`, `count` of them.
std::string everyNth(int first, int step, int count)
{
    std::string set;
    for (int i = 0, uid = first; i < count; ++i, uid += step)
        set += (set.empty() ? "" : ",") + std::to_string(uid);
    return set;
}

void run(zevezazi::IMAPSession& session, const std::string& command)
{
    if (!zevezazi::IMAPSession::isOK(session.runCommand(command).statusLine))
        throw std::runtime_error("refused: " + command.substr(0, 40));
}

struct Session {
    explicit Session(const DovecotServer& server)
    {
        session.connectAndLogin(server.account(zevezazi::MailTLSMode::plainLocal), server.password());
    }
    zevezazi::MailNetworkTransport transport { 120 };
    zevezazi::IMAPSession session { transport };
};

// The folder's HIGHESTMODSEQ as EXAMINE (CONDSTORE) reports it.
std::uint64_t highestModSeq(zevezazi::IMAPSession& session)
{
    const auto folder = session.select(folderName, true, true);
    if (!folder.highestModSeq)
        throw std::runtime_error("the folder keeps no mod-sequences");
    return *folder.highestModSeq;
}

// Every flag of the request's newest UIDs, asked and parsed as one read of every flag did.
std::size_t readEveryFlag(zevezazi::IMAPSession& session, const zevezazi::IMAPStoredFlagsRequest& request)
{
    session.select(folderName, true);
    std::vector<std::string> tags;
    for (const zevezazi::IMAPUIDRange chunk : zevezazi::uidChunks(zevezazi::newestStoredUIDs(request, messageCount)))
        tags.push_back(session.sendCommand(
            "UID FETCH " + std::to_string(chunk.first) + ":" + std::to_string(chunk.last) + " (UID FLAGS)"));
    std::size_t read = 0;
    for (std::string& tag : tags) {
        const auto reply = session.readReply(std::move(tag));
        const auto flags = zevezazi::parseFlagsResponses(reply);
        if (!zevezazi::IMAPSession::isOK(reply.statusLine) || !flags)
            throw std::runtime_error("the read of every flag failed");
        read += flags->size();
    }
    return read;
}

// A read without CONDSTORE as the sync makes it: every flag kept as two bits a UID, and the
// messages whose flags differ from the last read (`last`, which it replaces) counted.
std::size_t readAndCompare(zevezazi::IMAPSession& session, const zevezazi::IMAPStoredFlagsRequest& request,
    zevezazi::ServerFlagsBaseline& last)
{
    const zevezazi::IMAPStoredFlags read = zevezazi::readStoredFlags(session, request, false);
    if (!read.readWhole)
        throw std::runtime_error("the read without CONDSTORE read no flag");
    auto now = zevezazi::ServerFlagsBaseline::covering(read.readWhole->first, read.readWhole->last);
    std::size_t changed = 0;
    for (const zevezazi::IMAPMessageFlags& message : read.messages) {
        now.set(message.uid, message.isSeen, message.isFlagged);
        if (last.covers(message.uid) && last.at(message.uid) != std::pair(message.isSeen, message.isFlagged))
            ++changed;
    }
    last = std::move(now);
    return changed;
}

zevezazi::IMAPResponsePacket flagsReply()
{
    zevezazi::IMAPResponsePacket packet;
    packet.tag = "A0001";
    packet.statusLine = "A0001 OK Fetch completed.";
    packet.untaggedLines.reserve(parseLines);
    for (int i = 1; i <= parseLines; ++i)
        packet.untaggedLines.push_back("* " + std::to_string(i) + " FETCH (UID " + std::to_string(i + 70'000)
            + " FLAGS (" + (i % seenEvery == 0 ? "\\Seen" : "") + ") MODSEQ (" + std::to_string(i + 3) + "))");
    return packet;
}

// A hostile reply within the reply bounds: every line carries a one-byte literal (an item not
// asked for), as the session records it.
zevezazi::IMAPResponsePacket literalsReply()
{
    zevezazi::IMAPResponsePacket packet;
    packet.tag = "A0001";
    packet.statusLine = "A0001 OK Fetch completed.";
    for (int i = 1; i <= parseLines; ++i) {
        std::string line = "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " X-NOTE {1}";
        zevezazi::IMAPLiteral literal;
        literal.untaggedLineIndex = packet.untaggedLines.size();
        literal.lineOffset = line.size();
        literal.announcedSize = 1;
        literal.data = { 'x' };
        literal.headerLine = line;
        packet.literals.push_back(std::move(literal));
        packet.untaggedLines.push_back(line + "  FLAGS ())");
    }
    return packet;
}

} // namespace

int main()
{
    try {
        const DovecotServer server;
        std::vector<std::string> messages;
        messages.reserve(messageCount);
        for (int i = 1; i <= messageCount; ++i)
            messages.push_back("From: sender" + std::to_string(i % 97) + "@example.test\r\nSubject: message "
                + std::to_string(i) + "\r\nDate: 1 Nov 2026 00:00:00 +0000\r\nMessage-ID: <flags-" + std::to_string(i)
                + "@example.test>\r\n\r\nBody of message " + std::to_string(i) + "\r\n");
        server.writeMaildirMessages(folderName, messages);

        Session writer(server);
        const auto selected = writer.session.select(folderName, false, true);
        run(writer.session,
            "UID STORE " + everyNth(seenEvery, seenEvery, messageCount / seenEvery) + " +FLAGS.SILENT (\\Seen)");
        const zevezazi::IMAPStoredFlagsRequest request { folderName, selected.uidValidity.value_or(0), 1,
            static_cast<std::uint32_t>(messageCount) };
        Session reader(server);
        const std::uint64_t before = highestModSeq(reader.session);
        writer.session.select(folderName, false, true);
        run(writer.session,
            "UID STORE " + everyNth(7, messageCount / changedCount, changedCount) + " +FLAGS.SILENT (\\Flagged)");
        writer.session.runCommand("LOGOUT");
        zevezazi::IMAPStoredFlagsRequest sinceBefore = request;
        sinceBefore.highestModSeq = before;
        sinceBefore.lastReadKept = true;
        zevezazi::IMAPStoredFlagsRequest unchanged = sinceBefore;
        unchanged.highestModSeq = highestModSeq(reader.session);

        const zevezazi::IMAPResponsePacket reply = flagsReply();
        const zevezazi::IMAPResponsePacket hostile = literalsReply();
        std::vector<double> anchor, floor, first, quiet, plain, changes, parse, parseHostile;
        std::size_t everyCount = 0, changedFound = 0, plainChanged = 0;
        zevezazi::ServerFlagsBaseline lastRead;
        // One untimed round first: Dovecot builds its indexes and caches.
        for (int round = 0; round <= rounds; ++round) {
            const double a = timed([&] { everyCount = readEveryFlag(reader.session, request); });
            const double e = timed([&] { (void)reader.session.select(folderName, true, true); });
            const double f = timed([&] { (void)zevezazi::readStoredFlags(reader.session, request, true); });
            const double u = timed([&] { (void)zevezazi::readStoredFlags(reader.session, unchanged, true); });
            const double p = timed([&] { plainChanged = readAndCompare(reader.session, request, lastRead); });
            const double c = timed(
                [&] { changedFound = zevezazi::readStoredFlags(reader.session, sinceBefore, true).messages.size(); });
            const double x = timed([&] {
                if (!zevezazi::parseFlagsResponses(reply))
                    throw std::runtime_error("the reply did not parse");
            });
            const double h = timed([&] {
                if (!zevezazi::parseFlagsResponses(hostile))
                    throw std::runtime_error("the reply with literals did not parse");
            });
            if (round == 0)
                continue;
            anchor.push_back(a);
            floor.push_back(e);
            first.push_back(f);
            quiet.push_back(u);
            plain.push_back(p);
            changes.push_back(c);
            parse.push_back(x);
            parseHostile.push_back(h);
        }
        const double anchorMs = median(anchor);
        std::printf("Read of the stored flags of a folder of %d messages (%zu read whole, %zu changed; %zu found "
                    "changed again without CONDSTORE), Dovecot on loopback, median of %d rounds\n",
            messageCount, everyCount, changedFound, plainChanged, rounds);
        const double floorMs = median(floor);
        std::printf("%-26s %9.1f ms\n", "every flag (anchor)", anchorMs);
        std::printf("%-26s %9.1f ms  %5.2fx of the anchor\n", "EXAMINE alone (floor)", floorMs, floorMs / anchorMs);
        using reruvaz::test::verdict;
        // A goal held to the anchor (every flag) or to the floor (EXAMINE alone).
        const auto row = [&](const char* name, const std::vector<double>& times, const char* base, double baseMs,
                             double goal) {
            const double ms = median(times);
            std::printf("%-26s %9.1f ms  %5.2fx of the anchor  %5.2fx of the floor  (goal <= %.2fx of the %s: %s)\n",
                name, ms, ms / anchorMs, ms / floorMs, goal, base, verdict(ms / baseMs <= goal));
        };
        row("first read, CONDSTORE", first, "anchor", anchorMs, 1.1);
        row("unchanged, CONDSTORE", quiet, "floor", floorMs, 1.1);
        row("no CONDSTORE, compared", plain, "anchor", anchorMs, 1.1);
        row("changes (CHANGEDSINCE)", changes, "floor", floorMs, 1.25);
        std::printf("%-26s %9.1f ns a line (%d lines)\n", "parse of a FLAGS reply", median(parse) * 1e6 / parseLines,
            parseLines);
        // A line with a literal costs about what one without does (goal <= 2x): no line's parse
        // grows with the literals of the others.
        const double literalRatio = median(parseHostile) / median(parse);
        std::printf("%-26s %9.1f ns a line  %5.2fx  (goal <= 2x: %s)\n", "same, a literal each line",
            median(parseHostile) * 1e6 / parseLines, literalRatio, verdict(literalRatio <= 2));
        return reruvaz::test::exitStatusOfTargets();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "IMAPStoredFlagsBenchmark: %s\n", error.what());
        return 1;
    }
}
