// A bulk star from the view model's click until a real Dovecot holds every change, against one
// imaplib session that stores the same flag on the same UIDs.
//
// The inbox holds 30,000 short messages that thread into conversations of one to eight messages
// (References, In-Reply-To and a subject of their own), their replies spread over the weeks among
// the other conversations' mail, as a mailbox's are. The view model syncs them all; then, for the
// newest 500 and the newest 5,000 conversations of its list, in turns:
//   ours    the conversations ticked as a Shift+click ticks them (selectThreads), then the bulk
//           bar's star (bulkStar, the click timed): the edit lands a slice a turn, is saved, and
//           goes to the server in UID STOREs, confirmed by UID FETCH (FLAGS), over as many
//           conversations as it takes (each turn's are printed);
//   anchor  imap_uid_store.py: one imaplib conversation (connect, LOGIN, SELECT, UID STORE
//           +FLAGS.SILENT (\Flagged) over the same UIDs, LOGOUT), timed from the script's own
//           start (the interpreter's start-up left out);
// each timed until Dovecot holds every star: until the last message's file was renamed with its
// flag (see FlaggedFiles), checked after each turn by the server's own count over IMAP. The
// stars are taken off between turns: ours by the bulk bar again (so that the list and the server
// agree), the anchor's by the script's -FLAGS.SILENT, neither timed. Target: the median of ours
// at most 1.5 times the anchor's. Beside it, where our time goes: the click's own turn, the end
// of the edit's slices, the round's connection, its login, SELECT, the UID STOREs and the
// UID FETCH (FLAGS) that confirms them, and when the view model holds no change unconfirmed.
// Both clients reach Dovecot through a relay in this program that notes when each command and
// its tagged answer passed (a copy on loopback, well under a millisecond); the check goes direct.
// It needs the private keyring session:
//     scripts/test-session.sh build/Benchmarks/ViewModelWriteBackBenchmark

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/BackgroundPriority.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/BenchMail.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/DovecotServer.h"
#include "Support/KeyringBenchmarkMain.h"
#include "Support/PeerProcess.h"
#include "Support/Percentiles.h"
#include "Support/TempDir.h"
#include "Support/Turns.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace {

namespace fs = std::filesystem;
using namespace zevezazi;
using Clock = std::chrono::steady_clock;

constexpr int folderMessages = 30'000;
constexpr const char* folderName = "INBOX";

std::string fixed(double value, int decimals) { return reruvaz::number::formatFixed(value, decimals); }
std::string integer(std::size_t value) { return reruvaz::number::formatInteger(static_cast<std::int64_t>(value)); }
double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- the mailbox ----

// The folder's messages, oldest first (the order of their UIDs). Conversation c starts four
// minutes after c - 1, its replies some minutes to an hour and a half apart, so that the newest
// conversations' messages lie between older conversations' late replies, as in a mailbox.
std::vector<std::string> conversationMail(int count)
{
    struct Placed {
        std::uint64_t minute = 0;
        int conversation = 0;
        int reply = 0;
    };
    std::vector<Placed> placed;
    placed.reserve(static_cast<std::size_t>(count));
    reruvaz::test::BenchRandom random { 0xB0C5ULL };
    // Sizes 1 to 8, most conversations short: 2.85 messages on average.
    constexpr int weights[] = { 30, 25, 15, 10, 8, 6, 4, 2 };
    for (int conversation = 0; static_cast<int>(placed.size()) < count; ++conversation) {
        int draw = static_cast<int>(random.below(100));
        int size = 1;
        for (const int weight : weights) {
            if (draw < weight)
                break;
            draw -= weight;
            ++size;
        }
        const std::uint64_t start = static_cast<std::uint64_t>(conversation) * 4;
        const std::uint64_t gap = 1 + random.below(90);
        for (int reply = 0; reply < size && static_cast<int>(placed.size()) < count; ++reply)
            placed.push_back({ start + static_cast<std::uint64_t>(reply) * gap, conversation, reply });
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.minute, a.conversation, a.reply) < std::tie(b.minute, b.conversation, b.reply);
    });
    const auto id = [](int conversation, int reply) {
        return "<wb-" + integer(static_cast<std::size_t>(conversation)) + "-" + integer(static_cast<std::size_t>(reply))
            + "@example.test>";
    };
    constexpr std::int64_t firstMinute = 1'767'225'600 / 60; // 1 January 2026, 00:00 UTC
    std::vector<std::string> raw;
    raw.reserve(placed.size());
    for (const Placed& message : placed) {
        reruvaz::test::BenchRandom words { 0x70B1C000ULL + static_cast<std::uint64_t>(message.conversation) };
        const std::string topic = "Topic " + integer(static_cast<std::size_t>(message.conversation)) + " "
            + reruvaz::test::benchSentence(words, 3);
        const std::time_t seconds
            = static_cast<std::time_t>((firstMinute + static_cast<std::int64_t>(message.minute)) * 60);
        std::tm utc {};
        gmtime_r(&seconds, &utc);
        char date[64];
        std::strftime(date, sizeof date, "%d %b %Y %H:%M:%S +0000", &utc);
        const std::string sender = integer(static_cast<std::size_t>((message.conversation + message.reply) % 97));
        std::string text = "From: Person " + sender + " <person" + sender
            + "@example.test>\r\nTo: bench@example.test\r\n" + "Subject: " + (message.reply > 0 ? "Re: " : "") + topic
            + "\r\nDate: " + date + "\r\nMessage-ID: " + id(message.conversation, message.reply) + "\r\n";
        if (message.reply > 0) {
            text += "In-Reply-To: " + id(message.conversation, message.reply - 1) + "\r\nReferences:";
            for (int earlier = 0; earlier < message.reply; ++earlier)
                text += " " + id(message.conversation, earlier);
            text += "\r\n";
        }
        text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            + reruvaz::test::benchSentence(words, 24) + "\r\n";
        raw.push_back(std::move(text));
    }
    return raw;
}

