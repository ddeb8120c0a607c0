#include "ReruVaz/Processes/ProcessSpawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;

namespace reruvaz::process {

namespace {

std::system_error systemError(int code, const std::string& what)
{
    return std::system_error(code, std::generic_category(), what);
}

void check(int code, const char* what)
{
    if (code != 0)
        throw systemError(code, what);
}

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

Pipe makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw systemError(errno, "pipe2");
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

// Both ends close on exec, so children started concurrently by other threads never inherit them;
// the spawn's dup2 onto 1 and 2 gives this child its own copies. Only our reading end is
// non-blocking: a child whose standard output is non-blocking fails its writes with EAGAIN.
void makeNonBlocking(const UniqueFd& fd)
{
    if (::fcntl(fd.get(), F_SETFL, O_NONBLOCK) != 0)
        throw systemError(errno, "fcntl");
}

Pipe makeOutputPipe()
{
    Pipe pipe = makePipe();
    makeNonBlocking(pipe.readEnd);
    return pipe;
}

// The same for standard input: only our writing end is non-blocking, so the run's loop never
// stalls on a child that does not read.
Pipe makeInputPipe()
{
    Pipe pipe = makePipe();
    makeNonBlocking(pipe.writeEnd);
    return pipe;
}

class SpawnFileActions {
public:
    SpawnFileActions() { check(::posix_spawn_file_actions_init(&m_actions), "posix_spawn_file_actions_init"); }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { check(::posix_spawnattr_init(&m_attributes), "posix_spawnattr_init"); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

void requireNoNul(std::string_view text, const char* what)
{
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument(std::string(what) + " holds a NUL byte");
}

// The parent's environment (all of it, or the names `inherit` accepts) with the overlay on top. A
// name both inherited and overlaid appears once, with the overlay's value: with two entries,
// getenv would pick whichever came first.
std::vector<std::string> overlaidEnvironment(
    const std::map<std::string, std::string>& overlay, const std::function<bool(std::string_view)>& inherit)
{
    for (const auto& [name, value] : overlay) {
        if (name.empty() || name.find('=') != std::string::npos)
            throw std::invalid_argument("environment variable name is empty or holds '='");
        requireNoNul(name, "environment variable name");
        requireNoNul(value, "environment variable value");
    }
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (!overlay.contains(std::string(name)) && (!inherit || inherit(name)))
            entries.emplace_back(text);
    }
    for (const auto& [name, value] : overlay)
        entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> nullTerminated(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void configureAttributes(posix_spawnattr_t* attributes)
{
    // The child leads a group of its own, so termination reaches everything it started, and
    // signals meant for our group (a terminal's Ctrl+C) do not reach it. It must not inherit our
    // blocked signals or ignored SIGPIPE/SIGTERM either: tools would then ignore termination or
    // miss a closed pipe.
    check(::posix_spawnattr_setflags(
              attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)),
        "posix_spawnattr_setflags");
    check(::posix_spawnattr_setpgroup(attributes, 0), "posix_spawnattr_setpgroup");
    sigset_t none;
    sigemptyset(&none);
    check(::posix_spawnattr_setsigmask(attributes, &none), "posix_spawnattr_setsigmask");
    sigset_t all;
    sigfillset(&all);
    check(::posix_spawnattr_setsigdefault(attributes, &all), "posix_spawnattr_setsigdefault");
}

} // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_reaped(other.m_reaped)
    , m_status(other.m_status)
{
}

ChildProcess::~ChildProcess()
{
    if (m_pid <= 0 || m_reaped)
        return;
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
}

void ChildProcess::signalGroup(int signal)
{
    // After the reap the child's id may belong to an unrelated process. Before it, the group id
    // is the child's own id and stays taken while the child lives, so the signal cannot go astray.
    if (m_pid > 0 && !m_reaped)
        ::kill(-m_pid, signal);
}

void ChildProcess::tryReap(bool endGroupFirst)
{
    if (m_pid <= 0 || m_reaped)
        return;
    if (endGroupFirst) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid)
            ::kill(-m_pid, SIGKILL);
    }
    int status = 0;
    const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        m_reaped = true;
        m_status = status;
    } else if (result < 0 && errno == ECHILD) {
        // Reaped elsewhere (SIGCHLD set to SIG_IGN by the host): gone, its status lost.
        m_reaped = true;
    }
}

