#include "Support/IMAPFaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"
#include "Support/LoopbackHelper.h"

namespace reruvaz::test {

namespace {

using Clock = std::chrono::steady_clock;

// What waits to be written toward one side before the proxy stops reading from the other: a
// client that does not read its replies holds the server back, as it would over a direct
// connection, instead of growing the proxy's memory.
constexpr std::size_t maxPendingBytes = std::size_t { 1 } << 20;
constexpr std::size_t readChunkBytes = 64 * 1024;

enum class Arrived { nothing, bytes, end };

// Appends what the non-blocking `fd` has to `into`: nothing when none waits or the read failed
// (then `failed` is set), the end when the peer closed.
Arrived readInto(int fd, std::string& into, bool& failed)
{
    char buffer[readChunkBytes];
    const auto count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            failed = true;
        return Arrived::nothing;
    }
    if (count == 0)
        return Arrived::end;
    into.append(buffer, static_cast<std::size_t>(count));
    return Arrived::bytes;
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("IMAPFaultProxy: " + what); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameAsciiLetter(char a, char b) { return lowerAscii(a) == lowerAscii(b); }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameAsciiLetter);
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool containsIgnoringAsciiCase(std::string_view text, std::string_view pattern)
{
    return std::search(text.begin(), text.end(), pattern.begin(), pattern.end(), sameAsciiLetter) != text.end();
}

std::string_view firstWord(std::string_view text) { return text.substr(0, text.find(' ')); }

// What follows the first word and the space after it; empty when nothing does.
std::string_view afterFirstWord(std::string_view text)
{
    const auto space = text.find(' ');
    return space == std::string_view::npos ? text.substr(text.size()) : text.substr(space + 1);
}

std::string_view withoutLineEnd(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

struct Literal {
    std::int64_t count = 0;
    // "{n}" waits for the server's continuation request; "{n+}" (RFC 7888) does not.
    bool synchronizing = true;
};

// The literal announced at the end of a line (RFC 3501, section 4.3), as the client's reader
// finds it: its bytes follow the line end, and the line goes on after them.
std::optional<Literal> trailingLiteral(std::string_view text)
{
    if (!text.ends_with('}'))
        return std::nullopt;
    const auto open = text.rfind('{');
    if (open == std::string_view::npos)
        return std::nullopt;
    auto digits = text.substr(open + 1, text.size() - open - 2);
    Literal literal;
    if (digits.ends_with('+')) {
        literal.synchronizing = false;
        digits.remove_suffix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), literal.count);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return literal;
}

// LOGIN's first argument as sent: an atom, a quoted string or the "{n}" of a literal.
std::string_view firstArgument(std::string_view arguments)
{
    if (!arguments.starts_with('"'))
        return firstWord(arguments);
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        if (arguments[at] == '\\')
            ++at;
        else if (arguments[at] == '"')
            return arguments.substr(0, at + 1);
    }
    return arguments;
}

// A command's first line without its tag, as recorded: the secrets a test log must not keep
// become "***".
std::string redactedFirstLine(std::string_view text)
{
    const auto name = firstWord(text);
    const auto arguments = afterFirstWord(text);
    if (equalsIgnoringAsciiCase(name, "LOGIN"))
        return std::string(name) + " " + std::string(firstArgument(arguments)) + " ***";
    if (equalsIgnoringAsciiCase(name, "AUTHENTICATE")) {
        // The initial response (RFC 4959) carries the password or the access token.
        return std::string(name) + " " + std::string(firstWord(arguments))
            + (afterFirstWord(arguments).empty() ? "" : " ***");
    }
    return std::string(text);
}

bool isStatusWord(std::string_view word)
{
    for (const std::string_view status : { "OK", "NO", "BAD", "PREAUTH", "BYE" }) {
        if (equalsIgnoringAsciiCase(word, status))
            return true;
    }
    return false;
}

