#pragma once

// PeerProcess: a test peer (a python script, a daemon) run under the kit's process runner on a
// thread of its own. The runner drains the peer's output (so it never blocks on a full pipe) and
// keeps it for the owner to read; on stop() or destruction it ends the peer's process group and
// reaps it.
//
//     PeerProcess peer(testPython("ScriptedMailPeer"), { script, ... });
//     peer.waitUntilStarted("ScriptedMailPeer: scripted_mail_peer.py",
//         [](std::string_view output) { return announcedPort(output, "PORT").has_value(); });
//     const auto port = *announcedPort(peer.output(), "PORT");
//
// Safe to use from several threads once constructed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessCancellation.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

struct PeerProcessOptions {
    // How long the peer has to end after SIGTERM before it is killed.
    std::chrono::milliseconds terminationGrace { 500 };
    // Output beyond this many bytes is dropped (only the start-up lines matter to most peers);
    // none keeps everything, for peers whose output is their event log.
    std::optional<std::size_t> outputLimit = 65536;
};

class PeerProcess {
public:
    using Options = PeerProcessOptions;
    using OutputTest = std::function<bool(std::string_view output)>;

    // Starts `program` with `arguments`; the process runs until stop().
    PeerProcess(std::filesystem::path program, std::vector<std::string> arguments, Options options = {});
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Ends the peer and waits for it; harmless when it has already ended.
    void stop() noexcept;

    // Waits until `ready` holds for the output so far, the peer ends or `bound` passes (a safety
    // net, not a timing assumption). `ready` runs with the output locked.
    void waitFor(const OutputTest& ready, std::chrono::seconds bound) const;
    // Waits as waitFor does; when the peer ended or `ready` still fails, stops the peer and throws
    // std::runtime_error "<what> exited with status …" (or "did not start in time") followed by
    // the output.
    void waitUntilStarted(std::string_view what, const OutputTest& ready, std::chrono::seconds bound = stateBound);

    std::string output() const;
    bool ended() const;
    // Why the peer ended ("exited with status 1", or the runner's error); empty while it runs.
    std::string failure() const;

private:
    std::shared_ptr<ZirnProcessCancellation> m_cancellation;
    std::thread m_runner;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::string m_output;
    bool m_ended = false;
    std::string m_failure;
};

// The interpreter for python peers: Debian's /usr/bin/python3 when it exists (it has Debian's
// modules such as aiosmtpd; the python3 on PATH may be a version manager's shim), otherwise
// python3 from PATH. Throws std::runtime_error "<who>: python3 is not installed".
std::filesystem::path testPython(std::string_view who);

// The number of the first complete "<label> <number>" line in `output` that names a port.
std::optional<std::uint16_t> announcedPort(std::string_view output, std::string_view label);

} // namespace reruvaz::test