// Rising UIDs as sequence sets, one a line, each line short of Dovecot's 64 KiB bound.
std::string uidSetLines(const std::vector<std::uint32_t>& uids)
{
    constexpr std::size_t longest = 60'000;
    std::string lines;
    std::string line;
    for (std::size_t at = 0; at < uids.size();) {
        std::size_t end = at + 1;
        while (end < uids.size() && uids[end] == uids[end - 1] + 1)
            ++end;
        std::string range = integer(uids[at]);
        if (end - at > 1)
            range += ":" + integer(uids[end - 1]);
        if (!line.empty() && line.size() + 1 + range.size() > longest) {
            lines += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : ",") + range;
        at = end;
    }
    return lines + line + "\n";
}

// ---- the relay ----

// Passes IMAP connections on to Dovecot and notes when each line of the client's passed (its
// first and last byte) and when each tagged answer of the server's did, so that a round's time
// can be split by its commands. A thread each way of a connection, blocking copies.
class TimedRelay {
public:
    struct Line {
        std::size_t connection = 0;
        enum class Kind { accepted, command, answer } kind = Kind::command;
        Clock::time_point begun;
        Clock::time_point ended;
        std::string head; // its first 80 bytes
    };

    explicit TimedRelay(std::uint16_t upstream)
        : m_upstream(upstream)
        , m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (!m_listener || ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener.get(), 16) != 0
            || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the relay cannot listen");
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~TimedRelay()
    {
        ::shutdown(m_listener.get(), SHUT_RDWR);
        m_acceptor.join();
        std::vector<std::thread> pumps;
        {
            const std::lock_guard lock(m_mutex);
            for (const auto& [client, server] : m_sockets) {
                ::shutdown(client->get(), SHUT_RDWR);
                ::shutdown(server->get(), SHUT_RDWR);
            }
            pumps = std::move(m_pumps);
        }
        for (std::thread& pump : pumps)
            pump.join();
    }
    TimedRelay(const TimedRelay&) = delete;
    TimedRelay& operator=(const TimedRelay&) = delete;

    std::uint16_t port() const { return m_port; }

    std::vector<Line> linesSince(Clock::time_point from) const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<Line> lines;
        for (const Line& line : m_lines) {
            if (line.begun >= from)
                lines.push_back(line);
        }
        return lines;
    }