// A server line (without its line end) without the capabilities `hidden`, where it lists
// capabilities: a CAPABILITY response, or a status response whose response code is CAPABILITY, as
// Dovecot's greeting and its reply to LOGIN are (RFC 3501, sections 7.2.1 and 7.1).
std::string withoutCapabilities(std::string_view text, const std::vector<std::string>& hidden)
{
    const auto rest = afterFirstWord(text);
    const auto word = firstWord(rest);
    const std::size_t wordAt = text.size() - rest.size();
    std::size_t from = 0;
    std::size_t to = text.size();
    if (firstWord(text) == "*" && equalsIgnoringAsciiCase(word, "CAPABILITY")) {
        from = wordAt + word.size();
    } else if (isStatusWord(word) && startsWithIgnoringAsciiCase(afterFirstWord(rest), "[CAPABILITY ")) {
        from = wordAt + word.size() + 1 + std::string_view("[CAPABILITY").size();
        to = text.find(']', from);
        if (to == std::string_view::npos)
            return std::string(text);
    } else {
        return std::string(text);
    }
    std::string kept;
    for (auto list = text.substr(from, to - from); !list.empty();) {
        const auto name = firstWord(list);
        list = afterFirstWord(list);
        const bool isHidden = std::any_of(
            hidden.begin(), hidden.end(), [&](const std::string& h) { return equalsIgnoringAsciiCase(h, name); });
        if (!name.empty() && !isHidden)
            kept += " " + std::string(name);
    }
    return std::string(text.substr(0, from)) + kept + std::string(text.substr(to));
}

// SplitMix64: small, and the same numbers on every platform and standard library, which
// std::uniform_real_distribution does not promise.
std::uint64_t splitMix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void noDelay(int fd)
{
    // A byte a write (trickling) must not wait for the acknowledgement of the one before.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Ends our side of a connection: what was written still arrives, then the end of the stream.
// Unread bytes would turn the close into a reset that can overtake them, so they are read away.
void hangUp(UniqueFd& fd)
{
    if (!fd)
        return;
    ::shutdown(fd.get(), SHUT_WR);
    char sink[4096];
    while (::read(fd.get(), sink, sizeof sink) > 0) { }
    fd.reset();
}

} // namespace

struct IMAPFaultProxy::Connection {
    struct Chunk {
        std::string bytes;
        Clock::time_point releaseAt {};
        // The fault this chunk carries out: once it is written, the connection ends.
        std::optional<std::string> endsWith {};
    };
    // A command of the client's whose tagged reply has not reached the client yet, in the order
    // sent.
    struct Outstanding {
        std::string tag;
        std::string text;
        bool answered = false;
        // The proxy's own answer, for a command it did not pass on.
        std::optional<std::string> refusal {};
        std::optional<Strike> onReply {};
    };

    std::size_t number = 0;
    UniqueFd client;
    UniqueFd server;
    bool clientClosed = false;
    bool serverClosed = false;
    bool done = false;
    // A cut or a farewell is under way: nothing more is read from either side.
    bool ending = false;

    // From the client: bytes not yet framed, and where the framing stands.
    std::string fromClient;
    std::int64_t clientLiteralLeft = 0;
    // The literal being waited for is synchronizing and none of it came yet.
    bool awaitingSyncLiteral = false;
    // The command goes on after a literal.
    bool inCommand = false;
    // The command is refused: nothing more of it goes to the server.
    bool swallowing = false;
    // LOGIN: what follows its first argument is not recorded.
    bool redactRest = false;
    Command command;
    std::optional<Strike> onForwarded;
    // AUTHENTICATE or IDLE under way: the client's lines are its data, not commands.
    std::optional<std::string> continuationTag;
    std::string toServer;
    // Queued for the client once toServer is written out: a fault after passing a command on.
    std::optional<Chunk> afterForwarded;

    // From the server.
    std::string fromServer;
    std::int64_t serverLiteralLeft = 0;
    Clock::time_point literalReleaseAt {};
    std::deque<Chunk> toClient;
    std::size_t toClientBytes = 0;
    Clock::time_point lastReleaseAt {};
    Clock::time_point nextByteAt {};
    std::deque<Outstanding> outstanding;

