#include <gtest/gtest.h>

#include <variant>

#include "IMAPTestSupport.h"
#include "ScriptedByteStream.h"
#include "Support/DovecotServer.h"
#include "ZeveZaziCore/IMAP/IMAPVanishedUIDs.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

namespace zevezazi {
namespace {

using test::networkErrorOf;
using test::ScriptedSession;
using UIDRanges = std::vector<IMAPUIDRange>;
using AbsentOrSearchError = std::variant<UIDRanges, IMAPSearchParseError>;
using SearchErrorCase = IMAPSearchParseError::Case;

struct AbsentCase {
    const char* name;
    std::string untagged; // the reply's untagged lines, each ending in CRLF
    std::uint32_t first;
    std::uint32_t last;
    AbsentOrSearchError expected;
};

const AbsentCase kAbsentCases[] = {
    { "search-names-every-uid", "* SEARCH 1 2 3\r\n", 1, 3, UIDRanges {} },
    { "search-gaps", "* SEARCH 1 3 5\r\n", 1, 5, UIDRanges { { 2, 2 }, { 4, 4 } } },
    { "search-in-any-order-and-twice", "* SEARCH 5 1 5 3\r\n", 1, 6, UIDRanges { { 2, 2 }, { 4, 4 }, { 6, 6 } } },
    // RFC 3501, section 7.2.5: "* SEARCH" alone when nothing matched.
    { "empty-search-is-an-empty-folder", "* SEARCH\r\n", 1, 3, UIDRanges { { 1, 3 } } },
    { "uids-not-asked-for-are-passed-over", "* SEARCH 1 7 4000000000\r\n", 2, 8, UIDRanges { { 2, 6 }, { 8, 8 } } },
    { "other-responses-passed-over", "* 2 EXPUNGE\r\n* 4 EXISTS\r\n* SEARCH 2\r\n", 1, 2, UIDRanges { { 1, 1 } } },
    // RFC 4731, section 3.1.
    { "esearch-uid-set", "* ESEARCH (TAG \"A0001\") UID ALL 1:3,5\r\n", 1, 6, UIDRanges { { 4, 4 }, { 6, 6 } } },
    { "esearch-nothing-matched", "* ESEARCH (TAG \"A0001\") UID\r\n", 1, 2, UIDRanges { { 1, 2 } } },
    { "esearch-reversed-range", "* ESEARCH (TAG \"A0001\") UID ALL 9:7\r\n", 6, 10,
        UIDRanges { { 6, 6 }, { 10, 10 } } },
    { "esearch-count-and-min-passed-over", "* ESEARCH (TAG \"A0001\") UID COUNT 2 MIN 4 ALL 4,6\r\n", 4, 6,
        UIDRanges { { 5, 5 } } },
    // A range over every UID there is is cut to what was asked, never expanded.
    { "hostile-range-of-every-uid", "* ESEARCH (TAG \"A0001\") UID ALL 1:4294967295\r\n", 5, 9, UIDRanges {} },
    { "largest-uid", "* SEARCH 4294967294\r\n", 4'294'967'294u, 4'294'967'295u,
        UIDRanges { { 4'294'967'295u, 4'294'967'295u } } },
    // Without an answer to this command nothing is known: never "the folder is empty".
    { "esearch-of-another-command", "* ESEARCH (TAG \"B7\") UID ALL 1\r\n", 1, 2,
        IMAPSearchParseError { SearchErrorCase::missing, 0 } },
    { "esearch-without-correlator", "* ESEARCH UID ALL 1\r\n", 1, 2,
        IMAPSearchParseError { SearchErrorCase::missing, 0 } },
    { "no-search-response", "* 3 EXISTS\r\n", 1, 2, IMAPSearchParseError { SearchErrorCase::missing, 0 } },
    { "search-word", "* 1 EXISTS\r\n* SEARCH 1 two\r\n", 1, 2, IMAPSearchParseError { SearchErrorCase::malformed, 1 } },
    { "search-uid-zero", "* SEARCH 0\r\n", 1, 2, IMAPSearchParseError { SearchErrorCase::malformed, 0 } },
    { "search-past-32-bits", "* SEARCH 4294967296\r\n", 1, 2, IMAPSearchParseError { SearchErrorCase::malformed, 0 } },
    { "esearch-star", "* ESEARCH (TAG \"A0001\") UID ALL 1:*\r\n", 1, 2,
        IMAPSearchParseError { SearchErrorCase::malformed, 0 } },
    { "esearch-empty-item", "* ESEARCH (TAG \"A0001\") UID ALL 1,,3\r\n", 1, 3,
        IMAPSearchParseError { SearchErrorCase::malformed, 0 } },
    { "esearch-all-without-set", "* ESEARCH (TAG \"A0001\") UID ALL\r\n", 1, 3,
        IMAPSearchParseError { SearchErrorCase::malformed, 0 } },
    { "esearch-count-zero-without-all", "* ESEARCH (TAG \"A0001\") UID COUNT 0\r\n", 1, 2, UIDRanges { { 1, 2 } } },
    // Matches counted or bounded but not listed, and sequence numbers (no UID word), say
    // nothing of which UIDs are gone: read as UIDs, they would remove the whole chunk.
    { "esearch-count-without-all", "* ESEARCH (TAG \"A0001\") UID COUNT 10\r\n", 1, 10,
        IMAPSearchParseError { SearchErrorCase::malformed, 0 } },
    { "esearch-min-max-without-all", "* ESEARCH (TAG \"A0001\") UID MIN 1 MAX 10\r\n", 1, 10,
        IMAPSearchParseError { SearchErrorCase::malformed, 0 } },
    { "esearch-sequence-numbers", "* ESEARCH (TAG \"A0001\") ALL 1:3\r\n", 1, 10,
        IMAPSearchParseError { SearchErrorCase::malformed, 0 } },
};

TEST(IMAPVanishedUIDs, AbsentUIDsAreWhatTheSearchAnswerDoesNotName)
{
    for (const auto& c : kAbsentCases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.untagged + "A0001 OK done\r\n");
        const auto reply = s.session.runCommand("UID SEARCH UID 1:9");
        const auto absent = absentUIDs(reply, "A0001", c.first, c.last);
        if (const auto* expected = std::get_if<UIDRanges>(&c.expected)) {
            ASSERT_TRUE(absent.ok());
            EXPECT_EQ(*absent, *expected);
        } else {
            ASSERT_FALSE(absent.ok());
            EXPECT_EQ(absent.error(), std::get<IMAPSearchParseError>(c.expected));
        }
    }
}

// A reply naming the same wide range over and over costs each naming once, not its width.
TEST(IMAPVanishedUIDs, ARepeatedWideRangeIsNotExpanded)
{
    std::string reply;
    for (int line = 0; line < 10; ++line) {
        reply += "* ESEARCH (TAG \"A0001\") UID ALL 1:4294967295";
        for (int i = 0; i < 60'000; ++i)
            reply += ",1:4294967295";
        reply += "\r\n";
    }
    ScriptedSession s(reply + "A0001 OK done\r\n");
    const auto absent = absentUIDs(s.session.runCommand("UID SEARCH UID 1:25000"), "A0001", 1, 25'000);
    ASSERT_TRUE(absent.ok());
    EXPECT_TRUE(absent->empty());
}

struct SearchCommandsCase {
    const char* name;
    IMAPStoredFlagsRequest request;
    bool esearch;
    std::size_t count;
    std::string first;
    std::string last;
};

const SearchCommandsCase kSearchCommandsCases[] = {
    { "small-range", { "INBOX", 3, 5, 9 }, false, 1, "UID SEARCH UID 5:9", "UID SEARCH UID 5:9" },
    { "esearch", { "INBOX", 3, 5, 9 }, true, 1, "UID SEARCH RETURN (ALL) UID 5:9", "UID SEARCH RETURN (ALL) UID 5:9" },
    { "chunk-boundary", { "INBOX", 3, 1, 25'001 }, false, 2, "UID SEARCH UID 1:25000", "UID SEARCH UID 25001:25001" },
    // The newest 1,000,000 UIDs, up to the largest UID without wrapping.
    { "cap-at-the-largest-uid", { "INBOX", 3, 1, 4'294'967'295u }, false, 40, "UID SEARCH UID 4293967296:4293992295",
        "UID SEARCH UID 4294942296:4294967295" },
    { "nothing-stored", { "INBOX", 3, 1, 0 }, false, 0, "", "" },
};

TEST(IMAPVanishedUIDs, CommandsCoverTheNewestStoredUIDsInBoundedChunks)
{
    for (const auto& c : kSearchCommandsCases) {
        SCOPED_TRACE(c.name);
        const auto commands = existingUIDsCommands(c.request, c.esearch);
        ASSERT_EQ(commands.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(commands.front(), c.first);
            EXPECT_EQ(commands.back(), c.last);
        }
    }
}

// Two chunks, asked one after the other: a run of absent UIDs across their border reads as one.
TEST(IMAPVanishedUIDs, ChunksAreAskedInTurnAndTheirAnswersJoined)
{
    ScriptedSession s("* SEARCH 1 24999\r\nA0001 OK\r\n* SEARCH 25002\r\nA0002 OK\r\n");
    const auto vanished = readVanishedUIDs(s.session, { "INBOX", 3, 1, 25'002 }, false);
    EXPECT_EQ(s.record->written, "A0001 UID SEARCH UID 1:25000\r\nA0002 UID SEARCH UID 25001:25002\r\n");
    ASSERT_TRUE(vanished.has_value());
    EXPECT_EQ(*vanished, (UIDRanges { { 2, 24'998 }, { 25'000, 25'001 } }));
}

// A refused or unreadable chunk makes the whole answer unknown; nothing more is asked, and the
// session's next command gets its own reply.
TEST(IMAPVanishedUIDs, AnAnswerNotWholeIsNone)
{
    const struct {
        const char* name;
        std::string server;
        int asked;
    } cases[] = {
        { "second-chunk-refused", "* SEARCH 1\r\nA0001 OK\r\nA0002 NO [SERVERBUG] later\r\nA0003 OK noop\r\n", 2 },
        { "first-chunk-bad", "A0001 BAD no\r\nA0002 OK noop\r\n", 1 },
        { "first-chunk-out-of-grammar", "* SEARCH x\r\nA0001 OK\r\nA0002 OK noop\r\n", 1 },
        { "ok-without-search", "A0001 OK\r\nA0002 OK noop\r\n", 1 },
        // Both answers ahead of the first tagged line, as Dovecot sends pipelined searches: the
        // second chunk's own reply has none.
        { "answers-run-ahead", "* SEARCH 1\r\n* SEARCH 25001\r\nA0001 OK\r\nA0002 OK\r\nA0003 OK noop\r\n", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.server);
        EXPECT_FALSE(readVanishedUIDs(s.session, { "INBOX", 3, 1, 25'001 }, false).has_value());
        const std::string noopTag = "A000" + std::to_string(c.asked + 1);
        EXPECT_EQ(s.session.runCommand("NOOP").statusLine, noopTag + " OK noop");
    }
}

// Opened by EXAMINE, a folder's stored UIDs are asked by message count; a search there answered
// without a SEARCH response says nothing either. Taken as "no matches", it made every stored
// message of the range look gone, to be removed here while still on the server.
TEST(IMAPVanishedUIDs, ASearchSizedByCountWithoutAnAnswerIsNone)
{
    const auto examined = [](std::string_view exists, std::string_view uidNext) {
        return "* " + std::string(exists) + " EXISTS\r\n* OK [UIDVALIDITY 3] x\r\n* OK [UIDNEXT " + std::string(uidNext)
            + "] x\r\nA0001 OK [READ-ONLY] done\r\n";
    };
    const struct {
        const char* name;
        std::string server; // after LOGIN: EXAMINE's reply, then the searches'
        std::uint32_t highestStored;
        int asked;
    } cases[] = {
        // 100 messages over 30,000 UIDs: one search.
        { "one-search", examined("100", "30001") + "A0002 OK done\r\n", 30'000, 2 },
        // 60,000 messages over a million UIDs: the boundaries, then ranges.
        { "range-of-counted-messages",
            examined("60000", "1000001") + "* SEARCH 8 60000\r\nA0002 OK\r\n* SEARCH 7 8\r\nA0003 OK\r\nA0004 OK\r\n",
            1'000'000, 4 },
        { "last-open-range",
            examined("60000", "1000001")
                + "* SEARCH 8 60000\r\nA0002 OK\r\n* SEARCH 7 8\r\nA0003 OK\r\n* SEARCH 60000\r\nA0004 OK\r\nA0005 "
                  "OK\r\n",
            1'000'000, 5 },
        // The boundaries refused: ranges of UID values.
        { "range-of-uid-values", examined("60000", "1000001") + "A0002 NO not today\r\nA0003 OK\r\n", 1'000'000, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.server + "A000" + std::to_string(c.asked + 1) + " OK noop\r\n");
        (void)s.session.select("INBOX", true);
        const auto vanished = readVanishedUIDs(s.session, { "INBOX", 3, 1, c.highestStored }, false);
        EXPECT_FALSE(vanished.has_value()) << (vanished ? vanished->size() : 0) << " ranges called gone";
        const std::string noopTag = "A000" + std::to_string(c.asked + 1);
        EXPECT_EQ(s.session.runCommand("NOOP").statusLine, noopTag + " OK noop");
    }
}

// A reply cut off by the connection fails the read; nothing of it is taken.
TEST(IMAPVanishedUIDs, AReplyCutOffFails)
{
    ScriptedSession s("* SEARCH 1 2\r\nA0001 OK\r\n* SEARCH 25001");
    const auto error = networkErrorOf([&] { (void)readVanishedUIDs(s.session, { "INBOX", 3, 1, 25'002 }, false); });
    EXPECT_TRUE(error.has_value());
}

// Dovecot runs pipelined searches at once and answers them ahead of their tagged lines: a
// stored range of two chunks is still read whole, in both forms of the answer.
TEST(IMAPVanishedUIDs, AStoredRangeOfSeveralChunksIsReadWholeFromDovecot)
{
    for (const bool esearch : { true, false }) {
        SCOPED_TRACE(esearch ? "esearch" : "plain-search");
        reruvaz::test::DovecotServer server({ .esearchCapability = esearch });
        const std::string mail = "Subject: x\r\n\r\nx\r\n";
        for (int i = 0; i < 3; ++i)
            server.append("INBOX", mail);
        server.storeFlags("INBOX", 2, '+', { "\\Deleted" });
        server.expunge("INBOX");
        const std::uint32_t validity = server.uidValidity("INBOX");
        const MailMailboxKind inbox[] = { MailMailboxKind::inbox };
        const auto found = NativeIMAPClient().discoverMailboxesAndReadStoredFlags(
            server.account(MailTLSMode::plainLocal), server.password(), inbox, [&](std::string_view folder) {
                return std::optional(IMAPStoredFlagsRequest { std::string(folder), validity, 1, 25'003 });
            });
        ASSERT_EQ(found.flags.size(), 1u);
        ASSERT_TRUE(found.flags[0].vanished.has_value());
        EXPECT_EQ(*found.flags[0].vanished, (UIDRanges { { 2, 2 }, { 4, 25'003 } }));
    }
}

} // namespace
} // namespace zevezazi
