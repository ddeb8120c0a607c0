// The IMAP client against a real Dovecot over each TLS mode; every effect is checked from the
// server's side through the harness's own IMAP tool. One server per fixture, one mailbox user per
// test and mode, so the tests do not see each other's mail.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/DovecotServer.h"
#include "Support/HostileHtmlShapes.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

// Test parameters print as "implicitTLS", not as raw bytes.
[[maybe_unused]] static void PrintTo(MailTLSMode mode, std::ostream* out) { *out << toRaw(mode); }

namespace {

using reruvaz::test::DovecotServer;
using reruvaz::test::DovecotUser;

constexpr MailTLSMode kModes[] = { MailTLSMode::implicitTLS, MailTLSMode::startTLS, MailTLSMode::plainLocal };
constexpr const char* kTests[] = { "conn", "sync", "move", "copy", "hostile", "odd", "sent", "again" };
constexpr const char* kPassword = R"(pa"ss\word)";

// Lower case: Dovecot lower-cases login names before it looks them up.
std::string userFor(std::string_view test, MailTLSMode mode)
{
    std::string name = std::string(test) + "-" + std::string(toRaw(mode));
    std::transform(
        name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::string message(std::string_view subject, int day)
{
    return "From: Bob <bob@example.test>\r\nTo: alice@example.test\r\nSubject: " + std::string(subject)
        + "\r\nDate: " + std::to_string(day) + " Nov 2023 10:00:00 +0000\r\nMessage-ID: <" + std::string(subject)
        + "@example.test>\r\n\r\nHello.\r\n";
}

bool hasFlag(const DovecotServer::Message& message, std::string_view flag)
{
    return std::find(message.flags.begin(), message.flags.end(), flag) != message.flags.end();
}

// The subjects of a folder's messages with their server flags, as the server reports them.
struct ServerMessage {
    std::string subject;
    DovecotServer::Message message;
};

std::vector<ServerMessage> serverMessages(const DovecotServer& server, std::string_view folder, std::string_view user)
{
    std::vector<ServerMessage> found;
    for (const auto& m : server.messages(folder, user)) {
        const auto raw = server.fetchRaw(folder, m.uid, user).value_or("");
        const auto at = raw.find("Subject: ");
        found.push_back({ raw.substr(at + 9, raw.find("\r\n", at) - at - 9), m });
    }
    return found;
}

std::vector<std::string> subjectsIn(const DovecotServer& server, std::string_view folder, std::string_view user)
{
    std::vector<std::string> subjects;
    for (const auto& m : serverMessages(server, folder, user)) {
        subjects.push_back(m.subject);
    }
    return subjects;
}

std::vector<std::uint32_t> uidsOf(const IMAPFetchResult& result)
{
    std::vector<std::uint32_t> uids;
    for (const auto& m : result.messages) {
        uids.push_back(m.uid);
    }
    return uids;
}

DovecotServer::Options optionsWithUsers(bool moveCapability)
{
    DovecotServer::Options options;
    options.moveCapability = moveCapability;
    for (const auto* test : kTests) {
        for (const auto mode : kModes) {
            options.extraUsers.push_back(DovecotUser { userFor(test, mode), kPassword });
        }
    }
    return options;
}

class DovecotIMAP : public ::testing::TestWithParam<MailTLSMode> {
protected:
    static void SetUpTestSuite()
    {
        s_server = new DovecotServer(optionsWithUsers(true));
        s_trust = new reruvaz::test::ScopedEnv("SSL_CERT_FILE", s_server->caFile().c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_trust;
        delete s_server;
    }

    const DovecotServer& server() const { return *s_server; }
    std::string user(std::string_view test) const { return userFor(test, GetParam()); }
    MailAccount account(std::string_view test) const { return server().account(GetParam(), user(test)); }

    NativeIMAPClient m_client { 25 };

private:
    static DovecotServer* s_server;
    static reruvaz::test::ScopedEnv* s_trust;
};

DovecotServer* DovecotIMAP::s_server = nullptr;
reruvaz::test::ScopedEnv* DovecotIMAP::s_trust = nullptr;

TEST_P(DovecotIMAP, ConnectionTestAndFolderDiscovery)
{
    const std::string u = user("conn");
    const auto account = this->account("conn");
    for (const auto* folder : { "Sent Items", "[Gmail]/Tüm Postalar", "[Gmail]/Çöp Kutusu", "R&D" }) {
        server().createFolder(folder, u);
    }

    const auto result = m_client.testConnection(account, kPassword);
    ASSERT_TRUE(result.success) << result.errorMessage.value_or("") << server().log();
    EXPECT_EQ(result.protocolName, "IMAP");
    EXPECT_TRUE(result.banner.starts_with("* OK")) << result.banner;
    EXPECT_NE(
        std::find(result.capabilities.begin(), result.capabilities.end(), "IMAP4rev1"), result.capabilities.end());
    EXPECT_NE(std::find(result.capabilities.begin(), result.capabilities.end(), "MOVE"), result.capabilities.end());
    EXPECT_GE(result.latencyMs, 1);
    EXPECT_FALSE(result.errorMessage);

    const auto names = m_client.discoverMailboxes(account, kPassword).names;
    EXPECT_EQ(result.mailboxes, names);
    for (const auto* folder : { "INBOX", "Sent Items", "[Gmail]/Tüm Postalar", "[Gmail]/Çöp Kutusu", "R&D" }) {
        EXPECT_NE(std::find(names.begin(), names.end(), folder), names.end()) << folder;
    }
    // A folder the server marks as not selectable is not offered.
    for (const auto& listed : server().listFolders(u)) {
        const bool noselect = std::any_of(listed.attributes.begin(), listed.attributes.end(),
            [](const std::string& a) { return a == "\\Noselect" || a == "\\NonExistent"; });
        EXPECT_EQ(std::find(names.begin(), names.end(), listed.name) != names.end(), !noselect) << listed.name;
    }

    EXPECT_FALSE(reruvaz::language::setCurrent(reruvaz::ZirnLanguage::en));
    const auto refused = m_client.testConnection(account, "wrong password");
    EXPECT_FALSE(reruvaz::language::setFollowSystem());
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.banner, "");
    EXPECT_TRUE(refused.capabilities.empty());
    EXPECT_GE(refused.latencyMs, 1);
    ASSERT_TRUE(refused.errorMessage);
    // The server and the step, no protocol tag.
    EXPECT_TRUE(refused.errorMessage->starts_with("Authentication failed: NO ")) << *refused.errorMessage;
    EXPECT_NE(refused.errorMessage->find(
                  "Server: 127.0.0.1:" + std::to_string(server().port(GetParam())) + ". Step: logging in."),
        std::string::npos)
        << *refused.errorMessage;
}

// Folders with "&" in their names, whose modified UTF-7 holds "&-": "&Jjo" is what a broken
// name looks like when it is listed as it is, but here it is the exact name, listed "&-Jjo", and
// must still be opened as "&-Jjo". Each folder's catch-up reads its mail. (Dovecot refuses to make
// or open a name that is not modified UTF-7, even one made on disk: servers that list such names
// are played by the scripted tests.)
TEST_P(DovecotIMAP, FoldersWithAmpersandsAreFoundAndCaughtUp)
{
    const std::string u = user("odd");
    MailAccount account = this->account("odd");
    const std::pair<const char*, std::vector<std::string>> folders[] = {
        { "&Jjo", { "exact-name-2", "exact-name-1" } },
        { "R&D/Gönderilmiş", { "ampersand-and-turkish" } },
    };
    for (const auto& [folder, subjects] : folders) {
        server().createFolder(folder, u);
        for (std::size_t i = subjects.size(); i-- > 0;)
            server().append(folder, message(subjects[i], 3 + static_cast<int>(subjects.size() - i)), {}, {}, u);
    }

    const IMAPFolderList found = m_client.discoverMailboxes(account, kPassword);
    EXPECT_TRUE(found.wireNames.empty());
    account.customIMAPFolderWireNames = found.wireNames;
    for (const auto& [folder, subjects] : folders) {
        SCOPED_TRACE(folder);
        EXPECT_NE(std::find(found.names.begin(), found.names.end(), folder), found.names.end());
        std::vector<std::string> read;
        m_client.catchUpFolderMessages(account, kPassword, folder, MailMailboxKind::archive, 50, IMAPFolderMark {},
            std::nullopt, [&](IMAPFetchResult&& window) {
                for (const auto& message : window.messages)
                    read.push_back(message.subject);
                return true;
            });
        EXPECT_EQ(read, subjects) << server().log();
    }
}

TEST_P(DovecotIMAP, SyncCatchesUpAndWritesFlagsBack)
{
    const std::string u = user("sync");
    const auto account = this->account("sync");
    const reruvaz::test::TempDir attachments;
    std::vector<DovecotServer::AppendItem> first;
    for (int i = 1; i <= 5; ++i) {
        first.push_back({ message("m" + std::to_string(i), i),
            i == 2 ? std::vector<std::string> { "\\Seen", "\\Flagged" } : std::vector<std::string> {} });
    }
    const auto uids = server().appendMany("INBOX", first, u);
    const auto validity = server().uidValidity("INBOX", u);

    // First sync: the newest three, newest date first.
    auto result = m_client.fetchRecentMessages(
        account, kPassword, MailMailboxKind::inbox, 3, std::nullopt, attachments.path(), std::nullopt);
    EXPECT_EQ(uidsOf(result), (std::vector<std::uint32_t> { uids[4], uids[3], uids[2] }));
    EXPECT_EQ(result.highestUID, uids[4]);
    EXPECT_EQ(result.uidValidity, validity);
    EXPECT_FALSE(result.hasMore);
    ASSERT_EQ(result.messages.size(), 3u);
    EXPECT_EQ(result.messages[0].subject, "m5");
    EXPECT_EQ(result.messages[0].remoteFolderName, "INBOX");

    // Seven new messages with a limit of three: three syncs catch up, oldest first.
    std::vector<DovecotServer::AppendItem> backlog;
    for (int i = 6; i <= 12; ++i) {
        backlog.push_back({ message("m" + std::to_string(i), i) });
    }
    const auto newUids = server().appendMany("INBOX", backlog, u);
    std::vector<std::uint32_t> seen;
    std::uint32_t since = result.highestUID;
    int syncs = 0;
    do {
        result = m_client.fetchRecentMessages(
            account, kPassword, MailMailboxKind::inbox, 3, since, attachments.path(), validity);
        EXPECT_FALSE(result.uidValidityChanged);
        EXPECT_LE(result.messages.size(), 3u);
        const auto batch = uidsOf(result);
        seen.insert(seen.end(), batch.begin(), batch.end());
        since = result.highestUID;
        ++syncs;
    } while (result.hasMore && syncs < 10);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, newUids);
    EXPECT_EQ(syncs, 3);
    EXPECT_EQ(since, newUids.back());
    // Nothing new: no messages, and the next sync starts from the same place.
    result = m_client.fetchRecentMessages(account, kPassword, MailMailboxKind::inbox, 3, since, std::nullopt, validity);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.highestUID, since);

    // Fetching peeks: flags on the server are as they were.
    const auto before = server().messages("INBOX", u);
    EXPECT_TRUE(hasFlag(before[1], "\\Seen"));
    EXPECT_FALSE(hasFlag(before[4], "\\Seen"));

    // Flags of the first sync's messages.
    const auto secondOnly = m_client.fetchFolderMessages(
        account, kPassword, "INBOX", MailMailboxKind::inbox, 1, uids[0], std::nullopt, validity);
    ASSERT_EQ(secondOnly.messages.size(), 1u);
    EXPECT_TRUE(secondOnly.messages[0].isRead);
    EXPECT_TRUE(secondOnly.messages[0].isStarred);
    EXPECT_TRUE(secondOnly.hasMore);

    // Write-back, on the folder the message came from.
    m_client.updateFlags(
        account, kPassword, MailMailboxKind::inbox, uids[4], validity, true, true, std::string("INBOX"));
    m_client.updateFlags(account, kPassword, MailMailboxKind::inbox, uids[1], validity, false, false);
    const auto after = server().messages("INBOX", u);
    EXPECT_TRUE(hasFlag(after[4], "\\Seen"));
    EXPECT_TRUE(hasFlag(after[4], "\\Flagged"));
    EXPECT_FALSE(hasFlag(after[1], "\\Seen"));
    EXPECT_FALSE(hasFlag(after[1], "\\Flagged"));

    // A folder emptied and made again gets a new UIDVALIDITY: the old UIDs mean nothing.
    server().createFolder("Work", u);
    server().createFolder("Trash", u);
    const auto oldValidity = server().uidValidity("Work", u);
    const auto oldUID = server().append("Work", message("w0", 1), {}, std::nullopt, u);
    const auto newValidity = server().recreateFolder("Work", u);
    ASSERT_NE(oldValidity, newValidity);
    const auto newUIDs = server().appendMany("Work", { { message("w1", 1) }, { message("w2", 2) } }, u);
    ASSERT_EQ(newUIDs[0], oldUID); // the old UID now names another message

    // Write-back with the old message's UID leaves the new message alone.
    for (const bool deleting : { false, true }) {
        SCOPED_TRACE(deleting ? "delete" : "flags");
        const auto error = [&]() -> std::optional<MailNetworkError> {
            try {
                if (deleting) {
                    m_client.deleteOrArchive(
                        account, kPassword, MailMailboxKind::archive, oldUID, oldValidity, false, std::string("Work"));
                } else {
                    m_client.updateFlags(account, kPassword, MailMailboxKind::archive, oldUID, oldValidity, true, true,
                        std::string("Work"));
                }
            } catch (const MailNetworkError& e) {
                return e;
            }
            return std::nullopt;
        }();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), MailNetworkError::Case::folderChanged) << error->what();
        EXPECT_EQ(subjectsIn(server(), "Work", u), (std::vector<std::string> { "w1", "w2" }));
        EXPECT_TRUE(server().messages("Work", u)[0].flags.empty());
        EXPECT_TRUE(server().messages("Trash", u).empty());
    }
    result = m_client.fetchFolderMessages(
        account, kPassword, "Work", MailMailboxKind::archive, 10, 50, std::nullopt, oldValidity);
    EXPECT_TRUE(result.uidValidityChanged);
    EXPECT_EQ(result.uidValidity, newValidity);
    ASSERT_EQ(result.messages.size(), 2u);
    EXPECT_EQ(result.messages[0].subject, "w2");
    EXPECT_EQ(result.messages[0].mailbox, MailMailboxKind::archive);
    EXPECT_EQ(result.messages[0].remoteFolderName, "Work");
}

