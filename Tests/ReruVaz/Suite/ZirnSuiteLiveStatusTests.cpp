// The live-status records of the seven siblings, as their files hold them: strict and lenient
// reading, the makers' limits, what cannot be written, and the freshness rule.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "ReruVaz/Suite/ZirnFocusLiveStatus.h"
#include "ReruVaz/Suite/ZirnKillLiveStatus.h"
#include "ReruVaz/Suite/ZirnMixerLiveStatus.h"
#include "ReruVaz/Suite/ZirnMusicLiveStatus.h"
#include "ReruVaz/Suite/ZirnPulseLiveStatus.h"
#include "ReruVaz/Suite/ZirnRAMLiveStatus.h"
#include "ReruVaz/Suite/ZirnTaskLiveStatus.h"
#include "ReruVaz/Text/Iso8601.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
const TimePoint at = *parseIso8601("2026-12-12T10:20:30Z");
constexpr const char* stamp = R"("timestamp":"2026-12-12T10:20:30Z","senderPID":4242)";

std::string object(const std::string& members)
{
    return "{" + std::string(stamp) + (members.empty() ? "" : "," + members) + "}";
}

const std::string ramMembers = R"("physicalTotalBytes":17179869184,"physicalUsedBytes":8589934592,
    "compressedBytes":1,"usedPercent":50.5,"swapTotalBytes":2,"swapUsedBytes":1,"swapFileCount":1,
    "swapEncrypted":true,"pressureLevel":"normal","healthScore":90,"activeDiskPoolCount":1,
    "diskPoolVirtualBytes":3,"diskPoolActualDiskBytes":2,"diskPoolNames":["p"],"mountedSparseDiskCount":0,
    "sparseDiskVirtualBytes":0,"sparseDiskActualBytes":0,"sparseDiskNames":[],"mountedRAMDiskCount":0,
    "ramDiskTotalBytes":0,"ramDiskNames":[],"frozenAppCount":1,"frozenPIDs":[77],"reclaimedFromFrozenBytes":5)";