private:
    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void acceptLoop()
    {
        for (;;) {
            const int accepted = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // shut down
            }
            const auto at = Clock::now();
            auto client = std::make_shared<reruvaz::UniqueFd>(accepted);
            auto server = std::make_shared<reruvaz::UniqueFd>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const sockaddr_in address = loopback(m_upstream);
            if (!*server || ::connect(server->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                continue; // the client sees its connection closed
            const std::lock_guard lock(m_mutex);
            const std::size_t connection = m_sockets.size();
            m_lines.push_back({ connection, Line::Kind::accepted, at, at, {} });
            m_sockets.emplace_back(client, server);
            m_pumps.emplace_back([this, client, server, connection] { pump(*client, *server, connection, true); });
            m_pumps.emplace_back([this, client, server, connection] { pump(*server, *client, connection, false); });
        }
    }

    void pump(const reruvaz::UniqueFd& from, const reruvaz::UniqueFd& to, std::size_t connection, bool fromClient)
    {
        std::vector<char> buffer(1 << 16);
        bool lineStart = true;
        Clock::time_point begun;
        std::string head;
        for (;;) {
            const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            const auto now = Clock::now();
            if (!writeAll(to.get(), buffer.data(), static_cast<std::size_t>(got)))
                break;
            for (ssize_t at = 0; at < got; ++at) {
                const char byte = buffer[static_cast<std::size_t>(at)];
                if (lineStart) {
                    begun = now;
                    head.clear();
                    lineStart = false;
                }
                if (byte == '\n') {
                    note(connection, fromClient, begun, now, head);
                    lineStart = true;
                } else if (byte != '\r' && head.size() < 80) {
                    head += byte;
                }
            }
        }
        ::shutdown(to.get(), SHUT_WR);
    }

    static bool writeAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t wrote = ::write(fd, data, size);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
        }
        return true;
    }

    void note(std::size_t connection, bool fromClient, Clock::time_point begun, Clock::time_point ended,
        const std::string& head)
    {
        // Of the server's lines only the tagged answers: a FETCH answer has a line a message.
        if (!fromClient && (head.empty() || head.front() == '*' || head.front() == '+'))
            return;
        const std::lock_guard lock(m_mutex);
        m_lines.push_back({ connection, fromClient ? Line::Kind::command : Line::Kind::answer, begun, ended, head });
    }

    std::uint16_t m_upstream = 0;
    std::uint16_t m_port = 0;
    reruvaz::UniqueFd m_listener;
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    std::vector<std::pair<std::shared_ptr<reruvaz::UniqueFd>, std::shared_ptr<reruvaz::UniqueFd>>> m_sockets;
    std::vector<std::thread> m_pumps;
};

// ---- when Dovecot holds the flags ----

// Follows Dovecot storing the flags of a folder's messages without a conversation of its own:
// a Maildir message's flags are in its file's name (":2,FS"), and Dovecot renames the file as it
// carries out a STORE. The folder is read once, then every rename into cur/ is followed (inotify),
// so that the moment the last message got its flag is known to within the reading of the event.
// A poll over IMAP disturbed what it measured: each EXAMINE of a Maildir changed within the last
// second reads the whole folder again (up to a second with 30,000 messages), beside the STOREs.
class FlaggedFiles {
public:
    explicit FlaggedFiles(const fs::path& maildir)
        : m_inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        const fs::path cur = maildir / "cur";
        if (!m_inotify || ::inotify_add_watch(m_inotify.get(), cur.c_str(), IN_MOVED_TO) < 0)
            throw std::runtime_error("cannot watch " + cur.string());
        // After the watch is set: a rename meanwhile is read twice, to the same end.
        for (const auto& entry : fs::directory_iterator(cur))
            noteName(entry.path().filename().string());
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    FlaggedFiles(const FlaggedFiles&) = delete;
    FlaggedFiles& operator=(const FlaggedFiles&) = delete;

    std::size_t count() const
    {
        const std::lock_guard lock(m_mutex);
        return m_flagged;
    }
    // From now on, notes when `target` messages are flagged.
    void watchFor(std::size_t target)
    {
        const std::lock_guard lock(m_mutex);
        m_target = target;
        m_from = m_flagged;
        m_reached.reset();
        m_firstChange.reset();
        m_watching = true;
    }
    // When the rename that made it `target` was read; none before. Throws when the watch failed.
    std::optional<Clock::time_point> reached() const
    {
        const std::lock_guard lock(m_mutex);
        if (m_failure)
            throw std::runtime_error(*m_failure);
        return m_reached;
    }
    std::optional<Clock::time_point> waitUntilReached(std::chrono::seconds bound)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, bound, [this] { return m_reached.has_value() || m_failure; });
        if (m_failure)
            throw std::runtime_error(*m_failure);
        return m_reached;
    }
    // When the first rename that changed the count was read.
    std::optional<Clock::time_point> firstChange() const
    {
        const std::lock_guard lock(m_mutex);
        return m_firstChange;
    }

