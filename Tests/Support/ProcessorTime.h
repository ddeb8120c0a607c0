#pragma once

// Processor time beside the wall times of benchmarks that hold us against another program: a
// busy machine stretches the wall times of both, but the processor time shows how much work each
// side does, and the server's shows whose work it did while both waited on it.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace reruvaz::test {

// Seconds of processor time (user and system, every thread) used so far by this process, or with
// `children` by the child processes it has waited for.
double processorSeconds(bool children = false);

// Minor page faults (fresh or reclaimed pages touched, no disk read) so far of this process, or with
// `children` of the child processes it has waited for: memory handed back to the system and taken
// again shows here, and each fault costs processor time the wall time hides on an idle core.
long minorPageFaults(bool children = false);

// Seconds of processor time used by the processes below this one that still run, with what their
// own reaped children used (a Dovecot master that reaps its login and mail processes itself);
// with `processes`, how many of them run.
double descendantsProcessorSeconds(std::size_t* processes = nullptr);

// The process id of a child of this process that runs `executable` now, if one does.
std::optional<long> childRunning(const std::filesystem::path& executable);

} // namespace reruvaz::test
