#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Localization/LoadedLanguageCatalog.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

struct ZirnPackLoadError {
    enum class Kind {
        unreadable, // missing, unreadable or larger than maxPackFileBytes
        decompressionFailed, // a ".lzfse" file that is not a valid stream, or inflates past the bound
        undecodable, // neither a flat map of texts nor a pack record
    };
    Kind kind;
    std::string detail;
};

// The language packs of every interface language beyond English and Turkish, and the custom
// text overrides of the host application. One shared instance serves the whole process; its
// lock is held only for map and list accesses, never while files are read or templates compiled.
class ZirnLocalizationStore {
public:
    // A pack is a few hundred KiB at most; anything past these bounds is not a pack, and a
    // hostile one must not make us allocate without limit.
    static constexpr std::size_t maxPackFileBytes = 16u * 1024u * 1024u;
    static constexpr std::size_t maxDecompressedPackBytes = 16u * 1024u * 1024u;

    static ZirnLocalizationStore& shared();
    explicit ZirnLocalizationStore(std::vector<std::filesystem::path> searchDirectories = {});
    ZirnLocalizationStore(const ZirnLocalizationStore&) = delete;
    ZirnLocalizationStore& operator=(const ZirnLocalizationStore&) = delete;

    // $XDG_DATA_HOME/Davovav/Localizations, shared by the maker's applications; read, never created.
    static std::filesystem::path sharedSuiteLocalizationsDirectory();
    // Its "Custom" subfolder.
    static std::filesystem::path customLanguagePacksDirectory();

    // Registered folders (latest first), the custom folder, the bundle's "Localizations"
    // resource folder, then the shared folder; earlier folders win key by key.
    std::vector<std::filesystem::path> candidateDirectories() const;
    // Puts a folder in front of the registered ones (unless already registered) and empties the cache.
    void registerSearchDirectory(const std::filesystem::path& directory);
    // Forgets every loaded catalog, so the next look-up reads the pack files again.
    void reloadCatalogs();
    // Loads and caches the language's catalog ahead of the first redraw; English and Turkish
    // need no pack.
    void preloadIfNeeded(ZirnLanguage language);
    // The cached catalog, read from disk on a miss; empty when the language has no usable pack.
    std::shared_ptr<const LoadedLanguageCatalog> catalog(ZirnLanguage language);

    // The text to show for an English and Turkish pair: an override by key, then by English
    // text; English and Turkish as given; else the language's pack, its fallback parent's pack,
    // and finally the English text.
    std::string resolve(
        std::optional<std::string_view> key, std::string_view en, std::string_view tr, ZirnLanguage language);
    std::string string(std::string_view key, std::string_view en, std::string_view tr, ZirnLanguage language);

    // Replaces all overrides with the texts of a flat map or a pack record's strings (".lzfse"
    // files are decompressed first). On failure the previous overrides stay.
    [[nodiscard]] Result<void, ZirnPackLoadError> loadJSONPack(const std::filesystem::path& file);
    void clearCustomPack();

private:
    LoadedLanguageCatalog loadCatalogFromDisk(std::string_view code) const;

    mutable std::mutex m_lock;
    std::map<std::string, std::string, std::less<>> m_customOverrides;
    std::map<std::string, std::shared_ptr<const LoadedLanguageCatalog>, std::less<>> m_loadedCatalogs;
    std::vector<std::filesystem::path> m_extraSearchDirectories;
};

} // namespace reruvaz
