#include "Support/ProcessorTime.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz::test {

double processorSeconds(bool children)
{
    rusage usage {};
    ::getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage);
    const auto seconds
        = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long minorPageFaults(bool children)
{
    rusage usage {};
    ::getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

namespace {

namespace fs = std::filesystem;

// The fields of a process's /proc/<pid>/stat from the third on (after its name, which may hold
// blanks), each field `n` of proc(5) at [n - 3]; empty when the process is gone.
std::vector<std::string> statFieldsAfterName(const fs::path& process)
{
    std::ifstream file(process / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size())
        return fields;
    for (std::string_view rest = std::string_view(stat).substr(close + 2); !rest.empty();) {
        const auto blank = rest.find(' ');
        fields.emplace_back(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return fields;
}

} // namespace

std::optional<long> childRunning(const std::filesystem::path& executable)
{
    std::error_code error;
    const fs::path wanted = fs::canonical(executable, error);
    if (error)
        return std::nullopt;
    const long self = ::getpid();
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto pid = number::parseInteger(entry.path().filename().string());
        if (!pid)
            continue;
        const auto fields = statFieldsAfterName(entry.path());
        // Field 4 is the parent's id; until it runs `executable`, a child spawned runs this program.
        if (fields.size() < 2 || number::parseInteger(fields[1]) != self)
            continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone) == wanted)
            return static_cast<long>(*pid);
    }
    return std::nullopt;
}

double descendantsProcessorSeconds(std::size_t* processes)
{
    std::unordered_map<long, long> parents;
    std::unordered_map<long, double> seconds;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto pid = number::parseInteger(entry.path().filename().string());
        if (!pid)
            continue;
        // After the name: state, ppid, then fields 14-17 are utime, stime, cutime, cstime.
        const auto fields = statFieldsAfterName(entry.path());
        if (fields.size() < 15)
            continue;
        const auto field = [&](std::size_t index) {
            return static_cast<double>(number::parseInteger(fields[index - 3]).value_or(0));
        };
        parents[*pid] = static_cast<long>(field(4));
        seconds[*pid] = (field(14) + field(15) + field(16) + field(17)) / tick;
    }
    const long self = ::getpid();
    double total = 0;
    std::size_t count = 0;
    for (const auto& [pid, used] : seconds) {
        for (long up = parents[pid]; up > 1; up = parents.contains(up) ? parents[up] : 0) {
            if (up == self) {
                total += used;
                ++count;
                break;
            }
        }
    }
    if (processes)
        *processes = count;
    return total;
}

} // namespace reruvaz::test
