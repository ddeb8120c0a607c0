// Catching up a folder's backlog in one conversation against a real Dovecot: the windows are the
// ones repeated single fetches bring, the messages enriched on worker threads come back in the
// same order, and the walk can be stopped and resumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "IMAPTestSupport.h"
#include "ScriptedByteStream.h"
#include "Support/DovecotServer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {
namespace {

using reruvaz::test::DovecotServer;

constexpr const char* kFolder = "Backlog";

// Several messages share a Date, so the order among equal dates (by arrival) shows too; every
// seventh carries the same small attachment, which the workers place at the same time.
std::string backlogMessage(int index)
{
    const std::string n = std::to_string(index);
    std::string head = "From: Sender " + n + " <s" + n + "@example.test>\r\nTo: alice@example.test\r\nSubject: b" + n
        + "\r\nDate: " + std::to_string(1 + index % 9) + " Nov 2023 10:00:00 +0000\r\nMessage-ID: <b" + n
        + "@example.test>\r\n";
    if (index % 7 != 0)
        return head + "\r\nInvoice total $" + n + ",00 for order #ORD-" + n + "\r\n";
    return head
        + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
          "text/plain\r\n\r\n"
          "see attached\r\n--b\r\nContent-Type: text/plain; name=\"a.txt\"\r\nContent-Disposition: attachment; "
          "filename=\"a.txt\"\r\n\r\nsame bytes\r\n--b--\r\n";
}

// What differs by design between two fetches of the same message: its fresh ids.
MailMessage withoutIDs(MailMessage message)
{
    message.id = reruvaz::Uuid();
    for (auto& attachment : message.attachments)
        attachment.id = reruvaz::Uuid();
    return message;
}

struct Window {
    std::vector<MailMessage> messages;
    std::uint32_t highestUID = 0;
    bool hasMore = false;
    std::optional<std::uint32_t> uidValidity;
};

Window windowOf(IMAPFetchResult&& result)
{
    Window window { {}, result.highestUID, result.hasMore, result.uidValidity };
    for (auto& message : result.messages)
        window.messages.push_back(withoutIDs(std::move(message)));
    return window;
}

class NativeIMAPClientCatchUp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new DovecotServer();
        std::vector<DovecotServer::AppendItem> items;
        for (int i = 1; i <= kMessages; ++i)
            items.push_back({ backlogMessage(i),
                i % 5 == 0 ? std::vector<std::string> { "\\Seen" } : std::vector<std::string> {} });
        s_server->createFolder(kFolder);
        s_uids = new std::vector<std::uint32_t>(s_server->appendMany(kFolder, items));
    }
    static void TearDownTestSuite()
    {
        delete s_uids;
        delete s_server;
    }

    static constexpr int kMessages = 150;
    static constexpr std::int64_t kLimit = 64;

    const DovecotServer& server() const { return *s_server; }
    MailAccount account() const { return server().account(MailTLSMode::plainLocal); }

    NativeIMAPClient m_client { 25 };
    static DovecotServer* s_server;
    static std::vector<std::uint32_t>* s_uids;
};

DovecotServer* NativeIMAPClientCatchUp::s_server = nullptr;
std::vector<std::uint32_t>* NativeIMAPClientCatchUp::s_uids = nullptr;

