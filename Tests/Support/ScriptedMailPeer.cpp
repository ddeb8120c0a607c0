#include "Support/ScriptedMailPeer.h"

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "ReruVaz/System/ZirnBinaryLocator.h"
#include "ReruVaz/System/ZirnProcessRunner.h"
#include "ReruVaz/Utilities/Base64.h"
#include "ReruVaz/Utilities/NumberFormat.h"

namespace reruvaz::test {

namespace {

std::filesystem::path pythonInterpreter()
{
    // Debian's interpreter first: the one on PATH may be a version manager's shim.
    if (std::filesystem::exists("/usr/bin/python3"))
        return "/usr/bin/python3";
    if (const auto found = ZirnBinaryLocator::locate("python3", ZirnBundle {}))
        return *found;
    throw std::runtime_error("ScriptedMailPeer: python3 is not installed");
}

nlohmann::json stepJson(const ScriptedMailPeer::Step& step)
{
    using Kind = ScriptedMailPeer::Step::Kind;
    switch (step.kind) {
    case Kind::send:
        return { { "send", base64::encoded(step.bytes) } };
    case Kind::sendRepeated:
        return { { "sendRepeated", base64::encoded(step.bytes) }, { "times", step.count } };
    case Kind::expect:
        return { { "expect", base64::encoded(step.bytes) } };
    case Kind::expectMatching:
        return { { "expectRegex", step.pattern } };
    case Kind::readLine:
        return { { "readLine", true } };
    case Kind::expectBytes:
        return { { "expectBytes", step.count } };
    case Kind::startTLS:
        return { { "startTLS", true } };
    case Kind::pause:
        return { { "pauseMs", step.duration.count() } };
    case Kind::drain:
        return { { "drain", true } };
    case Kind::close:
        return { { "close", true } };
    }
    throw std::logic_error("ScriptedMailPeer: unknown step");
}

std::string decodedText(std::string_view text)
{
    auto bytes = base64::decoded(text);
    if (!bytes)
        throw std::runtime_error("ScriptedMailPeer: the peer sent invalid base64");
    return std::move(*bytes);
}

} // namespace

// As in LocalHttpServer: the python process runs under the kit's process runner on a thread of
// its own, which drains its output and, on cancel, ends and reaps it. The output lines are the
// peer's event log (see scripted_mail_peer.py), parsed again for every transcript.
struct ScriptedMailPeer::Peer {
    std::shared_ptr<ZirnProcessCancellation> cancellation = std::make_shared<ZirnProcessCancellation>();
    std::thread runner;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::string output;
    bool ended = false;
    std::string failure;

    // Called with the lock held.
    Transcript parse() const
    {
        Transcript transcript;
        std::string_view rest = output;
        while (true) {
            const auto end = rest.find('\n');
            if (end == std::string_view::npos)
                break;
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            const auto firstBlank = line.find(' ');
            const auto event = line.substr(0, firstBlank);
            if (event == "PORT" || firstBlank == std::string_view::npos)
                continue;
            line.remove_prefix(firstBlank + 1);
            const auto secondBlank = line.find(' ');
            const auto connection = number::parseInteger(line.substr(0, secondBlank));
            if (!connection || *connection < 0)
                continue;
            const auto index = static_cast<std::size_t>(*connection);
            const auto payload
                = secondBlank == std::string_view::npos ? std::string_view {} : line.substr(secondBlank + 1);
            if (transcript.received.size() <= index)
                transcript.received.resize(index + 1);
            const auto label = "connection " + number::formatInteger(*connection) + ": ";
            if (event == "RECV")
                transcript.received[index].push_back(decodedText(payload));
            else if (event == "MISMATCH")
                transcript.problems.push_back(label + "expected " + decodedText(payload));
            else if (event == "ERROR")
                transcript.problems.push_back(label + decodedText(payload));
            else if (event == "DONE")
                ++transcript.finishedConnections;
        }
        return transcript;
    }

