#pragma once

#include <string_view>

namespace zevezazi::MailPluginCgroup {

// Whether the cgroup a process is in can have its memory limited. It can where the unified
// hierarchy is mounted (the cgroup2 line of `mountInfo`, the text of /proc/self/mountinfo) and
// the process's cgroup there (the "0::" line of `processCgroup`, the text of /proc/<pid>/cgroup)
// has a parent that may hand the memory controller down to it (its cgroup.controllers). On a
// cgroup v1 or hybrid host the memory controller belongs to the v1 hierarchy, and a memory limit
// given to a scope of the user's manager holds nothing; nor where that manager was not delegated
// the controller. Reads that one file; false for anything it cannot read or make out.
bool limitsMemory(std::string_view processCgroup, std::string_view mountInfo);

} // namespace zevezazi::MailPluginCgroup