namespace {

// What the limited start's child needs, read by the child on its own stack while the parent
// waits, and the errno it failed with, written back for the parent to read.
struct LimitedStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    int stdinFd;
    int stdoutFd;
    int stderrFd;
    const char* workingDirectory;
    rlimit limit;
    const int* passed; // moved to 3, 4, … in this order
    int passedCount;
    int error;
};

// Closes every descriptor from `first` on. A descriptor some library opened without
// close-on-exec (or one another thread opened between its open and its fcntl) would otherwise
// reach the child and whatever it runs. Where close_range is missing (before Linux 5.9), one by
// one up to the descriptor limit.
__attribute__((no_sanitize("address", "undefined"))) void closeDescriptorsFrom(int first)
{
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0)
        return;
    rlimit limit {};
    const long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? static_cast<long>(limit.rlim_cur)
        : 65536;
    for (long fd = first; fd < last; ++fd)
        ::close(static_cast<int>(fd));
}

// Moves the passed descriptors to 3, 4, … without one overwriting another that is still to be
// moved: each is first copied above every target, then into place.
__attribute__((no_sanitize("address", "undefined"))) bool placePassedDescriptors(const int* passed, int count)
{
    if (count == 0)
        return true;
    const int floor = 3 + count;
    int copies[64];
    if (count > 64)
        return false;
    for (int index = 0; index < count; ++index) {
        copies[index] = ::fcntl(passed[index], F_DUPFD, floor);
        if (copies[index] < 0)
            return false;
    }
    for (int index = 0; index < count; ++index) {
        if (::dup2(copies[index], 3 + index) < 0)
            return false;
    }
    return true;
}

// The child of the limited start, between clone and execve. It shares the parent's memory (the
// parent is suspended until the execve or the exit), so it makes only system calls and writes
// nothing but `error`; every signal is blocked until its handlers are back to the defaults, so no
// handler of the parent runs on this stack. Not instrumented: the sanitizers' bookkeeping is the
// parent's.
__attribute__((no_sanitize("address", "undefined"))) int runLimitedChild(void* argument)
{
    auto* start = static_cast<LimitedStart*>(argument);
    ::setpgid(0, 0);
    struct sigaction defaults { };
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int nullFd = start->stdinFd < 0 ? ::open("/dev/null", O_RDONLY) : start->stdinFd;
    if (nullFd >= 0 && ::dup2(nullFd, STDIN_FILENO) >= 0 && ::dup2(start->stdoutFd, STDOUT_FILENO) >= 0
        && ::dup2(start->stderrFd, STDERR_FILENO) >= 0
        && (!start->workingDirectory || ::chdir(start->workingDirectory) == 0)
        && ::setrlimit(RLIMIT_DATA, &start->limit) == 0 && placePassedDescriptors(start->passed, start->passedCount)) {
        closeDescriptorsFrom(3 + start->passedCount);
        ::execve(start->program, start->argv, start->envp);
    }
    start->error = errno;
    ::_exit(127);
}

