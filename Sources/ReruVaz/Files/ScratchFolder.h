#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Files/UniqueFd.h"

namespace reruvaz {

// A private folder for files that live only as long as the process (pictures a style sheet
// reads by path, say), removed with everything in it when its owner goes. A process killed with
// SIGKILL removes nothing, so each folder is named "<purpose>-<pid>-XXXXXX" and holds a lock
// file the process keeps locked; the next create() under the same parent removes the folders
// whose lock nobody holds any more. A lock dies with its process, so a reused pid cannot keep a
// dead folder, and a live instance's folder is never taken.
class ScratchFolder {
public:
    // Creates `parent` (0700) when missing, removes the stale folders in it, then makes a fresh
    // 0700 folder there. `purpose` is a short plain name ("widget-icons").
    static Result<ScratchFolder, std::error_code> create(const std::filesystem::path& parent, std::string_view purpose);
    // Removes the folders of `parent` that create() made for processes that are gone, and
    // returns how many. Entries of any other name, links and plain files are left alone; a
    // missing parent is not an error.
    static Result<std::size_t, std::error_code> removeStale(const std::filesystem::path& parent);
    // The parent for an application's scratch folders: $XDG_RUNTIME_DIR/<application> (a
    // per-login tmpfs the session clears), else the cache folder's <application>/scratch.
    static std::filesystem::path defaultParent(std::string_view application);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) noexcept;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return m_path; }

private:
    ScratchFolder(std::filesystem::path path, UniqueFd lock);
    void removeNow() noexcept;

    std::filesystem::path m_path;
    UniqueFd m_lock;
};

} // namespace reruvaz
