// The client's operations over a scripted server: the exact commands of the fetch window and of
// write-back, and the paths a real server rarely takes (no MOVE, no UIDPLUS, refused commands).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "IMAPTestSupport.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ScriptedByteStream.h"
#include "Support/ScriptedMailPeer.h"
#include "ZeveZaziCore/IMAP/IMAPCommandText.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

namespace zevezazi {
namespace {

using test::networkErrorOf;
using test::scriptedAccount;
using test::ScriptedByteStream;
using test::StreamRecord;

constexpr std::string_view kLoggedIn = "* OK [CAPABILITY IMAP4rev1] ready\r\nA0001 OK logged in\r\n";
constexpr std::string_view kLoginLine = "A0001 LOGIN \"alice\" \"pw\"\r\n";

// A client whose every connection replays `server`.
struct ScriptedServer {
    std::string server;
    std::shared_ptr<StreamRecord> record = std::make_shared<StreamRecord>();
    int connections = 0;

    NativeIMAPClient client()
    {
        return NativeIMAPClient(5, [this](const MailAccount&) {
            ++connections;
            return std::make_unique<ScriptedByteStream>(server, record, 65'536);
        });
    }
};

std::string tagged(int number, std::string_view rest)
{
    std::string tag = std::to_string(number);
    return "A" + std::string(tag.size() < 4 ? 4 - tag.size() : 0, '0') + tag + " " + std::string(rest) + "\r\n";
}

// Runs `work` once against a peer that replays `steps` over one connection and checks that the
// peer got what it expected; returns what `work` threw.
std::optional<MailNetworkError> againstScriptedPeer(const std::vector<reruvaz::test::ScriptedMailPeer::Step>& steps,
    const std::function<void(const NativeIMAPClient&, const MailAccount&)>& work)
{
    reruvaz::test::ScriptedMailPeer peer({ .connections = { steps } });
    MailAccount account = scriptedAccount(MailTLSMode::plainLocal);
    account.imapHost = "127.0.0.1";
    account.imapPort = peer.port();
    const auto error = networkErrorOf([&] { work(NativeIMAPClient(5), account); });
    const auto transcript = peer.waitForConnections(1);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
    return error;
}

// ---- parameter text ----

TEST(NativeIMAPClient, ParameterText)
{
    EXPECT_EQ(imapcommand::sanitizeSingleLine("Sent Items ü"), "Sent Items ü");
    EXPECT_EQ(imapcommand::quoteIMAPString(R"(a\b"c)"), R"("a\\b\"c")");
    EXPECT_EQ(imapcommand::quoteIMAPString("INBOX"), "\"INBOX\"");
    EXPECT_EQ(imapcommand::quoteIMAPString(""), "\"\"");
    for (const std::string& unsafe : { std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3) }) {
        for (const auto& error : { networkErrorOf([&] { imapcommand::quoteIMAPString(unsafe); }),
                 networkErrorOf([&] { imapcommand::sanitizeSingleLine(unsafe); }),
                 networkErrorOf([&] { imapcommand::buildXOAUTH2Token("u", unsafe); }),
                 networkErrorOf([&] { imapcommand::buildXOAUTH2Token(unsafe, "t"); }) }) {
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, MailNetworkError::unsafeInput("CR/LF or NUL byte not allowed in IMAP command parameter"));
        }
    }
    // RFC 7628-style example of the Gmail documentation: user=someuser@example.com ^A auth=Bearer
    // ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg ^A^A
    EXPECT_EQ(imapcommand::buildXOAUTH2Token("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
        "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZMjl0Q2"
        "cBAQ==");
    EXPECT_EQ(imapcommand::buildIncrementalUIDSearchCommand(std::nullopt), "UID SEARCH ALL");
    EXPECT_EQ(imapcommand::buildIncrementalUIDSearchCommand(0), "UID SEARCH ALL");
    EXPECT_EQ(imapcommand::buildIncrementalUIDSearchCommand(41), "UID SEARCH UID 42:*");
    EXPECT_EQ(imapcommand::buildIncrementalUIDSearchCommand(4'294'967'295u), "UID SEARCH UID 4294967295:*");
}

// ---- the fetch window ----

std::string messageWithDay(std::uint32_t uid, int day)
{
    return "Date: " + std::to_string(day) + " Mar 2024 10:00:00 +0000\r\nFrom: a@example.test\r\nSubject: m"
        + std::to_string(uid) + "\r\n\r\nbody\r\n";
}

struct WindowCase {
    const char* name;
    std::optional<std::uint32_t> sinceUID;
    std::int64_t limit;
    std::optional<std::uint32_t> knownUIDValidity;
    std::vector<std::uint32_t> searchReply;
    std::string searchCommand;
    std::vector<std::uint32_t> fetched; // none: no FETCH is sent
    std::uint32_t highestUID;
    bool hasMore;
    bool uidValidityChanged;
};

std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last)
{
    std::vector<std::uint32_t> uids;
    for (std::uint32_t uid = first; uid <= last; ++uid) {
        uids.push_back(uid);
    }
    return uids;
}

TEST(NativeIMAPClient, FetchWindow)
{
    const WindowCase cases[] = {
        { "first-sync-takes-the-newest", std::nullopt, 50, std::nullopt, range(1, 250), "UID SEARCH ALL",
            range(201, 250), 250, false, false },
        { "limit-below-one-counts-as-one", std::nullopt, 0, std::nullopt, range(1, 9), "UID SEARCH ALL", { 9 }, 9,
            false, false },
        { "nothing-above-since", 41u, 50, 7u, { 40 }, "UID SEARCH UID 42:*", {}, 41, false, false },
        { "new-ones-above-since", 41u, 50, 7u, { 42, 45 }, "UID SEARCH UID 42:*", { 42, 45 }, 45, false, false },
        // More new mail than the limit: the oldest first, the rest on the next sync.
        { "backlog-is-caught-up-from-below", 41u, 2, 7u, { 42, 43, 44, 45 }, "UID SEARCH UID 42:*", { 42, 43 }, 43,
            true, false },
        { "uidvalidity-changed-is-a-fresh-sync", 41u, 2, 6u, { 1, 2, 3 }, "UID SEARCH ALL", { 2, 3 }, 3, false, true },
        { "empty-folder-after-uidvalidity-change", 41u, 2, 6u, {}, "UID SEARCH ALL", {}, 0, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string search = "* SEARCH";
        for (const auto uid : c.searchReply) {
            search += " " + std::to_string(uid);
        }
        std::string server = std::string(kLoggedIn) + "* 250 EXISTS\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n"
            + tagged(2, "OK [READ-ONLY] EXAMINE done") + search + "\r\n" + tagged(3, "OK SEARCH done");
        std::string expected = std::string(kLoginLine) + tagged(2, "EXAMINE \"INBOX\"") + tagged(3, c.searchCommand);
        int nextTag = 4;
        if (!c.fetched.empty()) {
            std::string set;
            int sequence = 1;
            for (const auto uid : c.fetched) {
                set += (set.empty() ? "" : ",") + std::to_string(uid);
            }
            // The sizes first, so that the bodies are fetched in batches that fit the budget.
            for (const auto uid : c.fetched) {
                server += "* " + std::to_string(sequence++) + " FETCH (UID " + std::to_string(uid)
                    + " RFC822.SIZE 100)\r\n";
            }
            server += tagged(nextTag, "OK FETCH done");
            expected += tagged(nextTag++, "UID FETCH " + set + " (UID RFC822.SIZE)");
            sequence = 1;
            for (const auto uid : c.fetched) {
                // Older UIDs carry later dates here, so the sort by date shows.
                const std::string raw = messageWithDay(uid, 28 - static_cast<int>(uid % 28));
                server += "* " + std::to_string(sequence++) + " FETCH (UID " + std::to_string(uid) + " BODY[] {"
                    + std::to_string(raw.size()) + "}\r\n" + raw + ")\r\n";
            }
            server += tagged(nextTag, "OK FETCH done");
            expected += tagged(nextTag++, "UID FETCH " + set + " (UID FLAGS INTERNALDATE BODY.PEEK[])");
        }
        server += "* BYE\r\n" + tagged(nextTag, "OK");
        expected += tagged(nextTag, "LOGOUT");

        ScriptedServer peer { server };
        const auto result = peer.client().fetchRecentMessages(
            scriptedAccount(), "pw", MailMailboxKind::inbox, c.limit, c.sinceUID, std::nullopt, c.knownUIDValidity);
        EXPECT_EQ(peer.record->written, expected);
        EXPECT_TRUE(peer.record->closed);
        EXPECT_EQ(result.uidValidity, 7u);
        EXPECT_EQ(result.uidValidityChanged, c.uidValidityChanged);
        EXPECT_EQ(result.highestUID, c.highestUID);
        EXPECT_EQ(result.hasMore, c.hasMore);
        ASSERT_EQ(result.messages.size(), c.fetched.size());
        for (std::size_t i = 1; i < result.messages.size(); ++i) {
            EXPECT_GE(result.messages[i - 1].date, result.messages[i].date);
        }
        for (const auto& message : result.messages) {
            EXPECT_EQ(message.subject, "m" + std::to_string(message.uid));
            EXPECT_EQ(message.remoteFolderName, "INBOX");
            EXPECT_EQ(message.mailbox, MailMailboxKind::inbox);
        }
    }
}

TEST(NativeIMAPClient, FetchingAnotherKindListsOnceAndKeepsTheServerFolderName)
{
    ScriptedServer peer { std::string(kLoggedIn)
        + "* LIST (\\HasNoChildren) \"/\" \"[Gmail]/G&APY-nderilmi&AV8- Postalar\"\r\n" + tagged(2, "OK")
        + tagged(3, "OK") + "* SEARCH 4\r\n" + tagged(4, "OK") + "* 1 FETCH (UID 4 RFC822.SIZE 99)\r\n"
        + tagged(5, "OK") + "* 1 FETCH (UID 4 BODY[] {" + std::to_string(messageWithDay(4, 1).size()) + "}\r\n"
        + messageWithDay(4, 1) + " FLAGS (\\Seen))\r\n" + tagged(6, "OK") + tagged(7, "OK") };
    const auto result = peer.client().fetchRecentMessages(
        scriptedAccount(), "pw", MailMailboxKind::sent, 50, std::nullopt, std::nullopt);
    EXPECT_EQ(peer.record->written,
        std::string(kLoginLine) + tagged(2, "LIST \"\" \"*\"")
            + tagged(3, "EXAMINE \"[Gmail]/G&APY-nderilmi&AV8- Postalar\"") + tagged(4, "UID SEARCH ALL")
            + tagged(5, "UID FETCH 4 (UID RFC822.SIZE)") + tagged(6, "UID FETCH 4 (UID FLAGS INTERNALDATE BODY.PEEK[])")
            + tagged(7, "LOGOUT"));
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].remoteFolderName, "[Gmail]/Gönderilmiş Postalar");
    EXPECT_EQ(result.messages[0].mailbox, MailMailboxKind::sent);
    EXPECT_TRUE(result.messages[0].isRead); // the flags came after the body
    EXPECT_EQ(result.uidValidity, std::nullopt);
}

// ---- write-back ----

struct WriteBackCase {
    const char* name;
    std::string capabilities;
    MailMailboxKind mailbox;
    std::optional<std::string> remoteFolderName;
    bool archive;
    std::string listing; // reply lines to each LIST
    std::vector<std::pair<std::string, std::string>> exchange; // command, reply (after the tag)
    std::optional<MailNetworkError> error;
};

TEST(NativeIMAPClient, DeleteAndArchiveNeverExpungeOtherMessages)
{
    const std::string folders = "* LIST () \"/\" INBOX\r\n* LIST () \"/\" Trash\r\n* LIST () \"/\" Archive\r\n";
    const WriteBackCase cases[] = {
        { "move-when-offered", "IMAP4rev1 UIDPLUS MOVE", MailMailboxKind::inbox, std::nullopt, false, folders,
            { { "UID MOVE 7 \"Trash\"", "OK moved" } }, std::nullopt },
        { "copy-and-uid-expunge-with-uidplus", "IMAP4rev1 UIDPLUS", MailMailboxKind::inbox, std::nullopt, false,
            folders,
            { { "UID COPY 7 \"Trash\"", "OK copied" }, { "UID STORE 7 +FLAGS.SILENT (\\Deleted)", "OK" },
                { "UID EXPUNGE 7", "OK" } },
            std::nullopt },
        { "no-uidplus-and-another-deleted-message-stays", "IMAP4rev1", MailMailboxKind::inbox, std::nullopt, false,
            folders,
            { { "UID COPY 7 \"Trash\"", "OK" }, { "UID STORE 7 +FLAGS.SILENT (\\Deleted)", "OK" },
                { "UID SEARCH DELETED", "OK\r\n* SEARCH 3 7" } },
            std::nullopt },
        { "no-uidplus-and-only-this-one-is-expunged", "IMAP4rev1", MailMailboxKind::inbox, std::nullopt, false, folders,
            { { "UID COPY 7 \"Trash\"", "OK" }, { "UID STORE 7 +FLAGS.SILENT (\\Deleted)", "OK" },
                { "UID SEARCH DELETED", "OK" }, { "EXPUNGE", "OK" } },
            std::nullopt },
        { "failed-copy-deletes-nothing", "IMAP4rev1 UIDPLUS", MailMailboxKind::inbox, std::nullopt, false, folders,
            { { "UID COPY 7 \"Trash\"", "NO [TRYCREATE] no trash" } },
            MailNetworkError::protocolError("IMAP UID COPY failed: NO [TRYCREATE] no trash") },
        { "failed-move-is-an-error", "IMAP4rev1 MOVE", MailMailboxKind::inbox, std::nullopt, true, folders,
            { { "UID MOVE 7 \"Archive\"", "NO [OVERQUOTA] full" } },
            MailNetworkError::protocolError("IMAP UID MOVE failed: NO [OVERQUOTA] full") },
        { "delete-in-the-trash-expunges-only-it", "IMAP4rev1 UIDPLUS MOVE", MailMailboxKind::inbox,
            std::string("trash"), false, folders,
            { { "UID STORE 7 +FLAGS.SILENT (\\Deleted)", "OK" }, { "UID EXPUNGE 7", "OK" } }, std::nullopt },
        { "archive-in-the-archive-is-a-no-op", "IMAP4rev1 MOVE", MailMailboxKind::archive, std::nullopt, true, folders,
            {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string server = std::string(kLoggedIn) + "* CAPABILITY " + c.capabilities + "\r\n" + tagged(2, "OK");
        std::string expected = std::string(kLoginLine) + tagged(2, "CAPABILITY");
        int tag = 3;
        bool listed = false; // one LIST serves the whole conversation
        const auto listing = [&] {
            if (std::exchange(listed, true)) {
                return;
            }
            server += c.listing + tagged(tag, "OK");
            expected += tagged(tag++, "LIST \"\" \"*\"");
        };
        const std::string source = c.remoteFolderName ? *c.remoteFolderName
            : c.mailbox == MailMailboxKind::archive   ? "Archive"
                                                      : "INBOX";
        if (!c.remoteFolderName && c.mailbox != MailMailboxKind::inbox) {
            listing();
        }
        server += "* OK [UIDVALIDITY 3] ok\r\n" + tagged(tag, "OK");
        expected += tagged(tag++, "SELECT \"" + source + "\"");
        listing();
        for (const auto& [command, reply] : c.exchange) {
            // Untagged lines of a reply come after a CRLF in `reply`; they go before the tagged line.
            const auto split = reply.find("\r\n");
            if (split != std::string::npos) {
                server += reply.substr(split + 2) + "\r\n" + tagged(tag, reply.substr(0, split));
            } else {
                server += tagged(tag, reply);
            }
            expected += tagged(tag++, command);
        }
        if (!c.error) {
            server += tagged(tag, "OK");
            expected += tagged(tag, "LOGOUT");
        }
        ScriptedServer peer { server };
        const auto error = networkErrorOf([&] {
            peer.client().deleteOrArchive(scriptedAccount(), "pw", c.mailbox, 7, 3, c.archive, c.remoteFolderName);
        });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(peer.record->written, expected); // after a failure: no LOGOUT
        EXPECT_TRUE(peer.record->closed);
    }
}

// A folder listed under a name that is not modified UTF-7: discovery gives its readable name and
// the listed one, which the account keeps, so that a later conversation that lists nothing still
// opens the folder by the name the server knows; a move target found by this conversation's own
// LIST goes out as listed too.
TEST(NativeIMAPClient, AFolderListedUnderABrokenNameIsNamedAsListedInLaterConversations)
{
    const std::string listing = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST () \"/\" \"&Jjo\"\r\n"
                                "* LIST (\\Trash) \"/\" \"&AGE-\"\r\n";
    ScriptedServer discovery { std::string(kLoggedIn) + listing + tagged(2, "OK") + tagged(3, "OK") };
    const IMAPFolderList folders = discovery.client().discoverMailboxes(scriptedAccount(), "pw");
    EXPECT_EQ(folders.names, (std::vector<std::string> { "INBOX", "\u263A", "a" }));
    EXPECT_EQ(folders.wireNames, (std::map<std::string, std::string> { { "\u263A", "&Jjo" }, { "a", "&AGE-" } }));
    MailAccount account = scriptedAccount();
    account.customIMAPFolderWireNames = folders.wireNames;

    ScriptedServer flags { std::string(kLoggedIn) + "* OK [UIDVALIDITY 3] ok\r\n" + tagged(2, "OK") + tagged(3, "OK")
        + tagged(4, "OK") };
    flags.client().updateFlags(account, "pw", MailMailboxKind::inbox, 7, 3, true, std::nullopt, std::string("\u263A"));
    EXPECT_EQ(flags.record->written,
        std::string(kLoginLine) + tagged(2, "SELECT \"&Jjo\"") + tagged(3, "UID STORE 7 +FLAGS.SILENT (\\Seen)")
            + tagged(4, "LOGOUT"));

    ScriptedServer trash { std::string(kLoggedIn) + "* CAPABILITY IMAP4rev1 MOVE\r\n" + tagged(2, "OK")
        + "* OK [UIDVALIDITY 3] ok\r\n" + tagged(3, "OK") + listing + tagged(4, "OK") + tagged(5, "OK moved")
        + tagged(6, "OK") };
    trash.client().deleteOrArchive(account, "pw", MailMailboxKind::inbox, 7, 3, false, std::string("\u263A"));
    EXPECT_EQ(trash.record->written,
        std::string(kLoginLine) + tagged(2, "CAPABILITY") + tagged(3, "SELECT \"&Jjo\"") + tagged(4, "LIST \"\" \"*\"")
            + tagged(5, "UID MOVE 7 \"&AGE-\"") + tagged(6, "LOGOUT"));
}

TEST(NativeIMAPClient, FlagsActOnTheMessagesOwnFolderAndRefusalIsAnError)
{
    const std::string selected = "* OK [UIDVALIDITY 3] ok\r\n";
    ScriptedServer peer { std::string(kLoggedIn) + selected + tagged(2, "OK") + tagged(3, "OK") + tagged(4, "OK")
        + tagged(5, "OK") };
    peer.client().updateFlags(
        scriptedAccount(), "pw", MailMailboxKind::inbox, 9, 3, false, true, std::string("Work/Ö"));
    EXPECT_EQ(peer.record->written,
        std::string(kLoginLine) + tagged(2, "SELECT \"Work/&ANY-\"") + tagged(3, "UID STORE 9 -FLAGS.SILENT (\\Seen)")
            + tagged(4, "UID STORE 9 +FLAGS.SILENT (\\Flagged)") + tagged(5, "LOGOUT"));

    ScriptedServer refusing { std::string(kLoggedIn) + selected + tagged(2, "OK")
        + tagged(3, "NO [CANNOT] read-only") };
    const auto error = networkErrorOf([&] {
        refusing.client().updateFlags(scriptedAccount(), "pw", MailMailboxKind::inbox, 9, 3, true, std::nullopt);
    });
    EXPECT_EQ(error, MailNetworkError::protocolError("IMAP UID STORE failed: NO [CANNOT] read-only"));
}

// A UID means a message only under the UIDVALIDITY it was read with: after the folder was
// recreated the same UID may name another message, which must be left alone.
TEST(NativeIMAPClient, WriteBackRefusesAFolderWithAnotherUidValidity)
{
    const std::pair<const char*, std::string> cases[] = {
        { "another-uidvalidity", "* OK [UIDVALIDITY 4] ok\r\n" },
        { "no-uidvalidity-reported", "" },
    };
    for (const auto& [name, selectReply] : cases) {
        SCOPED_TRACE(name);
        for (const bool deleting : { false, true }) {
            ScriptedServer peer { std::string(kLoggedIn) + "* CAPABILITY IMAP4rev1 MOVE\r\n" + tagged(2, "OK")
                + selectReply + tagged(deleting ? 3 : 2, "OK") };
            if (!deleting) {
                peer.server = std::string(kLoggedIn) + selectReply + tagged(2, "OK");
            }
            const auto error = networkErrorOf([&] {
                if (deleting) {
                    peer.client().deleteOrArchive(
                        scriptedAccount(), "pw", MailMailboxKind::inbox, 9, 3, false, std::string("INBOX"));
                } else {
                    peer.client().updateFlags(
                        scriptedAccount(), "pw", MailMailboxKind::inbox, 9, 3, true, true, std::string("INBOX"));
                }
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), MailNetworkError::Case::folderChanged) << error->what();
            EXPECT_TRUE(error->detail().starts_with("the folder INBOX was replaced on the server")) << error->detail();
            // Nothing after SELECT: no STORE, COPY, MOVE or EXPUNGE, and no LOGOUT after a failure.
            EXPECT_TRUE(peer.record->written.ends_with("SELECT \"INBOX\"\r\n")) << peer.record->written;
        }
    }
}

// A whole conversation's messages share one connection: capabilities and folders are asked
// once, a folder is selected once for its run of messages, a refusal for one message leaves the
// others to go, and mail already in the trash is left there, never expunged.
TEST(NativeIMAPClient, WriteBackOfManyMessagesSharesOneConnection)
{
    const std::string folders = "* LIST () \"/\" INBOX\r\n* LIST () \"/\" Trash\r\n";
    ScriptedServer peer { std::string(kLoggedIn) + "* CAPABILITY IMAP4rev1 UIDPLUS MOVE\r\n" + tagged(2, "OK")
        + "* OK [UIDVALIDITY 3] ok\r\n" + tagged(3, "OK") + folders + tagged(4, "OK") + tagged(5, "OK moved")
        + tagged(6, "NO [OVERQUOTA] full") + "* OK [UIDVALIDITY 5] ok\r\n" + tagged(7, "OK")
        + "* OK [UIDVALIDITY 3] ok\r\n" + tagged(8, "OK") + tagged(9, "OK moved") };
    const IMAPMessageLocation messages[] = {
        { MailMailboxKind::inbox, 7, 3, std::string("INBOX") },
        { MailMailboxKind::inbox, 0, 3, std::string("INBOX") }, // no UID: passed over
        { MailMailboxKind::inbox, 8, 3, std::string("INBOX") },
        { MailMailboxKind::archive, 4, 5, std::string("Trash") }, // already in the trash
        { MailMailboxKind::inbox, 9, 3, std::string("INBOX") },
    };
    const auto error
        = networkErrorOf([&] { peer.client().moveMessagesAway(scriptedAccount(), "pw", messages, false); });
    EXPECT_EQ(error, MailNetworkError::protocolError("IMAP UID MOVE failed: NO [OVERQUOTA] full"));
    EXPECT_EQ(peer.connections, 1);
    EXPECT_EQ(peer.record->written,
        std::string(kLoginLine) + tagged(2, "CAPABILITY") + tagged(3, "SELECT \"INBOX\"") + tagged(4, "LIST \"\" \"*\"")
            + tagged(5, "UID MOVE 7 \"Trash\"") + tagged(6, "UID MOVE 8 \"Trash\"") + tagged(7, "SELECT \"Trash\"")
            + tagged(8, "SELECT \"INBOX\"") + tagged(9, "UID MOVE 9 \"Trash\""));

    ScriptedServer flags { std::string(kLoggedIn) + "* OK [UIDVALIDITY 3] ok\r\n" + tagged(2, "OK") + tagged(3, "OK")
        + tagged(4, "OK") + tagged(5, "OK") };
    flags.client().updateFlagsOfMessages(scriptedAccount(), "pw", std::span(messages).first(3), true, std::nullopt);
    EXPECT_EQ(flags.record->written,
        std::string(kLoginLine) + tagged(2, "SELECT \"INBOX\"") + tagged(3, "UID STORE 7 +FLAGS.SILENT (\\Seen)")
            + tagged(4, "UID STORE 8 +FLAGS.SILENT (\\Seen)") + tagged(5, "LOGOUT"));

    ScriptedServer none { "" };
    none.client().moveMessagesAway(scriptedAccount(), "pw", std::span(messages).subspan(1, 1), true);
    EXPECT_EQ(none.connections, 0);
}

TEST(NativeIMAPClient, NothingToDoOpensNoConnection)
{
    ScriptedServer peer { "" };
    const auto client = peer.client();
    client.updateFlags(scriptedAccount(), "pw", MailMailboxKind::inbox, 0, 1, true, true);
    client.deleteOrArchive(scriptedAccount(), "pw", MailMailboxKind::inbox, 0, 1, false);
    client.appendToSentFolder(scriptedAccount(), "pw", {});
    EXPECT_EQ(peer.connections, 0);
}

// The folders and the stored flags of the inbox and Sent folders over one connection: a folder
// whose reply is out of grammar is left out, and the next one is still read.
TEST(NativeIMAPClient, StoredFlagsOfOneFolderFailAloneInOneConversation)
{
    ScriptedServer peer { std::string(kLoggedIn) + "* CAPABILITY IMAP4rev1 CONDSTORE\r\n" + tagged(2, "OK")
        + "* LIST (\\Sent) \"/\" \"Sent\"\r\n" + tagged(3, "OK")
        + "* OK [UIDVALIDITY 3] x\r\n* OK [HIGHESTMODSEQ 20] x\r\n" + tagged(4, "OK")
        + "* 1 FETCH (UID 1 FLAGS NIL)\r\n" + tagged(5, "OK") + "* OK [UIDVALIDITY 5] x\r\n* OK [HIGHESTMODSEQ 9] x\r\n"
        + tagged(6, "OK") + "* SEARCH 1 2 4\r\n" + tagged(7, "OK") + tagged(8, "OK") };
    std::vector<std::string> asked;
    const MailMailboxKind kinds[] = { MailMailboxKind::inbox, MailMailboxKind::sent };
    const auto found = peer.client().discoverMailboxesAndReadStoredFlags(
        scriptedAccount(), "pw", kinds, [&](std::string_view folder) {
            asked.emplace_back(folder);
            return std::optional(IMAPStoredFlagsRequest {
                std::string(folder), folder == "INBOX" ? 3u : 5u, 1, 4, folder == "INBOX" ? 10u : 9u, true });
        });
    EXPECT_EQ(found.folders, std::vector<std::string> { "Sent" });
    EXPECT_EQ(asked, (std::vector<std::string> { "INBOX", "Sent" }));
    ASSERT_EQ(found.flags.size(), 1u);
    EXPECT_EQ(found.flags[0].folder, "Sent");
    EXPECT_TRUE(found.flags[0].messages.empty());
    // No flag changed there, yet a message was expunged: CONDSTORE alone does not say so.
    EXPECT_EQ(found.flags[0].vanished, (std::vector<IMAPUIDRange> { { 3, 3 } }));
    EXPECT_EQ(peer.record->written,
        std::string(kLoginLine) + tagged(2, "CAPABILITY") + tagged(3, "LIST \"\" \"*\"")
            + tagged(4, "EXAMINE \"INBOX\" (CONDSTORE)") + tagged(5, "UID FETCH 1:4 (UID FLAGS) (CHANGEDSINCE 10)")
            + tagged(6, "EXAMINE \"Sent\" (CONDSTORE)") + tagged(7, "UID SEARCH UID 1:4") + tagged(8, "LOGOUT"));
}

// Sizes first, then batches that fit the byte budget; a message above the literal bound is not
// downloaded but arrives as its header with a note, and the window moves past it.
TEST(NativeIMAPClient, WindowIsFetchedInBatchesThatFitTheBudget)
{
    const std::uint64_t mb = 1 << 20;
    const std::pair<std::uint32_t, std::uint64_t> sizes[]
        = { { 41, 20 * mb }, { 42, 20 * mb }, { 43, 71 * mb }, { 44, 1000 }, { 45, 300 } };
    std::string server = std::string(kLoggedIn) + "* OK [UIDVALIDITY 7] ok\r\n" + tagged(2, "OK")
        + "* SEARCH 41 42 43 44 45\r\n" + tagged(3, "OK");
    for (const auto& [uid, size] : sizes) {
        server += "* 1 FETCH (UID " + std::to_string(uid) + " RFC822.SIZE " + std::to_string(size) + ")\r\n";
    }
    server += tagged(4, "OK");
    const auto body = [](std::uint32_t uid) {
        const std::string raw = messageWithDay(uid, 1);
        return "* 1 FETCH (UID " + std::to_string(uid) + " BODY[] {" + std::to_string(raw.size()) + "}\r\n" + raw
            + ")\r\n";
    };
    const std::string hugeHead = "Subject: the big one\r\nFrom: a@example.test\r\nDate: 2 Mar 2024 10:00:00 +0000\r\n"
                                 "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n";
    server += body(41) + tagged(5, "OK") + body(42) + tagged(6, "OK") + "* 3 FETCH (UID 43 RFC822.SIZE "
        + std::to_string(71 * mb) + " BODY[]<0> {" + std::to_string(hugeHead.size()) + "}\r\n" + hugeHead + ")\r\n"
        + tagged(7, "OK") + body(44) + body(45) + tagged(8, "OK") + tagged(9, "OK");
    ScriptedServer peer { server };
    EXPECT_FALSE(reruvaz::language::setCurrent(reruvaz::ZirnLanguage::en));
    const auto result = peer.client().fetchFolderMessages(
        scriptedAccount(), "pw", "INBOX", MailMailboxKind::inbox, 10, 40, std::nullopt, 7u);
    EXPECT_FALSE(reruvaz::language::setFollowSystem());
    const auto fetch = [](std::string_view set) {
        return "UID FETCH " + std::string(set) + " (UID FLAGS INTERNALDATE BODY.PEEK[])";
    };
    EXPECT_EQ(peer.record->written,
        std::string(kLoginLine) + tagged(2, "EXAMINE \"INBOX\"") + tagged(3, "UID SEARCH UID 41:*")
            + tagged(4, "UID FETCH 41,42,43,44,45 (UID RFC822.SIZE)") + tagged(5, fetch("41")) + tagged(6, fetch("42"))
            + tagged(7, "UID FETCH 43 (UID FLAGS RFC822.SIZE BODY.PEEK[]<0.262144>)") + tagged(8, fetch("44,45"))
            + tagged(9, "LOGOUT"));
    EXPECT_EQ(result.highestUID, 45u);
    ASSERT_EQ(result.messages.size(), 5u);
    const auto big = std::find_if(
        result.messages.begin(), result.messages.end(), [](const MailMessage& m) { return m.uid == 43; });
    ASSERT_NE(big, result.messages.end());
    EXPECT_EQ(big->subject, "the big one");
    EXPECT_TRUE(big->attachments.empty());
    EXPECT_NE(
        big->plainTextBody.value().find("This message is too large to download (71.0 MiB; the limit is 64.0 MiB)"),
        std::string::npos)
        << big->plainTextBody.value();
}

// The LIST that names the Sent folder: a connection dropped during it is the error reported (the
// caller tells the person), not a fallback folder and a vaguer failure at the next command; a
// server that refuses LIST still gets the fallback name.
TEST(NativeIMAPClient, AConnectionDroppedWhileListingIsTheError)
{
    using Step = reruvaz::test::ScriptedMailPeer::Step;
    const std::string raw = "Subject: sent\r\n\r\nx\r\n";
    const std::vector<Step> login = {
        Step::send("* OK [CAPABILITY IMAP4rev1] ready\r\n"),
        Step::expect("A0001 LOGIN \"alice\" \"pw\""),
        Step::send("A0001 OK logged in\r\n"),
        Step::expect("A0002 LIST \"\" \"*\""),
    };
    const auto dropped = [&] {
        std::vector<Step> steps = login;
        steps.insert(steps.end(), { Step::send("* LIST () \"/\" INBOX\r\n"), Step::close() });
        return steps;
    };
    std::vector<Step> refused = login;
    refused.insert(refused.end(),
        {
            Step::send("A0002 NO [UNAVAILABLE] not now\r\n"),
            Step::expect("A0003 APPEND \"Sent\" (\\Seen) {" + std::to_string(raw.size()) + "}"),
            Step::send("+ go\r\n"),
            Step::expectBytes(raw.size() + 2),
            Step::send("A0003 OK appended\r\n"),
            Step::expect("A0004 LOGOUT"),
            Step::send("* BYE\r\nA0004 OK\r\n"),
        });
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::function<void(const NativeIMAPClient&, const MailAccount&)> work;
        std::optional<MailNetworkError::Case> error;
    } cases[] = {
        { "fetch-of-the-sent-folder", dropped(),
            [](const NativeIMAPClient& client, const MailAccount& account) {
                client.fetchRecentMessages(account, "pw", MailMailboxKind::sent, 10, std::nullopt, std::nullopt);
            },
            MailNetworkError::Case::unexpectedEOF },
        { "sent-copy", dropped(),
            [&](const NativeIMAPClient& client, const MailAccount& account) {
                client.appendToSentFolder(account, "pw", bytes);
            },
            MailNetworkError::Case::unexpectedEOF },
        { "sent-copy-after-a-refused-list", refused,
            [&](const NativeIMAPClient& client, const MailAccount& account) {
                client.appendToSentFolder(account, "pw", bytes);
            },
            std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = againstScriptedPeer(c.steps, c.work);
        ASSERT_EQ(error.has_value(), c.error.has_value()) << (error ? error->detail() : std::string());
        if (error) {
            EXPECT_EQ(error->errorCase(), *c.error) << error->detail();
            EXPECT_EQ(error->step(), MailNetworkError::Step::listingFolders);
        }
    }
}

// A new Courier account lists the inbox alone and refuses any folder outside its personal
// namespace ("INBOX."): the Sent copy and the archive each made their folder at the top level,
// were refused, and the mail went nowhere. Courier-IMAP 5.0's answers, as sent.
TEST(NativeIMAPClient, CourierFoldersAreMadeInItsPersonalNamespace)
{
    using Step = reruvaz::test::ScriptedMailPeer::Step;
    const std::string raw = "Subject: sent\r\n\r\nx\r\n";
    const std::vector<Step> login = {
        Step::send("* OK [CAPABILITY IMAP4rev1 UIDPLUS CHILDREN NAMESPACE THREAD=ORDEREDSUBJECT THREAD=REFERENCES "
                   "SORT QUOTA IDLE ACL ACL2=UNION ENABLE UTF8=ACCEPT] Courier-IMAP ready. Copyright 1998-2019 Double "
                   "Precision, Inc.  See COPYING for distribution information.\r\n"),
        Step::expect("A0001 LOGIN \"alice\" \"pw\""),
        Step::send("A0001 OK LOGIN Ok.\r\n"),
    };
    // Tagged n: LIST showing the inbox alone, then the folder refused at the top level and made
    // below the namespace.
    const auto madeInNamespace = [](int list, const std::string& folder) {
        const auto tag = [](int n) { return tagged(n, "").substr(0, 5); };
        return std::vector<Step> {
            Step::expect(tag(list) + " LIST \"\" \"*\""),
            Step::send("* LIST (\\Marked \\HasNoChildren) \".\" \"INBOX\"\r\n" + tagged(list, "OK LIST completed")),
            Step::expect(tag(list + 1) + " CREATE \"" + folder + "\""),
            Step::send(tagged(list + 1, "NO Invalid mailbox name.")),
            Step::expect(tag(list + 2) + " NAMESPACE"),
            Step::send("* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#shared.\" \".\")(\"shared.\" \".\"))\r\n"
                + tagged(list + 2, "OK NAMESPACE completed.")),
            Step::expect(tag(list + 3) + " CREATE \"INBOX." + folder + "\""),
            Step::send(tagged(list + 3, "OK \"INBOX." + folder + "\" created.")),
        };
    };
    std::vector<Step> sentCopy = login;
    for (auto& step : madeInNamespace(2, "Sent"))
        sentCopy.push_back(std::move(step));
    sentCopy.insert(sentCopy.end(),
        {
            Step::expect("A0006 APPEND \"INBOX.Sent\" (\\Seen) {" + std::to_string(raw.size()) + "}"),
            Step::send("+ OK\r\n"),
            Step::expectBytes(raw.size() + 2),
            Step::send("A0006 OK [APPENDUID 797329691 1] APPEND Ok.\r\n"),
            Step::expect("A0007 LOGOUT"),
            Step::send("* BYE Courier-IMAP server shutting down\r\nA0007 OK LOGOUT completed\r\n"),
        });
    std::vector<Step> archive = login;
    archive.insert(archive.end(),
        {
            Step::expect("A0002 CAPABILITY"),
            Step::send("* CAPABILITY IMAP4rev1 UIDPLUS CHILDREN NAMESPACE THREAD=ORDEREDSUBJECT THREAD=REFERENCES SORT "
                       "QUOTA IDLE ACL ACL2=UNION ENABLE UTF8=ACCEPT\r\nA0002 OK CAPABILITY completed\r\n"),
            Step::expect("A0003 SELECT \"INBOX\""),
            Step::send(
                "* FLAGS (\\Draft \\Answered \\Flagged \\Deleted \\Seen \\Recent)\r\n* OK [PERMANENTFLAGS (\\* "
                "\\Draft \\Answered \\Flagged \\Deleted \\Seen)] Limited\r\n* 3 EXISTS\r\n* 0 RECENT\r\n* OK "
                "[UIDVALIDITY 797329691] Ok\r\n* OK [MYRIGHTS \"acdilrsw\"] ACL\r\nA0003 OK [READ-WRITE] Ok\r\n"),
        });
    for (auto& step : madeInNamespace(4, "Archive"))
        archive.push_back(std::move(step));
    archive.insert(archive.end(),
        {
            Step::expect("A0008 UID COPY 3 \"INBOX.Archive\""),
            Step::send("A0008 OK [COPYUID 797329691 3 1] COPY completed.\r\n"),
            Step::expect("A0009 UID STORE 3 +FLAGS.SILENT (\\Deleted)"),
            Step::send("A0009 OK STORE completed.\r\n"),
            Step::expect("A0010 UID EXPUNGE 3"),
            Step::send("* 3 EXPUNGE\r\n* 2 EXISTS\r\n* 0 RECENT\r\nA0010 OK EXPUNGE completed\r\n"),
            Step::expect("A0011 LOGOUT"),
            Step::send("* BYE Courier-IMAP server shutting down\r\nA0011 OK LOGOUT completed\r\n"),
        });
    // A folder the list does not show but the server has: it says so, and no other is made.
    std::vector<Step> alreadyThere(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(login.size() + 4));
    alreadyThere.insert(alreadyThere.end(),
        {
            Step::expect("A0004 LIST \"\" \"*\""),
            Step::send("* LIST (\\Marked \\HasNoChildren) \".\" \"INBOX\"\r\nA0004 OK LIST completed\r\n"),
            Step::expect("A0005 CREATE \"Archive\""),
            Step::send("A0005 NO [ALREADYEXISTS] Mailbox already exists\r\n"),
            Step::expect("A0006 UID COPY 3 \"Archive\""),
            Step::send("A0006 OK [COPYUID 797329691 3 1] COPY completed.\r\n"),
            Step::expect("A0007 UID STORE 3 +FLAGS.SILENT (\\Deleted)"),
            Step::send("A0007 OK STORE completed.\r\n"),
            Step::expect("A0008 UID EXPUNGE 3"),
            Step::send("* 3 EXPUNGE\r\n* 2 EXISTS\r\n* 0 RECENT\r\nA0008 OK EXPUNGE completed\r\n"),
            Step::expect("A0009 LOGOUT"),
            Step::send("* BYE Courier-IMAP server shutting down\r\nA0009 OK LOGOUT completed\r\n"),
        });
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::function<void(const NativeIMAPClient&, const MailAccount&)> work;
    } cases[] = {
        { "archive-already-there", alreadyThere,
            [](const NativeIMAPClient& client, const MailAccount& account) {
                std::vector<IMAPMovedMessage> moved;
                const IMAPMessageLocation message { MailMailboxKind::inbox, 3, 797329691, "INBOX" };
                client.moveMessagesAway(account, "pw", std::span(&message, 1), true,
                    [&](const IMAPMovedMessage& m) { moved.push_back(m); });
                ASSERT_EQ(moved.size(), 1u);
                EXPECT_EQ(moved[0].folder, "Archive");
            } },
        { "sent-copy", sentCopy,
            [&](const NativeIMAPClient& client, const MailAccount& account) {
                client.appendToSentFolder(account, "pw", bytes);
            } },
        { "archive", archive,
            [](const NativeIMAPClient& client, const MailAccount& account) {
                std::vector<IMAPMovedMessage> moved;
                const IMAPMessageLocation message { MailMailboxKind::inbox, 3, 797329691, "INBOX" };
                client.moveMessagesAway(account, "pw", std::span(&message, 1), true,
                    [&](const IMAPMovedMessage& m) { moved.push_back(m); });
                ASSERT_EQ(moved.size(), 1u);
                EXPECT_EQ(moved[0].folder, "INBOX.Archive");
                EXPECT_EQ(moved[0].uid, 1u);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = againstScriptedPeer(c.steps, c.work);
        EXPECT_FALSE(error.has_value()) << error->detail();
    }
}

TEST(NativeIMAPClient, ConnectionTestDropsWhatItReadBeforeAFailure)
{
    ScriptedServer peer { std::string(kLoggedIn) + "* CAPABILITY IMAP4rev1 IDLE\r\n" + tagged(2, "OK")
        + "* LIST () \"/\" INBOX\r\n" };
    const auto result = peer.client().testConnection(scriptedAccount(), "pw");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.protocolName, "IMAP");
    EXPECT_EQ(result.banner, "");
    EXPECT_TRUE(result.capabilities.empty());
    EXPECT_TRUE(result.mailboxes.empty());
    EXPECT_GE(result.latencyMs, 1);
    ASSERT_TRUE(result.errorMessage);
    // Where it failed and what to do, without protocol tags.
    EXPECT_EQ(*result.errorMessage,
        MailNetworkError::unexpectedEOF()
            .withServer("imap.example.test:993")
            .atStep(MailNetworkError::Step::listingFolders)
            .errorDescription());
    EXPECT_EQ(peer.record->written, std::string(kLoginLine) + tagged(2, "CAPABILITY") + tagged(3, "LIST \"\" \"*\""));
    EXPECT_TRUE(peer.record->closed);
}

// A report that writes what it is told into `told`, a line each.
IMAPWriteBackReport recordingReport(std::vector<std::string>& told)
{
    IMAPWriteBackReport report;
    report.done = [&told](std::size_t change) { told.push_back("done " + std::to_string(change)); };
    report.moved
        = [&told](std::size_t change, const IMAPMovedMessage&) { told.push_back("moved " + std::to_string(change)); };
    report.dropped
        = [&told](std::size_t change, const std::string&) { told.push_back("dropped " + std::to_string(change)); };
    report.refused = [&told](std::size_t change, const IMAPRefusal& refusal) {
        told.push_back(
            "refused " + std::to_string(change) + " " + refusal.code + (refusal.temporary ? " for now" : ""));
    };
    return report;
}

// Only the server's word settles a change: a NO or BAD to its own command refuses it (for now or
// for good, as its code says), the flags read back confirm it, and a BYE or a line cut before the
// answer leaves it unanswered: told nothing, it is sent again later.
TEST(NativeIMAPClient, WriteBackTellsOnlyWhatTheServerAnswered)
{
    const std::string opened = std::string(kLoggedIn) + "* OK [UIDVALIDITY 3] ok\r\n" + tagged(2, "OK");
    struct Case {
        const char* name;
        std::string server;
        std::vector<std::string> told;
        bool ends; // the conversation ends with an error
    };
    const Case cases[] = {
        { "confirmed-by-the-flags-read-back",
            opened + tagged(3, "OK") + "* 1 FETCH (UID 9 FLAGS (\\Flagged))\r\n" + tagged(4, "OK") + tagged(5, "OK"),
            { "done 0" }, false },
        { "bye-before-the-answer", opened + "* BYE Server shutting down.\r\n", {}, true },
        { "line-cut-before-the-answer", opened, {}, true },
        { "answered-ok-and-then-cut", opened + tagged(3, "OK"), {}, true },
        { "refused-for-now", opened + tagged(3, "NO [UNAVAILABLE] Try again later") + tagged(4, "OK"),
            { "refused 0 UNAVAILABLE for now" }, false },
        { "refused-without-a-code", opened + tagged(3, "NO Failed") + tagged(4, "OK"), { "refused 0  for now" },
            false },
        { "refused-for-good", opened + tagged(3, "NO [NOPERM] Permission denied") + tagged(4, "OK"),
            { "refused 0 NOPERM" }, false },
        // An OK that names no message (the UID is gone) settles nothing by itself; without a
        // Message-ID to look for it by, the change is given up.
        { "gone-and-nothing-to-find-it-by", opened + tagged(3, "OK") + tagged(4, "OK") + tagged(5, "OK"),
            { "dropped 0", "done 0" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer peer { c.server };
        std::vector<std::string> told;
        const IMAPWriteBackReport report = recordingReport(told);
        const std::vector<IMAPWriteBackChange> changes {
            { std::nullopt, true, std::nullopt, { { MailMailboxKind::inbox, 9, 3, std::string("INBOX") } } },
        };
        const auto error
            = networkErrorOf([&] { peer.client().writeBackChanges(scriptedAccount(), "pw", changes, report); });
        EXPECT_EQ(error.has_value(), c.ends);
        EXPECT_EQ(told, c.told);
    }
}

// A trash folder listed under a name no command can carry (CR, LF) drops that move alone, with
// its reason: the changes after it still go.
TEST(NativeIMAPClient, AMoveToAFolderNameThatCannotBeSentDropsThatMoveAlone)
{
    const std::string listing = "* LIST (\\Trash) \"/\" {7}\r\nTr\r\nash\r\n";
    ScriptedServer peer { std::string(kLoggedIn) + "* CAPABILITY IMAP4rev1 MOVE UIDPLUS\r\n" + tagged(2, "OK") + listing
        + tagged(3, "OK") + "* OK [UIDVALIDITY 3] ok\r\n" + tagged(4, "OK") + tagged(5, "OK")
        + "* 1 FETCH (UID 9 FLAGS (\\Flagged))\r\n" + tagged(6, "OK") + tagged(7, "OK") };
    std::vector<std::string> told;
    const IMAPWriteBackReport report = recordingReport(told);
    const IMAPMessageLocation message { MailMailboxKind::inbox, 9, 3, std::string("INBOX") };
    const std::vector<IMAPWriteBackChange> changes {
        { std::nullopt, std::nullopt, MailMailboxKind::trash, { message } },
        { std::nullopt, true, std::nullopt, { message } },
    };
    peer.client().writeBackChanges(scriptedAccount(), "pw", changes, report);
    EXPECT_EQ(told, (std::vector<std::string> { "dropped 0", "done 0", "done 1" }));
    EXPECT_NE(peer.record->written.find("UID STORE 9 +FLAGS.SILENT (\\Flagged)"), std::string::npos);
}

} // namespace
} // namespace zevezazi
