// Seeded random acts of a person (star, unstar, read, unread, archive, trash, back to the inbox, a
// mail moved two or three times while an earlier change is on the wire)
// against a real Dovecot behind a proxy that cuts conversations, says BYE, refuses a command for
// now and slows its answers, with kills and quits between the rounds. After each round a clean
// start and a sync: for every mail the server, the list and the person's last act agree, the
// server holds one copy of it, and the list knows its place there.
//
// ZEVEZAZI_WRITEBACK_SEED picks the seed (printed by every run; 1 unless given, "random" for one
// from the system), ZEVEZAZI_WRITEBACK_ROUNDS how many rounds each variant runs (a few by default;
// many more by hand).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "DovecotAccountFixture.h"
#include "Support/IMAPFaultProxy.h"
#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using reruvaz::test::IMAPFaultProxy;

constexpr int mailCount = 10;

std::string subjectOf(int n) { return "Random " + std::to_string(n); }
std::string messageIDOf(int n) { return "<random-" + std::to_string(n) + "@example.net>"; }

std::string randomMail(int n)
{
    return "From: Other <other" + std::to_string(n) + "@example.net>\r\nTo: alice@example.org\r\nSubject: "
        + subjectOf(n) + "\r\nMessage-ID: " + messageIDOf(n) + "\r\nDate: Tue, 3 Mar 2026 10:" + (n < 10 ? "0" : "")
        + std::to_string(n) + ":00 +0000\r\n\r\nBody " + std::to_string(n) + "\r\n";
}