private:
    // Called with the lock held, or before the thread starts.
    void noteName(std::string_view name)
    {
        const auto info = name.find(":2,");
        const bool flagged
            = info != std::string_view::npos && name.substr(info + 3).find('F') != std::string_view::npos;
        auto [at, added] = m_files.try_emplace(std::string(name.substr(0, info)), flagged);
        if (added) {
            m_flagged += flagged ? 1 : 0;
        } else if (at->second != flagged) {
            at->second = flagged;
            if (flagged)
                ++m_flagged;
            else
                --m_flagged;
        }
    }

    void run(const std::stop_token& stop)
    {
        alignas(inotify_event) char buffer[1 << 16];
        while (!stop.stop_requested()) {
            pollfd ready { m_inotify.get(), POLLIN, 0 };
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t got = ::read(m_inotify.get(), buffer, sizeof buffer);
            if (got <= 0)
                continue;
            const auto now = Clock::now();
            const std::lock_guard lock(m_mutex);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW) {
                    m_failure = "the folder's renames came faster than they were read";
                    m_changed.notify_all();
                    return;
                }
                if (event->len > 0)
                    noteName(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (!m_watching)
                continue;
            if (!m_firstChange && m_flagged != m_from)
                m_firstChange = now;
            if (m_flagged == m_target) {
                m_reached = now;
                m_watching = false;
                m_changed.notify_all();
            }
        }
    }

    reruvaz::UniqueFd m_inotify;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<std::string, bool> m_files; // by the name's unique part: flagged
    std::size_t m_flagged = 0;
    bool m_watching = false;
    std::size_t m_target = 0;
    std::size_t m_from = 0;
    std::optional<Clock::time_point> m_reached;
    std::optional<Clock::time_point> m_firstChange;
    std::optional<std::string> m_failure;
    std::jthread m_thread; // last: it uses the members above
};

// The folder's flagged messages as Dovecot counts them, in a conversation of its own: the check
// that the files tell what the server says. It opens the folder to write, so that Dovecot notes
// the folder as read since its last change (a read-only look leaves the next one to read it again).
std::size_t flaggedOnServer(const MailAccount& account, const std::string& password)
{
    MailNetworkTransport transport(60);
    IMAPSession session(transport);
    session.connectAndLogin(account, password);
    session.select(folderName, false);
    const auto reply = session.runCommand("UID SEARCH RETURN (COUNT) FLAGGED");
    if (!IMAPSession::isOK(reply.statusLine))
        throw std::runtime_error("UID SEARCH refused: " + reply.statusLine);
    std::optional<std::size_t> count;
    for (const std::string& line : reply.untaggedLines) {
        const auto at = line.find(" COUNT ");
        if (line.starts_with("* ESEARCH") && at != std::string::npos) {
            if (const auto parsed = reruvaz::number::parseInteger(std::string_view(line).substr(at + 7)))
                count = static_cast<std::size_t>(*parsed);
        }
    }
    session.runCommand("LOGOUT");
    if (!count)
        throw std::runtime_error("no count in the answer to UID SEARCH RETURN (COUNT)");
    return *count;
}

// ---- a turn's figures ----

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// The conversation a turn had with the server, in milliseconds from the turn's start.
struct Wire {
    std::size_t connections = 0;
    double connected = none;
    double loggedIn = none;
    double selected = none;
    double firstStoreSent = none;
    double lastStoreAnswered = none;
    double storeServer = 0; // the STOREs' time from their last byte to their answer, summed
    std::size_t stores = 0;
    double firstFetchSent = none;
    double lastFetchAnswered = none;
    double fetchServer = 0;
    std::size_t fetches = 0;
    double loggedOut = none;
    std::vector<std::string> commands; // each by name, sent-answered
};