    void queue(std::string bytes, Clock::time_point releaseAt, std::optional<std::string> endsWith = {})
    {
        releaseAt = std::max(releaseAt, lastReleaseAt);
        lastReleaseAt = releaseAt;
        toClientBytes += bytes.size();
        toClient.push_back({ std::move(bytes), releaseAt, std::move(endsWith) });
    }

    // When the next byte for the client may go; none when nothing waits.
    std::optional<Clock::time_point> nextWriteToClient(const Settings& settings) const
    {
        if (toClient.empty())
            return std::nullopt;
        return settings.trickle ? std::max(toClient.front().releaseAt, nextByteAt) : toClient.front().releaseAt;
    }
};

IMAPFaultProxy::IMAPFaultProxy(std::uint16_t upstreamPort, std::uint64_t seed)
    : m_upstreamPort(upstreamPort)
    , m_random(seed)
{
    m_listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_listener)
        fail("socket() failed: " + std::string(std::strerror(errno)));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(m_listener.get(), 64) != 0
        || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("cannot listen on loopback: " + std::string(std::strerror(errno)));
    m_port = ntohs(address.sin_port);
    m_wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake)
        fail("eventfd() failed: " + std::string(std::strerror(errno)));
    m_thread = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

IMAPFaultProxy::~IMAPFaultProxy()
{
    m_thread.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
    m_thread.join();
}

zevezazi::MailAccount IMAPFaultProxy::route(zevezazi::MailAccount account) const
{
    account.imapHost = "127.0.0.1";
    account.imapPort = m_port;
    account.imapTLSMode = zevezazi::MailTLSMode::plainLocal;
    return account;
}

void IMAPFaultProxy::addFault(Fault fault)
{
    std::lock_guard lock(m_lock);
    m_faults.push_back(std::move(fault));
}

void IMAPFaultProxy::cutAfter(std::string pattern, When when, Occurrence occurrence)
{
    addFault({ .action = Action::cut, .when = when, .pattern = std::move(pattern), .occurrence = occurrence });
}

void IMAPFaultProxy::sayByeAfter(std::string pattern, When when, Occurrence occurrence)
{
    addFault({ .action = Action::farewell, .when = when, .pattern = std::move(pattern), .occurrence = occurrence });
}

void IMAPFaultProxy::refuse(std::string pattern, Occurrence occurrence, std::string reply)
{
    addFault({ .action = Action::refuse,
        .pattern = std::move(pattern),
        .occurrence = occurrence,
        .reply = std::move(reply) });
}

void IMAPFaultProxy::clearFaults()
{
    std::lock_guard lock(m_lock);
    m_faults.clear();
}

void IMAPFaultProxy::delayReplies(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_lock);
    m_settings.delay = std::max(delay, std::chrono::milliseconds(0));
}

void IMAPFaultProxy::trickleReplies(std::optional<std::chrono::milliseconds> pause)
{
    std::lock_guard lock(m_lock);
    m_settings.trickle = pause ? std::optional(std::max(*pause, std::chrono::milliseconds(0))) : std::nullopt;
}

void IMAPFaultProxy::refuseConnections(bool on)
{
    std::lock_guard lock(m_lock);
    m_settings.refuseConnections = on;
}

void IMAPFaultProxy::hideCapability(std::string name)
{
    std::lock_guard lock(m_lock);
    m_settings.hiddenCapabilities.push_back(std::move(name));
}

std::vector<IMAPFaultProxy::Command> IMAPFaultProxy::commands() const
{
    std::lock_guard lock(m_lock);
    return { m_commands.begin(), m_commands.end() };
}

std::size_t IMAPFaultProxy::countCommands(std::string_view pattern) const
{
    std::lock_guard lock(m_lock);
    return static_cast<std::size_t>(std::count_if(m_commands.begin(), m_commands.end(),
        [&](const Command& command) { return containsIgnoringAsciiCase(command.text, pattern); }));
}

std::vector<std::string> IMAPFaultProxy::faults() const
{
    std::lock_guard lock(m_lock);
    return m_struck;
}

std::size_t IMAPFaultProxy::connections() const
{
    std::lock_guard lock(m_lock);
    return m_connections;
}

