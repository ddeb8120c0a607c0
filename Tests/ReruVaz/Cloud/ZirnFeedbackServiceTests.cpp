#include "ReruVaz/Cloud/ZirnFeedbackService.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <array>
#include <cerrno>
#include <utility>

namespace reruvaz {
namespace {

std::string currentProcessName() { return program_invocation_short_name; }

TEST(ZirnFeedbackService, ResolvesTheApplicationNameInOrder)
{
    const auto bundle = [](ZirnBundle::InfoValue displayName, ZirnBundle::InfoValue bundleName) {
        ZirnBundle result;
        result.info.emplace("CFBundleDisplayName", std::move(displayName));
        result.info.emplace("CFBundleName", std::move(bundleName));
        return result;
    };
    struct Case {
        const char* name;
        ZirnBundle bundle;
        std::string expected;
    };
    const Case cases[] = {
        { "display-name-first", bundle(std::string("Zeve Zazi"), std::string("ZeveZazi")), "Zeve Zazi" },
        { "display-name-trimmed", bundle(std::string("\n ZeveZazi \t"), false), "ZeveZazi" },
        { "blank-display-name", bundle(std::string(" \n "), std::string("  ZeveZazi\n")), "ZeveZazi" },
        { "display-name-not-text", bundle(std::int64_t { 42 }, std::string("ZeveZazi")), "ZeveZazi" },
        { "neither-gives-process-name", ZirnBundle {}, currentProcessName() },
        { "both-blank-gives-process-name", bundle(std::string(" "), std::string("\r\n")), currentProcessName() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnFeedbackService::resolvedCurrentAppName(c.bundle, "Davovav"), c.expected);
    }
}

// Swaps the process's own names for the test's lifetime: glibc's short invocation name and the
// kernel's name of the main thread (/proc/self/comm).
class ScopedProcessName {
public:
    ScopedProcessName(char* invocationName, const char* threadName)
        : m_invocationName(program_invocation_short_name)
    {
        ::prctl(PR_GET_NAME, m_threadName.data());
        program_invocation_short_name = invocationName;
        ::prctl(PR_SET_NAME, threadName);
    }
    ~ScopedProcessName()
    {
        program_invocation_short_name = m_invocationName;
        ::prctl(PR_SET_NAME, m_threadName.data());
    }
    ScopedProcessName(const ScopedProcessName&) = delete;
    ScopedProcessName& operator=(const ScopedProcessName&) = delete;

private:
    char* m_invocationName;
    std::array<char, 17> m_threadName {};
};

TEST(ZirnFeedbackService, FallsBackToTheKernelsProcessName)
{
    char empty[] = "";
    ScopedProcessName names(empty, "zz-worker");
    EXPECT_EQ(ZirnFeedbackService::resolvedCurrentAppName(ZirnBundle {}, "Davovav"), "zz-worker");
}

TEST(ZirnFeedbackService, AllEmptyGivesTheFallbackUntrimmed)
{
    char empty[] = "";
    ScopedProcessName names(empty, " ");
    EXPECT_EQ(ZirnFeedbackService::resolvedCurrentAppName(ZirnBundle {}, "  Davovav "), "  Davovav ");
    ZirnBundle blank;
    blank.info["CFBundleDisplayName"] = std::string("\t");
    blank.info["CFBundleName"] = std::string("\n");
    EXPECT_EQ(ZirnFeedbackService::resolvedCurrentAppName(blank, ""), "");
}

} // namespace
} // namespace reruvaz
