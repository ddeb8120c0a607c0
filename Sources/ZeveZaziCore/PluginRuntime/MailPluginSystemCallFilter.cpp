#include "ZeveZaziCore/PluginRuntime/MailPluginSystemCallFilter.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace zevezazi::MailPluginSystemCallFilter {

namespace {

constexpr std::array<const char*, 31> refusedCalls { "ptrace", "process_vm_readv", "process_vm_writev", "keyctl",
    "add_key", "request_key", "bpf", "perf_event_open", "userfaultfd", "io_uring_setup", "io_uring_enter",
    "io_uring_register", "mount", "umount", "umount2", "pivot_root", "move_mount", "open_tree", "fsopen", "fsconfig",
    "fsmount", "fspick", "mount_setattr", "init_module", "finit_module", "delete_module", "kexec_load",
    "kexec_file_load", "reboot", "unshare", "setns" };

constexpr std::array<std::uint64_t, 7> namespaceFlags { CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
    CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET };

std::system_error filterError(int code, const std::string& what)
{
    return std::system_error(code < 0 ? -code : code, std::generic_category(), "system-call filter: " + what);
}

void check(int result, const std::string& what)
{
    if (result != 0)
        throw filterError(result, what);
}

struct ContextDeleter {
    void operator()(void* context) const { seccomp_release(context); }
};

int resolved(const char* name) { return seccomp_syscall_resolve_name(name); }

// The filter's program, built once.
std::string program()
{
    std::unique_ptr<void, ContextDeleter> context(seccomp_init(SCMP_ACT_ALLOW));
    if (!context)
        throw filterError(ENOMEM, "seccomp_init");
    // Calls of another ABI (32-bit x86 on x86-64) are not covered by the rules below: they kill
    // the process (libseccomp's default for a foreign architecture) instead of slipping past.
    const std::uint32_t refused = SCMP_ACT_ERRNO(EPERM);
    for (const char* name : refusedCalls) {
        const int call = resolved(name);
        // A call this architecture does not have (umount on x86-64) needs no rule.
        if (call == __NR_SCMP_ERROR)
            continue;
        check(seccomp_rule_add(context.get(), refused, call, 0), name);
    }
    for (const unsigned long request : { static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX) })
        check(seccomp_rule_add(context.get(), refused, resolved("ioctl"), 1,
                  SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFULL, static_cast<std::uint64_t>(request))),
            "ioctl");
    for (const std::uint64_t flag : namespaceFlags)
        check(seccomp_rule_add(context.get(), refused, resolved("clone"), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)),
            "clone");
    if (const int clone3 = resolved("clone3"); clone3 != __NR_SCMP_ERROR)
        check(seccomp_rule_add(context.get(), SCMP_ACT_ERRNO(ENOSYS), clone3, 0), "clone3");

    reruvaz::UniqueFd file(::memfd_create("zevezazi-plugin-filter", MFD_CLOEXEC));
    if (!file)
        throw filterError(errno, "memfd_create");
    check(seccomp_export_bpf(context.get(), file.get()), "export");
    const off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size <= 0 || ::lseek(file.get(), 0, SEEK_SET) != 0)
        throw filterError(EIO, "export");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (::pread(file.get(), bytes.data(), bytes.size(), 0) != size)
        throw filterError(EIO, "export");
    return bytes;
}

} // namespace

reruvaz::UniqueFd compiled()
{
    static std::mutex mutex;
    static std::string built;
    std::string bytes;
    {
        const std::lock_guard lock(mutex);
        if (built.empty())
            built = program();
        bytes = built;
    }
    reruvaz::UniqueFd file(::memfd_create("zevezazi-plugin-filter", MFD_CLOEXEC));
    if (!file)
        throw filterError(errno, "memfd_create");
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw filterError(errno, "write");
        written += static_cast<std::size_t>(count);
    }
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        throw filterError(errno, "lseek");
    return file;
}

} // namespace zevezazi::MailPluginSystemCallFilter
