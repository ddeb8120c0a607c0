#pragma once

// `mu index` (maildir-utils) as the anchor of the import benchmarks: the same messages as a
// Maildir, read, parsed and indexed into a new database.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/Percentiles.h"

namespace reruvaz::test {

// The messages as a Maildir, one file each in cur/.
inline void writeMaildir(const std::filesystem::path& folder, const std::vector<std::string>& messages)
{
    for (const char* sub : { "cur", "new", "tmp" })
        std::filesystem::create_directories(folder / sub);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        std::ofstream out(folder / "cur" / ("1773480413." + std::to_string(i) + ".bench:2,S"), std::ios::binary);
        out << messages[i];
    }
}

// The best of two runs of `mu index` over the Maildir, each from an empty mu home under `work`,
// in milliseconds. None when mu is not installed.
inline std::optional<double> muIndexMilliseconds(
    const std::filesystem::path& work, const std::filesystem::path& maildir)
{
    if (!std::filesystem::exists("/usr/bin/mu"))
        return std::nullopt;
    double best = 1e300;
    for (int round = 0; round < 2; ++round) {
        const std::filesystem::path home = work / ("mu-home-" + std::to_string(round));
        const auto init = reruvaz::ZirnProcessRunner::run(
            "/usr/bin/mu", { "init", "--quiet", "--muhome=" + home.string(), "--maildir=" + maildir.string() }, {});
        if (init.exitCode != 0)
            throw std::runtime_error("mu init failed: " + init.stderrString());
        const auto start = std::chrono::steady_clock::now();
        const auto index
            = reruvaz::ZirnProcessRunner::run("/usr/bin/mu", { "index", "--quiet", "--muhome=" + home.string() }, {});
        best = std::min(best, millisecondsSince(start));
        if (index.exitCode != 0)
            throw std::runtime_error("mu index failed: " + index.stderrString());
    }
    return best;
}

} // namespace reruvaz::test
