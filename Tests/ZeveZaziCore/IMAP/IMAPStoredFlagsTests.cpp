#include <gtest/gtest.h>

#include <variant>

#include "IMAPTestSupport.h"
#include "ScriptedByteStream.h"
#include "ZeveZaziCore/IMAP/IMAPStoredFlags.h"

namespace zevezazi {
namespace {

using test::networkErrorOf;
using test::ScriptedSession;
using FlagsOrError = std::variant<std::vector<IMAPMessageFlags>, IMAPFlagsParseError>;
using ErrorCase = IMAPFlagsParseError::Case;

struct FlagsResponseCase {
    const char* name;
    std::string untagged; // the reply's untagged lines, each ending in CRLF
    FlagsOrError expected;
};

const FlagsResponseCase kFlagsResponseCases[] = {
    { "uid-before-or-after-flags", "* 1 FETCH (UID 7 FLAGS (\\Seen))\r\n* 2 FETCH (FLAGS () UID 9)\r\n",
        std::vector<IMAPMessageFlags> { { 7, true, false }, { 9, false, false } } },
    { "rfc7162-changedsince-reply", "* 3 FETCH (UID 12 FLAGS (\\Flagged \\Seen) MODSEQ (65402))\r\n",
        std::vector<IMAPMessageFlags> { { 12, true, true } } },
    { "names-in-any-case", "* 1 FETCH (uid 5 flags (\\SEEN $Label1 \\flagged))\r\n",
        std::vector<IMAPMessageFlags> { { 5, true, true } } },
    { "other-responses-passed-over",
        "* 4 EXISTS\r\n* 2 EXPUNGE\r\n* OK [HIGHESTMODSEQ 9] x\r\n* 1 FETCH (UID 3 FLAGS ())\r\n",
        std::vector<IMAPMessageFlags> { { 3, false, false } } },
    { "a-uid-twice-keeps-the-last", "* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n* 1 FETCH (UID 4 FLAGS ())\r\n",
        std::vector<IMAPMessageFlags> { { 4, false, false } } },
    // Out of UID order, a UID named again after others still keeps its last response.
    { "out-of-order-and-twice",
        "* 3 FETCH (UID 9 FLAGS ())\r\n* 1 FETCH (UID 2 FLAGS ())\r\n* 3 FETCH (UID 9 FLAGS (\\Flagged))\r\n"
        "* 2 FETCH (UID 5 FLAGS (\\Seen))\r\n",
        std::vector<IMAPMessageFlags> { { 2, false, false }, { 5, true, false }, { 9, false, true } } },
    // Only "* number FETCH" makes a FETCH response; the rest of such a line must follow the grammar.
    { "fetch-name-in-any-case", "* 1 fetch (UID 6 FLAGS ())\r\n",
        std::vector<IMAPMessageFlags> { { 6, false, false } } },
    { "no-number-is-no-fetch-response", "* X FETCH (UID 6 FLAGS ())\r\n* FETCH\r\n* 1 FETCHED (x)\r\n",
        std::vector<IMAPMessageFlags> {} },
    { "fetch-without-a-list", "* 1 FETCH UID 6 FLAGS ()\r\n", IMAPFlagsParseError { ErrorCase::malformed, 0 } },
    { "fetch-and-nothing-after", "* 2 EXISTS\r\n* 1 FETCH\r\n", IMAPFlagsParseError { ErrorCase::malformed, 1 } },
    // A literal where a server sends an item it was not asked for is passed over.
    { "literal-of-another-item", "* 1 FETCH (UID 3 X-NOTE {4}\r\nabcd FLAGS (\\Seen))\r\n",
        std::vector<IMAPMessageFlags> { { 3, true, false } } },
    { "largest-modseq", "* 1 FETCH (UID 2 FLAGS (\\Seen) MODSEQ (9223372036854775807))\r\n",
        std::vector<IMAPMessageFlags> { { 2, true, false } } },
    { "modseq-past-63-bits", "* 1 FETCH (UID 2 FLAGS (\\Seen) MODSEQ (9223372036854775808))\r\n",
        IMAPFlagsParseError { ErrorCase::malformed, 0 } },
    { "modseq-past-64-bits", "* 1 FETCH (UID 2 FLAGS () MODSEQ (99999999999999999999999))\r\n",
        IMAPFlagsParseError { ErrorCase::malformed, 0 } },
    { "modseq-not-a-list", "* 1 FETCH (UID 2 FLAGS () MODSEQ 5)\r\n", IMAPFlagsParseError { ErrorCase::malformed, 0 } },
    // Another session's change, told unasked by sequence number, is no answer of ours.
    { "unasked-fetch-without-a-uid", "* 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (FLAGS (\\Seen))\r\n",
        std::vector<IMAPMessageFlags> { { 1, false, false } } },
    { "uid-zero", "* 1 FETCH (UID 0 FLAGS ())\r\n", IMAPFlagsParseError { ErrorCase::missingUID, 0 } },
    { "missing-flags", "* 1 FETCH (UID 1 MODSEQ (5))\r\n", IMAPFlagsParseError { ErrorCase::missingFlags, 0 } },
    { "nil-flags", "* 1 FETCH (UID 1 FLAGS NIL)\r\n", IMAPFlagsParseError { ErrorCase::malformed, 0 } },
    { "literal-flag", "* 1 FETCH (UID 1 FLAGS ({5}\r\n\\Seen))\r\n", IMAPFlagsParseError { ErrorCase::malformed, 0 } },
    { "quoted-flag", "* 1 FETCH (UID 1 FLAGS (\"\\\\Seen\"))\r\n", IMAPFlagsParseError { ErrorCase::malformed, 0 } },
    { "flags-never-closed", "* 1 FETCH (UID 1 FLAGS (\\Seen\r\n", IMAPFlagsParseError { ErrorCase::malformed, 0 } },
};

TEST(IMAPStoredFlags, FlagsResponsesAreReadByTheGrammarOrRefused)
{
    for (const auto& c : kFlagsResponseCases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.untagged + "A0001 OK done\r\n");
        const auto flags = parseFlagsResponses(s.session.runCommand("UID FETCH 1:9 (UID FLAGS)"));
        if (const auto* expected = std::get_if<std::vector<IMAPMessageFlags>>(&c.expected)) {
            ASSERT_TRUE(flags.ok());
            EXPECT_EQ(*flags, *expected);
        } else {
            ASSERT_FALSE(flags.ok());
            EXPECT_EQ(flags.error(), std::get<IMAPFlagsParseError>(c.expected));
        }
    }
}

struct CommandsCase {
    const char* name;
    IMAPStoredFlagsRequest request;
    std::optional<std::uint64_t> changedSince; // none: every flag
    std::size_t count;
    std::string first;
    std::string last;
};

const CommandsCase kCommandsCases[] = {
    { "small-range", { "INBOX", 3, 5, 9 }, 77, 1, "UID FETCH 5:9 (UID FLAGS) (CHANGEDSINCE 77)",
        "UID FETCH 5:9 (UID FLAGS) (CHANGEDSINCE 77)" },
    { "chunk-boundary", { "INBOX", 3, 1, 25'001 }, 5, 2, "UID FETCH 1:25000 (UID FLAGS) (CHANGEDSINCE 5)",
        "UID FETCH 25001:25001 (UID FLAGS) (CHANGEDSINCE 5)" },
    // The newest 1,000,000, up to the largest UID without wrapping.
    { "cap-at-the-largest-uid", { "INBOX", 3, 1, 4'294'967'295u }, 8, 40,
        "UID FETCH 4293967296:4293992295 (UID FLAGS) (CHANGEDSINCE 8)",
        "UID FETCH 4294942296:4294967295 (UID FLAGS) (CHANGEDSINCE 8)" },
    { "lowest-zero-counts-as-one", { "INBOX", 3, 0, 2 }, 5, 1, "UID FETCH 1:2 (UID FLAGS) (CHANGEDSINCE 5)",
        "UID FETCH 1:2 (UID FLAGS) (CHANGEDSINCE 5)" },
    // Every flag: only the newest 100,000.
    { "every-flag-of-the-newest", { "INBOX", 3, 1, 250'000 }, std::nullopt, 4, "UID FETCH 150001:175000 (UID FLAGS)",
        "UID FETCH 225001:250000 (UID FLAGS)" },
    { "every-flag-of-a-small-range", { "INBOX", 3, 5, 9 }, std::nullopt, 1, "UID FETCH 5:9 (UID FLAGS)",
        "UID FETCH 5:9 (UID FLAGS)" },
    { "nothing-stored", { "INBOX", 3, 1, 0 }, 5, 0, "", "" },
    { "range-upside-down", { "INBOX", 3, 9, 5 }, 5, 0, "", "" },
};

TEST(IMAPStoredFlags, CommandsCoverTheNewestStoredUIDsInBoundedChunks)
{
    for (const auto& c : kCommandsCases) {
        SCOPED_TRACE(c.name);
        const auto commands = storedFlagsCommands(c.request, c.changedSince);
        ASSERT_EQ(commands.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(commands.front(), c.first);
            EXPECT_EQ(commands.back(), c.last);
        }
    }
}

std::string flagsTagged(int number, std::string_view rest)
{
    std::string tag = std::to_string(number);
    return "A" + std::string(tag.size() < 4 ? 4 - tag.size() : 0, '0') + tag + " " + std::string(rest) + "\r\n";
}

struct ReadCase {
    const char* name;
    IMAPStoredFlagsRequest request;
    bool condStore;
    std::string server;
    std::string written;
    IMAPStoredFlags expected;
};

// A folder that keeps mod-sequences has its changes read since the caller's mod-sequence; one
// without mod-sequences, or without such a mod-sequence to start from, has every flag read for
// the caller to compare with its last read, and so has one whose caller keeps no last read,
// beside its changes.
const ReadCase kReadCases[] = {
    { "no-condstore-reads-every-flag", { "INBOX", 3, 1, 3, 40 }, false,
        "* OK [UIDVALIDITY 3] x\r\n" + flagsTagged(1, "OK")
            + "* 1 FETCH (UID 1 FLAGS (\\Seen))\r\n* 2 FETCH (UID 3 FLAGS (\\Flagged))\r\n" + flagsTagged(2, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\"") + flagsTagged(2, "UID FETCH 1:3 (UID FLAGS)"),
        { "INBOX", 3, false, false, { { 1, true, false }, { 3, false, true } }, std::nullopt, std::nullopt,
            IMAPUIDRange { 1, 3 } } },
    { "condstore-reads-the-changes", { "INBOX", 3, 1, 2, 40, true }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK")
            + "* 1 FETCH (UID 1 FLAGS (\\Flagged) MODSEQ (44))\r\n" + flagsTagged(2, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)") + flagsTagged(2, "UID FETCH 1:2 (UID FLAGS) (CHANGEDSINCE 40)"),
        { "INBOX", 3, false, true, { { 1, false, true } }, 45 } },
    { "no-last-read-reads-every-flag-beside-the-changes", { "INBOX", 3, 1, 2, 40 }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK")
            + "* 1 FETCH (UID 1 FLAGS (\\Flagged) MODSEQ (44))\r\n" + flagsTagged(2, "OK")
            + "* 1 FETCH (UID 1 FLAGS (\\Flagged))\r\n* 2 FETCH (UID 2 FLAGS (\\Seen))\r\n" + flagsTagged(3, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)") + flagsTagged(2, "UID FETCH 1:2 (UID FLAGS) (CHANGEDSINCE 40)")
            + flagsTagged(3, "UID FETCH 1:2 (UID FLAGS)"),
        { "INBOX", 3, false, true, { { 1, false, true } }, 45, std::nullopt, IMAPUIDRange { 1, 2 },
            { { 1, false, true }, { 2, true, false } } } },
    { "first-read-with-condstore-reads-every-flag", { "INBOX", 3, 1, 2, std::nullopt }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK")
            + "* 1 FETCH (UID 2 FLAGS (\\Seen))\r\n" + flagsTagged(2, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)") + flagsTagged(2, "UID FETCH 1:2 (UID FLAGS)"),
        { "INBOX", 3, false, false, { { 2, true, false } }, 45, std::nullopt, IMAPUIDRange { 1, 2 } } },
    { "unchanged-modseq-reads-nothing", { "INBOX", 3, 1, 2, 45, true }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)"), { "INBOX", 3, false, true, {}, 45 } },
    { "unchanged-modseq-without-a-last-read-reads-every-flag", { "INBOX", 3, 1, 2, 45 }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK")
            + "* 1 FETCH (UID 1 FLAGS ())\r\n" + flagsTagged(2, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)") + flagsTagged(2, "UID FETCH 1:2 (UID FLAGS)"),
        { "INBOX", 3, false, true, {}, 45, std::nullopt, IMAPUIDRange { 1, 2 }, { { 1, false, false } } } },
    // The server's mod-sequences started again: what changed since cannot be told by them.
    { "modseq-gone-back-reads-every-flag", { "INBOX", 3, 1, 2, 90, true }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK") + flagsTagged(2, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)") + flagsTagged(2, "UID FETCH 1:2 (UID FLAGS)"),
        { "INBOX", 3, false, false, {}, 45, std::nullopt, IMAPUIDRange { 1, 2 } } },
    { "nomodseq-folder-reads-every-flag", { "INBOX", 3, 1, 2, 40 }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [NOMODSEQ] none\r\n" + flagsTagged(1, "OK") + flagsTagged(2, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)") + flagsTagged(2, "UID FETCH 1:2 (UID FLAGS)"),
        { "INBOX", 3, false, false, {}, std::nullopt, std::nullopt, IMAPUIDRange { 1, 2 } } },
    { "another-uidvalidity-reads-nothing", { "INBOX", 3, 1, 2, 40 }, true,
        "* OK [UIDVALIDITY 4] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)"), { "INBOX", 3, true, false, {}, std::nullopt } },
    { "no-uidvalidity-reads-nothing", { "INBOX", 3, 1, 2, 40 }, false, flagsTagged(1, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\""), { "INBOX", 3, true, false, {}, std::nullopt } },
    // A server answering with UIDs never asked for: only those asked for are kept, so that no
    // reply can grow the read past what the commands cover.
    { "uids-not-asked-for-are-dropped", { "INBOX", 3, 5, 6, 40, true }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK")
            + "* 1 FETCH (UID 4 FLAGS (\\Seen) MODSEQ (41))\r\n* 2 FETCH (UID 6 FLAGS (\\Flagged) MODSEQ (42))\r\n"
            + "* 3 FETCH (UID 4000000 FLAGS (\\Seen) MODSEQ (43))\r\n" + flagsTagged(2, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)") + flagsTagged(2, "UID FETCH 5:6 (UID FLAGS) (CHANGEDSINCE 40)"),
        { "INBOX", 3, false, true, { { 6, false, true } }, 45 } },
    // Each chunk's reply gathered into one list: a UID a later reply names again (a server
    // answering past its chunk) keeps that later response, in UID order.
    { "replies-gathered-in-uid-order", { "INBOX", 3, 1, 25'002, 40, true }, true,
        "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK")
            + "* 9 FETCH (UID 9 FLAGS () MODSEQ (41))\r\n* 25002 FETCH (UID 25002 FLAGS (\\Seen) MODSEQ (44))\r\n"
            + flagsTagged(2, "OK") + "* 25001 FETCH (UID 25001 FLAGS () MODSEQ (42))\r\n"
            + "* 9 FETCH (UID 9 FLAGS (\\Flagged) MODSEQ (45))\r\n" + flagsTagged(3, "OK"),
        flagsTagged(1, "EXAMINE \"INBOX\" (CONDSTORE)")
            + flagsTagged(2, "UID FETCH 1:25000 (UID FLAGS) (CHANGEDSINCE 40)")
            + flagsTagged(3, "UID FETCH 25001:25002 (UID FLAGS) (CHANGEDSINCE 40)"),
        { "INBOX", 3, false, true, { { 9, false, true }, { 25001, false, false }, { 25002, true, false } }, 45 } },
};

TEST(IMAPStoredFlags, AFolderIsReadWholeOrByItsChangesUnderItsUIDValidity)
{
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.server);
        const IMAPStoredFlags read = readStoredFlags(s.session, c.request, c.condStore);
        EXPECT_EQ(s.record->written, c.written);
        EXPECT_EQ(read.uidValidityChanged, c.expected.uidValidityChanged);
        EXPECT_EQ(read.onlyChanged, c.expected.onlyChanged);
        EXPECT_EQ(read.messages, c.expected.messages);
        EXPECT_EQ(read.highestModSeq, c.expected.highestModSeq);
        EXPECT_EQ(read.readWhole, c.expected.readWhole);
        EXPECT_EQ(read.whole, c.expected.whole);
    }
}

