#include "Support/SelfChildProcess.h"

#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Support/TempDir.h"

extern char** environ;

namespace reruvaz::test {

SelfChildProcess::SelfChildProcess(
    const std::string& testName, const std::vector<std::string>& environment, std::filesystem::path output)
    : m_output(std::move(output))
{
    // Everything the child needs is made before fork: after it, only exec is safe.
    std::vector<std::string> arguments { "/proc/self/exe", "--gtest_filter=" + testName };
    std::vector<std::string> entries = environment;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int out = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
}

SelfChildProcess::~SelfChildProcess() { kill(); }

std::string SelfChildProcess::output() const { return readAll(m_output); }

bool SelfChildProcess::waitFor(const std::string& text, std::chrono::seconds bound) const
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        // Whether the child still runs is read before its output, so that what it wrote on its
        // way out is seen.
        siginfo_t exited {};
        const bool ended = m_pid > 0
            && ::waitid(P_PID, static_cast<id_t>(m_pid), &exited, WEXITED | WNOHANG | WNOWAIT) == 0
            && exited.si_pid == m_pid;
        if (output().find(text) != std::string::npos)
            return true;
        if (ended)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::optional<int> SelfChildProcess::waitForExit(std::chrono::seconds bound)
{
    if (m_pid <= 0)
        return std::nullopt;
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, bound);
    if (!ended)
        return std::nullopt;
    m_pid = -1;
    return status;
}

void SelfChildProcess::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool killWhileSaving(const std::string& testName, const std::vector<std::string>& environment,
    const std::filesystem::path& output, std::chrono::microseconds after, std::size_t& saved)
{
    saved = 0;
    {
        SelfChildProcess child(testName, environment, output);
        if (!child.waitFor("saving"))
            return false;
        std::this_thread::sleep_for(after);
        child.kill();
    }
    const std::string said = readAll(output);
    for (auto at = said.find("saved "); at != std::string::npos; at = said.find("saved ", at + 1))
        saved = std::stoul(said.substr(at + 6));
    return true;
}

} // namespace reruvaz::test