// posix_spawn cannot set resource limits, so a child with a data limit is started the way
// posix_spawn starts one, by hand: clone with CLONE_VM | CLONE_VFORK on a stack of its own. The
// child sets the limit before execve; fork would instead copy the whole address space's page
// tables, milliseconds in a large process, and make every page the parent writes afterwards
// fault once.
pid_t spawnWithLimit(LimitedStart& start)
{
    // Enough for the system-call wrappers the child runs; the guard page below it turns an
    // overflow into a crash of the child instead of a write into the parent's memory.
    constexpr std::size_t stackBytes = 64 * 1024;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t guardBytes = page > 0 ? static_cast<std::size_t>(page) : 4096;
    void* stack = ::mmap(
        nullptr, stackBytes + guardBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        throw systemError(errno, "mmap");
    if (::mprotect(stack, guardBytes, PROT_NONE) != 0) {
        const int code = errno;
        ::munmap(stack, stackBytes + guardBytes);
        throw systemError(code, "mprotect");
    }
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    start.error = 0;
    const pid_t pid = ::clone(
        runLimitedChild, static_cast<char*>(stack) + guardBytes + stackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, stackBytes + guardBytes);
    if (pid < 0)
        throw systemError(cloneError, "clone");
    // The parent resumes only once the child has run its program or exited: `error` is final.
    if (start.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        throw systemError(start.error, std::string("cannot start ") + start.program);
    }
    return pid;
}

} // namespace

SpawnedChild spawnChild(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments, const SpawnSettings& settings)
{
    const std::string program = std::filesystem::absolute(executable).string();
    requireNoNul(program, "executable path");
    std::vector<std::string> argv { program };
    for (const auto& argument : arguments) {
        requireNoNul(argument, "argument");
        argv.push_back(argument);
    }
    auto argvPointers = nullTerminated(argv);
    const bool ownEnvironment = settings.environment || settings.inheritVariable;
    std::vector<std::string> envEntries;
    std::vector<char*> envPointers;
    if (ownEnvironment) {
        envEntries = overlaidEnvironment(
            settings.environment.value_or(std::map<std::string, std::string> {}), settings.inheritVariable);
        envPointers = nullTerminated(envEntries);
    }
    char* const* envp = ownEnvironment ? envPointers.data() : environ;
    const auto& workingDirectory = settings.workingDirectory;
    if (workingDirectory)
        requireNoNul(workingDirectory->native(), "working folder");

    Pipe out = makeOutputPipe();
    Pipe err = makeOutputPipe();
    Pipe in;
    if (settings.pipeStandardInput)
        in = makeInputPipe();

    pid_t pid = -1;
    if (settings.dataLimitBytes) {
        LimitedStart start { program.c_str(), argvPointers.data(), envp, in.readEnd ? in.readEnd.get() : -1,
            out.writeEnd.get(), err.writeEnd.get(), workingDirectory ? workingDirectory->c_str() : nullptr,
            { static_cast<rlim_t>(*settings.dataLimitBytes), static_cast<rlim_t>(*settings.dataLimitBytes) },
            settings.passedDescriptors.data(), static_cast<int>(settings.passedDescriptors.size()), 0 };
        pid = spawnWithLimit(start);
    } else {
        SpawnFileActions actions;
        if (in.readEnd)
            check(::posix_spawn_file_actions_adddup2(actions.get(), in.readEnd.get(), STDIN_FILENO),
                "posix_spawn_file_actions_adddup2");
        else
            check(::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0),
                "posix_spawn_file_actions_addopen");
        check(::posix_spawn_file_actions_adddup2(actions.get(), out.writeEnd.get(), STDOUT_FILENO),
            "posix_spawn_file_actions_adddup2");
        check(::posix_spawn_file_actions_adddup2(actions.get(), err.writeEnd.get(), STDERR_FILENO),
            "posix_spawn_file_actions_adddup2");
        if (workingDirectory)
            check(::posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory->c_str()),
                "posix_spawn_file_actions_addchdir_np");
        // Only a start with a data limit (the plugin runs) passes descriptors.
        if (!settings.passedDescriptors.empty())
            throw std::invalid_argument("passing descriptors needs a data limit");
        check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3), "posix_spawn_file_actions_addclosefrom_np");
        SpawnAttributes attributes;
        configureAttributes(attributes.get());
        const int result
            = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argvPointers.data(), envp);
        if (result != 0)
            throw systemError(result, "cannot start " + program);
    }
    // The child holds its own copies of the pipes' other ends now; ours must go, or the pipes
    // never report end of file.
    return SpawnedChild { ChildProcess(pid), std::move(out.readEnd), std::move(err.readEnd), std::move(in.writeEnd) };
}

} // namespace reruvaz::process
