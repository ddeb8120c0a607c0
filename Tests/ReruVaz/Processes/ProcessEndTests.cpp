#include "ReruVaz/Processes/ProcessEnd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using test::TempDir;

// A process that ends holding a removed file of gigabytes waited for the file system to free it;
// at its end it leaves such a file to a helper that ends after it, with the process's own status
// kept. A small removed file, or a large one that still has a name, costs its end nothing and
// makes no helper. The helper holds nothing else of the process: a pipe the process held reads
// to its end once the process has ended.
TEST(ProcessEnd, LeavesLargeRemovedFilesToAHelperThatEndsAfterTheProcess)
{
    struct Case {
        const char* name;
        std::uint64_t bytes;
        bool removed;
        bool helper;
    };
    const Case cases[] = {
        { "a large removed file", processEnd::largeRemovedFileBytes, true, true },
        { "a small removed file", std::uint64_t { 1 } << 20, true, false },
        { "a large file with its name", processEnd::largeRemovedFileBytes, false, false },
    };
    // The helper outlives the process: this test takes it in, as the system would.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const auto path = temp.path() / "file";
        {
            UniqueFd file(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
            ASSERT_TRUE(file);
            ASSERT_EQ(::posix_fallocate(file.get(), 0, static_cast<off_t>(c.bytes)), 0);
        }
        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            UniqueFd held(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (c.removed)
                ::unlink(path.c_str());
            processEnd::keepRemovedUntilEnd(std::move(held));
            processEnd::exitLeavingRemovedFiles(7);
        }
        ::close(pipeEnds[1]);
        UniqueFd reading(pipeEnds[0]);
        char byte = 0;
        EXPECT_EQ(::read(reading.get(), &byte, 1), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
        // Taken in by the end of its process, the helper ends by itself.
        int helperStatus = 0;
        const pid_t helper = ::waitpid(-1, &helperStatus, 0);
        EXPECT_EQ(helper > 0, c.helper);
        if (helper > 0) {
            EXPECT_TRUE(WIFEXITED(helperStatus) && WEXITSTATUS(helperStatus) == 0);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
} // namespace reruvaz