// A message that once failed its reading stopped every sync of its folder at it; the messages
// around it must all arrive, and it with them.
TEST_P(DovecotIMAP, HostileHtmlMessageBetweenGoodOnesDoesNotStopTheSync)
{
    const std::string u = user("hostile");
    const std::string html = test::hostileHtml(test::hostileHtmlShapes[2], 5'000'000);
    std::vector<DovecotServer::AppendItem> items;
    for (int i = 1; i <= 5; ++i)
        items.push_back({ i == 3 ? test::htmlOnlyMessage("hostile", html) : message("g" + std::to_string(i), i) });
    const auto uids = server().appendMany("INBOX", items, u);

    const auto result = m_client.fetchRecentMessages(
        account("hostile"), kPassword, MailMailboxKind::inbox, 10, std::nullopt, std::nullopt);
    std::vector<std::uint32_t> fetched = uidsOf(result);
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, uids);
    EXPECT_EQ(result.highestUID, uids.back());
    EXPECT_FALSE(result.hasMore);
    const auto hostile = std::find_if(
        result.messages.begin(), result.messages.end(), [](const MailMessage& m) { return m.subject == "hostile"; });
    ASSERT_NE(hostile, result.messages.end());
    ASSERT_TRUE(hostile->htmlBody.has_value());
    EXPECT_NE(hostile->htmlBody.value().find("<img src"), std::string::npos);
}

