// The IMAP client through the fault proxy (Tests/Support/IMAPFaultProxy.h) to a real Dovecot:
// each row breaks a write-back as a network or a server does, and the server's side is read
// through the harness's own IMAP tool. The write-back tests of the view model build on the proxy,
// so these also show that it breaks what it says it breaks, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/DovecotServer.h"
#include "Support/IMAPFaultProxy.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {
namespace {

using reruvaz::test::DovecotServer;
using reruvaz::test::DovecotUser;
using reruvaz::test::IMAPFaultProxy;
using ProxyWhen = IMAPFaultProxy::When;

constexpr const char* kProxyPassword = R"(pr"oxy\pass)";

std::string proxiedMessage(std::string_view subject, std::string_view body = "Hello.\r\n")
{
    return "From: Bob <bob@example.test>\r\nTo: alice@example.test\r\nSubject: " + std::string(subject)
        + "\r\nDate: 3 Nov 2023 10:00:00 +0000\r\nMessage-ID: <" + std::string(subject) + "@example.test>\r\n\r\n"
        + std::string(body);
}

enum class ProxiedChange { moveToTrash, markRead };

struct ProxyWriteBackCase {
    const char* name; // also its mailbox user
    void (*arrange)(IMAPFaultProxy&);
    ProxiedChange change;
    // What the client's error holds (empty: any error); none: the call returns.
    std::optional<std::string_view> error;
    // Whether the server holds the change afterwards; none: either, as nobody can know.
    std::optional<bool> serverChanged;
    bool toldDone;
    // What the reason told to report.dropped holds; none: nothing dropped.
    std::optional<std::string_view> dropped;
    std::vector<std::string_view> seen; // commands that reached the proxy
    std::vector<std::string_view> unseen;
    std::size_t faults;
};

const ProxyWriteBackCase kProxyWriteBackCases[] = {
    { "passthrough", [](IMAPFaultProxy&) {}, ProxiedChange::moveToTrash, std::nullopt, true, true, std::nullopt,
        { "UID MOVE" }, { "UID COPY" }, 0 },
    // A server without MOVE: the client copies, flags and expunges.
    { "move-hidden", [](IMAPFaultProxy& proxy) { proxy.hideCapability("move"); }, ProxiedChange::moveToTrash,
        std::nullopt, true, true, std::nullopt, { "UID COPY", "UID STORE", "EXPUNGE" }, { "UID MOVE" }, 0 },
    // The server moved the mail and the client never heard: an error, and the change not told done.
    { "cut-after-move-reply", [](IMAPFaultProxy& proxy) { proxy.cutAfter("uid move", ProxyWhen::afterServerReply); },
        ProxiedChange::moveToTrash, "", true, false, std::nullopt, { "UID MOVE" }, {}, 1 },
    { "cut-after-move-sent", [](IMAPFaultProxy& proxy) { proxy.cutAfter("UID MOVE", ProxyWhen::afterForwarding); },
        ProxiedChange::moveToTrash, "", std::nullopt, false, std::nullopt, { "UID MOVE" }, {}, 1 },
    // A server that says BYE and hangs up has not refused the change: it may have done it (and here
    // did), so the change is neither dropped nor done, and the error says what the server said.
    { "bye-after-store-reply",
        [](IMAPFaultProxy& proxy) { proxy.sayByeAfter("UID STORE", ProxyWhen::afterServerReply); },
        ProxiedChange::markRead, "Server shutting down.", true, false, std::nullopt, { "UID STORE" }, {}, 1 },
    { "bye-after-move-sent", [](IMAPFaultProxy& proxy) { proxy.sayByeAfter("UID MOVE", ProxyWhen::afterForwarding); },
        ProxiedChange::moveToTrash, "Server shutting down.", std::nullopt, false, std::nullopt, { "UID MOVE" }, {}, 1 },
    // A refusal is an answer: the change is not done (refused for now, it is sent again later) and
    // nothing is dropped; the conversation goes on to its end.
    { "unavailable-store", [](IMAPFaultProxy& proxy) { proxy.refuse("UID STORE"); }, ProxiedChange::markRead,
        std::nullopt, false, false, std::nullopt, { "UID STORE", "LOGOUT" }, {}, 1 },
    // Replies late and a byte at a time: the client's reader frames them all the same.
    { "slow-trickling-server",
        [](IMAPFaultProxy& proxy) {
            proxy.delayReplies(std::chrono::milliseconds(2));
            proxy.trickleReplies(std::chrono::milliseconds(0));
        },
        ProxiedChange::moveToTrash, std::nullopt, true, true, std::nullopt, { "UID MOVE" }, {}, 0 },
};

