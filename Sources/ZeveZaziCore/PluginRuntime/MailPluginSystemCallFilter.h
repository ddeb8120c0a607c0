#pragma once

#include "ReruVaz/Files/UniqueFd.h"

namespace zevezazi::MailPluginSystemCallFilter {

// The system calls a confined plugin run is refused (EPERM), whatever its rights inside: tracing
// or reading other processes (ptrace, process_vm_readv/writev), the kernel keyring (keyctl,
// add_key, request_key), bpf, perf_event_open, userfaultfd, io_uring (setup, enter, register:
// its rings do their reads, writes and connects without a system call this filter could see),
// every call that mounts or moves mounts, kernel modules, kexec and reboot, pushing input into a
// terminal or the console (TIOCSTI and TIOCLINUX ioctls), and new namespaces: unshare, setns and
// clone with a CLONE_NEW* flag. clone3, whose flags the filter cannot read, answers ENOSYS, so the C library falls back
// to clone. A nested user namespace would make the plugin root of its own namespace with every
// capability there, and with that, mounts and the kernel's less guarded paths.
//
// A new in-memory file holding the filter as classic BPF, read from its start: what bubblewrap's
// --seccomp takes. Throws std::system_error when it cannot be built or written.
reruvaz::UniqueFd compiled();

} // namespace zevezazi::MailPluginSystemCallFilter