// Courier and Cyrus refuse to store or move mail into a folder that does not exist (NO
// [TRYCREATE]), and a new account there often has no Sent, Archive or Trash folder yet: the copy
// of each sent message was lost, and archived or trashed mail stayed in the inbox.
TEST_P(DovecotIMAP, MissingSentArchiveAndTrashFoldersAreMade)
{
    const auto u = user("sent");
    const auto account = this->account("sent");
    const auto folders = server().listFolders(u);
    ASSERT_EQ(folders.size(), 1u) << folders.front().name;
    for (const char* subject : { "first-sent", "second-sent" }) {
        const std::string sent = message(subject, 6);
        m_client.appendToSentFolder(
            account, kPassword, std::span(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()));
    }
    EXPECT_EQ(subjectsIn(server(), "Sent", u), (std::vector<std::string> { "first-sent", "second-sent" }));

    const auto validity = server().uidValidity("INBOX", u);
    const std::vector<IMAPMessageLocation> toArchive {
        { MailMailboxKind::inbox, server().append("INBOX", message("to-archive", 7), {}, std::nullopt, u), validity,
            "INBOX" },
        { MailMailboxKind::inbox, server().append("INBOX", message("also-archived", 8), {}, std::nullopt, u), validity,
            "INBOX" },
    };
    m_client.moveMessagesAway(account, kPassword, toArchive, true);
    EXPECT_EQ(subjectsIn(server(), "Archive", u), (std::vector<std::string> { "to-archive", "also-archived" }));
    const IMAPMessageLocation toTrash { MailMailboxKind::inbox,
        server().append("INBOX", message("to-trash", 9), {}, std::nullopt, u), validity, "INBOX" };
    m_client.moveMessagesAway(account, kPassword, std::span(&toTrash, 1), false);
    EXPECT_EQ(subjectsIn(server(), "Trash", u), std::vector<std::string> { "to-trash" });
    EXPECT_TRUE(subjectsIn(server(), "INBOX", u).empty());
}