// The commands sent since `start`, with their answers: over the connections accepted since (counted)
// and over one kept open from before.
Wire wireSince(const TimedRelay& relay, Clock::time_point start)
{
    Wire wire;
    const std::vector<TimedRelay::Line> lines = relay.linesSince(start);
    std::map<std::size_t, bool> ours; // the connections that spoke since the start
    std::map<std::pair<std::size_t, std::string>, const TimedRelay::Line*> commands;
    for (const TimedRelay::Line& line : lines) {
        ours[line.connection] = true;
        if (line.kind == TimedRelay::Line::Kind::accepted) {
            ++wire.connections;
            if (std::isnan(wire.connected))
                wire.connected = msBetween(start, line.begun);
        }
    }
    const auto tagOf = [](const std::string& head) { return head.substr(0, head.find(' ')); };
    const auto nameOf = [](const std::string& head) {
        const auto first = head.find(' ');
        if (first == std::string::npos)
            return std::string();
        std::string rest = head.substr(first + 1);
        const auto second = rest.find(' ');
        std::string name = rest.substr(0, second);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == "UID" && second != std::string::npos) {
            std::string verb = rest.substr(second + 1, rest.find(' ', second + 1) - second - 1);
            for (char& c : verb)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            name += " " + verb;
        }
        return name;
    };
    for (const TimedRelay::Line& line : lines) {
        if (!ours.contains(line.connection))
            continue;
        if (line.kind == TimedRelay::Line::Kind::command) {
            commands[{ line.connection, tagOf(line.head) }] = &line;
            continue;
        }
        if (line.kind != TimedRelay::Line::Kind::answer)
            continue;
        const auto found = commands.find({ line.connection, tagOf(line.head) });
        if (found == commands.end())
            continue;
        const TimedRelay::Line& command = *found->second;
        const std::string name = nameOf(command.head);
        const double sent = msBetween(start, command.begun);
        const double answered = msBetween(start, line.ended);
        const double serverMs = msBetween(command.ended, line.ended);
        wire.commands.push_back(name + " " + fixed(sent, 1) + "-" + fixed(answered, 1));
        if (name == "LOGIN" || name == "AUTHENTICATE") {
            wire.loggedIn = answered;
        } else if (name == "SELECT" || name == "EXAMINE") {
            wire.selected = answered;
        } else if (name == "UID STORE") {
            if (std::isnan(wire.firstStoreSent))
                wire.firstStoreSent = sent;
            wire.lastStoreAnswered = answered;
            wire.storeServer += serverMs;
            ++wire.stores;
        } else if (name == "UID FETCH") {
            if (std::isnan(wire.firstFetchSent))
                wire.firstFetchSent = sent;
            wire.lastFetchAnswered = answered;
            wire.fetchServer += serverMs;
            ++wire.fetches;
        } else if (name == "LOGOUT") {
            wire.loggedOut = answered;
        }
    }
    return wire;
}

struct Turn {
    double held = none; // until the poll counted every change on the server
    double firstSeen = none; // until the poll first counted one
    double clickTurn = none; // ours: bulkStar() itself
    double editEnded = none; // ours: the last slice of the edit landed
    double confirmed = none; // ours: no change left unconfirmed; the anchor: its LOGOUT answered
    double stored = none; // the anchor: its last UID STORE answered, by its own clock
    Wire wire;
};

double medianOf(const std::vector<Turn>& turns, double Turn::*field)
{
    std::vector<double> values;
    for (const Turn& turn : turns) {
        if (!std::isnan(turn.*field))
            values.push_back(turn.*field);
    }
    return values.empty() ? none : reruvaz::test::percentile(values, 0.5);
}

double medianOfWire(const std::vector<Turn>& turns, double Wire::*field)
{
    std::vector<double> values;
    for (const Turn& turn : turns) {
        if (!std::isnan(turn.wire.*field))
            values.push_back(turn.wire.*field);
    }
    return values.empty() ? none : reruvaz::test::percentile(values, 0.5);
}

std::string ms(double value) { return std::isnan(value) ? std::string("-") : fixed(value, 1) + " ms"; }

} // namespace

