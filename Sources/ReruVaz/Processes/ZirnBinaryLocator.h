#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ReruVaz/Files/ZirnBundle.h"

namespace reruvaz {

// Finds auxiliary executables (plugin interpreters, sibling command-line tools) by name.
struct ZirnBinaryLocator {
    // The first of these that is a regular file (after following links) the user may execute:
    // the bundle's resource folder + "bin/" + name, the resource folder + name, each extra folder
    // in order + name, /usr/local/bin, /usr/bin, /bin, then each absolute folder of $PATH.
    // Empty and relative $PATH entries are skipped: they name folders relative to whatever the
    // current folder happens to be, where anyone who can write there could plant an interpreter.
    // A name that is empty or holds "/" or NUL finds nothing; it would not be a name but a path.
    static std::optional<std::filesystem::path> locate(std::string_view name, const ZirnBundle& bundle,
        const std::vector<std::filesystem::path>& extraSearchDirectories = {});
};

} // namespace reruvaz
