#include "Support/ProcessMemory.h"

#include <malloc.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>

namespace reruvaz::test {

double processStatusMiB(std::string_view key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':')
            continue;
        const auto digits = line.find_first_of("0123456789");
        if (digits == std::string::npos)
            return 0;
        std::uint64_t kilobytes = 0;
        std::from_chars(line.data() + digits, line.data() + line.size(), kilobytes);
        return static_cast<double>(kilobytes) / 1024.0;
    }
    return 0;
}

bool resetPeakResident()
{
    // What the set-up freed goes back first: freed blocks below a block still in use stay
    // resident, so the peak would count the set-up's leftovers (the messages a benchmark wrote
    // for the server) beside what it measures, by how its blocks happened to lie.
    ::malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

} // namespace reruvaz::test