    std::optional<std::uint16_t> announcedPort() const
    {
        const auto start = output.rfind("PORT ", 0) == 0 ? 0 : output.find("\nPORT ");
        if (start == std::string::npos)
            return std::nullopt;
        const auto from = start == 0 ? 5 : start + 6;
        const auto end = output.find('\n', from);
        if (end == std::string::npos)
            return std::nullopt;
        const auto number = number::parseInteger(std::string_view(output).substr(from, end - from));
        if (!number || *number <= 0 || *number >= 65536)
            return std::nullopt;
        return static_cast<std::uint16_t>(*number);
    }
};

std::string ScriptedMailPeer::Transcript::problemText() const
{
    std::string text;
    for (const auto& problem : problems)
        text += problem + "\n";
    return text;
}

ScriptedMailPeer::ScriptedMailPeer(Options options)
    : m_folder(std::make_unique<TempDir>())
    , m_peer(std::make_unique<Peer>())
{
    nlohmann::json script { { "implicitTLS", options.implicitTLS }, { "connections", nlohmann::json::array() } };
    for (const auto& steps : options.connections) {
        auto& list = script["connections"].emplace_back(nlohmann::json::array());
        for (const auto& step : steps)
            list.push_back(stepJson(step));
    }
    const auto scriptPath = m_folder->write("script.json", script.dump());
    std::vector<std::string> arguments { std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/scripted_mail_peer.py",
        scriptPath.string() };
    if (options.certificate) {
        arguments.insert(arguments.end(),
            { "--cert", options.certificate->certificate.string(), "--key", options.certificate->privateKey.string() });
    }
    const auto python = pythonInterpreter();
    Peer& peer = *m_peer;
    peer.runner = std::thread([&peer, python, arguments] {
        std::string failure;
        try {
            const auto result = ZirnProcessRunner::run(python, arguments,
                { .cancellation = peer.cancellation,
                    .onOutput =
                        [&peer](std::string_view text) {
                            const std::lock_guard guard(peer.lock);
                            peer.output.append(text);
                            peer.changed.notify_all();
                        },
                    .terminationGrace = std::chrono::milliseconds(500) });
            failure = "exited with status " + number::formatInteger(result.exitCode);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::lock_guard guard(peer.lock);
        peer.ended = true;
        peer.failure = failure;
        peer.changed.notify_all();
    });

    std::unique_lock guard(peer.lock);
    // A bound, not a timing assumption: python starts in well under a second.
    const bool ready
        = peer.changed.wait_for(guard, std::chrono::seconds(60), [&] { return peer.ended || peer.announcedPort(); });
    if (!ready || peer.ended) {
        const auto why = peer.ended ? peer.failure : std::string("did not start in time");
        const auto output = peer.output;
        guard.unlock();
        peer.cancellation->cancel();
        peer.runner.join();
        throw std::runtime_error("ScriptedMailPeer: scripted_mail_peer.py " + why + "\n" + output);
    }
    m_port = *peer.announcedPort();
}

ScriptedMailPeer::~ScriptedMailPeer()
{
    m_peer->cancellation->cancel();
    if (m_peer->runner.joinable())
        m_peer->runner.join();
}

ScriptedMailPeer::Transcript ScriptedMailPeer::transcript() const
{
    const std::lock_guard guard(m_peer->lock);
    return m_peer->parse();
}

ScriptedMailPeer::Transcript ScriptedMailPeer::waitForConnections(std::size_t count, std::chrono::seconds bound) const
{
    std::unique_lock guard(m_peer->lock);
    const bool done = m_peer->changed.wait_for(
        guard, bound, [&] { return m_peer->ended || m_peer->parse().finishedConnections >= count; });
    auto transcript = m_peer->parse();
    if (!done || transcript.finishedConnections < count) {
        throw std::runtime_error("ScriptedMailPeer: " + number::formatInteger(static_cast<std::int64_t>(count))
            + " connection(s) did not end\n" + m_peer->output);
    }
    return transcript;
}

} // namespace reruvaz::test