std::size_t IMAPFaultProxy::refusedConnections() const
{
    std::lock_guard lock(m_lock);
    return m_refusedConnections;
}

std::vector<std::string> IMAPFaultProxy::problems() const
{
    std::lock_guard lock(m_lock);
    return m_problems;
}

bool IMAPFaultProxy::waitForCommand(std::string_view pattern, std::size_t count, std::chrono::seconds bound) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, bound, [&] {
        return static_cast<std::size_t>(std::count_if(m_commands.begin(), m_commands.end(),
                   [&](const Command& command) { return containsIgnoringAsciiCase(command.text, pattern); }))
            >= count;
    });
}

bool IMAPFaultProxy::waitForFaults(std::size_t count, std::chrono::seconds bound) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, bound, [&] { return m_struck.size() >= count; });
}

IMAPFaultProxy::Settings IMAPFaultProxy::settings() const
{
    std::lock_guard lock(m_lock);
    return m_settings;
}

// Called with m_lock held.
double IMAPFaultProxy::draw() { return static_cast<double>(splitMix64(m_random) >> 11) * 0x1.0p-53; }

std::optional<IMAPFaultProxy::Strike> IMAPFaultProxy::strikeFor(std::string_view text)
{
    std::lock_guard lock(m_lock);
    std::optional<Strike> strike;
    for (Fault& fault : m_faults) {
        if (!containsIgnoringAsciiCase(text, fault.pattern))
            continue;
        ++fault.matched;
        if (strike || fault.matched < fault.occurrence.nth)
            continue;
        if (fault.occurrence.times != 0 && fault.struck >= fault.occurrence.times)
            continue;
        if (fault.occurrence.probability < 1 && draw() >= fault.occurrence.probability)
            continue;
        ++fault.struck;
        strike = Strike { fault.action, fault.when, fault.reply };
    }
    return strike;
}

void IMAPFaultProxy::record(Command command)
{
    if (command.text.size() > maxRecordedBytes)
        command.text.resize(maxRecordedBytes);
    std::lock_guard lock(m_lock);
    if (m_commands.size() == maxRecordedCommands)
        m_commands.pop_front();
    m_commands.push_back(std::move(command));
    m_changed.notify_all();
}

void IMAPFaultProxy::noteFault(std::string description)
{
    std::lock_guard lock(m_lock);
    m_struck.push_back(std::move(description));
    m_changed.notify_all();
}

void IMAPFaultProxy::noteProblem(std::string problem)
{
    std::lock_guard lock(m_lock);
    m_problems.push_back(std::move(problem));
    m_changed.notify_all();
}

void IMAPFaultProxy::run(std::stop_token stop)
{
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> polled;
    while (!stop.stop_requested()) {
        const Settings current = settings();
        const auto now = Clock::now();
        std::optional<Clock::time_point> wakeAt;
        polled.assign({ { m_wake.get(), POLLIN, 0 }, { m_listener.get(), POLLIN, 0 } });
        for (const auto& connection : connections) {
            short clientEvents = 0;
            short serverEvents = 0;
            if (!connection->ending && !connection->clientClosed && connection->toServer.size() < maxPendingBytes)
                clientEvents |= POLLIN;
            if (!connection->ending && !connection->serverClosed && connection->toClientBytes < maxPendingBytes)
                serverEvents |= POLLIN;
            if (!connection->toServer.empty())
                serverEvents |= POLLOUT;
            if (const auto at = connection->nextWriteToClient(current)) {
                if (*at <= now)
                    clientEvents |= POLLOUT;
                else
                    wakeAt = wakeAt ? std::min(*wakeAt, *at) : *at;
            }
            // A descriptor with nothing asked of it stays out, or its hang-up would wake the loop
            // again and again.
            polled.push_back({ clientEvents ? connection->client.get() : -1, clientEvents, 0 });
            polled.push_back({ serverEvents ? connection->server.get() : -1, serverEvents, 0 });
        }
        int timeout = -1;
        if (wakeAt) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count();
            timeout = static_cast<int>(std::clamp<std::int64_t>(wait, 0, INT_MAX));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
            noteProblem("poll() failed: " + std::string(std::strerror(errno)));
            return;
        }
        if (polled[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(m_wake.get(), &count, sizeof count);
        }
        const auto later = Clock::now();
        constexpr short readable = POLLIN | POLLHUP | POLLERR;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = *connections[i];
            const pollfd& client = polled[2 + 2 * i];
            const pollfd& server = polled[3 + 2 * i];
            // The server's side first: a refusal of a synchronizing literal must be known before
            // the client's next command is framed.
            if ((server.events & POLLIN) && (server.revents & readable))
                readFromServer(connection, later, current);
            if ((client.events & POLLIN) && (client.revents & readable) && !connection.done)
                readFromClient(connection, later, current);
            advance(connection, later, current);
        }
        for (auto& connection : connections) {
            if (connection->done) {
                hangUp(connection->client);
                hangUp(connection->server);
            }
        }
        std::erase_if(connections, [](const auto& connection) { return connection->done; });
        if (polled[1].revents & POLLIN)
            accept(connections);
    }
}

