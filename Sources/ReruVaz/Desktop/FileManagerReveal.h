#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace reruvaz {

// Shows `file` selected in the desktop's file manager (org.freedesktop.FileManager1 ShowItems
// on the session bus); when no file manager answers, opens `folder` with xdg-open. With no file,
// opens `folder` the same way (ShowFolders, then xdg-open). Returns at once and never throws: the
// bus call (a file manager started by bus activation takes a moment, a hung one the whole
// time-out) and xdg-open run on a thread of their own. When neither showed anything (no file
// manager answered, and xdg-open could not start or ended with a failure), `nothingShowedIt` is
// posted to the main thread (MainActor); some xdg-open back ends stay until the opened program
// closes, so that answer may come late, and none comes once the main loop is gone.
void showInFileManager(const std::optional<std::filesystem::path>& file, const std::filesystem::path& folder,
    std::function<void()> nothingShowedIt = {}) noexcept;

} // namespace reruvaz
