#pragma once

// IMAPFaultProxy: a TCP proxy on 127.0.0.1 between the program's IMAP client and a real server
// (Dovecot's plain listener) that breaks the conversation where a test says, for the tests of
// what the program does with a change whose outcome it never heard, or that was refused.
//
//     reruvaz::test::DovecotServer server;
//     reruvaz::test::IMAPFaultProxy proxy(server.plainPort());
//     const auto account = proxy.route(server.account(zevezazi::MailTLSMode::plainLocal, user));
//     proxy.cutAfter("UID MOVE", IMAPFaultProxy::When::afterServerReply);
//     client.writeBackChanges(account, password, changes, report);   // throws: the connection ended
//     EXPECT_EQ(proxy.faults().size(), 1u);                            // and the server moved the mail
//     EXPECT_EQ(proxy.countCommands("UID COPY"), 0u);
//
// - The client side is plain IMAP, so that the proxy sees the commands: a "Local Plain" account
//   (plainLocal, loopback only) reaches it. Each connection accepted gets one of its own to the
//   upstream port on 127.0.0.1, and bytes pass both ways; all connections run on one thread of
//   the proxy's own.
// - The client's commands are framed by their CRLF lines and literals ("{n}" and "{n+}"), so a
//   literal's bytes are never taken for a command; the data lines of AUTHENTICATE and IDLE are not
//   commands either. The server's replies are framed the same way, so that a command's tagged
//   reply is known. A line longer than maxLineBytes ends its connection (listed in problems());
//   literals stream through, and what waits to be written is bounded in each direction.
// - A fault strikes the commands whose text (without the tag, up to the first literal, as
//   recorded) holds its pattern, ASCII letters in any case ("UID MOVE", "APPEND", "LOGIN"),
//   counted over all connections from the moment it is set (see IMAPFaultOccurrence). One fault at most
//   strikes a command, the one set first. Faults set later change nothing of commands already
//   under way.
// - Settings (delays, hidden capabilities, refused connections) hold for what happens after the
//   call.
// Safe to use from several threads. The destructor ends every connection.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Files/UniqueFd.h"
#include "Support/WaitUntil.h"
#include "ZeveZaziCore/Models/MailAccount.h"

namespace reruvaz::test {

// Which of the commands matching a fault it strikes: the `nth` (from 1) and each one after it
// until it struck `times` times (0: no end). With a `probability` below 1, each of those is struck
// only so often, by a draw from the proxy's generator: the same seed and the same commands in the
// same order strike the same ones.
struct IMAPFaultOccurrence {
    std::size_t nth = 1;
    std::size_t times = 1;
    double probability = 1;
};

class IMAPFaultProxy {
public:
    // When a cut or a farewell strikes its command.
    enum class When {
        // Right after the command's last byte went to the server, before any reply to it reaches
        // the client: whether the server did it is unknown to both.
        afterForwarding,
        // When the server's tagged reply to it arrived, instead of passing it on: the server did
        // it, the client never hears.
        afterServerReply,
    };

    using Occurrence = IMAPFaultOccurrence;

    struct Command {
        std::size_t connection = 0; // from 0, in the order accepted
        std::string tag;
        // Without the tag; a literal stands as its "{n}" without its bytes, LOGIN's password and
        // AUTHENTICATE's initial response as "***". Cut to maxRecordedBytes.
        std::string text;
    };

    static constexpr std::string_view farewellLine = "* BYE Server shutting down.\r\n";
    static constexpr std::string_view unavailableReply = "NO [UNAVAILABLE] Try again later";
    // Twice the client's own bound on a line (kMailMaxLineBytes), so that the client meets its
    // bound before the proxy does.
    static constexpr std::size_t maxLineBytes = std::size_t { 2 } << 20;
    static constexpr std::size_t maxRecordedBytes = 4096;
    // The oldest commands are forgotten past this many.
    static constexpr std::size_t maxRecordedCommands = 100'000;

    // Listens on a free loopback port and serves on its own thread; throws std::runtime_error
    // when it cannot listen.
    explicit IMAPFaultProxy(std::uint16_t upstreamPort, std::uint64_t seed = 1);
    ~IMAPFaultProxy();
    IMAPFaultProxy(const IMAPFaultProxy&) = delete;
    IMAPFaultProxy& operator=(const IMAPFaultProxy&) = delete;

    std::uint16_t port() const { return m_port; }
    // `account` reaching the server through the proxy: 127.0.0.1, port(), plainLocal.
    zevezazi::MailAccount route(zevezazi::MailAccount account) const;

