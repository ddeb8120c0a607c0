#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "IMAPTestSupport.h"
#include "ScriptedByteStream.h"
#include "Support/ScriptedMailPeer.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"

namespace zevezazi {
namespace {

using test::networkErrorOf;
using test::scriptedAccount;
using test::ScriptedSession;

std::vector<std::uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

// ---- tags and the command loop ----

TEST(IMAPSession, TagsCountFromA0001PastA9999)
{
    const auto tagOf = [](int i) {
        std::string number = std::to_string(i);
        return "A" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number;
    };
    std::string server;
    for (int i = 1; i <= 10'000; ++i) {
        server += tagOf(i) + " OK done\r\n";
    }
    ScriptedSession s(server);
    EXPECT_EQ(s.session.runCommand("NOOP").tag, "A0001");
    for (int i = 2; i < 10'000; ++i) {
        s.session.runCommand("NOOP");
    }
    const auto last = s.session.runCommand("NOOP");
    EXPECT_EQ(last.tag, "A10000");
    EXPECT_EQ(last.statusLine, "A10000 OK done");
    EXPECT_TRUE(s.record->written.starts_with("A0001 NOOP\r\nA0002 NOOP\r\n"));
    EXPECT_TRUE(s.record->written.ends_with("A9999 NOOP\r\nA10000 NOOP\r\n"));
}

TEST(IMAPSession, CommandLoopCollectsUntaggedLinesAndLiterals)
{
    // Fed one byte at a time as well as in one piece: the framing must not depend on chunking.
    const std::string body(120, 'x');
    const std::string server = "* 1 EXISTS\r\n"
                               "* 1 FETCH (UID 42 FLAGS (\\Seen \\Flagged) BODY[] {120}\r\n"
        + body + ")\r\n+ go on\r\nA0001 OK done\r\n";
    for (const std::size_t chunk : { std::size_t { 1 }, std::size_t { 65'536 } }) {
        SCOPED_TRACE(chunk);
        ScriptedSession s(server, chunk);
        const auto packet = s.session.runCommand("UID FETCH 42 (UID FLAGS INTERNALDATE BODY.PEEK[])");
        EXPECT_EQ(packet.statusLine, "A0001 OK done");
        ASSERT_EQ(packet.untaggedLines.size(), 3u);
        EXPECT_EQ(packet.untaggedLines[0], "* 1 EXISTS");
        EXPECT_EQ(packet.untaggedLines[1], "* 1 FETCH (UID 42 FLAGS (\\Seen \\Flagged) BODY[] {120} )");
        EXPECT_EQ(packet.untaggedLines[2], "+ go on"); // recorded, not answered
        ASSERT_EQ(packet.literals.size(), 1u);
        EXPECT_EQ(packet.literals[0].data, std::string(body));
        EXPECT_EQ(packet.literals[0].untaggedLineIndex, 1u);
        const auto items = IMAPSession::parseFetchResponses(packet);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0], (IMAPFetchedItem { 42, true, true, std::string(body) }));
        EXPECT_EQ(s.record->written, "A0001 UID FETCH 42 (UID FLAGS INTERNALDATE BODY.PEEK[])\r\n");
    }
}

TEST(IMAPSession, ContinuationIsAnsweredWithAnEmptyLineWhenAsked)
{
    ScriptedSession s("+ eyJzdGF0dXMiOiI0MDEifQ==\r\nA0001 NO [AUTHENTICATIONFAILED] bad token\r\n");
    const auto packet = s.session.runCommand("AUTHENTICATE XOAUTH2 abc", true);
    EXPECT_EQ(packet.untaggedLines, std::vector<std::string> { "+ eyJzdGF0dXMiOiI0MDEifQ==" });
    EXPECT_EQ(packet.statusLine, "A0001 NO [AUTHENTICATIONFAILED] bad token");
    EXPECT_EQ(s.record->written, "A0001 AUTHENTICATE XOAUTH2 abc\r\n\r\n");
}

struct FetchCase {
    const char* name;
    std::string server;
    std::vector<IMAPFetchedItem> items;
};

TEST(IMAPSession, FetchItemsTakeUidAndFlagsFromTheWholeResponse)
{
    const FetchCase cases[] = {
        { "uid-and-flags-before-the-body", "* 1 FETCH (UID 7 FLAGS (\\Seen) BODY[] {3}\r\nabc)\r\nA0001 OK\r\n",
            { { 7, true, false, std::string("abc") } } },
        // Dovecot and Gmail may put UID or FLAGS after BODY[].
        { "uid-and-flags-after-the-body",
            "* 1 FETCH (BODY[] {3}\r\nabc UID 8 FLAGS (\\Flagged \\Seen))\r\nA0001 OK\r\n",
            { { 8, true, true, std::string("abc") } } },
        { "flag-names-in-any-case", "* 1 FETCH (UID 9 FLAGS (\\SEEN \\flagged) BODY[] {1}\r\nz)\r\nA0001 OK\r\n",
            { { 9, true, true, std::string("z") } } },
        { "a-keyword-that-only-starts-like-seen", "* 1 FETCH (UID 9 FLAGS (\\Seenx) BODY[] {1}\r\nz)\r\nA0001 OK\r\n",
            { { 9, false, false, std::string("z") } } },
        // Words inside another item's value are not items: a label list holding "FLAGS (\Seen)"
        // and a quoted string holding "UID 99".
        { "flags-inside-a-label-list", "* 1 FETCH (X-GM-LABELS (FLAGS (\\Seen)) UID 9 BODY[] {1}\r\nz)\r\nA0001 OK\r\n",
            { { 9, false, false, std::string("z") } } },
        { "uid-inside-a-quoted-string",
            "* 1 FETCH (X-NOTE \"UID 99\" UID 9 RFC822.SIZE 1 BODY[] {1}\r\nz)\r\nA0001 OK\r\n",
            { { 9, false, false, std::string("z"), 1 } } },
        { "no-uid-anywhere", "* 1 FETCH (FLAGS () BODY[] {1}\r\nz)\r\nA0001 OK\r\n",
            { { 0, false, false, std::string("z") } } },
        { "zero-length-literal-gives-no-item", "* 1 FETCH (UID 5 BODY[] {0}\r\n)\r\nA0001 OK\r\n", {} },
        { "nil-body-gives-no-item", "* 1 FETCH (UID 5 BODY[] NIL)\r\nA0001 OK\r\n", {} },
        { "two-messages",
            "* 1 FETCH (UID 1 BODY[] {2}\r\nab)\r\n* 2 FETCH (UID 2 FLAGS (\\Seen) BODY[] {2}\r\ncd)\r\nA0001 OK\r\n",
            { { 1, false, false, std::string("ab") }, { 2, true, false, std::string("cd") } } },
        // A line after a literal may announce another one; its bytes must not be read as lines,
        // and only the whole message (BODY[]) is the item's body.
        { "two-literals-in-one-response",
            "* 1 FETCH (UID 3 BODY[HEADER] {12}\r\nA0001 OK no\n BODY[] {4}\r\nbody)\r\nA0001 OK\r\n",
            { { 3, false, false, std::string("body") } } },
        { "tagged-line-right-after-the-literal", "* 1 FETCH (UID 4 BODY[] {2}\r\nab\r\nA0001 OK\r\n",
            { { 4, false, false, std::string("ab") } } },
        // Each line's literals are its own, past a line with two and one with none.
        { "literals-found-by-their-line",
            "* 1 FETCH (UID 1 BODY[HEADER] {2}\r\nhh BODY[] {2}\r\nab)\r\n* 3 EXISTS\r\n"
            "* 2 FETCH (UID 2 FLAGS (\\Seen) BODY[] {2}\r\ncd)\r\nA0001 OK\r\n",
            { { 1, false, false, std::string("ab") }, { 2, true, false, std::string("cd") } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.server);
        EXPECT_EQ(s.session.uidFetchMessages("1"), c.items);
        EXPECT_EQ(s.record->written, "A0001 UID FETCH 1 (UID FLAGS INTERNALDATE BODY.PEEK[])\r\n");
    }
}

struct HostileCase {
    const char* name;
    std::string server;
    MailNetworkError::Case errorCase;
    std::string detail = {}; // its beginning
};

TEST(IMAPSession, HostileRepliesEndWithAClearError)
{
    const std::string overLimit = std::to_string(kIMAPMaxLiteralDrainBytes + 1);
    const HostileCase cases[] = {
        // Refused before anything is read or allocated.
        { "huge-literal-count", "* 1 FETCH (BODY[] {99999999999}\r\nabc", MailNetworkError::Case::protocolError,
            "IMAP literal of 99999999999 bytes is larger than the limit of " },
        { "literal-one-over-the-drain-limit", "* 1 FETCH (BODY[] {" + overLimit + "}\r\nabc",
            MailNetworkError::Case::protocolError, "IMAP literal of " + overLimit + " bytes" },
        { "second-literal-over-the-drain-limit", "* 1 FETCH (BODY[HEADER] {1}\r\na BODY[] {" + overLimit + "}\r\nabc",
            MailNetworkError::Case::protocolError, "IMAP literal of " + overLimit + " bytes" },
        { "literal-over-the-keep-limit-cut-short",
            "* 1 FETCH (BODY[] {" + std::to_string(kMailMaxLiteralBytes + 1) + "}\r\nabc",
            MailNetworkError::Case::unexpectedEOF },
        { "literal-cut-short", "* 1 FETCH (BODY[] {10}\r\nabc", MailNetworkError::Case::unexpectedEOF },
        { "no-tagged-line", "* 1 EXISTS\r\n", MailNetworkError::Case::unexpectedEOF },
        { "nothing-at-all", "", MailNetworkError::Case::unexpectedEOF },
        // The server's reason for hanging up is what a person reads.
        { "bye-then-hung-up", "* BYE Server is going down for maintenance\r\n", MailNetworkError::Case::protocolError,
            "The server ended the session: Server is going down for maintenance" },
        { "endless-line", std::string(kMailMaxLineBytes + 2, 'a'), MailNetworkError::Case::protocolError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.server);
        const auto error = networkErrorOf([&] { s.session.uidFetchMessages("1"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), c.errorCase) << error->detail();
        EXPECT_TRUE(error->detail().starts_with(c.detail)) << error->detail();
    }
    // A long reason is cut, and never inside a character.
    ScriptedSession s("* bye " + std::string(199, 'a') + "\xC3\xA7 and much more\r\n");
    const auto error = networkErrorOf([&] { s.session.uidFetchMessages("1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), "The server ended the session: " + std::string(199, 'a'));
}

// A reply given up before its tagged line leaves the rest of it on the line: read as the answer
// to the next command, it gave a folder another folder's UIDs or flags. Nothing more is asked or
// read after it, whether the caller goes on with a new command or with a reply it sent ahead.
TEST(IMAPSession, NothingFollowsAReplyLeftHalfRead)
{
    const std::string leftOver = "* 1 FETCH (BODY[] {99999999999}\r\n* SEARCH 99\r\nA0001 OK done\r\n"
                                 "* SEARCH 5\r\nA0002 OK done\r\n";
    const struct {
        const char* name;
        bool sentAhead; // the second command was sent before the first reply was read
    } rows[] = { { "next-command", false }, { "command-sent-ahead", true } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSession s(leftOver);
        std::string fetch, ahead;
        if (row.sentAhead) {
            fetch = s.session.sendCommand("UID FETCH 1 (BODY[])");
            ahead = s.session.sendCommand("UID SEARCH ALL");
        }
        const auto first = networkErrorOf([&] {
            if (row.sentAhead)
                (void)s.session.readReply(fetch);
            else
                s.session.uidFetchMessages("1");
        });
        ASSERT_TRUE(first);
        EXPECT_EQ(first->errorCase(), MailNetworkError::Case::protocolError);
        const std::size_t sentBefore = s.record->written.size();
        const auto second = networkErrorOf([&] {
            if (row.sentAhead)
                (void)s.session.readReply(ahead);
            else
                (void)s.session.uidSearch(std::nullopt);
        });
        ASSERT_TRUE(second) << "the next reply was read from what the first one left";
        EXPECT_EQ(second->errorCase(), MailNetworkError::Case::protocolError);
        EXPECT_EQ(s.record->written.size(), sentBefore) << "a command went out after the reply was left";
    }
}

// A server that never finishes its reply: `opening` once, then `unit` over and over.
class EndlessByteStream final : public MailByteStream {
public:
    EndlessByteStream(std::string opening, std::string unit)
        : m_opening(std::move(opening))
        , m_unit(std::move(unit))
    {
    }
    void write(std::span<const std::uint8_t>) override { }
    std::size_t read(std::span<std::uint8_t> into) override
    {
        std::size_t filled = 0;
        while (filled < into.size()) {
            const std::string& source = m_offset < m_opening.size() ? m_opening : m_unit;
            const std::size_t at
                = m_offset < m_opening.size() ? m_offset : (m_offset - m_opening.size()) % m_unit.size();
            const std::size_t count = std::min(into.size() - filled, source.size() - at);
            std::memcpy(into.data() + filled, source.data() + at, count);
            filled += count;
            m_offset += count;
        }
        return filled;
    }
    void startTLS() override { }
    void close() noexcept override { }

private:
    std::string m_opening;
    std::string m_unit;
    std::uint64_t m_offset = 0;
};

TEST(IMAPSession, AReplyThatNeverEndsIsCutOffAtTheReplyBound)
{
    const std::string literal(60 << 20, 'x');
    const std::pair<const char*, std::string> cases[] = {
        { "endless-untagged-lines", "* OK " + std::string(4000, 'x') + "\r\n" },
        { "endless-literals", "* 1 FETCH (BODY[] {" + std::to_string(literal.size()) + "}\r\n" + literal + ")\r\n" },
    };
    for (const auto& [name, unit] : cases) {
        SCOPED_TRACE(name);
        MailNetworkTransport transport(5);
        transport.adoptStream(std::make_unique<EndlessByteStream>("", unit));
        IMAPSession session(transport);
        const auto error = networkErrorOf([&] { session.uidFetchMessages("1:*"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error,
            MailNetworkError::protocolError(
                "IMAP reply larger than the limit of " + std::to_string(kIMAPMaxResponseBytes) + " bytes"));
    }
}

// A fast peer flooding a reply with entries that hold no bytes: each once cost nothing of the
// reply bound while every byte extended the time-out, and a reply grew to gigabytes of kept lines.
// Each must end in a protocol error at the line bound, long before the time-out.
TEST(IMAPSession, FloodsOfEmptyEntriesEndAtTheLineBound)
{
    const auto repeated = [](std::string_view unit, std::size_t times) {
        std::string out;
        out.reserve(unit.size() * times);
        for (std::size_t i = 0; i < times; ++i)
            out += unit;
        return out;
    };
    using Step = reruvaz::test::ScriptedMailPeer::Step;
    // Ten million of each, sent a hundred thousand at a time.
    const std::pair<const char*, std::vector<Step>> cases[] = {
        { "empty-lines", { Step::sendRepeated(repeated("\r\n", 100'000), 100) } },
        { "star-lines", { Step::sendRepeated(repeated("*\r\n", 100'000), 100) } },
        { "zero-literals",
            { Step::send("* 1 FETCH (BODY[] {0}\r\n"), Step::sendRepeated(repeated("{0}\r\n", 100'000), 100) } },
    };
    for (const auto& [name, steps] : cases) {
        SCOPED_TRACE(name);
        reruvaz::test::ScriptedMailPeer peer({ .connections = { steps } });
        MailNetworkTransport transport(5);
        transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
        IMAPSession session(transport);
        const auto error = networkErrorOf([&] { session.uidFetchMessages("1:*"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error,
            MailNetworkError::protocolError(
                "IMAP reply longer than the limit of " + std::to_string(kIMAPMaxResponseLines) + " lines"));
        transport.close();
    }
}

TEST(IMAPSession, AMessageOverTheLiteralBoundKeepsItsBeginningAndTheReplyGoesOn)
{
    const std::string head = "Subject: huge\r\nFrom: a@example.test\r\n\r\n";
    std::string huge = head + std::string(static_cast<std::size_t>(kMailMaxLiteralBytes) + 10 - head.size(), 'b');
    ScriptedSession s("* 1 FETCH (UID 5 FLAGS (\\Seen) BODY[] {" + std::to_string(huge.size()) + "}\r\n" + huge
        + ")\r\n* 2 FETCH (UID 6 BODY[] {3}\r\nabc)\r\nA0001 OK\r\n");
    huge = {};
    const auto items = s.session.uidFetchMessages("5:6");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].uid, 5u);
    EXPECT_TRUE(items[0].isSeen);
    EXPECT_TRUE(items[0].isPartial);
    EXPECT_EQ(items[0].size, static_cast<std::uint64_t>(kMailMaxLiteralBytes) + 10);
    ASSERT_EQ(items[0].rawRFC822Data.size(), kIMAPOversizedLiteralKeepBytes);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), items[0].rawRFC822Data.begin()));
    EXPECT_EQ(items[1], (IMAPFetchedItem { 6, false, false, std::string("abc") }));
}

TEST(IMAPSession, GarbageLinesAreSkippedUntilTheTaggedLine)
{
    std::string server = "\x01\xff\xfe garbage }{ {x}\r\n* 1 FETCH (UID 1 BODY[] {-1}\r\n)\r\n{}\r\n";
    server += "A000 OK not ours\r\nA0001OK glued\r\nA0001 NO [x] refused\r\n";
    ScriptedSession s(server);
    const auto packet = s.session.runCommand("NOOP");
    EXPECT_EQ(packet.untaggedLines.size(), 6u);
    EXPECT_TRUE(packet.literals.empty());
    EXPECT_EQ(packet.statusLine, "A0001 NO [x] refused");
}

// ---- small readers ----

TEST(IMAPSession, LiteralAnnouncements)
{
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        { "* 1 FETCH (BODY[] {120}", 120 },
        { "{0}", 0 },
        { "{+5}", 5 },
        { "a {1} b {22}", 22 },
        { "{9223372036854775807}", INT64_MAX },
        { "{9223372036854775808}", std::nullopt },
        { "{5+}", std::nullopt },
        { "{}", std::nullopt },
        { "{-1}", std::nullopt },
        { "{ 1}", std::nullopt },
        { "{1} ", std::nullopt },
        { "1}", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [line, count] : cases) {
        EXPECT_EQ(IMAPSession::extractTrailingLiteralLength(line), count) << line;
    }
}

TEST(IMAPSession, CompletionStatus)
{
    const std::pair<const char*, bool> cases[] = {
        { "A0001 OK done", true },
        { "A0001 ok done", true },
        { "A0001   OK", true },
        { "A0001 NO no", false },
        { "A0001 BAD what", false },
        { "A0001", false },
        { "A0001 OKAY", false },
    };
    for (const auto& [line, ok] : cases) {
        EXPECT_EQ(IMAPSession::isOK(line), ok) << line;
    }
}

TEST(IMAPSession, UidOfALine)
{
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        { "* 1 FETCH (UID 42 FLAGS ())", 42 },
        { "* 1 FETCH (FLAGS () uid   7)", 7 },
        { "* 1 FETCH (UID 4294967295)", 4'294'967'295u },
        { "* 1 FETCH (UID 4294967296)", std::nullopt },
        { "* 1 FETCH (XUID 5)", std::nullopt },
        { "* 1 FETCH (UID x)", std::nullopt },
    };
    for (const auto& [line, uid] : cases) {
        EXPECT_EQ(IMAPSession::parseUID(line), uid) << line;
    }
}

// ---- greeting, STARTTLS and login ----

TEST(IMAPSession, LoginQuotesNameAndPassword)
{
    ScriptedSession s("* OK [CAPABILITY IMAP4rev1] IMAP ready\r\nA0001 OK logged in\r\n");
    const auto greeting = s.session.connectAndLogin(scriptedAccount(), R"(pa\ss"word)");
    EXPECT_EQ(greeting, "* OK [CAPABILITY IMAP4rev1] IMAP ready");
    EXPECT_EQ(s.record->written, "A0001 LOGIN \"alice\" \"pa\\\\ss\\\"word\"\r\n");
    EXPECT_EQ(s.record->startTLSCalls, 0);
}

// What the server offered before TLS no longer holds (RFC 3501, section 6.2.1): it is asked again.
TEST(IMAPSession, StartTLSComesFirstAndTakesTheFirstTag)
{
    ScriptedSession s("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\nA0001 OK begin TLS\r\n", 65'536,
        "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nA0002 OK\r\nA0003 OK logged in\r\n");
    s.session.connectAndLogin(scriptedAccount(MailTLSMode::startTLS, ""), "pw");
    EXPECT_EQ(s.record->written, "A0001 STARTTLS\r\nA0002 CAPABILITY\r\nA0003 LOGIN \"alice@example.test\" \"pw\"\r\n");
    EXPECT_EQ(s.record->startTLSCalls, 1);
}

TEST(IMAPSession, RepliesInjectedBeforeTheTLSUpgradeAreNotBelieved)
{
    ScriptedSession s("* OK ready\r\nA0001 OK begin TLS\r\n* CAPABILITY IMAP4rev1\r\nA0002 OK injected in the clear\r\n"
                      "A0003 OK injected\r\n",
        65'536, "* CAPABILITY IMAP4rev1\r\nA0002 OK\r\nA0003 NO [AUTHENTICATIONFAILED] the real answer\r\n");
    const auto error = networkErrorOf([&] { s.session.connectAndLogin(scriptedAccount(MailTLSMode::startTLS), "pw"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, MailNetworkError::authenticationFailed("NO [AUTHENTICATIONFAILED] the real answer"));
}

// The session is authenticated from the start (RFC 3501, section 7.1.4): no password or token
// goes out, whatever the account signs in with.
TEST(IMAPSession, PreauthGreetingSignsNothingIn)
{
    for (const MailAuthMethod method : { MailAuthMethod::password, MailAuthMethod::oauth2XOAUTH2 }) {
        ScriptedSession s("* PREAUTH [CAPABILITY IMAP4rev1] welcome\r\n");
        MailAccount account = scriptedAccount();
        account.authMethod = method;
        EXPECT_EQ(s.session.connectAndLogin(account, "pw"), "* PREAUTH [CAPABILITY IMAP4rev1] welcome");
        EXPECT_EQ(s.record->written, "");
    }
}

// What the server states unasked once signed in spares the CAPABILITY command; what it offered
// before sign-in is asked again, since servers offer more afterwards.
TEST(IMAPSession, CapabilitiesStatedWithTheLoginAreNotAskedAgain)
{
    const struct {
        const char* name;
        std::string server;
        std::string written;
        std::vector<std::string> capabilities;
    } cases[] = {
        { "in-the-login-reply",
            "* OK [CAPABILITY IMAP4rev1] ready\r\nA0001 OK [CAPABILITY IMAP4rev1 IDLE ESEARCH] in\r\n",
            "A0001 LOGIN \"alice\" \"pw\"\r\n", { "IMAP4rev1", "IDLE", "ESEARCH" } },
        { "untagged-with-the-login",
            "* OK [CAPABILITY IMAP4rev1] ready\r\n* CAPABILITY IMAP4rev1 MOVE\r\nA0001 OK in\r\n",
            "A0001 LOGIN \"alice\" \"pw\"\r\n", { "IMAP4rev1", "MOVE" } },
        { "not-stated-asked",
            "* OK [CAPABILITY IMAP4rev1] ready\r\nA0001 OK in\r\n* CAPABILITY IMAP4rev1 IDLE\r\nA0002 OK\r\n",
            "A0001 LOGIN \"alice\" \"pw\"\r\nA0002 CAPABILITY\r\n", { "IMAP4rev1", "IDLE" } },
        { "before-login-asked-again",
            "* OK ready\r\n* CAPABILITY IMAP4rev1\r\nA0001 OK\r\nA0002 OK in\r\n* CAPABILITY IMAP4rev1 IDLE\r\nA0003 "
            "OK\r\n",
            "A0001 CAPABILITY\r\nA0002 LOGIN \"alice\" \"pw\"\r\nA0003 CAPABILITY\r\n", { "IMAP4rev1", "IDLE" } },
        { "preauth-greeting", "* PREAUTH [CAPABILITY IMAP4rev1 IDLE] welcome\r\n", "", { "IMAP4rev1", "IDLE" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.server);
        s.session.connectAndLogin(scriptedAccount(), "pw");
        EXPECT_EQ(s.session.fetchCapabilities(), c.capabilities);
        EXPECT_EQ(s.record->written, c.written);
    }
}

// Over a real socket, what goes out before sign-in: a greeting without capabilities has them
// asked, and LOGIN never follows LOGINDISABLED; a PREAUTH greeting has nothing signed in and the
// conversation goes on.
TEST(IMAPSession, CapabilitiesBeforeLoginAndPreauthOverASocket)
{
    using Step = reruvaz::test::ScriptedMailPeer::Step;
    const struct {
        const char* name;
        std::string greeting;
        std::string capabilities;
        std::optional<MailNetworkError> error;
    } cases[] = {
        { "login-disabled-in-capability", "* OK ready\r\n", "* CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN\r\n",
            MailNetworkError::encryptionRequired("LOGINDISABLED") },
        { "preauth", "* PREAUTH ready\r\n", "* CAPABILITY IMAP4rev1 IDLE\r\n", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reruvaz::test::ScriptedMailPeer peer({ .connections = { {
                                                   Step::send(c.greeting),
                                                   Step::expect("A0001 CAPABILITY"),
                                                   Step::send(c.capabilities + "A0001 OK\r\n"),
                                                   Step::drain(),
                                               } } });
        MailAccount account = scriptedAccount(MailTLSMode::plainLocal);
        account.imapHost = "127.0.0.1";
        account.imapPort = peer.port();
        MailNetworkTransport transport(5);
        IMAPSession session(transport);
        const auto error = networkErrorOf([&] {
            session.connectAndLogin(account, "pw");
            EXPECT_EQ(session.fetchCapabilities(), (std::vector<std::string> { "IMAP4rev1", "IDLE" }));
        });
        EXPECT_EQ(error, c.error);
        transport.close();
        const auto transcript = peer.waitForConnections(1);
        EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
        EXPECT_EQ(transcript.received.at(0), std::vector<std::string> { "A0001 CAPABILITY" });
    }
}

struct LoginFailureCase {
    const char* name;
    std::string server;
    MailTLSMode mode;
    std::string password;
    MailNetworkError error;
    std::string written;
    std::string afterTLS = {};
};

TEST(IMAPSession, LoginFailures)
{
    const LoginFailureCase cases[] = {
        { "lower-case-ok-greeting", "* ok hello\r\n", MailTLSMode::implicitTLS, "pw",
            MailNetworkError::protocolError("Unexpected IMAP greeting: * ok hello"), "" },
        { "bye-greeting", "* BYE too busy\r\n", MailTLSMode::implicitTLS, "pw",
            MailNetworkError::protocolError("Unexpected IMAP greeting: * BYE too busy"), "" },
        { "starttls-refused", "* OK\r\nA0001 BAD no TLS here\r\n", MailTLSMode::startTLS, "pw",
            MailNetworkError::protocolError("STARTTLS rejected: BAD no TLS here"), "A0001 STARTTLS\r\n" },
        { "wrong-password", "* OK [CAPABILITY IMAP4rev1]\r\nA0001 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n",
            MailTLSMode::implicitTLS, "pw",
            MailNetworkError::authenticationFailed("NO [AUTHENTICATIONFAILED] Authentication failed."),
            "A0001 LOGIN \"alice\" \"pw\"\r\n" },
        { "sign-in-refused-before-tls",
            "* OK [CAPABILITY IMAP4rev1]\r\nA0001 NO [PRIVACYREQUIRED] Plaintext authentication disallowed on "
            "non-secure (SSL/TLS) "
            "connections.\r\n",
            MailTLSMode::plainLocal, "pw",
            MailNetworkError::encryptionRequired(
                "NO [PRIVACYREQUIRED] Plaintext authentication disallowed on non-secure (SSL/TLS) connections."),
            "A0001 LOGIN \"alice\" \"pw\"\r\n" },
        // RFC 3501, section 6.2.3: the password is not sent at all.
        { "login-disabled-in-the-greeting", "* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=XOAUTH2] ready\r\n",
            MailTLSMode::plainLocal, "pw", MailNetworkError::encryptionRequired("LOGINDISABLED"), "" },
        // A greeting without a capability list says nothing of it: CAPABILITY is asked first.
        { "login-disabled-in-capability", "* OK ready\r\n* CAPABILITY IMAP4rev1 LOGINDISABLED\r\nA0001 OK\r\n",
            MailTLSMode::implicitTLS, "pw", MailNetworkError::encryptionRequired("LOGINDISABLED"),
            "A0001 CAPABILITY\r\n" },
        { "login-disabled-after-starttls", "* OK [CAPABILITY IMAP4rev1 STARTTLS]\r\nA0001 OK begin TLS\r\n",
            MailTLSMode::startTLS, "pw", MailNetworkError::encryptionRequired("LOGINDISABLED"),
            "A0001 STARTTLS\r\nA0002 CAPABILITY\r\n", "* CAPABILITY IMAP4rev1 LOGINDISABLED\r\nA0002 OK\r\n" },
        { "capability-refused", "* OK ready\r\nA0001 BAD not now\r\n", MailTLSMode::implicitTLS, "pw",
            MailNetworkError::protocolError("IMAP CAPABILITY failed: BAD not now"), "A0001 CAPABILITY\r\n" },
        // Server words that repeat the password, as sent or quoted, carry it no further than here.
        { "a refusal repeating the command",
            "* OK [CAPABILITY IMAP4rev1]\r\nA0001 BAD Bad LOGIN \"alice\" \"pa\\\\ss\"\r\n", MailTLSMode::implicitTLS,
            "pa\\ss",
            MailNetworkError::authenticationFailed("BAD Bad LOGIN \"alice\" [authentication exchange left out]"),
            "A0001 LOGIN \"alice\" \"pa\\\\ss\"\r\n" },
        { "a farewell repeating the password", "* OK [CAPABILITY IMAP4rev1]\r\n* BYE pa\\ss is not welcome\r\n",
            MailTLSMode::implicitTLS, "pa\\ss",
            MailNetworkError::protocolError("The server ended the session: [authentication exchange left out] is not "
                                            "welcome"),
            "A0001 LOGIN \"alice\" \"pa\\\\ss\"\r\n" },
        { "password-with-a-line-feed-sends-nothing", "* OK [CAPABILITY IMAP4rev1]\r\nA0001 OK\r\n",
            MailTLSMode::implicitTLS, "pw\nA2 X",
            MailNetworkError::unsafeInput("CR/LF or NUL byte not allowed in IMAP command parameter"), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.server, 65'536, c.afterTLS);
        const auto error = networkErrorOf([&] { s.session.connectAndLogin(scriptedAccount(c.mode), c.password); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.error) << error->detail();
        EXPECT_EQ(s.record->written, c.written);
    }
}

// ---- CAPABILITY, SEARCH, SELECT ----

TEST(IMAPSession, CapabilitiesAddUpOverLines)
{
    ScriptedSession s("* CAPABILITY IMAP4rev1 IDLE\r\n* OK [CAPABILITY X] not read\r\n* capability  IDLE\r\n"
                      "A0001 OK\r\nA0002 NO not now\r\n");
    EXPECT_EQ(s.session.fetchCapabilities(), (std::vector<std::string> { "IMAP4rev1", "IDLE", "IDLE" }));
    const auto error = networkErrorOf([&] { s.session.fetchCapabilities(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, MailNetworkError::protocolError("IMAP CAPABILITY failed: NO not now"));
}

TEST(IMAPSession, SearchResults)
{
    ScriptedSession s("* SEARCH 9 3 3 x 7\r\nA0001 OK\r\n* SEARCH\r\nA0002 OK\r\nA0003 NO [CANNOT] no\r\n");
    EXPECT_EQ(s.session.uidSearch(41), (std::vector<std::uint32_t> { 3, 3, 7, 9 }));
    EXPECT_EQ(s.session.uidSearch(std::nullopt), std::vector<std::uint32_t> {});
    const auto error = networkErrorOf([&] { s.session.uidSearch(0); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, MailNetworkError::protocolError("IMAP UID SEARCH failed: NO [CANNOT] no"));
    EXPECT_EQ(s.record->written, "A0001 UID SEARCH UID 42:*\r\nA0002 UID SEARCH ALL\r\nA0003 UID SEARCH ALL\r\n");
}

TEST(IMAPSession, FailedFetchIsAnError)
{
    ScriptedSession s("A0001 BAD [PARSE] bad set\r\n");
    const auto error = networkErrorOf([&] { s.session.uidFetchMessages("1,2"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, MailNetworkError::protocolError("IMAP UID FETCH failed: BAD [PARSE] bad set"));
}

TEST(IMAPSession, SelectSendsModifiedUtf7AndReadsUidValidity)
{
    ScriptedSession s("* 3 EXISTS\r\n* OK [UIDVALIDITY 1700000001] UIDs valid\r\n* OK [UIDNEXT 4] next\r\n"
                      "A0001 OK [READ-ONLY] done\r\nA0002 OK done\r\nA0003 NO [NONEXISTENT] no such\r\n");
    EXPECT_EQ(s.session.select("[Gmail]/Gönderilmiş Postalar", true).uidValidity, 1'700'000'001u);
    EXPECT_EQ(s.session.select(R"(R&D "x")", false).uidValidity, std::nullopt);
    const auto error = networkErrorOf([&] { s.session.select("Çöp", false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, MailNetworkError::protocolError("Cannot select mailbox Çöp: NO [NONEXISTENT] no such"));
    EXPECT_EQ(s.record->written,
        "A0001 EXAMINE \"[Gmail]/G&APY-nderilmi&AV8- Postalar\"\r\n"
        "A0002 SELECT \"R&-D \\\"x\\\"\"\r\n"
        "A0003 SELECT \"&AMcA9g-p\"\r\n");
}

TEST(IMAPSession, UnsafeFolderSendsNothing)
{
    ScriptedSession s("A0001 OK\r\n");
    for (const std::string& folder : { std::string("Sent\r\nA0009 DELETE INBOX"), std::string("a\0b", 3) }) {
        const auto error = networkErrorOf([&] { s.session.select(folder, true); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), MailNetworkError::Case::unsafeInput);
        const auto appendError = networkErrorOf([&] { s.session.appendMessage(folder, bytes("x")); });
        ASSERT_TRUE(appendError);
        EXPECT_EQ(appendError->errorCase(), MailNetworkError::Case::unsafeInput);
    }
    EXPECT_EQ(s.record->written, "");
    EXPECT_EQ(s.session.tagCounter(), 0); // the conversation stays in step
}

// ---- LIST ----

struct ListCase {
    const char* name;
    std::string lines;
    std::vector<std::string> names;
};

TEST(IMAPSession, ListResponses)
{
    const ListCase cases[] = {
        { "quoted-name", "* LIST (\\HasNoChildren) \"/\" \"Sent Items\"\r\n", { "Sent Items" } },
        { "atom-name", "* LIST (\\HasNoChildren) \"/\" Archive\r\n", { "Archive" } },
        { "nil-delimiter-lower-case", "* list () NIL INBOX\r\n", { "INBOX" } },
        { "listed-twice", "* LIST () \"/\" INBOX\r\n* LIST () \"/\" \"INBOX\"\r\n", { "INBOX" } },
        { "escaped-quote-and-backslash", "* LIST () \"/\" \"a\\\"b\\\\c\"\r\n", { "a\"b\\c" } },
        { "name-sent-as-a-literal", "* LIST () \"/\" {10}\r\nSent Items\r\n", { "Sent Items" } },
        { "literal-with-a-quote", "* LIST () \"/\" {3}\r\na\"b\r\n* LIST () \"/\" Trash\r\n", { "a\"b", "Trash" } },
        { "noselect-and-nonexistent-are-left-out",
            "* LIST (\\Noselect \\HasChildren) \"/\" \"[Gmail]\"\r\n* LIST (\\NonExistent) \"/\" Gone\r\n"
            "* LIST (\\HasNoChildren) \"/\" \"[Gmail]/Spam\"\r\n",
            { "[Gmail]/Spam" } },
        { "modified-utf7-is-decoded", "* LIST (\\HasNoChildren) \"/\" \"[Gmail]/&AMcA9g-p Kutusu\"\r\n",
            { "[Gmail]/Çöp Kutusu" } },
        { "ampersand", "* LIST () \"/\" \"R&-D\"\r\n", { "R&D" } },
        { "not-modified-utf7-stays-as-listed", "* LIST () \"/\" \"R&D\"\r\n", { "R&D" } },
        { "other-responses-are-ignored", "* LSUB () \"/\" Old\r\n* STATUS INBOX (MESSAGES 1)\r\n", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.lines + "A0001 OK LIST done\r\n");
        auto expected = c.names.empty() ? std::vector<std::string> { "INBOX" } : c.names;
        EXPECT_EQ(s.session.listMailboxes(), expected);
        EXPECT_EQ(s.record->written, "A0001 LIST \"\" \"*\"\r\n");
    }
}

// A server may list a name that is not modified UTF-7 (a run without its "-", letters written
// as a run, a base64 run of odd length): it is shown as far as it decodes, and every command that
// names the folder sends the listed bytes back, since only they open it. Encoding the shown name
// again gave another name ("&Jjo" went back as "&-Jjo"), which the server refused.
TEST(IMAPSession, ListedNamesThatAreNotModifiedUtf7GoBackAsListed)
{
    struct Case {
        const char* name;
        std::string listing;
        std::vector<std::string> shown;
        std::string folder; // one of `shown`
        std::string sent; // how its commands name it
    };
    const Case cases[] = {
        { "run-without-its-closing-dash", "* LIST () \"/\" \"&Jjo\"\r\n", { "\u263A" }, "\u263A", "\"&Jjo\"" },
        { "letter-written-as-a-run", "* LIST () \"/\" \"Notes/&AGE-\"\r\n", { "Notes/a" }, "Notes/a",
            "\"Notes/&AGE-\"" },
        { "odd-base64-length", "* LIST () \"/\" \"&AGEA-\"\r\n", { "a" }, "a", "\"&AGEA-\"" },
        { "stray-ampersand", "* LIST () \"/\" \"R&D\"\r\n", { "R&D" }, "R&D", "\"R&D\"" },
        // The readable name belongs to an exact folder: the broken one keeps its listed name.
        { "readable-name-taken", "* LIST () \"/\" \"&AGE-\"\r\n* LIST () \"/\" a\r\n", { "&AGE-", "a" }, "&AGE-",
            "\"&AGE-\"" },
        { "exact-folder-beside-it", "* LIST () \"/\" \"&AGE-\"\r\n* LIST () \"/\" a\r\n", { "&AGE-", "a" }, "a",
            "\"a\"" },
        // "&-Jjo" is the exact name "&Jjo"; "&Jjo" is a broken one beside it.
        { "exact-name-equal-to-a-broken-one", "* LIST () \"/\" \"&-Jjo\"\r\n* LIST () \"/\" \"&Jjo\"\r\n",
            { "&Jjo", "\u263A" }, "&Jjo", "\"&-Jjo\"" },
        { "exact-names-are-encoded", "* LIST () \"/\" \"[Gmail]/&AMcA9g-p Kutusu\"\r\n", { "[Gmail]/Çöp Kutusu" },
            "[Gmail]/Çöp Kutusu", "\"[Gmail]/&AMcA9g-p Kutusu\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.listing + "A0001 OK LIST done\r\n" + "A0002 OK [READ-ONLY] done\r\n"
            + "+ Ready\r\nA0003 OK APPEND done\r\n");
        std::vector<std::string> shown;
        for (const IMAPMailbox& mailbox : s.session.listMailboxEntries())
            shown.push_back(mailbox.name);
        EXPECT_EQ(shown, c.shown);
        s.session.select(c.folder, true);
        s.session.appendMessage(c.folder, bytes("x"));
        EXPECT_EQ(s.record->written,
            "A0001 LIST \"\" \"*\"\r\nA0002 EXAMINE " + c.sent + "\r\nA0003 APPEND " + c.sent
                + " (\\Seen) {1}\r\nx\r\n");
    }
}

TEST(IMAPSession, FailedListIsAnError)
{
    ScriptedSession s("A0001 NO [SERVERBUG] oops\r\n");
    const auto error = networkErrorOf([&] { s.session.listMailboxes(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, MailNetworkError::protocolError("IMAP LIST failed: NO [SERVERBUG] oops"));
}

// ---- folder resolution ----

struct ResolveCase {
    const char* name;
    MailMailboxKind kind;
    std::string listing; // the whole reply to LIST, tagged line included
    std::string folder;
};

TEST(IMAPSession, FolderResolution)
{
    const std::string ok = "A0001 OK\r\n";
    // Courier-IMAP 5.0's answer, as sent.
    const std::string courier = "* LIST (\\HasNoChildren) \".\" \"INBOX.Trash\"\r\n"
                                "* LIST (\\HasNoChildren) \".\" \"INBOX.Archive\"\r\n"
                                "* LIST (\\HasNoChildren) \".\" \"INBOX.Sent\"\r\n"
                                "* LIST (\\Unmarked \\HasChildren) \".\" \"INBOX\"\r\n"
                                "* LIST (\\HasNoChildren) \".\" \"INBOX.Drafts\"\r\n"
                                "A0001 OK LIST completed\r\n";
    const ResolveCase cases[] = {
        { "candidate-order-decides", MailMailboxKind::sent,
            "* LIST () \"/\" INBOX\r\n* LIST () \"/\" \"Sent Items\"\r\n* LIST () \"/\" Sent\r\n" + ok, "Sent" },
        { "server-spelling-is-kept", MailMailboxKind::sent, "* LIST () \"/\" \"sent messages\"\r\n" + ok,
            "sent messages" },
        { "fallback-name", MailMailboxKind::sent, "* LIST () \"/\" INBOX\r\n" + ok, "Sent" },
        { "gmail-all-mail", MailMailboxKind::archive, "* LIST () \"/\" \"[Gmail]/All Mail\"\r\n" + ok,
            "[Gmail]/All Mail" },
        { "turkish-gmail-sent", MailMailboxKind::sent,
            "* LIST (\\HasNoChildren \\Sent) \"/\" \"[Gmail]/G&APY-nderilmi&AV8- Postalar\"\r\n" + ok,
            "[Gmail]/Gönderilmiş Postalar" },
        { "turkish-gmail-junk", MailMailboxKind::junk, "* LIST () \"/\" \"[Gmail]/&ATA-stenmeyen\"\r\n" + ok,
            "[Gmail]/İstenmeyen" },
        { "turkish-gmail-archive", MailMailboxKind::archive, "* LIST () \"/\" \"[Gmail]/T&APw-m Postalar\"\r\n" + ok,
            "[Gmail]/Tüm Postalar" },
        { "receipts-live-in-the-inbox", MailMailboxKind::receipts, "* LIST () \"/\" Inbox\r\n" + ok, "Inbox" },
        { "failed-list-falls-back", MailMailboxKind::trash, "A0001 NO no list\r\n", "Trash" },
        // RFC 6154: the server's own marking wins over any candidate name, in any language.
        { "special-use-sent-before-names", MailMailboxKind::sent,
            "* LIST () \"/\" Sent\r\n* LIST (\\HasNoChildren \\Sent) \"/\" \"Gesendete Objekte\"\r\n" + ok,
            "Gesendete Objekte" },
        { "special-use-archive-then-all", MailMailboxKind::archive,
            "* LIST (\\All) \"/\" \"Alle Nachrichten\"\r\n* LIST () \"/\" Archive\r\n" + ok, "Alle Nachrichten" },
        { "special-use-trash-with-a-literal-name", MailMailboxKind::trash,
            "* LIST (\\Trash) \"/\" {10}\r\nPapierkorb\r\n* LIST () \"/\" Trash\r\n" + ok, "Papierkorb" },
        // Courier lists every folder under the inbox, without special-use attributes; so do Cyrus
        // without its alternative namespace and Dovecot with an "INBOX." prefix.
        { "courier-sent-under-inbox", MailMailboxKind::sent, courier, "INBOX.Sent" },
        { "courier-trash-under-inbox", MailMailboxKind::trash, courier, "INBOX.Trash" },
        { "courier-archive-under-inbox", MailMailboxKind::archive, courier, "INBOX.Archive" },
        { "courier-drafts-under-inbox", MailMailboxKind::drafts, courier, "INBOX.Drafts" },
        { "slash-delimiter-under-inbox", MailMailboxKind::junk, "* LIST () \"/\" INBOX/Spam\r\n" + ok, "INBOX/Spam" },
        { "top-level-name-before-one-under-inbox", MailMailboxKind::sent,
            "* LIST () \".\" INBOX.Sent\r\n* LIST () \".\" \"Sent Items\"\r\n" + ok, "Sent Items" },
        { "a-word-after-inbox-is-no-nesting", MailMailboxKind::trash, "* LIST () \"/\" INBOXTrash\r\n" + ok, "Trash" },
        // A folder not there yet keeps its top-level name, also when the inbox has subfolders:
        // where the server wants it elsewhere (Courier), its making finds out (NAMESPACE).
        { "courier-fallback-at-top", MailMailboxKind::junk, courier, "Junk" },
        { "inbox-subfolders-fallback-at-top", MailMailboxKind::sent, "* LIST () \"/\" INBOX/Receipts\r\n" + ok,
            "Sent" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession s(c.listing);
        EXPECT_EQ(s.session.resolveFolderName(c.kind), c.folder);
        EXPECT_EQ(s.record->written, "A0001 LIST \"\" \"*\"\r\n");
    }
    // A connection dropped during LIST is the caller's error, not a fallback name.
    ScriptedSession dropped("* LIST () \"/\" Drafts");
    const auto error = networkErrorOf([&] { dropped.session.resolveFolderName(MailMailboxKind::drafts); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), MailNetworkError::Case::unexpectedEOF);
}

TEST(IMAPSession, InboxIsNeverListed)
{
    ScriptedSession s("");
    EXPECT_EQ(s.session.resolveFolderName(MailMailboxKind::inbox), "INBOX");
    EXPECT_EQ(s.record->written, "");
}

// ---- APPEND ----

TEST(IMAPSession, AppendSendsTheBytesAfterTheContinuation)
{
    ScriptedSession s("* 5 EXISTS\r\n+ Ready for literal data\r\n* 6 EXISTS\r\nA0001 OK [APPENDUID 1 6] done\r\n");
    s.session.appendMessage("Gönderilmiş", bytes("Subject: x\r\n\r\nhi"));
    EXPECT_EQ(s.record->written, "A0001 APPEND \"G&APY-nderilmi&AV8-\" (\\Seen) {16}\r\nSubject: x\r\n\r\nhi\r\n");
}

TEST(IMAPSession, AppendFailures)
{
    {
        ScriptedSession s("A0001 NO [TRYCREATE] no such mailbox\r\n");
        const auto error = networkErrorOf([&] { s.session.appendMessage("Sent", bytes("secret body")); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, MailNetworkError::protocolError("IMAP APPEND rejected: NO [TRYCREATE] no such mailbox"));
        EXPECT_EQ(s.record->written, "A0001 APPEND \"Sent\" (\\Seen) {11}\r\n"); // the bytes never went out
    }
    {
        ScriptedSession s("+ go\r\nA0001 NO [OVERQUOTA] full\r\n");
        const auto error = networkErrorOf([&] { s.session.appendMessage("Sent", bytes("abc")); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, MailNetworkError::protocolError("IMAP APPEND failed: NO [OVERQUOTA] full"));
    }
}

} // namespace
} // namespace zevezazi