TEST_F(NativeIMAPClientCatchUp, WindowsMatchSingleFetchesInOneConversation)
{
    const reruvaz::test::TempDir attachments;
    const auto validity = server().uidValidity(kFolder);
    const std::uint32_t start = (*s_uids)[9]; // ten messages already known
    const MailAccount account = this->account(); // one account id for both ways

    std::vector<Window> expected;
    for (std::optional<std::uint32_t> since = start;;) {
        auto result = m_client.fetchFolderMessages(account, server().password(), kFolder, MailMailboxKind::inbox,
            kLimit, since, attachments.path() / "single", validity);
        since = result.highestUID;
        expected.push_back(windowOf(std::move(result)));
        if (!expected.back().hasMore)
            break;
    }
    ASSERT_EQ(expected.size(), 3u); // 140 new messages, 64 at a time

    std::vector<Window> windows;
    m_client.catchUpFolderMessages(account, server().password(), kFolder, MailMailboxKind::inbox, kLimit, start,
        attachments.path() / "single", validity, [&](IMAPFetchResult&& result) {
            windows.push_back(windowOf(std::move(result)));
            return true;
        });
    ASSERT_EQ(windows.size(), expected.size());
    for (std::size_t w = 0; w < windows.size(); ++w) {
        SCOPED_TRACE("window " + std::to_string(w));
        EXPECT_EQ(windows[w].highestUID, expected[w].highestUID);
        EXPECT_EQ(windows[w].hasMore, expected[w].hasMore);
        EXPECT_EQ(windows[w].uidValidity, validity);
        EXPECT_EQ(windows[w].messages, expected[w].messages);
    }
    // Newest date first and, among equal dates, in UID order; every new message exactly once.
    std::vector<std::uint32_t> seen;
    for (const auto& window : windows) {
        for (std::size_t i = 1; i < window.messages.size(); ++i) {
            const auto& a = window.messages[i - 1];
            const auto& b = window.messages[i];
            EXPECT_TRUE(a.date > b.date || (a.date == b.date && a.uid < b.uid)) << a.uid << " before " << b.uid;
        }
        for (const auto& message : window.messages)
            seen.push_back(message.uid);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<std::uint32_t>(s_uids->begin() + 10, s_uids->end()));
    EXPECT_EQ(windows.back().highestUID, s_uids->back());
}

TEST_F(NativeIMAPClientCatchUp, StopsWhenAskedAndResumesFromTheLastWindow)
{
    const auto validity = server().uidValidity(kFolder);
    std::vector<std::uint32_t> highest;
    const auto collect = [&](IMAPFetchResult&& result) {
        highest.push_back(result.highestUID);
        return false;
    };
    m_client.catchUpFolderMessages(account(), server().password(), kFolder, MailMailboxKind::inbox, kLimit,
        (*s_uids)[0], std::nullopt, validity, collect);
    ASSERT_EQ(highest, (std::vector<std::uint32_t> { (*s_uids)[kLimit] }));
    m_client.catchUpFolderMessages(account(), server().password(), kFolder, MailMailboxKind::inbox, kLimit,
        highest.back(), std::nullopt, validity, collect);
    EXPECT_EQ(highest.back(), (*s_uids)[2 * kLimit]);

    // Without a known UID there is one window: the newest messages, as a first sync takes them.
    std::vector<Window> first;
    m_client.catchUpFolderMessages(account(), server().password(), kFolder, MailMailboxKind::inbox, kLimit,
        std::nullopt, std::nullopt, std::nullopt, [&](IMAPFetchResult&& result) {
            first.push_back(windowOf(std::move(result)));
            return true;
        });
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].hasMore);
    EXPECT_EQ(first[0].messages.size(), static_cast<std::size_t>(kLimit));
    EXPECT_EQ(first[0].highestUID, s_uids->back());

    // Nothing new above the last UID: one empty window.
    std::vector<Window> none;
    m_client.catchUpFolderMessages(account(), server().password(), kFolder, MailMailboxKind::inbox, kLimit,
        s_uids->back(), std::nullopt, validity, [&](IMAPFetchResult&& result) {
            none.push_back(windowOf(std::move(result)));
            return true;
        });
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].messages.empty());
    EXPECT_EQ(none[0].highestUID, s_uids->back());
}

// A tagged line of the scripted conversations below (tags up to A0009).
std::string taggedReply(int number, std::string_view rest)
{
    return "A000" + std::to_string(number) + " " + std::string(rest) + "\r\n";
}

