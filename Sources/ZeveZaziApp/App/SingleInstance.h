#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Files/UniqueFd.h"

namespace zevezazi {

// The program's name and object on the session bus.
inline constexpr std::string_view applicationBusName = "com.davovav.zevezazi";
inline constexpr std::string_view applicationObjectPath = "/com/davovav/zevezazi";

// The command line's arguments as the URIs handed to a running instance: an argument with a
// URL scheme ("mailto:", "zevezazi:", "file:") stays as it is, anything else is a file path made
// absolute against `workingDirectory` and written as a file URI.
std::vector<std::string> openURIsFromArguments(
    const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory);

// An exclusive lock on the data folder, held for the life of the process, so that a second
// process never reads or writes the store beside the first.
class DataFolderLock {
public:
    static constexpr std::string_view lockFileName = ".zevezazi.lock";

    // Creates the folder (0700) if needed; none when another process holds the lock. Throws
    // std::system_error when the folder or the lock file cannot be made.
    static std::optional<DataFolderLock> acquire(const std::filesystem::path& dataFolder);

private:
    explicit DataFolderLock(reruvaz::UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }
    reruvaz::UniqueFd m_fd;
};

} // namespace zevezazi
