#include "ReruVaz/Files/ZirnBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace reruvaz {

namespace {

std::mutex& bundleMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<ZirnBundle>& installedBundle()
{
    static std::optional<ZirnBundle> bundle;
    return bundle;
}

std::optional<std::filesystem::path> defaultResourceDirectory()
{
    std::error_code error;
    if (const char* dir = std::getenv("ZEVEZAZI_RESOURCE_DIR"); dir && *dir) {
        if (std::filesystem::is_directory(dir, error))
            return std::filesystem::path(dir);
    }
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return ZirnBundle::resourceDirectoryBeside(executable);
}

} // namespace

std::optional<std::string> ZirnBundle::infoString(std::string_view key) const
{
    const auto found = info.find(key);
    if (found == info.end())
        return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second))
        return *text;
    return std::nullopt;
}

std::optional<std::filesystem::path> ZirnBundle::resourcePath(std::string_view name, std::string_view extension) const
{
    if (!resourceDirectory)
        return std::nullopt;
    std::string file(name);
    if (!extension.empty()) {
        file += '.';
        file += extension;
    }
    auto path = *resourceDirectory / file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> ZirnBundle::resourceDirectoryBeside(const std::filesystem::path& executable)
{
    std::error_code error;
    const auto folder = executable.parent_path();
    if (auto beside = folder / "Resources"; std::filesystem::is_directory(beside, error))
        return beside;
    if (folder.filename() == "bin" && !executable.filename().empty()) {
        if (auto shared = folder.parent_path() / "share" / executable.filename();
            std::filesystem::is_directory(shared, error))
            return shared;
    }
    return std::nullopt;
}

ZirnBundle ZirnBundle::main()
{
    {
        std::lock_guard lock(bundleMutex());
        if (installedBundle())
            return *installedBundle();
    }
    ZirnBundle bundle;
    bundle.resourceDirectory = defaultResourceDirectory();
    return bundle;
}

void ZirnBundle::setMain(ZirnBundle bundle)
{
    std::lock_guard lock(bundleMutex());
    installedBundle() = std::move(bundle);
}

} // namespace reruvaz