TEST(ZirnLiveStatus, ReadsStrictRecordsWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    std::string withoutSwapCount = ramMembers;
    withoutSwapCount.replace(withoutSwapCount.find(R"("swapFileCount":1,)"), 18, "");
    const std::string progress = R"("offloadProgress":{"timestamp":"2026-12-12T10:20:30Z","isRunning":true,
        "isCompletedSummary":false,"stepIndex":2,"totalSteps":0,"fractionCompleted":1.5,"phaseTitleEN":"a",
        "phaseTitleTR":"b","detailEN":"c","detailTR":"d","allocatedBytes":1,"targetBytes":2,"frozenAppNames":[],
        "livePressure":"warning"})";
    const Case cases[] = {
        { "memory-without-offload", object(ramMembers), true },
        { "memory-offload-null", object(ramMembers + R"(,"offloadProgress":null)"), true },
        { "memory-offload-as-it-stands", object(ramMembers + "," + progress), true },
        { "memory-without-swap-count", object(withoutSwapCount), false },
        { "memory-count-as-fraction", object(ramMembers + R"(,"swapFileCount":1.5)"), false },
        { "pid-beyond-32-bits", R"({"timestamp":"2026-12-12T10:20:30Z","senderPID":2147483648,)" + ramMembers + "}",
            false },
        { "fractional-timestamp", R"({"timestamp":"2026-12-12T10:20:30.25Z","senderPID":1,)" + ramMembers + "}",
            false },
        { "broken-offload", object(ramMembers + R"(,"offloadProgress":{"isRunning":true})"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = decodeRAMLiveStatus(c.text);
        EXPECT_EQ(status.has_value(), c.readable);
        if (status && std::string_view(c.name) == "memory-offload-as-it-stands") {
            // Read values are not passed through the maker's limits.
            EXPECT_EQ(status->offloadProgress->totalSteps, 0);
            EXPECT_EQ(status->offloadProgress->fractionCompleted, 1.5);
        }
    }
    const auto status = *decodeRAMLiveStatus(object(ramMembers));
    EXPECT_EQ(decodeRAMLiveStatus(*encodeLiveStatus(status)), status);
    EXPECT_EQ(status.frozenPIDs, std::vector<std::int32_t> { 77 });
    EXPECT_TRUE(status.hasVirtualDiskExpansion());
    EXPECT_EQ(status.totalVirtualPoolCapacityBytes(), 3);

    auto huge = status;
    huge.diskPoolVirtualBytes = std::numeric_limits<std::int64_t>::max();
    huge.sparseDiskVirtualBytes = 5;
    EXPECT_EQ(huge.totalVirtualPoolCapacityBytes(), std::numeric_limits<std::int64_t>::max());
}

TEST(ZirnLiveStatus, ReadsFocusAndTaskFilesLeniently)
{
    const auto focus = decodeFocusLiveStatus(object(""));
    ASSERT_TRUE(focus.has_value());
    EXPECT_FALSE(focus->isRunning || focus->isBreak || focus->isShieldActive || focus->isStrictMode
        || focus->isAmbientPlaying || focus->isDockedInsideZirnTask);
    EXPECT_EQ(focus->sessionModeRaw, "pomodoro25");
    EXPECT_EQ(focus->remainingSeconds, 1500);
    EXPECT_EQ(focus->totalSeconds, 1500);
    EXPECT_EQ(focus->currentIntention, "");
    EXPECT_FALSE(focus->activeTaskID || focus->activeTaskTitle || focus->activeProjectName);
    EXPECT_EQ(focus->focusScorePercent, 0);
    EXPECT_EQ(focus->progress(), 0);

    const auto task = decodeTaskLiveStatus(object(""));
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->openTodayCount + task->completedTodayCount + task->overdueCount + task->inProgressCount
            + task->plannedMinutesToday,
        0);
    EXPECT_EQ(task->dailyCapacityMinutes, 360);
    EXPECT_EQ(task->nextBestTaskMinutes, 25);
    EXPECT_FALSE(task->miniPanelFrame || task->studioWindowFrame);

    struct Case {
        const char* name;
        std::string members;
        std::function<bool(const ZirnFocusLiveStatus&)> check;
    };
    const Case focusCases[] = {
        { "negative-remaining-reads-0", R"("remainingSeconds":-5)",
            [](const auto& s) { return s.remainingSeconds == 0; } },
        { "score-140-reads-100", R"("focusScorePercent":140)",
            [](const auto& s) { return s.focusScorePercent == 100; } },
        { "total-0-reads-1", R"("totalSeconds":0,"remainingSeconds":0)",
            [](const auto& s) { return s.totalSeconds == 1 && s.progress() == 1; } },
        { "null-is-the-default", R"("sessionModeRaw":null,"isRunning":null)",
            [](const auto& s) { return s.sessionModeRaw == "pomodoro25" && !s.isRunning; } },
    };
    for (const auto& c : focusCases) {
        SCOPED_TRACE(c.name);
        const auto status = decodeFocusLiveStatus(object(c.members));
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(c.check(*status));
    }
    EXPECT_EQ(
        decodeTaskLiveStatus(object(R"("nextBestTaskMinutes":2,"dailyCapacityMinutes":10)"))->nextBestTaskMinutes, 5);
    EXPECT_EQ(decodeTaskLiveStatus(object(R"("dailyCapacityMinutes":10)"))->dailyCapacityMinutes, 30);
    // A present value of the wrong type still fails the record, defaulted field or not.
    EXPECT_FALSE(decodeFocusLiveStatus(object(R"("isRunning":"yes")")).has_value());
    EXPECT_FALSE(decodeTaskLiveStatus(object(R"("overdueCount":1.5)")).has_value());
    // The frames inside read strictly and unclamped.
    const auto framed = decodeTaskLiveStatus(object(R"("miniPanelFrame":{"x":1,"y":2,"width":-3,"height":4})"));
    ASSERT_TRUE(framed.has_value());
    EXPECT_EQ(framed->miniPanelFrame, (ZirnScreenRect { 1, 2, -3, 4 }));
    EXPECT_FALSE(decodeTaskLiveStatus(object(R"("miniPanelFrame":{"x":1,"y":2,"width":3})")).has_value());
    EXPECT_EQ(ZirnScreenRect::make(1, 2, -3, -4), (ZirnScreenRect { 1, 2, 0, 0 }));
}

