// Seeded random acts of a person (star, unstar, read, unread, archive, trash, back to the inbox, a
// mail moved two or three times while an earlier change is on the wire, a star and its removal on
// both sides of a move) against a real Dovecot behind a proxy that cuts conversations, says BYE,
// refuses a command for now and slows its answers, with kills and quits between the rounds.
// Another mail program moves mail and sets or clears \Seen and \Flagged straight on Dovecot,
// between the rounds and while changes are on the wire. Some rounds are made while the server
// cannot be reached; their backlog then goes in short runs, each ended by a quit. Among the mails
// are two without a Message-ID, one with a UTF-8 Message-ID (RFC 6532), a list copy sharing the
// Message-ID of another mail, and two mails that share Message-ID, size and internal date.
// After each round a clean start and a sync: for every mail the server, the list and the last
// act on it agree, the server holds one copy of it, and the list knows its place there.
//
// ZEVEZAZI_WRITEBACK_SEED picks the seed (printed by every run; a fixed few unless given, "random"
// for one from the system), ZEVEZAZI_WRITEBACK_ROUNDS how many rounds each seed runs (a few by
// default; many more by hand), ZEVEZAZI_WRITEBACK_TRACE=1 prints each round's acts, faults and
// the commands the proxy saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DovecotAccountFixture.h"
#include "Support/IMAPFaultProxy.h"
#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using reruvaz::test::IMAPFaultProxy;

constexpr int mailCount = 15;
// The seeds a run without ZEVEZAZI_WRITEBACK_SEED plays, one after the other on one server.
constexpr std::uint64_t defaultSeeds[] = { 1, 3 };
// A mail's internal date on the server (Unix seconds): one minute apart, the twins' the same.
constexpr std::int64_t firstInternalDate = 1772532000;

std::string subjectOf(int n) { return "Random " + std::to_string(n); }

// Mails that share one Message-ID, size and internal date: a mail sent again unchanged. Nothing
// the program can read tells them apart; a change of one may wait, but never reach the other.
bool isTwin(int n) { return n == 13 || n == 14; }
constexpr std::string_view twinMessageID = "<twin-13@example.net>";

// The Message-ID header of the mail `n`; none for two mails.
std::optional<std::string> messageIDOf(int n)
{
    switch (n) {
    case 9:
    case 15:
        return std::nullopt;
    case 10:
        return "<zo\xC3\xAB-10@example.net>";
    case 11:
    case 12:
        return "<shared-11@example.net>"; // 12 is the copy a mailing list sent: another size
    case 13:
    case 14:
        return std::string(twinMessageID);
    default:
        return "<random-" + std::to_string(n) + "@example.net>";
    }
}

// The other mail of the fixture with the same Message-ID, if any.
std::optional<int> partnerOf(int n)
{
    switch (n) {
    case 11:
        return 12;
    case 12:
        return 11;
    case 13:
        return 14;
    case 14:
        return 13;
    default:
        return std::nullopt;
    }
}

// The keyword each mail carries on the server, by which the test tells the mails apart there
// where the program cannot (one Message-ID or none): flags go with a mail through COPY and MOVE,
// and the program stores only \Seen, \Flagged and \Deleted.
std::string keywordOf(int n) { return "ZzRandom" + std::to_string(n); }

