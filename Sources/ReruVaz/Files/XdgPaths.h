#pragma once

#include <filesystem>

namespace reruvaz::xdg {

// Every function reads the environment at each call, so a changed variable takes effect at once.
// A variable that is unset, empty or not an absolute path counts as unset (XDG Base Directory).

// $HOME, else the password database's home folder.
std::filesystem::path homeDirectory();
// $XDG_DATA_HOME, else ~/.local/share. Stands in for the user's Application Support folder.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path cacheHome();
// $XDG_RUNTIME_DIR, else empty: the XDG base directory rules give it no fallback.
std::filesystem::path runtimeDirectory();

} // namespace reruvaz::xdg