// Lower case: Dovecot lower-cases login names before it looks them up.
const char* const kProxyUsers[] = { "fetch", "refused-connections", "seed-one", "seed-two" };

// Two rounds of write-back over a kept conversation, with what happens between them.
struct KeptRoundsCase {
    const char* name; // also its mailbox user
    // Before the first round: a fault that strikes it (its error ends the kept conversation).
    void (*first)(IMAPFaultProxy&);
    // Between the rounds.
    void (*between)(IMAPFaultProxy&);
    const char* secondPassword;
    bool secondFails; // the second round's error, with its change not told done
    std::size_t connections;
    std::size_t logins;
    std::size_t logouts; // before the kept one is closed
    std::size_t selects; // the inbox stays open between the rounds of one conversation
};

const KeptRoundsCase kKeptRoundsCases[] = {
    // The second round speaks over the first one's conversation: no new login, no second
    // CAPABILITY or SELECT.
    { "kept-reused", [](IMAPFaultProxy&) {}, [](IMAPFaultProxy&) {}, kProxyPassword, false, 1, 1, 0, 1 },
    // The server ended it meanwhile (a restart, its idle time-out): the check before the first
    // change finds that out, and a new conversation carries the change.
    { "kept-cut-meanwhile", [](IMAPFaultProxy&) {},
        [](IMAPFaultProxy& proxy) { proxy.cutAfter("NOOP", ProxyWhen::afterForwarding); }, kProxyPassword, false, 2, 2,
        0, 2 },
    { "kept-bye-meanwhile", [](IMAPFaultProxy&) {},
        [](IMAPFaultProxy& proxy) { proxy.sayByeAfter("NOOP", ProxyWhen::afterForwarding); }, kProxyPassword, false, 2,
        2, 0, 2 },
    // A password changed here is tried, not passed over by the conversation the old one opened
    // (which logs out).
    { "kept-password-changed", [](IMAPFaultProxy&) {}, [](IMAPFaultProxy&) {}, "not the password", true, 2, 2, 1, 1 },
    // A round cut off leaves nothing open behind it to be trusted.
    { "kept-after-a-cut", [](IMAPFaultProxy& proxy) { proxy.cutAfter("UID STORE", ProxyWhen::afterServerReply); },
        [](IMAPFaultProxy&) {}, kProxyPassword, false, 2, 2, 0, 2 },
};

class IMAPFaultProxyDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DovecotServer::Options options;
        for (const auto& row : kProxyWriteBackCases)
            options.extraUsers.push_back(DovecotUser { row.name, kProxyPassword });
        for (const char* user : kProxyUsers)
            options.extraUsers.push_back(DovecotUser { user, kProxyPassword });
        for (const auto& row : kKeptRoundsCases)
            options.extraUsers.push_back(DovecotUser { row.name, kProxyPassword });
        s_server = new DovecotServer(options);
    }
    static void TearDownTestSuite() { delete s_server; }

    static const DovecotServer& server() { return *s_server; }
    static MailAccount accountThrough(const IMAPFaultProxy& proxy, std::string_view user)
    {
        return proxy.route(server().account(MailTLSMode::plainLocal, user));
    }

    std::vector<std::string> subjectsIn(std::string_view folder, std::string_view user) const
    {
        std::vector<std::string> subjects;
        for (const auto& message : server().messages(folder, user)) {
            const auto raw = server().fetchRaw(folder, message.uid, user).value_or("");
            const auto at = raw.find("Subject: ");
            subjects.push_back(at == std::string::npos ? raw : raw.substr(at + 9, raw.find("\r\n", at) - at - 9));
        }
        return subjects;
    }

    NativeIMAPClient m_client { 25 };

