#include "Support/ProcessMemory.h"

#include <malloc.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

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

std::optional<MappingSeen> mappingHolding(const void* pointer)
{
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::optional<MappingSeen> found;
    while (std::getline(smaps, line)) {
        unsigned long begin = 0;
        unsigned long end = 0;
        char permissions[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &begin, &end, permissions) == 3) {
            if (found)
                return found;
            if (begin <= address && address < end) {
                std::istringstream fields(line);
                std::string skip;
                MappingSeen seen { begin, end, permissions, {}, {} };
                fields >> skip >> skip >> skip >> skip >> skip >> seen.name;
                found = seen;
            }
        } else if (found && line.rfind("VmFlags:", 0) == 0) {
            found->flags = line;
        }
    }
    return found;
}

} // namespace reruvaz::test
