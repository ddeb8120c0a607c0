#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Files/UniqueFd.h"

namespace reruvaz {

inline constexpr std::filesystem::perms privateFilePerms
    = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr std::filesystem::perms privateDirectoryPerms = std::filesystem::perms::owner_all;
inline constexpr std::size_t defaultMaxReadBytes = 64u * 1024u * 1024u;

// Replaces the file at `path` with `bytes`: a temporary file in the same folder is created
// with `perms` from the start (no window in which it is readable by others), written,
// flushed to disk and renamed over the target. On failure the target is untouched and the
// temporary file is removed. The folder must exist. With `syncToDisk` false the flushes to disk
// are left out: the replace is as atomic for other programs, only a power cut may lose it, which
// suits files that matter only while the machine runs (commands between running programs).
[[nodiscard]] std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
    std::filesystem::perms perms = privateFilePerms, bool syncToDisk = true);

// Removes the temporary files that writeFileAtomically and AtomicFileWriter leave behind when the
// process dies between creating and renaming them (".<name>.tmp-<UUID>"), for each of `names` in
// `folder`. Only names
// of exactly that pattern for the given files are touched, and only regular files (a planted link
// or folder is left alone). Call it while no write to those files can be under way. A missing
// folder is not an error. Returns how many were removed; the first error stops nothing and is
// reported after every candidate was tried.
Result<std::size_t, std::error_code> removeStaleTemporaryFiles(
    const std::filesystem::path& folder, std::span<const std::string_view> names);

// Removes the entries of `folder` that `isStale` picks among those whose own type (links not
// followed: a planted link is never ours to follow) is `type`: a folder with all it holds, any other
// entry alone. A missing folder, or an entry gone meanwhile, is not an error. Returns how many were
// removed; the first error stops nothing and is reported after every candidate was tried.
Result<std::size_t, std::error_code> removeFolderEntries(const std::filesystem::path& folder,
    std::filesystem::file_type type, const std::function<bool(const std::filesystem::path&)>& isStale);

// Writes all of `bytes` to the descriptor, going on after short writes and interrupts.
[[nodiscard]] std::error_code writeAll(int fd, std::string_view bytes);

// Extra conditions for files that other local programs may plant (shared folders).
struct RegularFileChecks {
    // A symbolic link at the path itself fails with std::errc::too_many_symbolic_link_levels
    // instead of being followed.
    bool refuseSymbolicLink = false;
    // A file whose owner is not this process's effective user fails with
    // std::errc::permission_denied.
    bool requireOwnedByUser = false;
};

// A regular file opened for reading, and its size when it was opened.
struct OpenedRegularFile {
    UniqueFd fd;
    std::size_t size = 0;
};

// Opens `path` for a bounded read without hanging on a FIFO planted there. A folder fails with
// std::errc::is_a_directory, anything else that is not a regular file with
// std::errc::invalid_argument, a file larger than `maxBytes` with std::errc::file_too_large.
// The descriptor blocks again on return; the file may still grow, so readers keep their bound.
Result<OpenedRegularFile, std::error_code> openRegularFileForReading(
    const std::filesystem::path& path, std::size_t maxBytes, RegularFileChecks checks = {});

// Reads a whole regular file. A file larger than `maxBytes` fails with
// std::errc::file_too_large instead of being read.
Result<std::string, std::error_code> readFile(
    const std::filesystem::path& path, std::size_t maxBytes = defaultMaxReadBytes, RegularFileChecks checks = {});
// The same, into bytes for a caller that keeps them as such (an attachment, a picture).
Result<std::vector<std::uint8_t>, std::error_code> readFileBytes(
    const std::filesystem::path& path, std::size_t maxBytes = defaultMaxReadBytes, RegularFileChecks checks = {});

// Creates the folder and any missing parents; the folder itself ends up 0700 (an existing one
// is tightened). Parents created on the way get the same mode.
[[nodiscard]] std::error_code createPrivateDirectory(const std::filesystem::path& path);

// Renames a stored file that could not be decoded to "<name>.corrupt-<UTC time stamp>" beside
// it ("defaults.json.corrupt-20261212T131800Z"), so that the default written in its place
// cannot destroy it. An earlier copy of the same second is never replaced: "-2", "-3"... is
// appended instead. Returns the new path.
Result<std::filesystem::path, std::error_code> moveAsideCorruptFile(const std::filesystem::path& path, TimePoint now);

// Keeps a private copy of a file under the same kind of name before it is replaced, when only
// part of it could be read (a hard link where possible). A copy already beside it that holds the
// same bytes (an earlier "<name>.corrupt-…" of this content) is kept as the one copy and returned
// instead of another. A missing file fails with std::errc::no_such_file_or_directory.
// `separateCopy` copies the bytes even where a link could be made: for a file that is written in
// place afterwards (a journal appended to), whose link would change with it.
Result<std::filesystem::path, std::error_code> copyAsideCorruptFile(
    const std::filesystem::path& path, TimePoint now, bool separateCopy = false);

} // namespace reruvaz
