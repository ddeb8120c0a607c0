#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Plugin packages (".rureruzoridavu" and ".zip") read and written with libzip. Nothing in an
// archive is trusted: every entry path is checked before anything is written, links and special
// files are refused, and the bytes written are counted while they are written, so a package whose
// headers understate its size is stopped at the limit.
namespace zevezazi::MailPluginArchive {

inline constexpr std::size_t maxEntries = 200;
inline constexpr std::uintmax_t maxExtractedBytes = 26'214'400;
// Resource forks of archives made on another system; listed, checked and never unpacked.
inline constexpr std::string_view ignoredFolderName = "__MACOSX";

// The entry paths in archive order. Throws MailPluginSDKError::unsafeArchive "Invalid or corrupted
// .rureruzoridavu/.zip archive." when it cannot be read as a zip archive.
std::vector<std::string> entryNames(const std::filesystem::path& archive);

// Checks every entry, then unpacks them one by one into `destination`, an existing empty folder.
// Throws MailPluginSDKError: unsafeArchive for more than maxEntries entries, a path that starts
// with "/" or "~" or holds a backslash, a ".." piece, the same path twice, a link or special
// file, more than maxExtractedBytes written; installFailed naming the archive when an entry cannot
// be read (damaged data, a checksum that does not match) or written.
void extract(const std::filesystem::path& archive, const std::filesystem::path& destination);

// Whether the archive holds "plugin.json" at its top or in one top-level folder other than
// __MACOSX (any letter case). Never throws.
bool containsPluginManifest(const std::filesystem::path& archive);

// Writes the folder as a zip archive at `output` (replaced when it exists) whose single top-level
// entry is the folder itself, with the given folders and regular files (relative to it, as a
// folder scan lists them); links are never followed and executable bits are kept. Throws
// MailPluginSDKError::installFailed with libzip's reason.
void write(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& directories,
    const std::vector<std::filesystem::path>& files, const std::filesystem::path& output);

} // namespace zevezazi::MailPluginArchive