// A Sent copy whose append may have reached the server (a kill, a cut connection before its answer)
// is looked for by its Message-ID before it is appended again: it is stored once. A folder that
// had to be made holds nothing to look for.
TEST_P(DovecotIMAP, ASentCopyLookedForIsStoredOnce)
{
    const auto u = user("again");
    const auto account = this->account("again");
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    const std::string first = message("looked-for", 10);
    // No Sent folder yet: made, and the copy stored without a search.
    EXPECT_TRUE(
        m_client.appendToSentFolder(account, kPassword, bytes(first), std::string("<looked-for@example.test>")));
    struct Case {
        const char* name;
        std::string raw;
        std::optional<std::string> lookFor;
        bool appended;
    };
    const std::string other = message("not-there-yet", 11);
    const Case cases[] = {
        { "there already", first, "<looked-for@example.test>", false },
        { "not there yet", other, "<not-there-yet@example.test>", true },
        { "not looked for", other, std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_client.appendToSentFolder(account, kPassword, bytes(c.raw), c.lookFor), c.appended);
    }
    EXPECT_EQ(
        subjectsIn(server(), "Sent", u), (std::vector<std::string> { "looked-for", "not-there-yet", "not-there-yet" }));
}

TEST_P(DovecotIMAP, DeleteArchiveAndSentCopyWithMove)
{
    const std::string u = user("move");
    const auto account = this->account("move");
    const auto uids = server().appendMany("INBOX",
        { { message("keep-deleted", 1), { "\\Deleted" } }, { message("to-trash", 2) }, { message("to-archive", 3) } },
        u);

    // No trash folder yet: it is made (see MissingSentArchiveAndTrashFoldersAreMade).
    const auto validity = server().uidValidity("INBOX", u);
    m_client.deleteOrArchive(
        account, kPassword, MailMailboxKind::inbox, uids[1], validity, false, std::string("INBOX"));
    // The other message flagged \Deleted is still there.
    EXPECT_EQ(subjectsIn(server(), "INBOX", u), (std::vector<std::string> { "keep-deleted", "to-archive" }));
    EXPECT_EQ(subjectsIn(server(), "Trash", u), std::vector<std::string> { "to-trash" });

    // Archive to the Turkish Gmail folder, found through its modified UTF-7 name.
    server().createFolder("[Gmail]/Tüm Postalar", u);
    m_client.deleteOrArchive(account, kPassword, MailMailboxKind::inbox, uids[2], validity, true);
    EXPECT_EQ(subjectsIn(server(), "INBOX", u), std::vector<std::string> { "keep-deleted" });
    const auto archived = server().messages("[Gmail]/Tüm Postalar", u);
    ASSERT_EQ(archived.size(), 1u);
    // Archiving what already lies in the archive changes nothing.
    m_client.deleteOrArchive(account, kPassword, MailMailboxKind::archive, archived[0].uid,
        server().uidValidity("[Gmail]/Tüm Postalar", u), true);
    EXPECT_EQ(subjectsIn(server(), "[Gmail]/Tüm Postalar", u), std::vector<std::string> { "to-archive" });

    // Deleting from the trash removes that message alone.
    server().append("Trash", message("also-in-trash", 4), {}, std::nullopt, u);
    const auto trash = server().messages("Trash", u);
    ASSERT_EQ(trash.size(), 2u);
    m_client.deleteOrArchive(
        account, kPassword, MailMailboxKind::trash, trash[0].uid, server().uidValidity("Trash", u), false);
    EXPECT_EQ(subjectsIn(server(), "Trash", u), std::vector<std::string> { "also-in-trash" });

    // The Sent copy goes to the Turkish Gmail Sent folder, marked seen, byte for byte.
    server().createFolder("[Gmail]/Gönderilmiş Postalar", u);
    const std::string sent = message("sent-copy", 5);
    m_client.appendToSentFolder(
        account, kPassword, std::span(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()));
    const auto sentMessages = server().messages("[Gmail]/Gönderilmiş Postalar", u);
    ASSERT_EQ(sentMessages.size(), 1u);
    EXPECT_TRUE(hasFlag(sentMessages[0], "\\Seen"));
    EXPECT_EQ(server().fetchRaw("[Gmail]/Gönderilmiş Postalar", sentMessages[0].uid, u), sent);
}