    // ---- faults ----
    // Ends the connection, both sides, without a word to the client.
    void cutAfter(std::string pattern, When when, Occurrence occurrence = {});
    // Sends farewellLine to the client and ends the connection.
    void sayByeAfter(std::string pattern, When when, Occurrence occurrence = {});
    // Answers the command with "<tag> <reply>" itself; nothing of it reaches the server. The
    // answer comes after the server's replies to the commands sent before it.
    void refuse(std::string pattern, Occurrence occurrence = {}, std::string reply = std::string(unavailableReply));
    // Faults set so far strike no more.
    void clearFaults();

    // A slow server: each line of the server's (with the literals it announces) reaches the client
    // `delay` after it arrived. Zero: at once.
    void delayReplies(std::chrono::milliseconds delay);
    // A server that trickles: the bytes for the client go one at a time, `pause` apart (zero: one
    // byte a write without pausing). None: as they come.
    void trickleReplies(std::optional<std::chrono::milliseconds> pause);
    // While on, every new connection is accepted and closed at once.
    void refuseConnections(bool on);
    // Takes the capability (any case: "MOVE", "UIDPLUS") out of the server's CAPABILITY responses
    // and [CAPABILITY …] response codes, so the client believes the server lacks it.
    void hideCapability(std::string name);

    // ---- what happened ----
    std::vector<Command> commands() const;
    // The commands whose text holds `pattern` (as a fault matches).
    std::size_t countCommands(std::string_view pattern) const;
    // The faults that struck, in order: "cut after the server's reply to: UID MOVE 4 \"Trash\"",
    // "BYE after passing on: …", "refused: …". Each is listed before the client can see it: a cut
    // or a farewell as its connection closes, a refusal as its answer goes on its way.
    std::vector<std::string> faults() const;
    // Connections passed on to the server, and connections refused.
    std::size_t connections() const;
    std::size_t refusedConnections() const;
    // What went wrong on the proxy's side: an upstream that would not connect, a line past the bound.
    std::vector<std::string> problems() const;
    // Wait until `count` commands holding `pattern` were seen, or `count` faults struck; false when
    // that has not happened within `bound` (a safety net, not a timing assumption).
    bool waitForCommand(std::string_view pattern, std::size_t count = 1, std::chrono::seconds bound = stateBound) const;
    bool waitForFaults(std::size_t count = 1, std::chrono::seconds bound = stateBound) const;

private:
    enum class Action { cut, farewell, refuse };
    struct Fault {
        Action action = Action::cut;
        When when = When::afterForwarding;
        std::string pattern {};
        Occurrence occurrence {};
        std::string reply {};
        std::size_t matched = 0;
        std::size_t struck = 0;
    };
    // What a fault does to one command.
    struct Strike {
        Action action = Action::cut;
        When when = When::afterForwarding;
        std::string reply {};
    };
    struct Settings {
        std::chrono::milliseconds delay { 0 };
        std::optional<std::chrono::milliseconds> trickle;
        std::vector<std::string> hiddenCapabilities;
        bool refuseConnections = false;
    };
    struct Connection;

    void addFault(Fault fault);
    void run(std::stop_token stop);
    void accept(std::vector<std::unique_ptr<Connection>>& connections);
    // The fault that strikes a command whose first line (without the tag) is `text`, counting it.
    std::optional<Strike> strikeFor(std::string_view text);
    double draw();
    void record(Command command);
    void noteFault(std::string description);
    void noteProblem(std::string problem);
    Settings settings() const;

    // The per-connection work of the loop, on the proxy's thread.
    void readFromClient(Connection& connection, std::chrono::steady_clock::time_point now, const Settings& settings);
    void readFromServer(Connection& connection, std::chrono::steady_clock::time_point now, const Settings& settings);
    void frameClient(Connection& connection, std::chrono::steady_clock::time_point now, const Settings& settings);
    void frameServer(Connection& connection, std::chrono::steady_clock::time_point now, const Settings& settings);
    void beginCommand(Connection& connection, std::string_view line, std::chrono::steady_clock::time_point now,
        const Settings& settings);
    void finishCommand(Connection& connection);
    void serverAnswered(Connection& connection, std::string_view tag, std::string line,
        std::chrono::steady_clock::time_point releaseAt);
    void releaseRefusals(Connection& connection, std::chrono::steady_clock::time_point releaseAt);
    void advance(Connection& connection, std::chrono::steady_clock::time_point now, const Settings& settings);

    std::uint16_t m_upstreamPort = 0;
    std::uint16_t m_port = 0;
    UniqueFd m_listener;
    UniqueFd m_wake;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Fault> m_faults;
    Settings m_settings;
    std::uint64_t m_random = 0;
    std::deque<Command> m_commands;
    std::vector<std::string> m_struck;
    std::vector<std::string> m_problems;
    std::size_t m_connections = 0;
    std::size_t m_refusedConnections = 0;

    std::jthread m_thread;
};

} // namespace reruvaz::test
