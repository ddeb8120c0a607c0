#include "ReruVaz/Processes/ZirnProcessRunner.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <system_error>
#include <utility>

#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Processes/ProcessSpawn.h"

namespace reruvaz {

namespace {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;
using OutputCallback = std::function<void(std::string_view)>;

constexpr std::size_t readChunkBytes = 64 * 1024;
// Once the child has exited, a background descendant may still hold the pipes open (a daemon it
// started, "sleep 30 &"); waiting for end of file would tie the run to that descendant's life.
// Output still arriving is read for this long, then the run ends.
constexpr std::chrono::milliseconds drainGrace(100);
// Where pidfd_open is unavailable (old kernels, seccomp filters) the child's exit is noticed by
// asking waitpid this often instead.
constexpr std::chrono::milliseconds exitPollInterval(20);

std::system_error systemError(int code, const char* what)
{
    return std::system_error(code, std::generic_category(), what);
}

// Which bytes of a stream a run keeps.
struct Capture {
    enum class Kind { tail, all, head };
    Kind kind = Kind::tail;
    std::size_t limit = ZirnProcessRunner::tailLimitBytes;
};

// One output stream of the child: our end of its pipe, the kept bytes and the live decoder.
class OutputStream {
public:
    OutputStream(UniqueFd fd, Capture capture)
        : m_fd(std::move(fd))
        , m_capture(capture)
    {
    }

    bool isOpen() const { return static_cast<bool>(m_fd); }
    int fd() const { return m_fd.get(); }
    std::vector<std::uint8_t> takeBytes() { return std::move(m_bytes); }

    // Reads one chunk; false when nothing is available right now.
    bool readOnce(const OutputCallback& onOutput)
    {
        std::array<std::uint8_t, readChunkBytes> chunk;
        const ssize_t count = ::read(m_fd.get(), chunk.data(), chunk.size());
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return false;
        if (count <= 0) {
            // End of file, or a read error that would only repeat: the stream is over either way.
            close(onOutput);
            return false;
        }
        const std::span<const std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(count));
        keep(bytes);
        if (onOutput) {
            const auto text = m_decoder.decode(bytes);
            if (!text.empty())
                onOutput(text);
        }
        return true;
    }

    // Stops reading; a character left cut off at the end still reaches the callback (as U+FFFD).
    void close(const OutputCallback& onOutput)
    {
        if (!m_fd)
            return;
        m_fd.reset();
        if (onOutput) {
            const auto rest = m_decoder.finish();
            if (!rest.empty())
                onOutput(rest);
        }
    }

private:
    // Memory stays bounded however much a child writes, unless the caller asked for everything:
    // only the newest or the first `limit` bytes are kept.
    void keep(std::span<const std::uint8_t> bytes)
    {
        const std::size_t limit = m_capture.limit;
        switch (m_capture.kind) {
        case Capture::Kind::all:
            m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
            return;
        case Capture::Kind::head: {
            const std::size_t room = limit - std::min(limit, m_bytes.size());
            const std::size_t taken = std::min(room, bytes.size());
            m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
            return;
        }
        case Capture::Kind::tail:
            if (bytes.size() >= limit) {
                m_bytes.assign(bytes.end() - static_cast<std::ptrdiff_t>(limit), bytes.end());
                return;
            }
            m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
            if (m_bytes.size() > limit)
                m_bytes.erase(m_bytes.begin(), m_bytes.end() - static_cast<std::ptrdiff_t>(limit));
            return;
        }
    }

    UniqueFd m_fd;
    Capture m_capture;
    std::vector<std::uint8_t> m_bytes;
    Utf8ChunkDecoder m_decoder;
};

int pollTimeoutMs(std::optional<SteadyTime> wakeAt)
{
    if (!wakeAt)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

void takeEarliest(std::optional<SteadyTime>& current, std::optional<SteadyTime> candidate)
{
    if (candidate && (!current || *candidate < *current))
        current = candidate;
}

int pollRetrying(std::span<pollfd> fds, int timeoutMs)
{
    for (;;) {
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready >= 0)
            return ready;
        if (errno != EINTR)
            throw systemError(errno, "poll");
    }
}

Capture captureOf(bool keepAll, std::optional<std::size_t> headBytes)
{
    if (headBytes)
        return { Capture::Kind::head, *headBytes };
    return keepAll ? Capture { Capture::Kind::all, 0 } : Capture {};
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end this whole process; the
// signal is blocked for the write and a pending one taken back, so the write just fails with EPIPE.
ssize_t writeWithoutSigpipe(int fd, std::string_view bytes)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const int savedErrno = errno;
    if (written < 0 && savedErrno == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec noWait {};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) { }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = savedErrno;
    return written;
}

// The child's standard input: the bytes still to go and our end of the pipe.
class InputStream {
public:
    InputStream(UniqueFd fd, std::string_view bytes)
        : m_fd(std::move(fd))
        , m_rest(bytes)
    {
        if (m_fd && m_rest.empty())
            m_fd.reset();
    }