private:
    static DovecotServer* s_server;
};

DovecotServer* IMAPFaultProxyDovecot::s_server = nullptr;

std::string commandList(const IMAPFaultProxy& proxy)
{
    std::string list;
    for (const auto& command : proxy.commands())
        list += "\n  " + command.tag + " " + command.text;
    return list;
}

TEST_F(IMAPFaultProxyDovecot, WriteBacksMeetTheFaultsOfTheirRow)
{
    for (const auto& row : kProxyWriteBackCases) {
        SCOPED_TRACE(row.name);
        const std::string user = row.name;
        server().createFolder("Trash", user);
        const auto uid = server().append("INBOX", proxiedMessage(row.name), {}, std::nullopt, user);
        IMAPWriteBackChange change;
        if (row.change == ProxiedChange::moveToTrash)
            change.destination = MailMailboxKind::trash;
        else
            change.isRead = true;
        change.messages.push_back({ MailMailboxKind::inbox, uid, server().uidValidity("INBOX", user), "INBOX" });

        IMAPFaultProxy proxy(server().plainPort());
        row.arrange(proxy);
        std::vector<std::size_t> done;
        std::vector<std::string> dropped;
        const IMAPWriteBackReport report { .done = [&](std::size_t index) { done.push_back(index); },
            .moved = [](std::size_t, const IMAPMovedMessage&) {},
            .dropped = [&](std::size_t, const std::string& why) { dropped.push_back(why); },
            .refused = [](std::size_t, const IMAPRefusal&) {} };
        std::optional<std::string> error;
        try {
            m_client.writeBackChanges(accountThrough(proxy, user), kProxyPassword, std::span(&change, 1), report);
        } catch (const MailNetworkError& failure) {
            error = failure.what();
        }

        const std::string trace = "commands:" + commandList(proxy) + "\nerror: " + error.value_or("none");
        EXPECT_EQ(error.has_value(), row.error.has_value()) << trace;
        if (error && row.error) {
            EXPECT_NE(error->find(*row.error), std::string::npos) << trace;
        }
        EXPECT_EQ(!done.empty(), row.toldDone) << trace;
        EXPECT_EQ(dropped.size(), row.dropped ? 1u : 0u) << trace;
        if (row.dropped && !dropped.empty()) {
            EXPECT_NE(dropped.front().find(*row.dropped), std::string::npos) << dropped.front();
        }
        for (const auto command : row.seen)
            EXPECT_GE(proxy.countCommands(command), 1u) << command << "\n" << trace;
        for (const auto command : row.unseen)
            EXPECT_EQ(proxy.countCommands(command), 0u) << command << "\n" << trace;
        EXPECT_EQ(proxy.faults().size(), row.faults) << trace;
        EXPECT_TRUE(proxy.problems().empty()) << proxy.problems().front();

        if (row.serverChanged) {
            if (row.change == ProxiedChange::moveToTrash) {
                EXPECT_EQ(subjectsIn("Trash", user).size(), *row.serverChanged ? 1u : 0u);
                EXPECT_EQ(subjectsIn("INBOX", user).size(), *row.serverChanged ? 0u : 1u);
            } else {
                const auto flags = server().messages("INBOX", user).at(0).flags;
                EXPECT_EQ(std::find(flags.begin(), flags.end(), "\\Seen") != flags.end(), *row.serverChanged);
            }
        }
    }
}