std::uint64_t numberFromEnvironment(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    std::uint64_t value = fallback;
    if (text)
        std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

const char* folderOf(MailMailboxKind kind)
{
    switch (kind) {
    case MailMailboxKind::archive:
        return "Archive";
    case MailMailboxKind::trash:
        return "Trash";
    default:
        return "INBOX";
    }
}

// The parameter: a server that offers MOVE, or one that makes the client copy and expunge.
class WriteBackRandomized : public DovecotAccountSetup<::testing::TestWithParam<bool>> {
protected:
    void SetUp() override
    {
        startDovecot(DovecotServer::Options { .moveCapability = GetParam() });
        if (IsSkipped())
            return;
        for (int n = 1; n <= mailCount; ++n)
            server->append("INBOX", randomMail(n), { "\\Seen" });
        server->createFolder("Archive");
        server->createFolder("Trash");
        proxy = std::make_unique<IMAPFaultProxy>(server->port(MailTLSMode::plainLocal), seed);
        const reruvaz::Uuid id = account.id;
        account = proxy->route(account);
        account.id = id;
        storeMail(h, {}, { account });
    }

    struct Expected {
        MailMailboxKind mailbox = MailMailboxKind::inbox;
        bool starred = false;
    };

    // Opens the program; a quit of it gives the changes under way `quitWait`.
    DuruVuvezoViewModel& start(std::chrono::milliseconds quitWait = std::chrono::milliseconds(3000))
    {
        h.customize = [quitWait](DuruVuvezoViewModel::Dependencies& dependencies) {
            dependencies.quitWriteBackTime = quitWait;
        };
        auto& vm = open();
        EXPECT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        return vm;
    }

    const MailMessage* mailOf(DuruVuvezoViewModel& vm, int n) { return withSubject(vm, subjectOf(n)); }

    MailThread threadOf(DuruVuvezoViewModel& vm, int n)
    {
        const MailMessage* message = mailOf(vm, n);
        if (!message)
            return {};
        vm.selectMailbox(message->mailbox);
        return threadWithSubject(vm, subjectOf(n));
    }

    // Faults for the round to come, each striking at most once.
    void armFaults(std::mt19937_64& random)
    {
        proxy->clearFaults();
        const char* commands[] = { "UID MOVE", "UID STORE", "UID COPY", "UID EXPUNGE", "UID FETCH", "UID SEARCH" };
        const auto pick
            = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
        const int faults = static_cast<int>(pick(3));
        for (int f = 0; f < faults; ++f) {
            const std::string command = commands[pick(std::size(commands))];
            const IMAPFaultProxy::Occurrence once { pick(3) + 1, 1, 1 };
            const auto when
                = pick(2) == 0 ? IMAPFaultProxy::When::afterForwarding : IMAPFaultProxy::When::afterServerReply;
            switch (pick(3)) {
            case 0:
                proxy->cutAfter(command, when, once);
                break;
            case 1:
                proxy->sayByeAfter(command, when, once);
                break;
            default:
                proxy->refuse(command, once);
                break;
            }
        }
        const std::chrono::milliseconds delays[]
            = { std::chrono::milliseconds(0), std::chrono::milliseconds(15), std::chrono::milliseconds(100) };
        proxy->delayReplies(delays[pick(3)]);
    }

    // One act of a person on the mail `n`, where the list shows it.
    void act(DuruVuvezoViewModel& vm, int n, int what)
    {
        const MailThread thread = threadOf(vm, n);
        if (thread.messages.empty())
            return;
        const MailMailboxKind mailbox = thread.latestMessage()->mailbox;
        switch (what) {
        case 0:
            vm.toggleStar(thread);
            break;
        case 1:
            vm.markThreadRead(thread, true);
            break;
        case 2:
            vm.markThreadRead(thread, false);
            break;
        case 3:
            if (mailbox != MailMailboxKind::archive)
                vm.archiveThread(thread);
            break;
        case 4:
            if (mailbox != MailMailboxKind::trash)
                vm.moveToTrash(thread);
            break;
        default:
            if (mailbox != MailMailboxKind::inbox)
                vm.moveThreadToInbox(thread);
            break;
        }
    }

    // The mails on which the server, the list and the person's last act disagree, each said.
    std::vector<std::string> disagreements(DuruVuvezoViewModel& vm, const std::map<int, Expected>& expected)
    {
        std::vector<std::string> found;
        const auto copies = serverCopiesByMessageID(*server);
        for (int n = 1; n <= mailCount; ++n) {
            const Expected& wanted = expected.at(n);
            const auto say = [&](const std::string& what) { found.push_back(subjectOf(n) + ": " + what); };
            const auto server = copies.find(messageIDOf(n));
            const MailMessage* listed = mailOf(vm, n);
            if (!listed) {
                say("gone from the list");
                continue;
            }
            if (server == copies.end() || server->second.empty()) {
                say("gone from the server");
                continue;
            }
            if (server->second.size() != 1)
                say(std::to_string(server->second.size()) + " copies on the server");
            const ServerCopy& copy = server->second.front();
            if (copy.folder != folderOf(wanted.mailbox))
                say("on the server in " + copy.folder + ", last moved to " + folderOf(wanted.mailbox));
            if (listed->mailbox != wanted.mailbox)
                say(std::string("in the list in ") + folderOf(listed->mailbox) + ", last moved to "
                    + folderOf(wanted.mailbox));
            if (copy.flagged != wanted.starred)
                say(std::string("the server's star is ") + (copy.flagged ? "on" : "off"));
            if (listed->isStarred != wanted.starred)
                say(std::string("the list's star is ") + (listed->isStarred ? "on" : "off"));
            if (listed->isRead != copy.seen)
                say(std::string("read in the list ") + (listed->isRead ? "yes" : "no") + ", on the server "
                    + (copy.seen ? "yes" : "no"));
            if (listed->remoteFolderName.value_or("") != copy.folder || listed->uid != copy.uid)
                say("the list's place " + listed->remoteFolderName.value_or("none") + "/" + std::to_string(listed->uid)
                    + ", the server's " + copy.folder + "/" + std::to_string(copy.uid));
        }
        return found;
    }

    std::uint64_t seed
        = std::string_view(std::getenv("ZEVEZAZI_WRITEBACK_SEED") ? std::getenv("ZEVEZAZI_WRITEBACK_SEED") : "")
            == "random"
        ? std::random_device {}()
        : numberFromEnvironment("ZEVEZAZI_WRITEBACK_SEED", 1);
    std::unique_ptr<IMAPFaultProxy> proxy;
};

TEST_P(WriteBackRandomized, TheServerTheListAndTheLastActAgreeAfterEveryRound)
{
    const std::uint64_t rounds = numberFromEnvironment("ZEVEZAZI_WRITEBACK_ROUNDS", 4);
    std::cout << "randomized write-back: seed " << seed << ", " << rounds << " rounds, "
              << (GetParam() ? "with MOVE" : "without MOVE") << std::endl;
    std::mt19937_64 random(seed);
    const auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    // How each round's program ends: a kill, or a quit that gives the changes under way a moment or none.
    int end = below(3);
    const auto quitWait = [&] { return std::chrono::milliseconds(end == 1 ? 0 : 300); };
    auto* vm = &start(quitWait());
    ASSERT_TRUE(sync(*vm));
    std::size_t disagreeing = 0;
    std::size_t traced = 0; // the commands traced so far
    for (std::uint64_t round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        armFaults(random);
        if (std::getenv("ZEVEZAZI_WRITEBACK_TRACE"))
            std::cout << "round " << round << std::endl;
        const int acts = 2 + below(6);
        for (int a = 0; a < acts; ++a) {
            const int mail = 1 + below(mailCount);
            const int what = below(7);
            if (std::getenv("ZEVEZAZI_WRITEBACK_TRACE"))
                std::cout << "  act " << what << " on " << mail << std::endl;
            if (what == 6) {
                // A quick hand: a star of another mail goes on the wire, and the mail is moved two
                // or three times before any answer lands.
                act(*vm, 1 + (mail % mailCount), 0);
                const int moves = 2 + below(2);
                for (int m = 0; m < moves; ++m)
                    act(*vm, mail, 3 + below(3));
                continue;
            }
            act(*vm, mail, what);
            // Sometimes the rounds under way get a moment before the next click.
            if (below(3) == 0)
                h.loop->runPending();
        }
        vm->waitForPendingSaves();
        std::map<int, Expected> expected;
        for (int n = 1; n <= mailCount; ++n) {
            const MailMessage* message = mailOf(*vm, n);
            ASSERT_NE(message, nullptr) << subjectOf(n);
            expected[n] = { message->mailbox, message->isStarred };
        }
        if (std::getenv("ZEVEZAZI_WRITEBACK_TRACE")) {
            std::cout << "  end " << end << std::endl;
            const auto commands = proxy->commands();
            for (std::size_t c = traced; c < commands.size(); ++c)
                std::cout << "  command " << commands[c].connection << " " << commands[c].text << std::endl;
            traced = commands.size();
            for (const std::string& fault : proxy->faults())
                std::cout << "  fault " << fault << std::endl;
        }
        if (end != 0)
            vm->prepareForTermination();
        h.dropModel();
        // A clean start, the server well again: every change stored goes, and a sync reads back.
        proxy->clearFaults();
        proxy->delayReplies(std::chrono::milliseconds(0));
        end = below(3);
        vm = &start(quitWait());
        vm->retryServerChangesNow();
        ASSERT_TRUE(h.settle([&] { return vm->pendingServerChangeCount() == 0; }));
        ASSERT_TRUE(sync(*vm));
        ASSERT_TRUE(h.settle([&] { return vm->pendingServerChangeCount() == 0; }));
        ASSERT_TRUE(sync(*vm));
        if (std::getenv("ZEVEZAZI_WRITEBACK_TRACE")) {
            const auto commands = proxy->commands();
            for (std::size_t c = traced; c < commands.size(); ++c)
                std::cout << "  after " << commands[c].connection << " " << commands[c].text << std::endl;
            traced = commands.size();
        }
        const auto wrong = disagreements(*vm, expected);
        if (!wrong.empty()) {
            ++disagreeing;
            std::string text;
            for (const std::string& line : wrong)
                text += "\n  " + line;
            for (const std::string& fault : proxy->faults())
                text += "\n  fault: " + fault;
            ADD_FAILURE() << "round " << round << " (seed " << seed << ") disagrees:" << text;
        }
    }
    std::cout << "randomized write-back: seed " << seed << ", " << rounds << " rounds, " << disagreeing
              << " disagreeing" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Servers, WriteBackRandomized, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "withMove" : "withoutMove"; });

} // namespace
} // namespace zevezazi::test