TEST(ZirnLiveStatus, DerivedValuesAndMakersLimits)
{
    ZirnPulseLiveStatus pulse;
    pulse.socTempCelsius = 51.5;
    pulse.gpuTempCelsius = 60;
    EXPECT_EQ(pulse.headlineTempCelsius(), 51.5);
    pulse.cpuTempCelsius = 48;
    EXPECT_EQ(pulse.headlineTempCelsius(), 48);
    EXPECT_EQ(ZirnPulseLiveStatus {}.headlineTempCelsius(), std::nullopt);
    const auto fromFile = decodePulseLiveStatus(object(R"("cpuTotalPercent":1,"gpuTotalPercent":2,"memoryUsedPercent":3,
        "swapUsedBytes":4,"cpuTempCelsius":null,"socTempCelsius":51.5,"healthScore":5,"thermalState":"nominal")"));
    ASSERT_TRUE(fromFile.has_value());
    EXPECT_EQ(fromFile->headlineTempCelsius(), 51.5);

    ZirnMixerLiveStatus mixer;
    mixer.channels = { { "a", "b", "A", true, false, 1, 0 }, { "c", "d", "C", true, true, 1, 0 },
        { "e", "f", "E", false, true, 1, 0 } };
    EXPECT_EQ(mixer.activePlayingCount(), 1);
    EXPECT_EQ(mixer.mutedCount(), 2);
    mixer.channels = { ZirnMixerAudioAppItem::make({ "a", "b", "A", true, false, 3.5, -1 }) };
    const auto written = nlohmann::json::parse(*encodeLiveStatus(ZirnMixerLiveStatus::make(mixer)));
    EXPECT_EQ(written["channels"][0]["volume"], 2);
    EXPECT_EQ(written["channels"][0]["rmsLevel"], 0);
    const auto read = decodeMixerLiveStatus(object(R"("masterVolume":1,"outputDeviceName":"Speakers","channels":[
        {"id":"a","bundleID":"b","appName":"A","isPlayingAudio":true,"isMuted":false,"volume":3.5,"rmsLevel":0.25}])"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->channels[0].volume, 3.5);

    ZirnMusicLiveStatus music;
    music.durationSeconds = 0;
    music.elapsedSeconds = 10;
    EXPECT_EQ(music.progress(), 0);
    music.durationSeconds = 200;
    music.elapsedSeconds = 300;
    EXPECT_EQ(music.progress(), 1);
    EXPECT_EQ(ZirnMusicLiveStatus::make({ at, 1, "", "", "", "", true, -4, -1, 7 }).volume, 1);
}

TEST(ZirnLiveStatus, NonFiniteNumbersWriteNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ZirnRAMLiveStatus ram;
    ram.usedPercent = nan;
    EXPECT_EQ(encodeLiveStatus(ram), std::nullopt);
    ram.usedPercent = 1;
    ram.offloadProgress = ZirnRAMOffloadLiveProgress {};
    ram.offloadProgress->fractionCompleted = inf;
    EXPECT_EQ(encodeLiveStatus(ram), std::nullopt);
    EXPECT_EQ(ZirnRAMOffloadLiveProgress::make(*ram.offloadProgress).fractionCompleted, 1);
    ZirnPulseLiveStatus pulse;
    pulse.systemWatts = -inf;
    EXPECT_EQ(encodeLiveStatus(pulse), std::nullopt);
    ZirnMixerLiveStatus mixer;
    mixer.channels = { { "a", "b", "A", true, false, 1, std::numeric_limits<float>::infinity() } };
    EXPECT_EQ(encodeLiveStatus(mixer), std::nullopt);
    ZirnTaskLiveStatus task;
    task.studioWindowFrame = ZirnScreenRect { nan, 0, 1, 1 };
    EXPECT_EQ(encodeLiveStatus(task), std::nullopt);
    ZirnFocusLiveStatus focus;
    focus.todayProductiveSeconds = nan;
    EXPECT_EQ(ZirnFocusLiveStatus::make(focus).todayProductiveSeconds, 0);
}

// Whether the record is fresh as seen by a process of another user: the probe of a root-owned
// process then fails with EPERM, which still means alive.
bool freshSeenByAnotherUser(const ZirnKillLiveStatus& status, TimePoint now)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(status.isFresh(now, 10) ? 0 : 1);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

TEST(ZirnLiveStatus, FreshnessNeedsTimeAndALiveSender)
{
    const auto self = static_cast<std::int32_t>(::getpid());
    struct Case {
        const char* name;
        std::int32_t pid;
        TimePoint now;
        double limit;
        bool fresh;
    };
    const Case cases[] = {
        { "live-sender-within-limit", self, at + 10s, 10, true },
        { "11-seconds-old", self, at + 11s, 10, false },
        { "11-seconds-ahead", self, at - 11s, 10, false },
        { "ten-minutes-ahead", self, at - 10min, 60, false },
        { "pid-0", 0, at, 10, false },
        { "pid-negative", -1, at, 10, false },
        { "limit-not-a-number", self, at, std::numeric_limits<double>::quiet_NaN(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZirnKillLiveStatus status;
        status.timestamp = at;
        status.senderPID = c.pid;
        EXPECT_EQ(status.isFresh(c.now, c.limit), c.fresh);
    }
    // A dead sender: a child that has been reaped.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    ZirnKillLiveStatus gone;
    gone.timestamp = at;
    gone.senderPID = child;
    EXPECT_FALSE(gone.isFresh(at, 10));

    if (::geteuid() == 0) {
        ZirnKillLiveStatus rootOwned;
        rootOwned.timestamp = at;
        rootOwned.senderPID = 1;
        EXPECT_TRUE(freshSeenByAnotherUser(rootOwned, at));
    }
}

} // namespace
} // namespace reruvaz