// Both chunks are sent at once; a hostile first reply fails the folder only once the second
// reply is read too, so the next command of the session gets its own reply.
TEST(IMAPStoredFlags, AReplyOutOfGrammarFailsTheFolderAndKeepsTheSessionInStep)
{
    const std::string examined = "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 45] x\r\n" + flagsTagged(1, "OK");
    ScriptedSession s(examined + "* 1 FETCH (UID 1 FLAGS NIL)\r\n" + flagsTagged(2, "OK")
        + "* 2 FETCH (UID 30000 FLAGS (\\Seen))\r\n" + flagsTagged(3, "OK") + flagsTagged(4, "OK noop"));
    const auto error = networkErrorOf([&] {
        (void)readStoredFlags(s.session, { "INBOX", 3, 1, 30'000, 40, true }, true);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error,
        MailNetworkError::protocolError(
            "IMAP UID FETCH (FLAGS): malformed FETCH response: * 1 FETCH (UID 1 FLAGS NIL)"));
    EXPECT_EQ(s.session.runCommand("NOOP").statusLine, "A0004 OK noop");

    ScriptedSession refused(examined + flagsTagged(2, "BAD [CLIENTBUG] no"));
    const auto refusal = networkErrorOf([&] {
        (void)readStoredFlags(refused.session, { "INBOX", 3, 1, 2, 40, true }, true);
    });
    EXPECT_EQ(refusal, MailNetworkError::protocolError("IMAP UID FETCH (FLAGS) failed: BAD [CLIENTBUG] no"));
}

} // namespace
} // namespace zevezazi
