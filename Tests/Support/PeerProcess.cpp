#include "Support/PeerProcess.h"

#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"

namespace reruvaz::test {

PeerProcess::PeerProcess(std::filesystem::path program, std::vector<std::string> arguments, Options options)
    : m_cancellation(std::make_shared<ZirnProcessCancellation>())
{
    m_runner = std::thread([this, program = std::move(program), arguments = std::move(arguments), options] {
        std::string failure;
        try {
            const auto result = ZirnProcessRunner::run(program, arguments,
                { .cancellation = m_cancellation,
                    .onOutput =
                        [this, &options](std::string_view text) {
                            const std::lock_guard guard(m_lock);
                            if (!options.outputLimit || m_output.size() < *options.outputLimit)
                                m_output.append(text);
                            m_changed.notify_all();
                        },
                    .terminationGrace = options.terminationGrace });
            failure = "exited with status " + number::formatInteger(result.exitCode);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::lock_guard guard(m_lock);
        m_ended = true;
        m_failure = failure;
        m_changed.notify_all();
    });
}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::stop() noexcept
{
    m_cancellation->cancel();
    if (m_runner.joinable())
        m_runner.join();
}

void PeerProcess::waitFor(const OutputTest& ready, std::chrono::seconds bound) const
{
    std::unique_lock guard(m_lock);
    m_changed.wait_for(guard, bound, [&] { return m_ended || ready(m_output); });
}

void PeerProcess::waitUntilStarted(std::string_view what, const OutputTest& ready, std::chrono::seconds bound)
{
    std::unique_lock guard(m_lock);
    const bool started = m_changed.wait_for(guard, bound, [&] { return m_ended || ready(m_output); });
    if (started && !m_ended)
        return;
    const auto why = m_ended ? m_failure : std::string("did not start in time");
    const auto output = m_output;
    guard.unlock();
    stop();
    throw std::runtime_error(std::string(what) + " " + why + "\n" + output);
}

std::string PeerProcess::output() const
{
    const std::lock_guard guard(m_lock);
    return m_output;
}

bool PeerProcess::ended() const
{
    const std::lock_guard guard(m_lock);
    return m_ended;
}

std::string PeerProcess::failure() const
{
    const std::lock_guard guard(m_lock);
    return m_failure;
}

std::filesystem::path testPython(std::string_view who)
{
    if (std::filesystem::exists("/usr/bin/python3"))
        return "/usr/bin/python3";
    if (const auto found = ZirnBinaryLocator::locate("python3", ZirnBundle {}))
        return *found;
    throw std::runtime_error(std::string(who) + ": python3 is not installed");
}

std::optional<std::uint16_t> announcedPort(std::string_view output, std::string_view label)
{
    for (auto end = output.find('\n'); end != std::string_view::npos; end = output.find('\n')) {
        const auto line = output.substr(0, end);
        output.remove_prefix(end + 1);
        if (line.size() > label.size() + 1 && line.starts_with(label) && line[label.size()] == ' ') {
            const auto number = number::parseInteger(line.substr(label.size() + 1));
            if (number && *number > 0 && *number < 65536)
                return static_cast<std::uint16_t>(*number);
        }
    }
    return std::nullopt;
}

} // namespace reruvaz::test
