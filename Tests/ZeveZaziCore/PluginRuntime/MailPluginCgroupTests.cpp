#include "ZeveZaziCore/PluginRuntime/MailPluginCgroup.h"

#include <gtest/gtest.h>

#include <string>

#include "Support/TempDir.h"

using namespace zevezazi;

namespace {

constexpr std::string_view scopeCgroup = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/run-u7.scope\n";
constexpr std::string_view scopeParent = "user.slice/user-1000.slice/user@1000.service/app.slice";

// A mountinfo line for a hierarchy mounted at `mountPoint` (escaped as mountinfo escapes it).
std::string mountLine(std::string_view mountPoint, std::string_view type)
{
    return "35 24 0:30 / " + std::string(mountPoint) + " rw,nosuid,nodev,noexec,relatime shared:9 - "
        + std::string(type) + " " + std::string(type) + " rw\n";
}

} // namespace

// A scope on a cgroup v1 or hybrid host, or under a manager without the memory controller, held
// a run's 1.7 GiB under its 1 GiB limit: the hub said the whole run was bounded.
TEST(MailPluginCgroup, LimitsMemoryOnlyWhereTheScopesParentHasTheController)
{
    const reruvaz::test::TempDir dir;
    const std::string root = dir.path().string();
    struct Row {
        const char* name;
        std::string processCgroup;
        std::string mountInfo;
        std::string controllersAt; // relative to the folder, empty: none written
        const char* controllers;
        bool limits;
    };
    const std::string unified = root + "/unified";
    const std::string hybrid = root + "/hybrid";
    const Row rows[] = {
        { "unified-with-memory-delegated", std::string(scopeCgroup),
            mountLine("/proc", "proc") + mountLine(unified, "cgroup2"), "unified/" + std::string(scopeParent),
            "cpu io memory pids\n", true },
        { "manager-without-memory", std::string(scopeCgroup), mountLine(unified, "cgroup2"),
            "unified/" + std::string(scopeParent), "cpu pids\n", false },
        { "hybrid-host", "12:memory:/user.slice\n1:name=systemd:/user.slice\n" + std::string(scopeCgroup),
            mountLine(root + "/v1/memory", "cgroup") + mountLine(hybrid + "/unified", "cgroup2"),
            "hybrid/unified/" + std::string(scopeParent), "hugetlb\n", false },
        { "v1-only-host", "12:memory:/user.slice\n1:name=systemd:/user.slice/run-u7.scope\n",
            mountLine(root + "/v1/memory", "cgroup"), "", "", false },
        { "mount-point-with-a-blank", std::string(scopeCgroup), mountLine(root + "/cgroup\\040two", "cgroup2"),
            "cgroup two/" + std::string(scopeParent), "memory\n", true },
        { "controller-named-alike", std::string(scopeCgroup), mountLine(root + "/alike", "cgroup2"),
            "alike/" + std::string(scopeParent), "memoryx pids\n", false },
        { "parent-missing", "0::/elsewhere/run-u7.scope\n", mountLine(unified, "cgroup2"), "", "", false },
        { "root-cgroup", "0::/\n", mountLine(unified, "cgroup2"), "", "", false },
        { "leaving-the-hierarchy", "0::/../../etc/x\n", mountLine(unified, "cgroup2"), "", "", false },
        { "nothing-read", "", "", "", "", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.controllersAt.empty())
            dir.write(row.controllersAt + "/cgroup.controllers", row.controllers);
        EXPECT_EQ(MailPluginCgroup::limitsMemory(row.processCgroup, row.mountInfo), row.limits);
    }
}