INSTANTIATE_TEST_SUITE_P(EveryTLSMode, DovecotIMAP, ::testing::ValuesIn(kModes),
    [](const auto& info) { return std::string(toRaw(info.param)); });

// A server without MOVE: delete and archive go through COPY, \Deleted and UID EXPUNGE.
class DovecotIMAPWithoutMove : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new DovecotServer(optionsWithUsers(false));
        s_trust = new reruvaz::test::ScopedEnv("SSL_CERT_FILE", s_server->caFile().c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_trust;
        delete s_server;
    }

    static DovecotServer* s_server;
    static reruvaz::test::ScopedEnv* s_trust;
};

DovecotServer* DovecotIMAPWithoutMove::s_server = nullptr;
reruvaz::test::ScopedEnv* DovecotIMAPWithoutMove::s_trust = nullptr;

TEST_F(DovecotIMAPWithoutMove, DeleteAndArchiveByCopy)
{
    const DovecotServer& server = *s_server;
    const std::string u = userFor("copy", MailTLSMode::implicitTLS);
    const auto account = server.account(MailTLSMode::implicitTLS, u);
    const NativeIMAPClient client(25);
    const auto capabilities = client.testConnection(account, kPassword).capabilities;
    ASSERT_EQ(std::find(capabilities.begin(), capabilities.end(), "MOVE"), capabilities.end());

    const auto uids = server.appendMany("INBOX",
        { { message("keep-deleted", 1), { "\\Deleted" } }, { message("to-trash", 2) }, { message("to-archive", 3) } },
        u);

    // No trash or archive folder yet: each is made before the copy into it. (A copy that fails
    // leaves the message as it is: see the scripted row "failed-copy-deletes-nothing".)
    const auto validity = server.uidValidity("INBOX", u);
    client.deleteOrArchive(account, kPassword, MailMailboxKind::inbox, uids[1], validity, false);
    client.deleteOrArchive(account, kPassword, MailMailboxKind::inbox, uids[2], validity, true);
    EXPECT_EQ(subjectsIn(server, "INBOX", u), std::vector<std::string> { "keep-deleted" });
    EXPECT_TRUE(hasFlag(server.messages("INBOX", u)[0], "\\Deleted"));
    EXPECT_EQ(subjectsIn(server, "Trash", u), std::vector<std::string> { "to-trash" });
    EXPECT_EQ(subjectsIn(server, "Archive", u), std::vector<std::string> { "to-archive" });
    // The copies are not marked deleted.
    EXPECT_FALSE(hasFlag(server.messages("Trash", u)[0], "\\Deleted"));
}

} // namespace
} // namespace zevezazi
