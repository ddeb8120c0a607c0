#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace zevezazi {

// One file or folder below a plugin folder's root.
struct MailPluginFolderEntry {
    std::filesystem::path relativePath;
    bool isDirectory = false;
    std::uintmax_t size = 0; // regular files only
};

// Walks a plugin folder (or a folder about to become one) without following any link and with
// the bundle limits, before anything reads, copies or runs what is inside.
namespace MailPluginFolderScan {

inline constexpr std::size_t maxEntries = 200;
inline constexpr std::uintmax_t maxRegularFileBytes = 26'214'400;

// Every entry below `root` (files and folders at any depth), sorted by relative path, leaving
// out the top-level entry named `skippedTopLevelName` (when not empty) and whatever is in it.
// Throws MailPluginSDKError::unsafeArchive for a symbolic link, a device, pipe or socket, more
// than maxEntries entries or more than maxRegularFileBytes of regular files (counted while
// walking, so a huge folder costs at most maxEntries + 1 looks), and when the walk cannot start.
std::vector<MailPluginFolderEntry> scan(const std::filesystem::path& root, std::string_view skippedTopLevelName = {});

} // namespace MailPluginFolderScan

} // namespace zevezazi