int main()
{
    if (!reruvaz::test::inKeyringTestSession()) {
        std::cout << "ViewModelWriteBackBenchmark: skipped, it needs the private keyring session of "
                     "scripts/test-session.sh (run: scripts/test-session.sh "
                     "<build>/Benchmarks/ViewModelWriteBackBenchmark)\n";
        return 0;
    }
    try {
        // The threads run as the program has them, behind its main thread.
        reruvaz::backgroundPriority::setNiceness(reruvaz::backgroundPriority::interactiveProgramNiceness);
        reruvaz::backgroundPriority::shareWithGlibThreadPools();
        reruvaz::backgroundPriority::runThisThreadPromptly();
        zevezazi::test::StandaloneViewModelSetup setup;
        auto& loop = setup.loop;

        reruvaz::test::DovecotServer server({ .reuseProcesses = true, .user = { "bench", "bench-pass" } });
        reruvaz::test::TempDir work;
        TimedRelay relay(server.plainPort());
        const MailAccount direct = server.account(MailTLSMode::plainLocal);

        const std::vector<std::string> mail = conversationMail(folderMessages);
        // The first message synced alone: a first sync takes only the newest messages, the
        // catch-up after it every one above.
        server.writeMaildirMessages(folderName, { mail.front() });

        MailAccount account = direct;
        account.imapPort = relay.port();
        account.id = reruvaz::Uuid::random();
        account.syncLimit = 200;
        {
            MailStore seed(setup.data, &setup.logger);
            seed.saveAccounts({ account });
            seed.savePassword(server.password(), account.id);
            // No sync of its own in the middle of a turn.
            MailSettings settings;
            settings.syncIntervalMinutes = 24 * 60;
            seed.saveSettings(settings);
        }
        auto model = zevezazi::test::makeViewModel(setup.data, setup.logger, true);
        const auto syncAndWait = [&] {
            model->syncAllAccounts();
            loop->runUntil([&] { return !*model->isSyncing; }, std::chrono::hours(1));
        };
        syncAndWait();
        if (model->messages->size() != 1)
            throw std::runtime_error("the first message did not arrive: " + model->toastMessage->value_or(""));
        server.writeMaildirMessages(folderName, std::vector<std::string>(mail.begin() + 1, mail.end()));
        server.status(folderName); // Dovecot indexes the new files before anyone is timed
        const auto syncStarted = Clock::now();
        syncAndWait();
        if (model->messages->size() != mail.size())
            throw std::runtime_error("only " + integer(model->messages->size()) + " of " + integer(mail.size())
                + " messages arrived: " + model->toastMessage->value_or(""));
        const double syncSeconds = msBetween(syncStarted, Clock::now()) / 1000;

        // Nothing of the view model's own runs beside a turn: no list or search index made, no
        // save or fold of the store's journal under way.
        const auto quiet = [&] {
            model->visibleThreads();
            return !*model->isSyncing && !model->isMakingThreadList() && !model->isRegroupingThreads()
                && !model->isEditingInBulk() && !model->isFoldingSearchTexts() && !model->isIndexingSearchTexts()
                && model->pendingServerChangeCount() == 0;
        };
        const auto settle = [&] {
            if (!loop->runUntil(quiet, std::chrono::minutes(10)))
                throw std::runtime_error("the view model did not settle");
            model->waitForPendingSaves();
            model->waitUntilStoreIdle();
            loop->runPending();
        };
        settle();
        const VisibleThreadList visible = model->visibleThreads();
        FlaggedFiles files(server.maildir(folderName));
        // Dovecot reads a Maildir whole again at each command while it changed within the last
        // second: a turn starts on a folder at rest, read since its last change.
        const auto restServer = [&](std::size_t expected) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            const std::size_t flagged = flaggedOnServer(direct, server.password());
            if (flagged != expected || files.count() != expected)
                throw std::runtime_error("the server holds " + integer(flagged) + " flagged messages, their files "
                    + integer(files.count()) + ", where " + integer(expected) + " were expected");
        };
        restServer(0);
        std::cout << "folder: " << integer(mail.size()) << " messages in " << integer(visible.size())
                  << " conversations, synced in " << fixed(syncSeconds, 1) << " s\n";

        const fs::path python = reruvaz::test::testPython("ViewModelWriteBackBenchmark");
        const fs::path script = fs::path(ZEVEZAZI_SOURCE_ROOT) / "Benchmarks/ZeveZaziApp/ViewModels/imap_uid_store.py";
        const fs::path setFile = work.path() / "uid-set.txt";
        const auto runScript = [&](char mode) {
            return reruvaz::test::runBenchTool(python,
                { script.string(), server.host(), integer(relay.port()), server.username(), server.password(),
                    folderName, setFile.string(), std::string(1, mode) })
                .stdoutString();
        };
        const auto scriptTime = [](const std::string& output, std::string_view key) {
            const auto at = output.find(std::string(key) + "=");
            const auto end = at == std::string::npos ? at : output.find('\n', at);
            const auto seconds = at == std::string::npos
                ? std::nullopt
                : reruvaz::number::parseDouble(output.substr(at + key.size() + 1, end - at - key.size() - 1));
            if (!seconds)
                throw std::runtime_error("imap_uid_store.py did not say " + std::string(key) + ": " + output);
            // Python's time.monotonic() reads CLOCK_MONOTONIC, as steady_clock does here.
            return Clock::time_point(
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds)));
        };
        const auto bound = std::chrono::seconds(600);

        struct Size {
            std::size_t conversations = 0;
            int turns = 0;
        };
        bool warmed = false;
        for (const Size size : { Size { 500, 5 }, Size { 5'000, 3 } }) {
            std::vector<std::string> ids;
            std::vector<std::uint32_t> uids;
            {
                const VisibleThreadList list = model->visibleThreads();
                for (std::size_t i = 0; i < size.conversations && i < list.size(); ++i) {
                    ids.push_back(list[i].id);
                    for (const SharedMailMessage& message : list[i].messages)
                        uids.push_back(message->uid);
                }
            }
            std::sort(uids.begin(), uids.end());
            const std::size_t count = uids.size();
            {
                std::ofstream out(setFile, std::ios::binary | std::ios::trunc);
                out << uidSetLines(uids);
            }
            std::size_t setLines = 0;
            std::size_t setBytes = 0;
            {
                const std::string lines = uidSetLines(uids);
                setLines = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
                setBytes = lines.size() - setLines;
            }

            const auto ours = [&](bool timed) {
                Turn turn;
                model->selectThreads(ids); // the Shift+click before, not timed
                loop->runPending();
                files.watchFor(count);
                const auto start = Clock::now();
                model->bulkStar();
                turn.clickTurn = msBetween(start, Clock::now());
                std::optional<Clock::time_point> editEnded;
                std::optional<Clock::time_point> confirmed;
                const bool done = loop->runUntil(
                    [&] {
                        const auto now = Clock::now();
                        if (!editEnded && !model->isEditingInBulk())
                            editEnded = now;
                        if (editEnded && !confirmed && model->pendingServerChangeCount() == 0)
                            confirmed = now;
                        return confirmed && files.reached();
                    },
                    bound);
                if (!done)
                    throw std::runtime_error("the server did not get every star: " + model->toastMessage->value_or(""));
                turn.held = msBetween(start, *files.reached());
                turn.firstSeen = msBetween(start, files.firstChange().value_or(*files.reached()));
                turn.editEnded = msBetween(start, *editEnded);
                turn.confirmed = msBetween(start, *confirmed);
                turn.wire = wireSince(relay, start);
                restServer(count);
                // The stars off again by the same bar, so that the list and the server agree.
                settle();
                model->selectThreads(ids);
                loop->runPending();
                files.watchFor(0);
                model->bulkStar();
                if (!loop->runUntil([&] { return files.reached() && quiet(); }, bound))
                    throw std::runtime_error("the stars did not come off");
                settle();
                restServer(0);
                if (timed)
                    return turn;
                return Turn {};
            };
            const auto anchor = [&] {
                Turn turn;
                files.watchFor(count);
                const std::string output = runScript('+');
                const auto reached = files.waitUntilReached(bound);
                if (!reached)
                    throw std::runtime_error("the server did not get the anchor's stars");
                const auto start = scriptTime(output, "started");
                turn.held = msBetween(start, *reached);
                turn.firstSeen = msBetween(start, files.firstChange().value_or(*reached));
                turn.stored = msBetween(start, scriptTime(output, "stored"));
                turn.confirmed = msBetween(start, scriptTime(output, "ended"));
                turn.wire = wireSince(relay, start);
                restServer(count);
                files.watchFor(0);
                runScript('-');
                if (!files.waitUntilReached(bound))
                    throw std::runtime_error("the anchor's stars did not come off");
                restServer(0);
                return turn;
            };
            if (!warmed) {
                // One turn of each untimed: Dovecot's caches, the first round's code.
                ours(false);
                anchor();
                warmed = true;
            }
            std::vector<Turn> oursTurns;
            std::vector<Turn> anchorTurns;
            std::vector<double> ratios;
            for (int turn = 0; turn < size.turns; ++turn) {
                reruvaz::test::runInTurnOrder(
                    turn, [&] { oursTurns.push_back(ours(true)); }, [&] { anchorTurns.push_back(anchor()); });
                ratios.push_back(oursTurns.back().held / anchorTurns.back().held);
            }

            const double oursHeld = medianOf(oursTurns, &Turn::held);
            const double anchorHeld = medianOf(anchorTurns, &Turn::held);
            const double ratio = oursHeld / anchorHeld;
            std::cout << "\n"
                      << integer(size.conversations) << " conversations, " << integer(count)
                      << " messages, their UIDs as " << integer(setBytes) << " bytes of sequence sets ("
                      << integer(setLines) << " UID STORE for the anchor), median of " << size.turns << " turns:\n";
            std::cout << "  from the click until Dovecot holds every star: " << ms(oursHeld)
                      << " against one imaplib UID STORE session " << ms(anchorHeld) << " = " << fixed(ratio, 2)
                      << "x, turns " << fixed(reruvaz::test::percentile(ratios, 0), 2) << "-"
                      << fixed(reruvaz::test::percentile(ratios, 1), 2) << "x (target at most 1.50x) "
                      << reruvaz::test::verdict(ratio <= 1.5) << "\n";
            std::cout << "  ours, conversations with the server a turn:";
            for (const Turn& turn : oursTurns)
                std::cout << " " << turn.wire.connections;
            std::cout << " (new connections; 0: the account's kept one carried the turn)\n";
            std::cout << "  ours, from the click (medians): the click's turn "
                      << ms(medianOf(oursTurns, &Turn::clickTurn)) << ", the edit's last slice "
                      << ms(medianOf(oursTurns, &Turn::editEnded)) << ", the round's connection "
                      << ms(medianOfWire(oursTurns, &Wire::connected)) << ", logged in "
                      << ms(medianOfWire(oursTurns, &Wire::loggedIn)) << ", folder selected "
                      << ms(medianOfWire(oursTurns, &Wire::selected)) << ", first UID STORE sent "
                      << ms(medianOfWire(oursTurns, &Wire::firstStoreSent)) << ", last answered "
                      << ms(medianOfWire(oursTurns, &Wire::lastStoreAnswered)) << " ("
                      << integer(oursTurns.front().wire.stores) << " commands, the server's part "
                      << ms(medianOfWire(oursTurns, &Wire::storeServer)) << "), first star held "
                      << ms(medianOf(oursTurns, &Turn::firstSeen)) << ", all held " << ms(oursHeld)
                      << "; UID FETCH (FLAGS) from " << ms(medianOfWire(oursTurns, &Wire::firstFetchSent)) << " to "
                      << ms(medianOfWire(oursTurns, &Wire::lastFetchAnswered)) << " ("
                      << integer(oursTurns.front().wire.fetches) << " commands, the server's part "
                      << ms(medianOfWire(oursTurns, &Wire::fetchServer)) << "), logged out "
                      << ms(medianOfWire(oursTurns, &Wire::loggedOut)) << ", no change left unconfirmed "
                      << ms(medianOf(oursTurns, &Turn::confirmed)) << "\n";
            std::cout << "  the anchor, from its start (medians): connected "
                      << ms(medianOfWire(anchorTurns, &Wire::connected)) << ", logged in "
                      << ms(medianOfWire(anchorTurns, &Wire::loggedIn)) << ", folder selected "
                      << ms(medianOfWire(anchorTurns, &Wire::selected)) << ", UID STORE sent "
                      << ms(medianOfWire(anchorTurns, &Wire::firstStoreSent)) << ", answered "
                      << ms(medianOfWire(anchorTurns, &Wire::lastStoreAnswered)) << " (the server's part "
                      << ms(medianOfWire(anchorTurns, &Wire::storeServer)) << "), all held " << ms(anchorHeld)
                      << ", logged out " << ms(medianOf(anchorTurns, &Turn::confirmed)) << "\n";
            // Each turn's commands as they passed the relay, sent-answered in ms from its start.
            for (std::size_t at = 0; at < oursTurns.size(); ++at) {
                const Turn& turn = oursTurns[at];
                std::cout << "  ours, turn " << at + 1 << ": click " << fixed(turn.clickTurn, 1) << ", slices ended "
                          << fixed(turn.editEnded, 1) << ", " << turn.wire.connections << " connections, the first "
                          << fixed(turn.wire.connected, 1) << ";";
                for (const std::string& command : turn.wire.commands)
                    std::cout << " " << command << ";";
                std::cout << " first held " << fixed(turn.firstSeen, 1) << ", all held " << fixed(turn.held, 1)
                          << ", confirmed " << fixed(turn.confirmed, 1) << "\n";
            }
            for (std::size_t at = 0; at < anchorTurns.size(); ++at) {
                const Turn& turn = anchorTurns[at];
                std::cout << "  anchor, turn " << at + 1 << ": connected " << fixed(turn.wire.connected, 1) << ";";
                for (const std::string& command : turn.wire.commands)
                    std::cout << " " << command << ";";
                std::cout << " first held " << fixed(turn.firstSeen, 1) << ", all held " << fixed(turn.held, 1) << "\n";
            }
        }

        model->store().deletePassword(account.id);
        model->prepareForTermination();
        model.reset();
        return reruvaz::test::exitStatusOfTargets();
    } catch (const std::exception& error) {
        std::cerr << "ViewModelWriteBackBenchmark: " << error.what() << "\n";
        return 1;
    }
}
