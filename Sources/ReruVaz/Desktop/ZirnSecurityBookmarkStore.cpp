#include "ReruVaz/Desktop/ZirnSecurityBookmarkStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "ReruVaz/Files/ZirnDefaults.h"

namespace reruvaz {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<std::uint64_t> storedNumber(const json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_unsigned())
        return found->get<std::uint64_t>();
    return std::nullopt;
}

struct StoredBookmark {
    std::string path;
    FileIdentity identity;
};

std::optional<StoredBookmark> decodeBookmark(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto path = value.find("path");
    const auto device = storedNumber(value, "device");
    const auto inode = storedNumber(value, "inode");
    if (path == value.end() || !path->is_string() || !device || !inode)
        return std::nullopt;
    return StoredBookmark { path->get<std::string>(), { *device, *inode } };
}

// The whole entry, or an empty object when it is missing or any bookmark in it has another shape.
json readEntries(const ZirnDefaults& defaults, std::string_view key)
{
    auto stored = defaults.value(key);
    if (!stored || !stored->is_object())
        return json::object();
    for (const auto& [path, bookmark] : stored->items()) {
        if (!decodeBookmark(bookmark))
            return json::object();
    }
    return std::move(*stored);
}

std::optional<FileIdentity> identityAt(const std::string& path, int& error)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return std::nullopt;
    }
    return FileIdentity { static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino) };
}

// Absolute, dots resolved lexically, no trailing "/". Symbolic links are kept: the user chose
// this name, and resolving a link would store a path they never saw.
std::string standardisedPath(const fs::path& path)
{
    if (path.empty())
        throw std::system_error(
            std::make_error_code(std::errc::no_such_file_or_directory), "cannot bookmark an empty path");
    auto text = (path.is_absolute() ? path : fs::absolute(path)).lexically_normal().native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

ZirnSecurityBookmarkStore::ZirnSecurityBookmarkStore(std::string storageKey, ZirnDefaults& defaults)
    : m_storageKey(std::move(storageKey))
    , m_defaults(defaults)
{
}

void ZirnSecurityBookmarkStore::saveBookmark(const fs::path& path)
{
    const auto key = standardisedPath(path);
    // The standardised path, not the given one, is looked at: it is what resolving checks, and
    // with a link before a ".." the two can name different files.
    int error = 0;
    const auto identity = identityAt(key, error);
    if (!identity)
        throw std::system_error(error, std::generic_category(), "cannot bookmark " + key);
    const json bookmark { { "path", key }, { "device", identity->device }, { "inode", identity->inode } };

    std::lock_guard lock(m_lock);
    auto entries = readEntries(m_defaults, m_storageKey);
    entries[key] = bookmark;
    // A bookmark that was not stored must not look saved.
    if (const auto writeError = m_defaults.setValue(m_storageKey, entries))
        throw std::system_error(writeError, "cannot store the bookmark of " + key);
}

std::vector<ZirnSecurityBookmarkStore::ResolvedBookmark>
ZirnSecurityBookmarkStore::resolveAllBookmarksWithStatus() const
{
    json entries;
    {
        std::lock_guard lock(m_lock);
        entries = readEntries(m_defaults, m_storageKey);
    }

    std::vector<ResolvedBookmark> resolved;
    resolved.reserve(entries.size());
    for (const auto& [key, value] : entries.items()) {
        const auto bookmark = decodeBookmark(value);
        int error = 0;
        const auto current = identityAt(bookmark->path, error);
        auto status = BookmarkStatus::missing;
        if (current)
            status = *current == bookmark->identity ? BookmarkStatus::valid : BookmarkStatus::stale;
        resolved.push_back({ key, bookmark->path, status });
    }
    std::stable_sort(resolved.begin(), resolved.end(),
        [](const ResolvedBookmark& a, const ResolvedBookmark& b) { return a.path.native() < b.path.native(); });
    return resolved;
}

std::vector<fs::path> ZirnSecurityBookmarkStore::resolveAllBookmarks() const
{
    std::vector<fs::path> paths;
    for (auto& bookmark : resolveAllBookmarksWithStatus()) {
        if (bookmark.status == BookmarkStatus::valid)
            paths.push_back(std::move(bookmark.path));
    }
    return paths;
}

std::error_code ZirnSecurityBookmarkStore::removeBookmark(std::string_view forPath)
{
    std::lock_guard lock(m_lock);
    auto entries = readEntries(m_defaults, m_storageKey);
    entries.erase(std::string(forPath));
    return m_defaults.setValue(m_storageKey, entries);
}

} // namespace reruvaz