TEST_F(IMAPFaultProxyDovecot, AKeptConversationCarriesTheNextRoundWhileItStillAnswers)
{
    for (const auto& row : kKeptRoundsCases) {
        SCOPED_TRACE(row.name);
        const std::string user = row.name;
        IMAPFaultProxy proxy(server().plainPort());
        const auto first = server().append("INBOX", proxiedMessage(user + "-first"), {}, std::nullopt, user);
        const auto second = server().append("INBOX", proxiedMessage(user + "-second"), {}, std::nullopt, user);
        const auto validity = server().uidValidity("INBOX", user);
        const auto starOf = [&](std::uint32_t uid) {
            IMAPWriteBackChange change;
            change.isStarred = true;
            change.messages.push_back({ MailMailboxKind::inbox, uid, validity, "INBOX" });
            return change;
        };
        const auto flagged = [&](std::uint32_t uid) {
            for (const auto& message : server().messages("INBOX", user)) {
                if (message.uid == uid)
                    return std::find(message.flags.begin(), message.flags.end(), "\\Flagged") != message.flags.end();
            }
            return false;
        };
        const auto round = [&](std::uint32_t uid, const char* password, IMAPKeptSession& kept) {
            bool done = false;
            const IMAPWriteBackReport report { .done = [&](std::size_t) { done = true; },
                .moved = [](std::size_t, const IMAPMovedMessage&) {},
                .dropped = [](std::size_t, const std::string&) {},
                .refused = [](std::size_t, const IMAPRefusal&) {} };
            const IMAPWriteBackChange change = starOf(uid);
            std::optional<std::string> error;
            try {
                m_client.writeBackChanges(
                    accountThrough(proxy, user), password, std::span(&change, 1), report, std::nullopt, &kept);
            } catch (const MailNetworkError& failure) {
                error = failure.what();
            }
            return std::pair(done, error);
        };

        IMAPKeptSession kept;
        row.first(proxy);
        const auto [firstDone, firstError] = round(first, kProxyPassword, kept);
        EXPECT_EQ(firstDone, !firstError);
        EXPECT_EQ(kept.isOpen(), !firstError) << commandList(proxy);
        EXPECT_TRUE(flagged(first));
        proxy.clearFaults();
        row.between(proxy);
        const auto [secondDone, secondError] = round(second, row.secondPassword, kept);
        const std::string trace = "commands:" + commandList(proxy) + "\nerror: " + secondError.value_or("none");
        EXPECT_EQ(secondError.has_value(), row.secondFails) << trace;
        EXPECT_EQ(secondDone, !row.secondFails) << trace;
        EXPECT_EQ(flagged(second), !row.secondFails) << trace;
        EXPECT_EQ(kept.isOpen(), !row.secondFails) << trace;
        EXPECT_EQ(proxy.connections(), row.connections) << trace;
        EXPECT_EQ(proxy.countCommands("LOGIN"), row.logins) << trace;
        EXPECT_EQ(proxy.countCommands("SELECT"), row.selects) << trace;
        // Kept open: no LOGOUT until it is closed, and then one.
        EXPECT_EQ(proxy.countCommands("LOGOUT"), row.logouts) << trace;
        if (kept.isOpen()) {
            kept.close();
            EXPECT_TRUE(proxy.waitForCommand("LOGOUT", row.logouts + 1)) << trace;
        }
        EXPECT_FALSE(kept.isOpen());
        EXPECT_TRUE(proxy.problems().empty()) << proxy.problems().front();
    }
}

