#include "Support/ScriptedMailPeer.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Encoding/Base64.h"
#include "Support/PeerProcess.h"

namespace reruvaz::test {

namespace {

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

// The peer's output lines are its event log (see scripted_mail_peer.py), parsed again for every
// transcript.
ScriptedMailPeer::Transcript parsedTranscript(std::string_view output)
{
    ScriptedMailPeer::Transcript transcript;
    while (true) {
        const auto end = output.find('\n');
        if (end == std::string_view::npos)
            break;
        std::string_view line = output.substr(0, end);
        output.remove_prefix(end + 1);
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
        const auto payload = secondBlank == std::string_view::npos ? std::string_view {} : line.substr(secondBlank + 1);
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

} // namespace

std::string ScriptedMailPeer::Transcript::problemText() const
{
    std::string text;
    for (const auto& problem : problems)
        text += problem + "\n";
    return text;
}

ScriptedMailPeer::ScriptedMailPeer(Options options)
    : m_folder(std::make_unique<TempDir>())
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
    // The event log is the transcript, so every line of the output is kept.
    m_peer = std::make_unique<PeerProcess>(
        testPython("ScriptedMailPeer"), std::move(arguments), PeerProcess::Options { .outputLimit = std::nullopt });
    // A bound, not a timing assumption: python starts in well under a second.
    m_peer->waitUntilStarted("ScriptedMailPeer: scripted_mail_peer.py",
        [](std::string_view output) { return announcedPort(output, "PORT").has_value(); });
    m_port = *announcedPort(m_peer->output(), "PORT");
}

ScriptedMailPeer::~ScriptedMailPeer() = default;

ScriptedMailPeer::Transcript ScriptedMailPeer::transcript() const { return parsedTranscript(m_peer->output()); }

ScriptedMailPeer::Transcript ScriptedMailPeer::waitForConnections(std::size_t count, std::chrono::seconds bound) const
{
    m_peer->waitFor(
        [&](std::string_view output) { return parsedTranscript(output).finishedConnections >= count; }, bound);
    const auto output = m_peer->output();
    auto transcript = parsedTranscript(output);
    if (transcript.finishedConnections < count) {
        throw std::runtime_error("ScriptedMailPeer: " + number::formatInteger(static_cast<std::int64_t>(count))
            + " connection(s) did not end\n" + output);
    }
    return transcript;
}

} // namespace reruvaz::test