    bool isOpen() const { return static_cast<bool>(m_fd); }
    int fd() const { return m_fd.get(); }

    // Writes what the pipe takes now; closes our end once everything is out or the child has
    // stopped reading.
    void writeOnce()
    {
        constexpr std::size_t chunkBytes = 64 * 1024;
        const ssize_t written = writeWithoutSigpipe(m_fd.get(), m_rest.substr(0, chunkBytes));
        if (written < 0) {
            if (errno != EAGAIN && errno != EINTR)
                m_fd.reset();
            return;
        }
        m_rest.remove_prefix(static_cast<std::size_t>(written));
        if (m_rest.empty())
            m_fd.reset();
    }

    void close() { m_fd.reset(); }

private:
    UniqueFd m_fd;
    std::string_view m_rest;
};

// Why the run ended the child itself, if it did.
enum class Ending { none, cancelled, timedOut };

class Run {
public:
    Run(process::SpawnedChild spawned, const ZirnProcessRunOptions& options, UniqueFd wakeFd)
        : m_child(std::move(spawned.process))
        , m_out(std::move(spawned.stdoutReader), captureOf(options.captureFullStdout, options.stdoutHeadBytes))
        , m_err(std::move(spawned.stderrReader), captureOf(false, options.stderrHeadBytes))
        , m_in(std::move(spawned.stdinWriter), options.standardInput ? std::string_view(*options.standardInput) : "")
        , m_options(options)
        , m_wakeFd(std::move(wakeFd))
        , m_pidFd(static_cast<int>(::syscall(SYS_pidfd_open, m_child.pid(), 0)))
    {
        if (options.timeout)
            m_deadline = SteadyClock::now() + *options.timeout;
    }

    // Reads output while the child runs, ending it on cancellation or time-out; returns once it
    // has been reaped and its output drained.
    Ending untilReaped(bool cancelledAtStart)
    {
        if (cancelledAtStart)
            terminate(Ending::cancelled);
        while (!m_child.isReaped()) {
            const auto now = SteadyClock::now();
            if (m_deadline && now >= *m_deadline)
                terminate(Ending::timedOut);
            if (m_killAt && now >= *m_killAt) {
                // It ignored SIGTERM or is taking too long: the whole group goes, so a helper it
                // started cannot keep the run alive either.
                m_child.signalGroup(SIGKILL);
                m_killAt.reset();
            }
            std::optional<SteadyTime> wakeAt;
            if (m_ending == Ending::none)
                takeEarliest(wakeAt, m_deadline);
            takeEarliest(wakeAt, m_killAt);
            if (!m_pidFd)
                takeEarliest(wakeAt, now + exitPollInterval);
            waitOnce(pollTimeoutMs(wakeAt));
        }
        m_in.close();
        drain();
        return m_ending;
    }

    ZirnProcessResult result()
    {
        ZirnProcessResult result;
        const int status = m_child.status();
        if (WIFSIGNALED(status)) {
            result.exitCode = WTERMSIG(status);
            result.signalled = true;
        } else {
            result.exitCode = WEXITSTATUS(status);
        }
        result.stdoutBytes = m_out.takeBytes();
        result.stderrBytes = m_err.takeBytes();
        return result;
    }

private:
    void terminate(Ending why)
    {
        if (m_ending != Ending::none)
            return;
        m_ending = why;
        m_child.signalGroup(SIGTERM);
        m_killAt = SteadyClock::now() + m_options.terminationGrace;
    }

