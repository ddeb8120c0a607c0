#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace reruvaz {

// What an application tells the kit about itself: the information values its packaging would
// carry ("CFBundleShortVersionString", "CFBundleVersion", "CFBundleName", "CFBundleDisplayName")
// and the folder of its read-only resources. The application installs its own at start-up.
struct ZirnBundle {
    using InfoValue = std::variant<std::string, std::int64_t, bool>;

    std::map<std::string, InfoValue, std::less<>> info;
    std::optional<std::filesystem::path> resourceDirectory;

    // The information value's text, when the value exists and is a text.
    std::optional<std::string> infoString(std::string_view key) const;
    // resourceDirectory/name.extension when the resource folder is known and the file exists.
    std::optional<std::filesystem::path> resourcePath(std::string_view name, std::string_view extension) const;

    // The running application's bundle: the one installed with setMain(), else an empty one
    // whose resource folder is $ZEVEZAZI_RESOURCE_DIR, else resourceDirectoryBeside() of the
    // running executable.
    static ZirnBundle main();
    // The resource folder of the program at `executable`, when it exists: <its folder>/Resources
    // (the build tree, a folder carried around whole), else <prefix>/share/<its file name> for a
    // program installed as <prefix>/bin/<name>.
    static std::optional<std::filesystem::path> resourceDirectoryBeside(const std::filesystem::path& executable);
    static void setMain(ZirnBundle bundle);
};

} // namespace reruvaz
