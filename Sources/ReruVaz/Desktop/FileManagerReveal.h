#pragma once

#include <filesystem>
#include <optional>

namespace reruvaz {

// Shows `file` selected in the desktop's file manager (org.freedesktop.FileManager1 ShowItems
// on the session bus); when no file manager answers, opens `folder` with xdg-open. With no file,
// opens `folder` the same way (ShowFolders, then xdg-open). Never throws and never waits for the
// opened window; every failure is ignored.
void showInFileManager(const std::optional<std::filesystem::path>& file, const std::filesystem::path& folder) noexcept;

} // namespace reruvaz
