// The search for a folder's new UIDs, cut into chunks whose answers stay far under the line bound
// whatever the folder holds: against a real Dovecot with a folder whose one plain SEARCH answer
// passes the bound, and against a scripted server for the exact commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "IMAPTestSupport.h"
#include "ScriptedByteStream.h"
#include "SearchableFolderStream.h"
#include "Support/DovecotServer.h"
#include "Support/ScriptedMailPeer.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/IMAP/IMAPUIDSearch.h"
#include "ZeveZaziCore/IMAP/IMAPVanishedUIDs.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi {
namespace {

using reruvaz::test::DovecotServer;
using Step = reruvaz::test::ScriptedMailPeer::Step;

// UIDs 1…170,000 in one "* SEARCH" line take about 1.09 MB, past kMailMaxLineBytes.
constexpr std::uint32_t kLargeFolderMessages = 170'000;

std::vector<std::uint32_t> uidsFrom(std::uint32_t first, std::uint32_t last)
{
    std::vector<std::uint32_t> uids(last - first + 1);
    std::iota(uids.begin(), uids.end(), first);
    return uids;
}

std::vector<std::uint32_t> uidsOf(const IMAPFetchResult& window)
{
    std::vector<std::uint32_t> uids;
    for (const auto& message : window.messages)
        uids.push_back(message.uid);
    std::sort(uids.begin(), uids.end());
    return uids;
}

// One small message per number, its subject naming it.
std::vector<std::string> smallMessages(const std::vector<std::uint32_t>& numbers)
{
    std::vector<std::string> messages;
    messages.reserve(numbers.size());
    for (const std::uint32_t number : numbers)
        messages.push_back("Subject: m" + std::to_string(number) + "\r\nDate: 1 Nov 2026 00:00:00 +0000\r\n\r\nx\r\n");
    return messages;
}

// The windows of a folder's first catch-up, five messages at most.
std::vector<IMAPFetchResult> firstCatchUp(const DovecotServer& server, std::string_view folder)
{
    std::vector<IMAPFetchResult> windows;
    NativeIMAPClient(120).catchUpFolderMessages(server.account(MailTLSMode::plainLocal), server.password(), folder,
        MailMailboxKind::inbox, 5, std::nullopt, std::nullopt, std::nullopt, [&](IMAPFetchResult&& window) {
            windows.push_back(std::move(window));
            return true;
        });
    return windows;
}

// A large inbox syncs at all: its first catch-up, a catch-up after a long time away and the
// search beneath them, in both forms of the answer (Dovecot answers ESEARCH whether it advertises
// it or not).
TEST(IMAPUIDSearchDovecot, AFolderPastTheLineBoundIsSearchedWhole)
{
    std::size_t plainLineBytes = std::string("* SEARCH").size();
    for (std::uint32_t uid = 1; uid <= kLargeFolderMessages; ++uid)
        plainLineBytes += 1 + std::to_string(uid).size();
    ASSERT_GT(plainLineBytes, kMailMaxLineBytes);

    DovecotServer server({ .esearchCapability = false });
    server.writeMaildirMessages("Large", smallMessages(uidsFrom(1, kLargeFolderMessages)));
    const MailAccount account = server.account(MailTLSMode::plainLocal);
    const NativeIMAPClient client(120);

    const std::vector<IMAPFetchResult> first = firstCatchUp(server, "Large");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(uidsOf(first[0]), uidsFrom(kLargeFolderMessages - 4, kLargeFolderMessages));
    EXPECT_EQ(first[0].highestUID, kLargeFolderMessages);
    EXPECT_FALSE(first[0].hasMore);

    std::vector<IMAPFetchResult> away;
    client.catchUpFolderMessages(account, server.password(), "Large", MailMailboxKind::inbox, 5, 100u, std::nullopt,
        first[0].uidValidity, [&](IMAPFetchResult&& window) {
            away.push_back(std::move(window));
            return false;
        });
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(uidsOf(away[0]), uidsFrom(101, 105));
    EXPECT_TRUE(away[0].hasMore);

    MailNetworkTransport transport(120);
    IMAPSession session(transport);
    session.connectAndLogin(account, server.password());
    const IMAPSelectedFolder folder = session.select("Large", true);
    EXPECT_EQ(folder.uidNext, kLargeFolderMessages + 1);
    EXPECT_EQ(folder.messageCount, kLargeFolderMessages);
    for (const bool esearch : { false, true }) {
        SCOPED_TRACE(esearch ? "esearch" : "plain-search");
        EXPECT_EQ(
            searchUIDsAbove(session, std::nullopt, folder, [&] { return esearch; }), uidsFrom(1, kLargeFolderMessages));
        EXPECT_EQ(
            searchUIDsAbove(session, 30'000u, folder, [&] { return esearch; }), uidsFrom(30'001, kLargeFolderMessages));
    }
}

std::vector<std::uint32_t> sparseUIDs(std::uint32_t messages);

// A real server with UIDs spread over millions (60,000 messages up to UID 6,000,000): it names
// the UIDs at message positions as the sizing relies on, and the first catch-up, one after a
// time away and the search beneath them name every UID.
TEST(IMAPUIDSearchDovecot, ASparseFolderIsSearchedWhole)
{
    const std::vector<std::uint32_t> uids = sparseUIDs(60'000);
    DovecotServer server;
    server.writeMaildirMessagesWithUIDs("Sparse", smallMessages(uids), uids);
    const MailAccount account = server.account(MailTLSMode::plainLocal);

    const std::vector<IMAPFetchResult> first = firstCatchUp(server, "Sparse");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(uidsOf(first[0]), std::vector<std::uint32_t>(uids.end() - 5, uids.end()));
    EXPECT_EQ(first[0].highestUID, uids.back());

    MailNetworkTransport transport(120);
    IMAPSession session(transport);
    session.connectAndLogin(account, server.password());
    const IMAPSelectedFolder folder = session.select("Sparse", true);
    EXPECT_EQ(folder.uidNext, uids.back() + 1);
    EXPECT_EQ(folder.messageCount, uids.size());
    EXPECT_EQ(session.uidSearchCriteria("25000,50000"), (std::vector<std::uint32_t> { uids[24'999], uids[49'999] }));
    for (const bool esearch : { false, true }) {
        SCOPED_TRACE(esearch ? "esearch" : "plain-search");
        EXPECT_EQ(searchUIDsAbove(session, std::nullopt, folder, [&] { return esearch; }), uids);
        EXPECT_EQ(searchUIDsAbove(session, uids[19'999], folder, [&] { return esearch; }),
            std::vector<std::uint32_t>(uids.begin() + 20'000, uids.end()));
    }
}

// A folder of 60,000 messages: three chunks up to UIDNEXT, the last reaching on to "*" for mail
// that came since EXAMINE (60002 here), asked in the ESEARCH form where the server offers it;
// every UID named lands in the window. With UIDs spread over millions the ranges are sized by
// message count instead. A smaller folder keeps its one search.
TEST(IMAPUIDSearchScripted, ALargeFolderIsSearchedInChunks)
{
    struct Search {
        std::string command;
        std::string answer; // the untagged lines
    };
    struct Case {
        const char* name;
        std::string exists;
        std::string uidNext;
        std::string capabilities; // empty: not asked
        std::vector<Search> searches;
    };
    const Case cases[] = {
        { "plain-search", "60000", "60001", "* CAPABILITY IMAP4rev1\r\n",
            {
                { "UID SEARCH UID 1:25000", "* SEARCH 7 8\r\n" },
                { "UID SEARCH UID 25001:50000", "* SEARCH\r\n" },
                { "UID SEARCH UID 50001:*", "* 60001 EXISTS\r\n* SEARCH 60000 60002\r\n" },
            } },
        { "esearch", "60000", "60001", "* CAPABILITY IMAP4rev1 ESEARCH\r\n",
            {
                { "UID SEARCH RETURN (ALL) UID 1:25000", "* ESEARCH (TAG \"A0004\") UID ALL 7:8\r\n" },
                { "UID SEARCH RETURN (ALL) UID 25001:50000", "* ESEARCH (TAG \"A0005\") UID\r\n" },
                { "UID SEARCH RETURN (ALL) UID 50001:*", "* ESEARCH (TAG \"A0006\") UID ALL 60000,60002\r\n" },
            } },
        // UIDs spread over millions: the ranges end at the UIDs of the 25,000th and 50,000th
        // messages.
        { "sparse-folder", "60000", "6000001", "* CAPABILITY IMAP4rev1 ESEARCH\r\n",
            {
                { "UID SEARCH RETURN (ALL) 25000,50000", "* ESEARCH (TAG \"A0004\") UID ALL 8,60000\r\n" },
                { "UID SEARCH RETURN (ALL) UID 1:8", "* ESEARCH (TAG \"A0005\") UID ALL 7:8\r\n" },
                { "UID SEARCH RETURN (ALL) UID 9:60000", "* ESEARCH (TAG \"A0006\") UID ALL 60000\r\n" },
                { "UID SEARCH RETURN (ALL) UID 60001:*", "* ESEARCH (TAG \"A0007\") UID ALL 60002\r\n" },
            } },
        { "small-folder-one-search", "25000", "60001", "", { { "UID SEARCH ALL", "* SEARCH 7 8 60000 60002\r\n" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> steps = {
            Step::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
            Step::expect("A0001 LOGIN \"alice\" \"pw\""),
            Step::send("A0001 OK logged in\r\n"),
            Step::expect("A0002 EXAMINE \"INBOX\""),
            Step::send("* " + c.exists + " EXISTS\r\n* OK [UIDVALIDITY 7] x\r\n* OK [UIDNEXT " + c.uidNext + "] x\r\n"
                + "A0002 OK [READ-ONLY] done\r\n"),
        };
        int tag = 3;
        const auto tagged = [&](int number) {
            const std::string digits = std::to_string(number);
            return "A" + std::string(4 - digits.size(), '0') + digits;
        };
        if (!c.capabilities.empty()) {
            steps.push_back(Step::expect(tagged(tag) + " CAPABILITY"));
            steps.push_back(Step::send(c.capabilities + tagged(tag) + " OK\r\n"));
            ++tag;
        }
        for (const Search& search : c.searches) {
            steps.push_back(Step::expect(tagged(tag) + " " + search.command));
            steps.push_back(Step::send(search.answer + tagged(tag) + " OK done\r\n"));
            ++tag;
        }
        const std::uint32_t found[] = { 7, 8, 60000, 60002 };
        std::string sizes;
        std::string bodies;
        for (std::size_t i = 0; i < std::size(found); ++i) {
            const std::string uid = std::to_string(found[i]);
            const std::string body = "Subject: m" + uid + "\r\n\r\nx\r\n";
            sizes += "* " + std::to_string(i + 1) + " FETCH (UID " + uid + " RFC822.SIZE " + std::to_string(body.size())
                + ")\r\n";
            bodies += "* " + std::to_string(i + 1) + " FETCH (UID " + uid + " BODY[] {" + std::to_string(body.size())
                + "}\r\n" + body + ")\r\n";
        }
        steps.push_back(Step::expect(tagged(tag) + " UID FETCH 7,8,60000,60002 (UID RFC822.SIZE)"));
        steps.push_back(Step::send(sizes + tagged(tag) + " OK\r\n"));
        ++tag;
        steps.push_back(Step::expect(tagged(tag) + " UID FETCH 7,8,60000,60002 (UID FLAGS INTERNALDATE BODY.PEEK[])"));
        steps.push_back(Step::send(bodies + tagged(tag) + " OK\r\n"));
        ++tag;
        steps.push_back(Step::expect(tagged(tag) + " LOGOUT"));
        steps.push_back(Step::send("* BYE\r\n" + tagged(tag) + " OK\r\n"));
        reruvaz::test::ScriptedMailPeer peer({ .connections = { steps } });

        MailAccount account = test::scriptedAccount(MailTLSMode::plainLocal);
        account.imapHost = "127.0.0.1";
        account.imapPort = peer.port();
        std::vector<std::uint32_t> fetched;
        NativeIMAPClient(25).catchUpFolderMessages(account, "pw", "INBOX", MailMailboxKind::inbox, 10, std::nullopt,
            std::nullopt, std::nullopt, [&](IMAPFetchResult&& window) {
                fetched = uidsOf(window);
                return true;
            });
        const auto transcript = peer.waitForConnections(1);
        EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
        EXPECT_EQ(fetched, (std::vector<std::uint32_t> { 7, 8, 60000, 60002 }));
    }
}

// A chunk refused, or answered out of grammar, fails the search with a clear error; one answered
// without a SEARCH response holds no message, as a single search without one always did.
TEST(IMAPUIDSearchScripted, AChunkRefusedOrOutOfGrammarFails)
{
    const struct {
        const char* name;
        std::string secondReply;
        bool fails;
    } cases[] = {
        { "refused", "A0002 NO [SERVERBUG] try later\r\n", true },
        { "out-of-grammar", "* SEARCH 25001 x\r\nA0002 OK\r\n", true },
        { "sequence-numbers-for-uids", "* ESEARCH (TAG \"A0002\") ALL 1:3\r\nA0002 OK\r\n", true },
        { "no-search-response", "A0002 OK\r\n", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedSession s("* SEARCH 4\r\nA0001 OK\r\n" + c.secondReply);
        IMAPSelectedFolder folder;
        folder.uidNext = 30'001;
        folder.messageCount = 30'000;
        std::vector<std::uint32_t> uids;
        const auto error
            = test::networkErrorOf([&] { uids = searchUIDsAbove(s.session, 0u, folder, [] { return false; }); });
        EXPECT_EQ(error.has_value(), c.fails);
        if (error) {
            EXPECT_EQ(error->errorCase(), MailNetworkError::Case::protocolError);
        } else {
            EXPECT_EQ(uids, std::vector<std::uint32_t> { 4 });
        }
        EXPECT_EQ(s.record->written, "A0001 UID SEARCH UID 1:25000\r\nA0002 UID SEARCH UID 25001:*\r\n");
    }
}

// 60,000 messages over UIDs up to 6,000,000, as Gmail spreads an inbox's UIDs: the first 100
// dense, then one every hundred UIDs or so.
std::vector<std::uint32_t> sparseUIDs(std::uint32_t messages)
{
    std::vector<std::uint32_t> uids;
    for (std::uint32_t i = 0; i < messages; ++i)
        uids.push_back(i < 100 ? i + 1 : 100 * i - (i * 7919) % 97);
    return uids;
}

IMAPSelectedFolder openedAs(const std::vector<std::uint32_t>& uids)
{
    IMAPSelectedFolder folder;
    folder.uidNext = uids.back() + 1;
    folder.messageCount = static_cast<std::uint32_t>(uids.size());
    return folder;
}

std::vector<std::uint32_t> above(const std::vector<std::uint32_t>& uids, std::uint32_t since)
{
    return { std::upper_bound(uids.begin(), uids.end(), since), uids.end() };
}

// A folder whose UIDs are spread thinly is searched in ranges of about 25,000 messages, not of
// 25,000 UIDs: a handful of searches instead of one per 25,000 UIDs (240 here), every one
// answered on a bounded line, naming every UID one search would.
TEST(IMAPUIDSearchScripted, ASparseFolderTakesAFewSearches)
{
    const std::vector<std::uint32_t> uids = sparseUIDs(60'000);
    ASSERT_GT(uids.back(), 5'990'000u);
    const struct {
        const char* name;
        std::uint32_t since; // 0: a first sync
        std::size_t searches;
    } cases[] = {
        { "first-sync", 0, 4 }, // the boundaries of 25,000 and 50,000, then three ranges
        { "away-for-40000-messages", uids[19'999], 4 },
        { "away-for-300-messages", uids[59'699], 2 }, // two ranges of UIDs are fewer still
    };
    for (const auto& c : cases) {
        for (const bool esearch : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (esearch ? " esearch" : " plain-search"));
            test::SearchableFolderSession s(uids);
            EXPECT_EQ(
                searchUIDsAbove(s.session, c.since, openedAs(uids), [&] { return esearch; }), above(uids, c.since));
            EXPECT_EQ(s.record->searches.size(), c.searches);
            EXPECT_LT(s.record->longestLineBytes, kIMAPFlagsChunkUIDs * 8 + 100);
        }
    }
    test::SearchableFolderSession s(uids);
    (void)searchUIDsAbove(s.session, std::nullopt, openedAs(uids), [] { return false; });
    ASSERT_EQ(s.record->searches.size(), 4u);
    EXPECT_EQ(s.record->searches[0], "UID SEARCH 25000,50000");
    EXPECT_EQ(s.record->searches[1], "UID SEARCH UID 1:" + std::to_string(uids[24'999]));
    EXPECT_EQ(s.record->searches[3], "UID SEARCH UID " + std::to_string(uids[49'999] + 1) + ":*");
}

// A boundary search the server refuses or answers oddly says nothing trustworthy about where the
// messages lie: the search falls back to ranges of 25,000 UIDs, slow but whole. Mail that came
// since the folder was opened is taken up to a range's worth, lowest UIDs first, never with a gap.
TEST(IMAPUIDSearchScripted, AnOddBoundaryAnswerLosesNoMessage)
{
    const std::vector<std::uint32_t> uids = sparseUIDs(60'000);
    const struct {
        const char* name;
        test::PositionAnswer answer;
    } cases[] = {
        { "refused", test::PositionAnswer::refused },
        { "one-uid-short", test::PositionAnswer::oneShort },
        { "uids-out-of-order", test::PositionAnswer::outOfOrder },
        { "whole-folder", test::PositionAnswer::wholeFolder },
    };
    for (const auto& c : cases) {
        for (const bool esearch : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (esearch ? " esearch" : " plain-search"));
            test::SearchableFolderSession s(uids, c.answer);
            EXPECT_EQ(searchUIDsAbove(s.session, std::nullopt, openedAs(uids), [&] { return esearch; }), uids);
            EXPECT_EQ(s.record->searches.size(), 1u + (uids.back() + kIMAPFlagsChunkUIDs - 1) / kIMAPFlagsChunkUIDs);
        }
    }

    // 80,000 messages came after EXAMINE counted 60,000: the last range names 90,000.
    const std::vector<std::uint32_t> grown = sparseUIDs(140'000);
    const std::vector<std::uint32_t> lowest(grown.begin(), grown.begin() + 60'000 + kIMAPFlagsChunkUIDs);
    for (const bool esearch : { false, true }) {
        SCOPED_TRACE(esearch ? "grown esearch" : "grown plain-search");
        test::SearchableFolderSession s(grown);
        EXPECT_EQ(searchUIDsAbove(s.session, std::nullopt, openedAs(uids), [&] { return esearch; }), lowest);
    }
}

// Boundaries past the messages they stand for make a range name more messages than it can hold:
// the answers cannot be trusted whole, so the search fails clearly instead of taking them.
TEST(IMAPUIDSearchScripted, ARangeNamingMoreThanItHoldsFails)
{
    const std::vector<std::uint32_t> uids = sparseUIDs(60'000);
    for (const bool esearch : { false, true }) {
        SCOPED_TRACE(esearch ? "esearch" : "plain-search");
        test::SearchableFolderSession s(uids, test::PositionAnswer::later);
        const auto error = test::networkErrorOf(
            [&] { (void)searchUIDsAbove(s.session, std::nullopt, openedAs(uids), [&] { return esearch; }); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCase(), MailNetworkError::Case::protocolError);
        EXPECT_EQ(s.record->searches.size(), 2u);
    }
}

} // namespace
} // namespace zevezazi

namespace zevezazi {
namespace {

// Every UID of the newest stored million the server does not name: the gaps between sparse UIDs
// too (the caller looks only at those it stores), and the UIDs lost.
std::vector<IMAPUIDRange> vanishedFrom(
    const IMAPStoredFlagsRequest& request, const std::vector<std::uint32_t>& onServer)
{
    const IMAPUIDRange newest = newestStoredUIDs(request, kIMAPFlagsChangedReadUIDs);
    std::vector<IMAPUIDRange> vanished;
    std::uint32_t next = newest.first;
    for (const std::uint32_t uid : onServer) {
        if (uid < newest.first || uid > newest.last)
            continue;
        if (uid > next)
            vanished.push_back({ next, uid - 1 });
        next = uid + 1;
    }
    if (next <= newest.last)
        vanished.push_back({ next, newest.last });
    return vanished;
}

// Every sync asks which stored UIDs a folder lost. A folder whose UIDs are spread thinly took a
// search per 25,000 UID values of its newest million (40 here, on every sync); opened by EXAMINE,
// which tells its size, it takes a handful, and finds the same UIDs gone.
TEST(IMAPUIDSearchScripted, ASparseFoldersLostUIDsTakeAFewSearches)
{
    const std::vector<std::uint32_t> stored = sparseUIDs(30'000);
    std::vector<std::uint32_t> onServer = stored;
    const std::vector<std::uint32_t> lost
        = { stored[29'999], stored[29'000], stored[25'000], stored[24'999], stored[100] };
    std::erase_if(onServer, [&](std::uint32_t uid) { return std::find(lost.begin(), lost.end(), uid) != lost.end(); });
    const IMAPStoredFlagsRequest request { "INBOX", 3, stored.front(), stored.back() };
    const std::vector<IMAPUIDRange> expected = vanishedFrom(request, onServer);
    const auto named = [&](std::uint32_t uid) {
        return std::any_of(
            expected.begin(), expected.end(), [&](IMAPUIDRange r) { return r.first <= uid && uid <= r.last; });
    };
    ASSERT_TRUE(named(stored[29'999]) && named(stored[29'000]) && named(stored[25'000]) && named(stored[24'999]));
    ASSERT_FALSE(named(stored[29'001]));
    for (const bool esearch : { false, true }) {
        SCOPED_TRACE(esearch ? "esearch" : "plain-search");
        test::SearchableFolderSession unopened(onServer);
        EXPECT_EQ(readVanishedUIDs(unopened.session, request, esearch), expected);
        EXPECT_EQ(unopened.record->searches.size(), 40u);
        test::SearchableFolderSession opened(onServer);
        (void)opened.session.select("INBOX", true);
        EXPECT_EQ(readVanishedUIDs(opened.session, request, esearch), expected);
        EXPECT_LE(opened.record->searches.size(), 3u);
        EXPECT_LT(opened.record->longestLineBytes, kIMAPFlagsChunkUIDs * 8 + 100);
    }
    // A boundary search refused falls back to ranges of UID values and still finds them.
    test::SearchableFolderSession refused(onServer, test::PositionAnswer::refused);
    (void)refused.session.select("INBOX", true);
    EXPECT_EQ(readVanishedUIDs(refused.session, request, false), expected);
}

} // namespace
} // namespace zevezazi

namespace zevezazi {
namespace {

// The lost-UIDs check trusts EXAMINE only to size its searches. A server that counts fewer
// messages than it holds, or reports a UIDNEXT below mail it has, made the answers be cut short:
// the stored mail past the cut read as gone and was removed here while still on the server.
TEST(IMAPUIDSearchScripted, AnExamineThatUndercountsLosesNoStoredMail)
{
    // 60,000 messages, one every 25 UIDs: 40,000 of them among the newest million stored UIDs.
    std::vector<std::uint32_t> stored(60'000);
    for (std::uint32_t i = 0; i < stored.size(); ++i)
        stored[i] = 25 * i + 1;
    std::vector<std::uint32_t> onServer = stored;
    const std::vector<std::uint32_t> lost = { stored[59'999], stored[45'000], stored[40'000] };
    std::erase_if(onServer, [&](std::uint32_t uid) { return std::find(lost.begin(), lost.end(), uid) != lost.end(); });
    const IMAPStoredFlagsRequest request { "INBOX", 3, stored.front(), stored.back() };
    const IMAPUIDRange newest = newestStoredUIDs(request, kIMAPFlagsChangedReadUIDs);
    const struct {
        const char* name;
        test::ExamineAnswer examine;
    } cases[] = {
        { "exists-half-the-folder", { .exists = 30'000, .uidNext = std::nullopt } },
        { "exists-just-past-one-range", { .exists = 25'001, .uidNext = std::nullopt } },
        { "uidnext-inside-the-stored-uids", { .exists = std::nullopt, .uidNext = newest.first + 100'000 } },
        { "both-too-low", { .exists = 30'000, .uidNext = newest.first + 60'000 } },
    };
    for (const auto& c : cases) {
        for (const bool esearch : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (esearch ? " esearch" : " plain-search"));
            test::SearchableFolderSession s(onServer, test::PositionAnswer::right, c.examine);
            (void)s.session.select("INBOX", true);
            const auto vanished = readVanishedUIDs(s.session, request, esearch);
            ASSERT_TRUE(vanished.has_value());
            const std::size_t stillOnServerCalledGone
                = std::count_if(onServer.begin(), onServer.end(), [&](std::uint32_t uid) {
                      return std::any_of(vanished->begin(), vanished->end(),
                          [&](IMAPUIDRange r) { return r.first <= uid && uid <= r.last; });
                  });
            EXPECT_EQ(stillOnServerCalledGone, 0u);
            // The mail lost elsewhere is still found.
            EXPECT_TRUE(*vanished == vanishedFrom(request, onServer));
        }
    }
}

} // namespace
} // namespace zevezazi
