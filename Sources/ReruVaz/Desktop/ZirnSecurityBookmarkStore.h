#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace reruvaz {

class ZirnDefaults;

// Remembers files and folders the user chose so they can be found again after a restart. A
// bookmark is the file's path together with its device and inode at the time it was saved; it
// resolves only while the same file (not merely some file) is at that path.
//
// Persistent form, one defaults entry under the caller's storage key: a JSON object from the
// standardised path (made absolute, "." and ".." resolved lexically, symbolic links left alone,
// no trailing "/") to {"path": text, "device": integer, "inode": integer}. An entry of any other
// shape reads as empty and is replaced by the next save or removal.
//
// One mutex serialises the read-modify-write of the entry among threads sharing this object;
// separate objects over the same key are not coordinated. Files are looked at outside the lock.
class ZirnSecurityBookmarkStore {
public:
    enum class BookmarkStatus {
        valid, // the saved file is at its path
        stale, // another file is at the path now (it was replaced, or the path is on another device)
        missing, // nothing can be reached at the path (deleted, moved away, or not reachable)
    };

    struct ResolvedBookmark {
        std::string key;
        std::filesystem::path path;
        BookmarkStatus status = BookmarkStatus::missing;
        bool operator==(const ResolvedBookmark&) const = default;
    };

    // Touches nothing yet; `defaults` must outlive the store.
    ZirnSecurityBookmarkStore(std::string storageKey, ZirnDefaults& defaults);

    // Saves (or replaces) the bookmark of `path`, following symbolic links as opening it would.
    // Throws std::system_error when the file cannot be looked at (nothing is stored then) or
    // when the defaults cannot be written.
    void saveBookmark(const std::filesystem::path& path);

    // The paths of the bookmarks whose file is still there, sorted by their bytes. Bookmarks
    // that do not resolve are left out but stay stored. Never throws for a bad entry.
    std::vector<std::filesystem::path> resolveAllBookmarks() const;
    // Every stored bookmark with what resolving found, in the same order, so a caller can tell
    // the user which ones need choosing again.
    std::vector<ResolvedBookmark> resolveAllBookmarksWithStatus() const;

    // Removes the bookmark stored under exactly this key (not standardised) and writes the entry
    // back even when nothing matched. Returns the write's error, if any.
    std::error_code removeBookmark(std::string_view forPath);

    // Runs `body` and passes on its result or exception. Linux has no per-file access grants to
    // start and stop: a resolved path is reachable as long as file permissions allow.
    template <class Body> decltype(auto) withScopedAccess(const std::filesystem::path& /*path*/, Body&& body) const
    {
        return std::forward<Body>(body)();
    }

private:
    std::string m_storageKey;
    ZirnDefaults& m_defaults;
    mutable std::mutex m_lock;
};

} // namespace reruvaz
