#include "ZeveZaziCore/PluginRuntime/MailPluginFolderScan.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi::MailPluginFolderScan {

namespace fs = std::filesystem;

std::vector<MailPluginFolderEntry> scan(const fs::path& root, std::string_view skippedTopLevelName)
{
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    if (error)
        throw MailPluginSDKError::unsafeArchive("Unable to inspect plugin package contents.");
    std::vector<MailPluginFolderEntry> entries;
    std::uintmax_t totalBytes = 0;
    const auto visit = [&](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        if (walk.depth() == 0 && !skippedTopLevelName.empty() && name == skippedTopLevelName) {
            walk.disable_recursion_pending();
            return;
        }
        if (entries.size() >= maxEntries)
            throw MailPluginSDKError::unsafeArchive(
                "Plugin bundle exceeds " + reruvaz::number::formatInteger(maxEntries) + " files.");
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            throw MailPluginSDKError::unsafeArchive(
                "Symbolic links are not permitted in plugin bundles ('" + name + "').");
        MailPluginFolderEntry found { entry.path().lexically_relative(root), false, 0 };
        if (fs::is_directory(status)) {
            found.isDirectory = true;
        } else if (fs::is_regular_file(status)) {
            found.size = entry.file_size(error);
            if (error)
                throw std::system_error(error, entry.path().string());
            totalBytes += found.size;
            if (totalBytes > maxRegularFileBytes)
                throw MailPluginSDKError::unsafeArchive("Plugin bundle exceeds 25 MiB safety limit.");
        } else {
            throw MailPluginSDKError::unsafeArchive("Special file '" + name + "' is not permitted in plugin bundles.");
        }
        entries.push_back(std::move(found));
    };
    while (walk != fs::recursive_directory_iterator()) {
        visit(*walk);
        walk.increment(error);
        if (error)
            throw MailPluginSDKError::unsafeArchive("Unable to inspect plugin package contents.");
    }
    std::sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return a.relativePath.native() < b.relativePath.native(); });
    return entries;
}

} // namespace zevezazi::MailPluginFolderScan