// Login, folder and fetch pass through untouched; the record keeps no password; a literal's
// bytes that look like a command are not taken for one.
TEST_F(IMAPFaultProxyDovecot, PassesAConversationThroughAndRecordsItsCommands)
{
    const std::string user = "fetch";
    server().appendMany(
        "INBOX", { { proxiedMessage("first") }, { proxiedMessage("second") }, { proxiedMessage("third") } }, user);
    IMAPFaultProxy proxy(server().plainPort());
    const auto account = accountThrough(proxy, user);

    const auto fetched
        = m_client.fetchRecentMessages(account, kProxyPassword, MailMailboxKind::inbox, 10, std::nullopt, std::nullopt);
    std::vector<std::string> subjects;
    for (const auto& message : fetched.messages)
        subjects.push_back(message.subject);
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string> { "first", "second", "third" }));
    EXPECT_EQ(proxy.connections(), 1u);
    EXPECT_GE(proxy.countCommands("SELECT") + proxy.countCommands("EXAMINE"), 1u) << commandList(proxy);
    EXPECT_GE(proxy.countCommands("UID FETCH"), 1u) << commandList(proxy);
    const auto commands = proxy.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().text, R"(LOGIN "fetch" ***)") << commandList(proxy);
    for (const auto& command : commands) {
        EXPECT_EQ(command.text.find("oxy"), std::string::npos) << command.text;
        EXPECT_FALSE(command.tag.empty());
    }

    // The message's lines, sent as APPEND's literal, would strike the cut if they were framed as
    // commands.
    proxy.cutAfter("UID MOVE", ProxyWhen::afterForwarding);
    const std::string sent = proxiedMessage("sent", "A9 UID MOVE 1 Trash\r\n{5}\r\nA10 LOGOUT\r\n");
    m_client.appendToSentFolder(
        account, kProxyPassword, std::span(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()));
    EXPECT_EQ(subjectsIn("Sent", user), std::vector<std::string> { "sent" });
    EXPECT_TRUE(proxy.faults().empty()) << proxy.faults().front();
    EXPECT_EQ(proxy.countCommands("UID MOVE"), 0u) << commandList(proxy);
    EXPECT_EQ(proxy.countCommands("APPEND"), 1u) << commandList(proxy);
    EXPECT_EQ(proxy.connections(), 2u);
    EXPECT_TRUE(proxy.problems().empty()) << proxy.problems().front();
}

TEST_F(IMAPFaultProxyDovecot, RefusedConnectionsFailTheClientUntilLetThroughAgain)
{
    IMAPFaultProxy proxy(server().plainPort());
    const auto account = accountThrough(proxy, "refused-connections");
    proxy.refuseConnections(true);
    const auto refused = m_client.testConnection(account, kProxyPassword);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(proxy.refusedConnections(), 1u);
    EXPECT_EQ(proxy.connections(), 0u);

    proxy.refuseConnections(false);
    const auto accepted = m_client.testConnection(account, kProxyPassword);
    EXPECT_TRUE(accepted.success) << accepted.errorMessage.value_or("");
    EXPECT_EQ(proxy.connections(), 1u);
}

// Faults drawn at random strike the same commands for the same seed; each refused STORE leaves
// its message as it was, and the others are done.
TEST_F(IMAPFaultProxyDovecot, RandomFaultsFollowTheSeed)
{
    const auto refusedFor = [&](std::string_view user) {
        std::vector<DovecotServer::AppendItem> items;
        for (int i = 1; i <= 8; ++i)
            items.push_back({ proxiedMessage("seeded-" + std::to_string(i)) });
        const auto uids = server().appendMany("INBOX", items, user);
        const auto validity = server().uidValidity("INBOX", user);
        std::vector<IMAPMessageLocation> locations;
        for (const auto uid : uids)
            locations.push_back({ MailMailboxKind::inbox, uid, validity, "INBOX" });

        IMAPFaultProxy proxy(server().plainPort(), 20240607);
        proxy.refuse("UID STORE", { .times = 0, .probability = 0.5 });
        EXPECT_THROW(
            m_client.updateFlagsOfMessages(accountThrough(proxy, user), kProxyPassword, locations, true, std::nullopt),
            MailNetworkError);
        std::vector<std::string> unseen;
        for (const auto& message : server().messages("INBOX", user)) {
            if (std::find(message.flags.begin(), message.flags.end(), "\\Seen") == message.flags.end())
                unseen.push_back("refused: UID STORE " + std::to_string(message.uid) + " +FLAGS.SILENT (\\Seen)");
        }
        EXPECT_EQ(proxy.faults(), unseen);
        return proxy.faults();
    };
    const auto first = refusedFor("seed-one");
    EXPECT_GT(first.size(), 0u);
    EXPECT_LT(first.size(), 8u);
    EXPECT_EQ(refusedFor("seed-two"), first);
}

} // namespace
} // namespace zevezazi