std::string randomMail(int n)
{
    const int minute = isTwin(n) ? 13 : n;
    std::string mail = "From: Other <other" + std::to_string(n)
        + "@example.net>\r\nTo: alice@example.org\r\nSubject: " + subjectOf(n) + "\r\n";
    if (const auto id = messageIDOf(n))
        mail += "Message-ID: " + *id + "\r\n";
    if (n == 12)
        mail += "List-Id: Random list <random.example.net>\r\n";
    return mail + "Date: Tue, 3 Mar 2026 10:" + (minute < 10 ? "0" : "") + std::to_string(minute)
        + ":00 +0000\r\n\r\nBody " + std::to_string(n) + "\r\n";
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

MailMailboxKind kindOf(std::string_view folder)
{
    return folder == "Archive" ? MailMailboxKind::archive
        : folder == "Trash"    ? MailMailboxKind::trash
                               : MailMailboxKind::inbox;
}

bool tracing() { return std::getenv("ZEVEZAZI_WRITEBACK_TRACE") != nullptr; }

// The mails nobody acts on unless ZEVEZAZI_WRITEBACK_EVERY_MAIL is set: those a lost answer leaves
// to be found again by size and internal date, which the program does not yet keep from before
// its command (no Message-ID, a list copy sharing one, twins). They lie among the others all the
// same, so every search meets them.
bool isActedOn(int n)
{
    if (std::getenv("ZEVEZAZI_WRITEBACK_EVERY_MAIL"))
        return true;
    return messageIDOf(n).has_value() && !partnerOf(n);
}

// The parameter: a server that offers MOVE, or one that makes the client copy and expunge.
class WriteBackRandomized : public DovecotAccountSetup<::testing::TestWithParam<bool>> {
protected:
    void SetUp() override
    {
        startDovecot(DovecotServer::Options { .moveCapability = GetParam() });
        if (IsSkipped())
            return;
        for (int n = 1; n <= mailCount; ++n) {
            const std::int64_t minute = isTwin(n) ? 13 : n;
            server->append("INBOX", randomMail(n), { "\\Seen", keywordOf(n) }, firstInternalDate + 60 * minute);
        }
        server->createFolder("Archive");
        server->createFolder("Trash");
        proxy = std::make_unique<IMAPFaultProxy>(server->port(MailTLSMode::plainLocal), seed);
        const reruvaz::Uuid id = account.id;
        account = proxy->route(account);
        account.id = id;
        storeMail(h, {}, { account });
    }

    // The last act on a mail, the person's or the other program's: where it lies, its star and
    // whether it is read.
    struct Expected {
        MailMailboxKind mailbox = MailMailboxKind::inbox;
        bool starred = false;
        bool read = true;
        // Moved out of the inbox by the other program: the list may have let go of it.
        bool awayByOther = false;
    };
    // Which of them an act of this round set.
    struct Set {
        bool mailbox = false;
        bool starred = false;
        bool read = false;
    };

    // Opens the program; a quit of it gives the changes under way `quitWait`.
    DuruVuvezoViewModel& start(std::chrono::milliseconds quitWait = std::chrono::milliseconds(3000))
    {
        h.customize = [quitWait](DuruVuvezoViewModel::Dependencies& dependencies) {
            dependencies.quitWriteBackTime = quitWait;
        };
        logFrom = h.logMirror->snapshot().size();
        auto& vm = open();
        EXPECT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        return vm;
    }

    const MailMessage* mailOf(DuruVuvezoViewModel& vm, int n) { return withSubject(vm, subjectOf(n)); }

    std::size_t timesListed(DuruVuvezoViewModel& vm, int n)
    {
        const std::string subject = subjectOf(n);
        return static_cast<std::size_t>(std::count_if(vm.messages->begin(), vm.messages->end(),
            [&](const SharedMailMessage& message) { return message->subject == subject; }));
    }

    MailThread threadOf(DuruVuvezoViewModel& vm, int n)
    {
        const MailMessage* message = mailOf(vm, n);
        if (!message)
            return {};
        vm.selectMailbox(message->mailbox);
        return threadWithSubject(vm, subjectOf(n));
    }

    // Every copy of each mail the server holds in the inbox, the archive and the trash, by its
    // keyword; a copy flagged \Deleted (a move without MOVE cut before its expunge) counts as gone.
    std::map<int, std::vector<ServerCopy>> serverCopies() const
    {
        std::map<int, std::vector<ServerCopy>> copies;
        for (const char* folder : { "INBOX", "Archive", "Trash" }) {
            for (const auto& message : server->messages(folder)) {
                const auto has = [&](std::string_view flag) {
                    return std::find(message.flags.begin(), message.flags.end(), flag) != message.flags.end();
                };
                if (has("\\Deleted"))
                    continue;
                for (int n = 1; n <= mailCount; ++n) {
                    if (has(keywordOf(n)))
                        copies[n].push_back({ folder, message.uid, has("\\Flagged"), has("\\Seen") });
                }
            }
        }
        return copies;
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
        proxy->delayReplies(someDelay(random));
    }

    static std::chrono::milliseconds someDelay(std::mt19937_64& random)
    {
        const std::chrono::milliseconds delays[]
            = { std::chrono::milliseconds(0), std::chrono::milliseconds(15), std::chrono::milliseconds(100) };
        return delays[std::uniform_int_distribution<std::size_t>(0, std::size(delays) - 1)(random)];
    }

    // The server out of reach: new conversations are refused, and the one the program keeps
    // open is cut at its first command, the NOOP that checks it.
    void cutOff()
    {
        proxy->refuseConnections(true);
        proxy->cutAfter("NOOP", IMAPFaultProxy::When::afterForwarding, { 1, 0, 1 });
    }

    // One act of a person on the mail `n`, where the list shows it; notes in `set` what it set.
    void act(DuruVuvezoViewModel& vm, int n, int what, Set& set)
    {
        const MailThread thread = threadOf(vm, n);
        if (thread.messages.empty())
            return;
        const MailMessage before = *mailOf(vm, n);
        const MailMailboxKind mailbox = thread.latestMessage()->mailbox;
        switch (what) {
        case 0:
            vm.toggleStar(thread);
            set.starred = true;
            break;
        case 1:
            vm.markThreadRead(thread, true);
            set.read = true;
            break;
        case 2:
            vm.markThreadRead(thread, false);
            set.read = true;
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
        // Whatever the list shows changed was set by this act too.
        if (const MailMessage* after = mailOf(vm, n)) {
            set.mailbox = set.mailbox || after->mailbox != before.mailbox;
            set.starred = set.starred || after->isStarred != before.isStarred;
            set.read = set.read || after->isRead != before.isRead;
        }
    }

    // Another mail program, straight on Dovecot, acts on the mail `n` where it lies: moves it out
    // of the inbox, or into it when the list let go of it, or sets or clears \Seen or \Flagged of
    // mail in the inbox. The program syncs the inbox; of mail it filed in the archive or the trash
    // it knows only what its own changes tell, so the other program leaves that mail alone. What
    // it did becomes the mail's last act; `flags` tells whether it changed a flag. Said for the
    // trace.
    std::string actElsewhere(DuruVuvezoViewModel& vm, int n, std::mt19937_64& random, bool& flags)
    {
        const auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
        const int what = below(4);
        flags = false;
        const auto copies = serverCopies();
        const auto found = copies.find(n);
        if (found == copies.end() || found->second.size() != 1)
            return "nothing (not one copy on the server)";
        const ServerCopy copy = found->second.front();
        if (copy.folder != "INBOX" && mailOf(vm, n))
            return "nothing (filed by the program)";
        Expected& wanted = expected[n];
        if (copy.folder != "INBOX" || what < 2) {
            const std::string to = copy.folder != "INBOX" ? "INBOX" : what == 0 ? "Archive" : "Trash";
            server->move(copy.folder, copy.uid, to);
            wanted.mailbox = kindOf(to);
            // The program's sync lets go of mail moved out of the inbox elsewhere.
            wanted.awayByOther = to != "INBOX";
            return "moved " + copy.folder + "/" + std::to_string(copy.uid) + " to " + to;
        }
        flags = true;
        if (what == 2) {
            server->storeFlags(copy.folder, copy.uid, copy.seen ? '-' : '+', { "\\Seen" });
            wanted.read = !copy.seen;
            return std::string(copy.seen ? "cleared" : "set") + " \\Seen";
        }
        server->storeFlags(copy.folder, copy.uid, copy.flagged ? '-' : '+', { "\\Flagged" });
        wanted.starred = !copy.flagged;
        return std::string(copy.flagged ? "cleared" : "set") + " \\Flagged";
    }

    // The Message-IDs (empty: a mail without one) of the messages whose change the program said
    // it keeps waiting since its start: the mails it cannot tell apart from others.
    std::set<std::string> saidWaiting() const
    {
        std::set<std::string> said;
        const auto lines = h.logMirror->snapshot();
        constexpr std::string_view marker = "waits: the message ";
        for (std::size_t at = logFrom; at < lines.size(); ++at) {
            const auto found = lines[at].find(marker);
            if (found == std::string::npos)
                continue;
            const std::string_view rest = std::string_view(lines[at]).substr(found + marker.size());
            said.insert(rest.starts_with("<") ? std::string(rest.substr(0, rest.find('>') + 1)) : std::string());
        }
        return said;
    }

    // The changes the program stores for the server, as saved.
    std::vector<MailPendingWriteBack> storedChanges(DuruVuvezoViewModel& vm)
    {
        vm.waitForPendingSaves();
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        return store.loadAllButMessages().pendingWriteBacks;
    }

    // Nothing waits to go but changes the program said it keeps waiting.
    bool quiet(DuruVuvezoViewModel& vm)
    {
        if (vm.pendingServerChangeCount() == 0)
            return true;
        const std::set<std::string> said = saidWaiting();
        if (said.empty())
            return false;
        for (const MailPendingWriteBack& change : storedChanges(vm)) {
            for (const MailPendingWriteBack::Folder& folder : change.folders) {
                for (const MailPendingWriteBack::Message& message : folder.messages) {
                    if (!said.contains(message.messageIDHeader))
                        return false;
                }
            }
        }
        return true;
    }

    // The mails on which the server, the list and the last act disagree, each said; `twinWaits`
    // is set when the change of the twin in the list is kept waiting.
    std::vector<std::string> disagreements(DuruVuvezoViewModel& vm, bool& twinWaits)
    {
        std::vector<std::string> found;
        twinWaits = false;
        const std::set<std::string> said = saidWaiting();
        for (const MailPendingWriteBack& change : storedChanges(vm)) {
            for (const MailPendingWriteBack::Folder& folder : change.folders) {
                for (const MailPendingWriteBack::Message& message : folder.messages) {
                    if (message.messageIDHeader == twinMessageID && said.contains(message.messageIDHeader)) {
                        twinWaits = true;
                        continue;
                    }
                    found.push_back("a change waits for the message "
                        + (message.messageIDHeader.empty() ? std::string("without a Message-ID")
                                                           : message.messageIDHeader)
                        + (said.contains(message.messageIDHeader) ? " (said waiting)" : " (not said waiting)"));
                }
            }
        }
        const auto copies = serverCopies();
        for (int n = 1; n <= mailCount; ++n) {
            const Expected& wanted = expected.at(n);
            const auto say = [&](const std::string& what) { found.push_back(subjectOf(n) + ": " + what); };
            const auto server = copies.find(n);
            const MailMessage* listed = mailOf(vm, n);
            const std::optional<int> partner = partnerOf(n);
            // Of two mails with one Message-ID the list holds one: the other is left as it lies.
            // Mail another program moved out of the inbox leaves the list.
            const bool unlisted = !listed && ((partner && mailOf(vm, *partner)) || wanted.awayByOther);
            if (!listed && !unlisted) {
                say("gone from the list");
                continue;
            }
            if (listed && timesListed(vm, n) != 1)
                say("listed " + std::to_string(timesListed(vm, n)) + " times");
            if (server == copies.end() || server->second.empty()) {
                say("gone from the server");
                continue;
            }
            if (server->second.size() != 1)
                say(std::to_string(server->second.size()) + " copies on the server");
            const ServerCopy& copy = server->second.front();
            // Its change may wait; it never reaches the other twin, whose place the list never takes.
            const bool mayWait = twinWaits && isTwin(n) && listed;
            if (!mayWait) {
                if (copy.folder != folderOf(wanted.mailbox))
                    say("on the server in " + copy.folder + ", last moved to " + folderOf(wanted.mailbox));
                if (copy.flagged != wanted.starred)
                    say(std::string("the server's star is ") + (copy.flagged ? "on" : "off"));
                if (copy.seen != wanted.read)
                    say(std::string("read on the server ") + (copy.seen ? "yes" : "no") + ", last marked "
                        + (wanted.read ? "read" : "unread"));
            }
            if (unlisted)
                continue;
            if (listed->mailbox != wanted.mailbox)
                say(std::string("in the list in ") + folderOf(listed->mailbox) + ", last moved to "
                    + folderOf(wanted.mailbox));
            if (listed->isStarred != wanted.starred)
                say(std::string("the list's star is ") + (listed->isStarred ? "on" : "off"));
            if (listed->isRead != wanted.read)
                say(std::string("read in the list ") + (listed->isRead ? "yes" : "no") + ", last marked "
                    + (wanted.read ? "read" : "unread"));
            const auto placeText = [&] {
                return "the list's place " + listed->remoteFolderName.value_or("none") + "/"
                    + std::to_string(listed->uid) + ", the server's " + copy.folder + "/" + std::to_string(copy.uid);
            };
            const bool placed = listed->remoteFolderName.value_or("") == copy.folder && listed->uid == copy.uid;
            if (!mayWait && !placed)
                say(placeText());
            if (partner) {
                const auto other = copies.find(*partner);
                if (other != copies.end() && !other->second.empty()
                    && listed->remoteFolderName.value_or("") == other->second.front().folder
                    && listed->uid == other->second.front().uid)
                    say(placeText() + ": that is " + subjectOf(*partner) + "'s");
            }
        }
        return found;
    }

    // Prints the commands the proxy saw since the last print, each after `label`.
    void traceCommands(const char* label)
    {
        if (!tracing())
            return;
        const auto commands = proxy->commands();
        for (std::size_t c = traced; c < commands.size(); ++c)
            std::cout << "  " << label << " " << commands[c].connection << " " << commands[c].text << std::endl;
        traced = commands.size();
    }

    std::size_t play(std::uint64_t playSeed, std::uint64_t rounds);

    std::uint64_t seed
        = std::string_view(std::getenv("ZEVEZAZI_WRITEBACK_SEED") ? std::getenv("ZEVEZAZI_WRITEBACK_SEED") : "")
            == "random"
        ? std::random_device {}()
        : numberFromEnvironment("ZEVEZAZI_WRITEBACK_SEED", defaultSeeds[0]);
    std::unique_ptr<IMAPFaultProxy> proxy;
    std::map<int, Expected> expected;
    bool twinWaits = false; // the change of the twin in the list was kept waiting at the last check
    bool othersWait = false; // another change was left waiting at the last check
    std::size_t logFrom = 0; // the log's first line of the program started last
    std::size_t traced = 0; // the commands traced so far
    std::size_t faultsTraced = 0; // the faults traced so far
    std::size_t faultsSaid = 0; // the faults that struck before the rounds since the last check
};

// Plays `rounds` rounds from the seed; returns how many disagreed.
std::size_t WriteBackRandomized::play(std::uint64_t playSeed, std::uint64_t rounds)
{
    std::cout << "randomized write-back: seed " << playSeed << ", " << rounds << " rounds, "
              << (GetParam() ? "with MOVE" : "without MOVE") << std::endl;
    std::mt19937_64 random(playSeed);
    const auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const auto trace = [](const std::string& line) {
        if (tracing())
            std::cout << "  " << line << std::endl;
    };
    // A seed after another goes on from where that one left the mails.
    for (int n = 1; n <= mailCount; ++n)
        expected.try_emplace(n);
    // How each round's program ends: a kill, or a quit that gives the changes under way a moment or none.
    int end = below(3);
    const auto quitWait = [&] { return std::chrono::milliseconds(end == 1 ? 0 : 300); };
    auto* vm = &start(quitWait());
    EXPECT_TRUE(sync(*vm));
    std::size_t disagreeing = 0;
    int offline = 0; // rounds still to be made while the server cannot be reached
    for (std::uint64_t round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(playSeed) + ", round " + std::to_string(round));
        trace("round " + std::to_string(round));
        // The other program acts where nothing of the person's waits: on what the last check saw.
        const auto mayActElsewhere
            = [&](int n) { return isActedOn(n) && !othersWait && !(twinWaits && isTwin(n) && mailOf(*vm, n)); };
        if (offline == 0 && round > 1 && below(8) == 0 && round < rounds) {
            offline = static_cast<int>(std::min<std::uint64_t>(2 + below(2), rounds - round + 1));
            trace("the server cannot be reached for " + std::to_string(offline) + " rounds");
        }
        // The mails the person leaves alone this round: those whose flags the other program
        // changed since the list last read them (a move of the person's would take them where the
        // program does not read flags), and one it changes while the person's changes go.
        std::set<int> leftAlone;
        if (offline == 0 && below(2) == 0) {
            for (int times = 1 + below(2); times > 0; --times) {
                const int n = 1 + below(mailCount);
                if (!mayActElsewhere(n))
                    continue;
                bool flags = false;
                trace("elsewhere on " + std::to_string(n) + ": " + actElsewhere(*vm, n, random, flags));
                if (flags)
                    leftAlone.insert(n);
            }
        }
        armFaults(random);
        if (offline > 0)
            cutOff();
        std::optional<int> meanwhile;
        if (offline == 0 && below(2) == 0) {
            const int n = 1 + below(mailCount);
            if (mayActElsewhere(n)) {
                meanwhile = n;
                leftAlone.insert(n);
            }
        }
        std::map<int, Set> set;
        const int acts = 2 + below(6);
        const int elsewhereAt = below(acts + 1);
        for (int a = 0; a <= acts; ++a) {
            if (meanwhile && a == elsewhereAt) {
                bool flags = false;
                trace("meanwhile elsewhere on " + std::to_string(*meanwhile) + ": "
                    + actElsewhere(*vm, *meanwhile, random, flags));
            }
            if (a == acts)
                break;
            const int mail = 1 + below(mailCount);
            const int what = below(8);
            const int neighbour = 1 + (mail % mailCount);
            trace("act " + std::to_string(what) + " on " + std::to_string(mail));
            if (leftAlone.contains(mail) || (what == 6 && leftAlone.contains(neighbour)) || !isActedOn(mail)
                || (what == 6 && !isActedOn(neighbour))) {
                trace("  left alone");
                continue;
            }
            if (what == 6) {
                // A quick hand: a star of another mail goes on the wire, and the mail is moved two
                // or three times before any answer lands.
                act(*vm, neighbour, 0, set[neighbour]);
                const int moves = 2 + below(2);
                for (int m = 0; m < moves; ++m)
                    act(*vm, mail, 3 + below(3), set[mail]);
                continue;
            }
            if (what == 7) {
                // A star and its removal on both sides of a move.
                act(*vm, mail, 0, set[mail]);
                if (below(2) == 0)
                    h.loop->runPending();
                const MailMessage* message = mailOf(*vm, mail);
                const int from = message ? static_cast<int>(message->mailbox == MailMailboxKind::archive ? 3
                                         : message->mailbox == MailMailboxKind::trash                    ? 4
                                                                                                         : 5)
                                         : 3;
                act(*vm, mail, 3 + (from - 3 + 1 + below(2)) % 3, set[mail]);
                if (below(2) == 0)
                    h.loop->runPending();
                act(*vm, mail, 0, set[mail]);
                continue;
            }
            act(*vm, mail, what, set[mail]);
            // Sometimes the rounds under way get a moment before the next click.
            if (below(3) == 0)
                h.loop->runPending();
        }
        vm->waitForPendingSaves();
        // The person's last acts as the list shows them; where the person set nothing this round,
        // the other program's act stands.
        for (int n = 1; n <= mailCount; ++n) {
            const MailMessage* message = mailOf(*vm, n);
            if (!message)
                continue;
            Expected& wanted = expected[n];
            const Set& by = set[n];
            if (by.mailbox) {
                wanted.mailbox = message->mailbox;
                wanted.awayByOther = false;
            }
            if (by.starred)
                wanted.starred = message->isStarred;
            if (by.read)
                wanted.read = message->isRead;
        }
        if (tracing()) {
            std::cout << "  end " << end << std::endl;
            traceCommands("command");
            const auto faults = proxy->faults();
            for (std::size_t f = faultsTraced; f < faults.size(); ++f)
                std::cout << "  fault " << faults[f] << std::endl;
            faultsTraced = faults.size();
        }
        if (end != 0)
            vm->prepareForTermination();
        h.dropModel();
        proxy->clearFaults();
        proxy->delayReplies(std::chrono::milliseconds(0));
        end = below(3);
        if (offline > 0) {
            if (--offline > 0) {
                cutOff();
                vm = &start(quitWait());
                continue;
            }
            // The server is back: the backlog goes in short runs, each ended by a quit once some of
            // it has gone, until all has. (The lane of a program that quit goes on with its round
            // in this process, its answers landing nowhere, as if the quit had cut them off.)
            proxy->refuseConnections(false);
            proxy->delayReplies(someDelay(random));
            end = 1 + below(2);
            vm = &start(quitWait());
            for (int run = 1;; ++run) {
                const std::size_t waiting = vm->pendingServerChangeCount();
                if (waiting == 0)
                    break;
                if (run > 60) {
                    ADD_FAILURE() << "round " << round << " (seed " << playSeed << "): the backlog did not go in "
                                  << run - 1 << " runs; " << waiting << " changes wait";
                    break;
                }
                vm->retryServerChangesNow();
                bool calm = false;
                EXPECT_TRUE(h.settle([&] {
                    calm = quiet(*vm);
                    return calm || vm->pendingServerChangeCount() < waiting;
                }));
                // What is left waits for mails the program said it cannot tell apart: the check tells.
                if (calm)
                    break;
                vm->prepareForTermination();
                h.dropModel();
                trace("a run of the backlog ended by a quit, " + std::to_string(waiting)
                    + " changes waiting at its start");
                traceCommands("backlog");
                end = 1 + below(2);
                vm = &start(quitWait());
            }
            proxy->delayReplies(std::chrono::milliseconds(0));
            end = below(3);
        }
        // A clean start, the server well again: every change stored goes, and a sync reads back.
        vm = &start(quitWait());
        vm->retryServerChangesNow();
        EXPECT_TRUE(h.settle([&] { return quiet(*vm); }));
        EXPECT_TRUE(sync(*vm));
        EXPECT_TRUE(h.settle([&] { return quiet(*vm); }));
        EXPECT_TRUE(sync(*vm));
        traceCommands("after");
        const auto wrong = disagreements(*vm, twinWaits);
        const std::size_t faultsBefore = std::exchange(faultsSaid, proxy->faults().size());
        othersWait = std::any_of(
            wrong.begin(), wrong.end(), [](const std::string& line) { return line.starts_with("a change waits"); });
        if (twinWaits)
            trace("the change of the twin in the list waits");
        if (!wrong.empty()) {
            ++disagreeing;
            // What disagreed is taken as the server holds it (as the list shows it where the server
            // holds no single copy), so that the next rounds tell new faults.
            const auto copies = serverCopies();
            for (int n = 1; n <= mailCount; ++n) {
                const bool said = std::any_of(wrong.begin(), wrong.end(),
                    [n](const std::string& line) { return line.starts_with(subjectOf(n) + ": "); });
                if (!said)
                    continue;
                Expected& wanted = expected[n];
                const auto held = copies.find(n);
                if (held != copies.end() && held->second.size() == 1) {
                    const ServerCopy& copy = held->second.front();
                    wanted = { kindOf(copy.folder), copy.flagged, copy.seen, wanted.awayByOther };
                } else if (const MailMessage* listed = mailOf(*vm, n)) {
                    wanted = { listed->mailbox, listed->isStarred, listed->isRead, wanted.awayByOther };
                }
            }
            std::string text;
            for (const std::string& line : wrong)
                text += "\n  " + line;
            const auto faults = proxy->faults();
            for (std::size_t f = faultsBefore; f < faults.size(); ++f)
                text += "\n  fault: " + faults[f];
            ADD_FAILURE() << "round " << round << " (seed " << playSeed << ", "
                          << (GetParam() ? "with MOVE" : "without MOVE") << ") disagrees:" << text;
        }
    }
    std::cout << "randomized write-back: seed " << playSeed << ", " << rounds << " rounds, " << disagreeing
              << " disagreeing" << std::endl;
    return disagreeing;
}

TEST_P(WriteBackRandomized, TheServerTheListAndTheLastActAgreeAfterEveryRound)
{
    const std::uint64_t rounds = numberFromEnvironment("ZEVEZAZI_WRITEBACK_ROUNDS", 4);
    if (std::getenv("ZEVEZAZI_WRITEBACK_SEED")) {
        play(seed, rounds);
        return;
    }
    // Each default seed from the state the one before left: its mails lie wherever they ended.
    for (const std::uint64_t each : defaultSeeds)
        play(each, rounds);
}

INSTANTIATE_TEST_SUITE_P(Servers, WriteBackRandomized, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "withMove" : "withoutMove"; });

} // namespace
} // namespace zevezazi::test