// The FETCH response that carries the small message `uid` (42 and up): the higher the UID, the
// later its date.
std::string fetchedMessage(int uid)
{
    const std::string body = "Date: " + std::to_string(uid - 40)
        + " Mar 2024 10:00:00 +0000\r\nFrom: "
          "a@example.test\r\nSubject: m"
        + std::to_string(uid) + "\r\n\r\nbody\r\n";
    return "* " + std::to_string(uid - 41) + " FETCH (UID " + std::to_string(uid) + " BODY[] {"
        + std::to_string(body.size()) + "}\r\n" + body + ")\r\n";
}

// The line drops while the second window is sized: the first window, already fetched, is still
// handed over (so the next catch-up continues after it), then the error passes on. The exact
// commands show the whole walk runs in one conversation that opens and searches the folder once
// and sizes the first window alone, so that its messages are read before the rest is sized.
TEST(NativeIMAPClientCatchUpScripted, LineDroppedInTheNextWindowStillHandsOverTheFirst)
{
    std::string server = "* OK [CAPABILITY IMAP4rev1] ready\r\n" + taggedReply(1, "OK logged in")
        + "* OK [UIDVALIDITY 7] ok\r\n" + taggedReply(2, "OK [READ-ONLY] EXAMINE done") + "* SEARCH 42 43 44\r\n"
        + taggedReply(3, "OK SEARCH done")
        + "* 1 FETCH (UID 42 RFC822.SIZE 100)\r\n* 2 FETCH (UID 43 RFC822.SIZE 100)\r\n" + taggedReply(4, "OK");
    server += fetchedMessage(42) + fetchedMessage(43);
    server += taggedReply(5, "OK FETCH done"); // and then nothing more: the line is gone

    const auto record = std::make_shared<test::StreamRecord>();
    const NativeIMAPClient client(
        5, [&](const MailAccount&) { return std::make_unique<test::ScriptedByteStream>(server, record, 65'536); });
    std::vector<std::vector<std::uint32_t>> windows;
    const auto error = test::networkErrorOf([&] {
        client.catchUpFolderMessages(test::scriptedAccount(), "pw", "INBOX", MailMailboxKind::inbox, 2, 41u,
            std::nullopt, 7u, [&](IMAPFetchResult&& result) {
                EXPECT_EQ(result.highestUID, 43u);
                EXPECT_TRUE(result.hasMore);
                windows.emplace_back();
                for (const auto& message : result.messages)
                    windows.back().push_back(message.uid);
                return true;
            });
    });
    EXPECT_TRUE(error.has_value());
    EXPECT_EQ(windows, (std::vector<std::vector<std::uint32_t>> { { 43, 42 } }));
    EXPECT_EQ(record->written,
        "A0001 LOGIN \"alice\" \"pw\"\r\n" + taggedReply(2, "EXAMINE \"INBOX\"") + taggedReply(3, "UID SEARCH UID 42:*")
            + taggedReply(4, "UID FETCH 42:43 (UID RFC822.SIZE)")
            + taggedReply(5, "UID FETCH 42,43 (UID FLAGS INTERNALDATE BODY.PEEK[])")
            + taggedReply(6, "UID FETCH 44 (UID RFC822.SIZE)"));
    EXPECT_TRUE(record->closed);
}

// The catch-up of a folder the server lists as "&Jjo" (a run without its closing "-"), known to
// the account from an earlier discovery as the readable name it shows: it is opened under the
// listed name and its mail is read.
TEST(NativeIMAPClientCatchUpScripted, AFolderListedUnderABrokenNameIsCaughtUp)
{
    const std::string server = "* OK [CAPABILITY IMAP4rev1] ready\r\n" + taggedReply(1, "OK logged in")
        + "* OK [UIDVALIDITY 7] ok\r\n" + taggedReply(2, "OK [READ-ONLY] EXAMINE done") + "* SEARCH 42 43\r\n"
        + taggedReply(3, "OK SEARCH done")
        + "* 1 FETCH (UID 42 RFC822.SIZE 100)\r\n* 2 FETCH (UID 43 RFC822.SIZE 100)\r\n" + taggedReply(4, "OK")
        + fetchedMessage(42) + fetchedMessage(43) + taggedReply(5, "OK FETCH done") + taggedReply(6, "OK LOGOUT");
    const auto record = std::make_shared<test::StreamRecord>();
    const NativeIMAPClient client(
        5, [&](const MailAccount&) { return std::make_unique<test::ScriptedByteStream>(server, record, 65'536); });
    MailAccount account = test::scriptedAccount();
    account.customIMAPFolderWireNames = { { "\u263A", "&Jjo" } };
    std::vector<std::string> subjects;
    client.catchUpFolderMessages(account, "pw", "\u263A", MailMailboxKind::archive, 50, IMAPFolderMark {}, std::nullopt,
        [&](IMAPFetchResult&& window) {
            EXPECT_EQ(window.folder, "\u263A");
            for (const auto& message : window.messages)
                subjects.push_back(message.subject);
            return true;
        });
    EXPECT_EQ(subjects, (std::vector<std::string> { "m43", "m42" }));
    EXPECT_EQ(record->written,
        "A0001 LOGIN \"alice\" \"pw\"\r\n" + taggedReply(2, "EXAMINE \"&Jjo\"") + taggedReply(3, "UID SEARCH ALL")
            + taggedReply(4, "UID FETCH 42,43 (UID RFC822.SIZE)")
            + taggedReply(5, "UID FETCH 42,43 (UID FLAGS INTERNALDATE BODY.PEEK[])") + taggedReply(6, "LOGOUT"));
}

// The next command goes out before the reply of the one before it is read, and a server may run
// such commands together (Dovecot does): here the sizes of the later windows come inside the
// first fetch's reply, and the last fetch's message and tagged line come before the second's.
// Every message still lands in its own window, in order, and nothing waits for a line that came.
TEST(NativeIMAPClientCatchUpScripted, PipelinedRepliesMixedByTheServerLandInTheirWindows)
{
    const std::string server = "* OK [CAPABILITY IMAP4rev1] ready\r\n" + taggedReply(1, "OK logged in")
        + "* OK [UIDVALIDITY 7] ok\r\n" + taggedReply(2, "OK [READ-ONLY] EXAMINE done") + "* SEARCH 42 43 44\r\n"
        + taggedReply(3, "OK SEARCH done") + "* 1 FETCH (UID 42 RFC822.SIZE 100)\r\n" + taggedReply(4, "OK")
        + fetchedMessage(42) + "* 2 FETCH (UID 43 RFC822.SIZE 100)\r\n" + taggedReply(5, "OK FETCH done")
        + "* 3 FETCH (UID 44 RFC822.SIZE 100)\r\n" + taggedReply(6, "OK") + fetchedMessage(44)
        + taggedReply(8, "OK FETCH done") + fetchedMessage(43) + taggedReply(7, "OK FETCH done")
        + taggedReply(9, "OK LOGOUT");

    const auto record = std::make_shared<test::StreamRecord>();
    const NativeIMAPClient client(
        5, [&](const MailAccount&) { return std::make_unique<test::ScriptedByteStream>(server, record, 65'536); });
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> windows;
    client.catchUpFolderMessages(test::scriptedAccount(), "pw", "INBOX", MailMailboxKind::inbox, 1, 41u, std::nullopt,
        7u, [&](IMAPFetchResult&& result) {
            windows.emplace_back(result.highestUID, std::vector<std::uint32_t> {});
            for (const auto& fetched : result.messages)
                windows.back().second.push_back(fetched.uid);
            return true;
        });
    EXPECT_EQ(windows,
        (std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> {
            { 42, { 42 } }, { 43, { 43 } }, { 44, { 44 } } }));
    EXPECT_EQ(record->written,
        "A0001 LOGIN \"alice\" \"pw\"\r\n" + taggedReply(2, "EXAMINE \"INBOX\"") + taggedReply(3, "UID SEARCH UID 42:*")
            + taggedReply(4, "UID FETCH 42 (UID RFC822.SIZE)")
            + taggedReply(5, "UID FETCH 42 (UID FLAGS INTERNALDATE BODY.PEEK[])")
            + taggedReply(6, "UID FETCH 43:44 (UID RFC822.SIZE)")
            + taggedReply(7, "UID FETCH 43 (UID FLAGS INTERNALDATE BODY.PEEK[])")
            + taggedReply(8, "UID FETCH 44 (UID FLAGS INTERNALDATE BODY.PEEK[])") + taggedReply(9, "LOGOUT"));
}

// A whole account sync runs in one conversation: the inbox, then the Sent folder that one LIST
// names, then the flags step over the same session. A Sent folder the server refuses counts as
// empty and the flags are still read; a line that drops in the Sent step ends the conversation,
// and the inbox window already handed over stays handed over.
TEST(NativeIMAPClientAccountSyncScripted, OneConversationAndWhatASentFailureEnds)
{
    std::string inbox = "* OK [CAPABILITY IMAP4rev1] ready\r\n" + taggedReply(1, "OK logged in")
        + "* OK [UIDVALIDITY 7] ok\r\n" + taggedReply(2, "OK [READ-ONLY] EXAMINE done") + "* SEARCH 42 43\r\n"
        + taggedReply(3, "OK SEARCH done")
        + "* 1 FETCH (UID 42 RFC822.SIZE 100)\r\n* 2 FETCH (UID 43 RFC822.SIZE 100)\r\n" + taggedReply(4, "OK");
    inbox += fetchedMessage(42) + fetchedMessage(43);
    inbox += taggedReply(5, "OK FETCH done") + "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n"
        + taggedReply(6, "OK LIST done");
    const std::string inboxWritten = "A0001 LOGIN \"alice\" \"pw\"\r\n" + taggedReply(2, "EXAMINE \"INBOX\"")
        + taggedReply(3, "UID SEARCH UID 42:*") + taggedReply(4, "UID FETCH 42,43 (UID RFC822.SIZE)")
        + taggedReply(5, "UID FETCH 42,43 (UID FLAGS INTERNALDATE BODY.PEEK[])") + taggedReply(6, "LIST \"\" \"*\"")
        + taggedReply(7, "EXAMINE \"Sent Items\"");

    struct Case {
        const char* name;
        std::string afterList;
        std::string writtenAfterSent;
        bool fails;
        std::vector<std::string> caughtUp;
        bool flagsRead;
        // A Sent folder that opened and then failed ends the conversation: the flags are read in
        // a second one, which these bytes answer.
        std::string second = {};
        std::string secondWritten = {};
    };
    const std::string flagsApart = "* OK [CAPABILITY IMAP4rev1] ready\r\n" + taggedReply(1, "OK logged in")
        + "* CAPABILITY IMAP4rev1\r\n" + taggedReply(2, "OK")
        + "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n" + taggedReply(3, "OK LIST done") + "* BYE\r\n"
        + taggedReply(4, "OK");
    const std::string flagsApartWritten = "A0001 LOGIN \"alice\" \"pw\"\r\n" + taggedReply(2, "CAPABILITY")
        + taggedReply(3, "LIST \"\" \"*\"") + taggedReply(4, "LOGOUT");
    const std::string sentOpened = "* OK [UIDVALIDITY 9] ok\r\n" + taggedReply(7, "OK [READ-ONLY] done")
        + "* SEARCH 5\r\n" + taggedReply(8, "OK") + "* 1 FETCH (UID 5 RFC822.SIZE 100)\r\n" + taggedReply(9, "OK");
    const std::string sentOpenedWritten = taggedReply(8, "UID SEARCH ALL")
        + taggedReply(9, "UID FETCH 5 (UID RFC822.SIZE)")
        + "A0010 UID FETCH 5 (UID FLAGS INTERNALDATE BODY.PEEK[])\r\n";
    const Case cases[] = {
        { "sent-refused-counts-as-empty",
            taggedReply(7, "NO [NONEXISTENT] no such folder") + "* CAPABILITY IMAP4rev1 CONDSTORE\r\n"
                + taggedReply(8, "OK") + "* BYE\r\n" + taggedReply(9, "OK"),
            taggedReply(8, "CAPABILITY") + taggedReply(9, "LOGOUT"), false, { "INBOX" }, true },
        // A server that will not hand out one Sent message (as Gmail says "Some messages could not
        // be FETCHed") still has its flags read, on every sync.
        { "sent-fetch-refused-reads-flags-apart",
            sentOpened + "A0010 NO Some messages could not be FETCHed\r\n* BYE\r\nA0011 OK\r\n",
            sentOpenedWritten + "A0011 LOGOUT\r\n", false, { "INBOX" }, true, flagsApart, flagsApartWritten },
        { "line-drops-in-sent", "", "", false, { "INBOX" }, true, flagsApart, flagsApartWritten },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string server = inbox + c.afterList;
        const auto record = std::make_shared<test::StreamRecord>();
        const auto secondRecord = std::make_shared<test::StreamRecord>();
        int connections = 0;
        const NativeIMAPClient client(5, [&](const MailAccount&) {
            ++connections;
            return connections == 1 ? std::make_unique<test::ScriptedByteStream>(server, record, 65'536)
                                    : std::make_unique<test::ScriptedByteStream>(c.second, secondRecord, 65'536);
        });
        std::vector<std::vector<std::uint32_t>> windows;
        std::vector<std::string> caughtUp;
        std::optional<std::vector<std::string>> folders;
        IMAPAccountSyncSteps steps {
            .inboxLimit = 10,
            .sentLimit = 10,
            .attachmentsDirectory = std::nullopt,
            .markOf =
                [](std::string_view folder) {
                    return folder == "INBOX" ? IMAPFolderMark { 41u, 7u, std::nullopt, {} } : IMAPFolderMark {};
                },
            .onWindow =
                [&](IMAPFetchResult&& result) {
                    windows.emplace_back();
                    for (const auto& message : result.messages)
                        windows.back().push_back(message.uid);
                    return true;
                },
            .onCaughtUp = [&](std::string_view folder) { caughtUp.emplace_back(folder); },
            .readStoredFlags =
                [&](const IMAPStoredFlagsReader& read) {
                    const std::array mailboxes { MailMailboxKind::inbox, MailMailboxKind::sent };
                    folders = read(mailboxes, [](std::string_view) { return std::nullopt; }).folders;
                },
        };
        const auto error = test::networkErrorOf([&] { client.syncAccount(test::scriptedAccount(), "pw", steps); });
        EXPECT_EQ(error.has_value(), c.fails) << (error ? error->detail() : std::string());
        EXPECT_EQ(connections, c.second.empty() ? 1 : 2);
        EXPECT_EQ(secondRecord->written, c.secondWritten);
        EXPECT_EQ(windows, (std::vector<std::vector<std::uint32_t>> { { 43, 42 } }));
        EXPECT_EQ(caughtUp, c.caughtUp);
        EXPECT_EQ(folders.has_value(), c.flagsRead);
        if (folders) {
            EXPECT_EQ(*folders, (std::vector<std::string> { "Sent Items" }));
        }
        EXPECT_EQ(record->written, inboxWritten + c.writtenAfterSent);
        EXPECT_TRUE(record->closed);
    }
}

} // namespace
} // namespace zevezazi