    void waitOnce(int timeoutMs)
    {
        std::array<pollfd, 5> fds {};
        std::size_t count = 0;
        const auto add = [&](int fd, short events = POLLIN) -> pollfd* {
            fds[count] = pollfd { fd, events, 0 };
            return &fds[count++];
        };
        // Nothing more goes to a child that is being ended.
        if (m_ending != Ending::none)
            m_in.close();
        pollfd* in = m_in.isOpen() ? add(m_in.fd(), POLLOUT) : nullptr;
        pollfd* out = m_out.isOpen() ? add(m_out.fd()) : nullptr;
        pollfd* err = m_err.isOpen() ? add(m_err.fd()) : nullptr;
        pollfd* wake = add(m_wakeFd.get());
        pollfd* exited = m_pidFd ? add(m_pidFd.get()) : nullptr;
        pollRetrying(std::span(fds.data(), count), timeoutMs);

        if (in && in->revents)
            m_in.writeOnce();
        if (out && out->revents)
            m_out.readOnce(m_options.onOutput);
        if (err && err->revents)
            m_err.readOnce(m_options.onOutput);
        if (wake->revents) {
            eventfd_t ignored = 0;
            (void)::eventfd_read(m_wakeFd.get(), &ignored);
            if (m_options.cancellation && m_options.cancellation->isCancelled())
                terminate(Ending::cancelled);
        }
        if (!m_pidFd || (exited && exited->revents))
            m_child.tryReap(m_options.endGroupOnExit);
    }

    // The child has exited, so everything it wrote is in the pipes already: read until end of
    // file, but give up after drainGrace when a descendant keeps a pipe open. The bound also holds
    // inside the read loops: a descendant writing faster than we read never lets them see EAGAIN.
    void drain()
    {
        const auto giveUpAt = SteadyClock::now() + drainGrace;
        const auto readUntilEmpty = [&](OutputStream& stream) {
            while (stream.isOpen() && SteadyClock::now() < giveUpAt && stream.readOnce(m_options.onOutput)) { }
        };
        while (m_out.isOpen() || m_err.isOpen()) {
            readUntilEmpty(m_out);
            readUntilEmpty(m_err);
            std::array<pollfd, 2> fds {};
            std::size_t count = 0;
            for (OutputStream* stream : { &m_out, &m_err }) {
                if (stream->isOpen())
                    fds[count++] = pollfd { stream->fd(), POLLIN, 0 };
            }
            if (count == 0 || SteadyClock::now() >= giveUpAt)
                break;
            if (pollRetrying(std::span(fds.data(), count), pollTimeoutMs(giveUpAt)) == 0)
                break;
        }
        m_out.close(m_options.onOutput);
        m_err.close(m_options.onOutput);
    }

    process::ChildProcess m_child;
    OutputStream m_out;
    OutputStream m_err;
    InputStream m_in;
    const ZirnProcessRunOptions& m_options;
    UniqueFd m_wakeFd;
    UniqueFd m_pidFd;
    std::optional<SteadyTime> m_deadline;
    std::optional<SteadyTime> m_killAt;
    Ending m_ending = Ending::none;
};

} // namespace

ZirnProcessResult ZirnProcessRunner::run(const std::filesystem::path& executable,
    const std::vector<std::string>& arguments, const ZirnProcessRunOptions& options)
{
    ZirnProcessCancellation* token = options.cancellation.get();
    if (token && token->isCancelled())
        throw ZirnProcessError::cancelled();

    UniqueFd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd)
        throw systemError(errno, "eventfd");
    auto spawned = process::spawnChild(executable, arguments,
        process::SpawnSettings {
            .workingDirectory = options.workingDirectory,
            .environment = options.environment,
            .inheritVariable = options.inheritVariable,
            .pipeStandardInput = options.standardInput.has_value(),
            .dataLimitBytes = options.dataLimitBytes,
            .passedDescriptors = options.passedDescriptors,
        });
    if (options.afterStart)
        options.afterStart(spawned.process.pid());
    const int wakeFdNumber = wakeFd.get();
    Run run(std::move(spawned), options, std::move(wakeFd));
    // Attached only after the spawn, so a cancel that came in between is seen here and the child
    // is ended at once instead of running to its end. Declared after `run`, so it is detached
    // before `run` closes the descriptor.
    const ZirnProcessCancellation::Attachment attachment(token, wakeFdNumber);

    const Ending ending = run.untilReaped(attachment.wasCancelled());
    if (ending == Ending::timedOut)
        throw ZirnProcessError::timedOut();
    if (token && token->isCancelled())
        throw ZirnProcessError::cancelled();
    return run.result();
}

} // namespace reruvaz
