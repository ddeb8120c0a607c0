#include "Support/ProcessState.h"

#include <fstream>
#include <iterator>

#include "Support/WaitUntil.h"

namespace reruvaz::test {

std::string processState(std::string_view pid)
{
    std::ifstream file("/proc/" + std::string(pid) + "/stat");
    const std::string stat { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    // The command name in parentheses may itself hold ") ": the state follows the last one.
    const auto close = stat.rfind(") ");
    return close == std::string::npos || close + 2 >= stat.size() ? std::string("gone") : stat.substr(close + 2, 1);
}

std::string waitForProcessToEnd(std::string_view pid)
{
    std::string state;
    waitUntil([&] {
        state = processState(pid);
        return state == "gone" || state == "Z";
    });
    return state;
}

} // namespace reruvaz::test