void IMAPFaultProxy::accept(std::vector<std::unique_ptr<Connection>>& connections)
{
    for (;;) {
        UniqueFd client(::accept4(m_listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client)
            return;
        if (settings().refuseConnections) {
            {
                // Counted before the client can see the close.
                std::lock_guard lock(m_lock);
                ++m_refusedConnections;
                m_changed.notify_all();
            }
            client.reset();
            continue;
        }
        UniqueFd server = connectToLoopback(m_upstreamPort);
        if (!server || ::fcntl(server.get(), F_SETFL, ::fcntl(server.get(), F_GETFL) | O_NONBLOCK) != 0) {
            noteProblem("cannot connect to the server on port " + number::formatInteger(m_upstreamPort));
            continue;
        }
        noDelay(client.get());
        noDelay(server.get());
        auto connection = std::make_unique<Connection>();
        {
            std::lock_guard lock(m_lock);
            connection->number = m_connections++;
            m_changed.notify_all();
        }
        connection->client = std::move(client);
        connection->server = std::move(server);
        connections.push_back(std::move(connection));
    }
}

void IMAPFaultProxy::readFromClient(Connection& connection, Clock::time_point now, const Settings& settings)
{
    const Arrived arrived = readInto(connection.client.get(), connection.fromClient, connection.done);
    if (arrived == Arrived::end)
        connection.clientClosed = true;
    if (arrived == Arrived::bytes)
        frameClient(connection, now, settings);
}

void IMAPFaultProxy::readFromServer(Connection& connection, Clock::time_point now, const Settings& settings)
{
    const Arrived arrived = readInto(connection.server.get(), connection.fromServer, connection.done);
    if (arrived == Arrived::nothing)
        return;
    if (arrived == Arrived::end) {
        connection.serverClosed = true;
        // A last line without its line end still reaches the client, as it would directly.
        if (!connection.ending && !connection.fromServer.empty())
            connection.queue(std::exchange(connection.fromServer, {}), now + settings.delay);
        return;
    }
    frameServer(connection, now, settings);
}

void IMAPFaultProxy::frameClient(Connection& connection, Clock::time_point now, const Settings& settings)
{
    Connection& c = connection;
    while (!c.ending && !c.done) {
        if (c.clientLiteralLeft > 0) {
            if (c.fromClient.empty())
                return;
            const auto take = std::min(c.fromClient.size(), static_cast<std::size_t>(c.clientLiteralLeft));
            if (!c.swallowing)
                c.toServer.append(c.fromClient, 0, take);
            c.fromClient.erase(0, take);
            c.clientLiteralLeft -= static_cast<std::int64_t>(take);
            c.awaitingSyncLiteral = false;
            continue;
        }
        const auto end = c.fromClient.find('\n');
        if (end == std::string::npos) {
            if (c.fromClient.size() > maxLineBytes) {
                noteProblem("the client sent a line longer than " + number::formatInteger(maxLineBytes) + " bytes");
                c.done = true;
            }
            return;
        }
        const std::string line = c.fromClient.substr(0, end + 1);
        c.fromClient.erase(0, end + 1);
        const auto text = withoutLineEnd(line);
        const auto literal = trailingLiteral(text);
        if (!c.inCommand) {
            if (c.continuationTag || text.empty()) {
                c.toServer += line;
                if (literal)
                    c.clientLiteralLeft = literal->count;
                continue;
            }
            beginCommand(c, text, now, settings);
        } else if (!c.redactRest && c.command.text.size() < maxRecordedBytes) {
            c.command.text += text;
        }
        if (!c.swallowing)
            c.toServer += line;
        if (literal) {
            // A refused command's synchronizing literal never comes: the client waits for a
            // continuation request and gets the refusal instead.
            if (c.swallowing && literal->synchronizing) {
                finishCommand(c);
                continue;
            }
            c.inCommand = true;
            c.clientLiteralLeft = literal->count;
            c.awaitingSyncLiteral = literal->synchronizing;
            continue;
        }
        finishCommand(c);
    }
}

void IMAPFaultProxy::beginCommand(
    Connection& connection, std::string_view line, Clock::time_point now, const Settings& settings)
{
    Connection& c = connection;
    c.command = Command { c.number, std::string(firstWord(line)), redactedFirstLine(afterFirstWord(line)) };
    const auto name = firstWord(c.command.text);
    c.redactRest = equalsIgnoringAsciiCase(name, "LOGIN");
    c.swallowing = false;
    c.onForwarded.reset();
    const auto strike = strikeFor(c.command.text);
    Connection::Outstanding outstanding { .tag = c.command.tag, .text = c.command.text };
    if (strike && strike->action == Action::refuse) {
        c.swallowing = true;
        outstanding.refusal = c.command.tag + " " + strike->reply + "\r\n";
        c.outstanding.push_back(std::move(outstanding));
        releaseRefusals(c, now + settings.delay);
        return;
    }
    if (strike && strike->when == When::afterServerReply)
        outstanding.onReply = strike;
    else
        c.onForwarded = strike;
    c.outstanding.push_back(std::move(outstanding));
    if (equalsIgnoringAsciiCase(name, "AUTHENTICATE") || equalsIgnoringAsciiCase(name, "IDLE"))
        c.continuationTag = c.command.tag;
}

void IMAPFaultProxy::finishCommand(Connection& connection)
{
    Connection& c = connection;
    c.inCommand = false;
    c.swallowing = false;
    c.awaitingSyncLiteral = false;
    c.clientLiteralLeft = 0;
    record(c.command);
    if (!c.onForwarded)
        return;
    const bool farewell = c.onForwarded->action == Action::farewell;
    c.ending = true;
    c.afterForwarded = Connection::Chunk { farewell ? std::string(farewellLine) : std::string(), Clock::time_point {},
        std::string(farewell ? "BYE" : "cut") + " after passing on: " + c.command.text };
    c.onForwarded.reset();
}

void IMAPFaultProxy::frameServer(Connection& connection, Clock::time_point now, const Settings& settings)
{
    Connection& c = connection;
    while (!c.ending && !c.done) {
        if (c.serverLiteralLeft > 0) {
            if (c.fromServer.empty())
                return;
            const auto take = std::min(c.fromServer.size(), static_cast<std::size_t>(c.serverLiteralLeft));
            c.queue(c.fromServer.substr(0, take), c.literalReleaseAt);
            c.fromServer.erase(0, take);
            c.serverLiteralLeft -= static_cast<std::int64_t>(take);
            continue;
        }
        const auto end = c.fromServer.find('\n');
        if (end == std::string::npos) {
            if (c.fromServer.size() > maxLineBytes) {
                noteProblem("the server sent a line longer than " + number::formatInteger(maxLineBytes) + " bytes");
                c.done = true;
            }
            return;
        }
        std::string line = c.fromServer.substr(0, end + 1);
        c.fromServer.erase(0, end + 1);
        const std::string text(withoutLineEnd(line));
        const auto releaseAt = now + settings.delay;
        if (!settings.hiddenCapabilities.empty())
            line = withoutCapabilities(text, settings.hiddenCapabilities) + line.substr(text.size());
        if (const auto literal = trailingLiteral(text)) {
            c.serverLiteralLeft = literal->count;
            c.literalReleaseAt = releaseAt;
        }
        const auto tag = firstWord(text);
        if (tag.empty() || tag == "*" || tag.starts_with('+'))
            c.queue(std::move(line), releaseAt);
        else
            serverAnswered(c, tag, std::move(line), releaseAt);
    }
}

void IMAPFaultProxy::serverAnswered(
    Connection& connection, std::string_view tag, std::string line, Clock::time_point releaseAt)
{
    Connection& c = connection;
    // The server refused a command before its synchronizing literal: the client sends none and
    // goes on with its next command.
    if (c.inCommand && c.awaitingSyncLiteral && c.command.tag == tag)
        finishCommand(c);
    if (c.continuationTag == tag)
        c.continuationTag.reset();
    const auto found = std::find_if(c.outstanding.begin(), c.outstanding.end(),
        [&](const Connection::Outstanding& o) { return !o.answered && !o.refusal && o.tag == tag; });
    if (found != c.outstanding.end()) {
        found->answered = true;
        if (found->onReply) {
            const bool farewell = found->onReply->action == Action::farewell;
            c.ending = true;
            c.queue(farewell ? std::string(farewellLine) : std::string(), releaseAt,
                std::string(farewell ? "BYE" : "cut") + " after the server's reply to: " + found->text);
            return;
        }
    }
    c.queue(std::move(line), releaseAt);
    releaseRefusals(c, releaseAt);
}

void IMAPFaultProxy::releaseRefusals(Connection& connection, Clock::time_point releaseAt)
{
    auto& outstanding = connection.outstanding;
    while (!outstanding.empty()) {
        auto& front = outstanding.front();
        if (front.refusal) {
            connection.queue(std::move(*front.refusal), releaseAt);
            noteFault("refused: " + front.text);
        } else if (!front.answered) {
            return;
        }
        outstanding.pop_front();
    }
}

void IMAPFaultProxy::advance(Connection& connection, Clock::time_point now, const Settings& settings)
{
    Connection& c = connection;
    if (c.done)
        return;
    while (!c.toServer.empty()) {
        const auto sent = ::send(c.server.get(), c.toServer.data(), c.toServer.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            c.done = true;
            return;
        }
        c.toServer.erase(0, static_cast<std::size_t>(sent));
    }
    if (c.toServer.empty() && c.afterForwarded) {
        c.queue(std::move(c.afterForwarded->bytes), now, std::move(c.afterForwarded->endsWith));
        c.afterForwarded.reset();
    }
    if (c.clientClosed && c.toServer.empty()) {
        c.done = true;
        return;
    }
    while (!c.toClient.empty()) {
        auto& chunk = c.toClient.front();
        if (chunk.releaseAt > now || (settings.trickle && c.nextByteAt > now))
            break;
        if (!chunk.bytes.empty()) {
            const std::size_t allowed = settings.trickle ? 1 : chunk.bytes.size();
            const auto sent = ::send(c.client.get(), chunk.bytes.data(), allowed, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                c.done = true;
                return;
            }
            chunk.bytes.erase(0, static_cast<std::size_t>(sent));
            c.toClientBytes -= static_cast<std::size_t>(sent);
            if (settings.trickle) {
                c.nextByteAt = now + *settings.trickle;
                if (!chunk.bytes.empty())
                    break;
            }
            if (!chunk.bytes.empty())
                continue;
        }
        if (chunk.endsWith) {
            // Told before the client can see the end, so that a test that saw the client fail
            // finds the fault listed.
            noteFault(std::move(*chunk.endsWith));
            hangUp(c.client);
            hangUp(c.server);
            c.done = true;
            return;
        }
        c.toClient.pop_front();
    }
    if (c.serverClosed && c.toClient.empty() && !c.ending)
        c.done = true;
}

} // namespace reruvaz::test
