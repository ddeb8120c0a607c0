#include "ReruVaz/Localization/ZirnLocalizationStore.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ReruVaz/Compression/Lzfse.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Localization/ZirnLocalizationPack.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

bool hasLzfseExtension(const std::filesystem::path& file)
{
    return text::lowercased(file.extension().string()) == ".lzfse";
}

// Reads a pack file and inflates it when it is compressed; the two bounds keep a hostile or
// broken file from costing more than a few MiB.
Result<std::string, ZirnPackLoadError> readPackBytes(const std::filesystem::path& file)
{
    auto bytes = readFile(file, ZirnLocalizationStore::maxPackFileBytes);
    if (!bytes)
        return fail(ZirnPackLoadError { ZirnPackLoadError::Kind::unreadable, bytes.error().message() });
    if (!hasLzfseExtension(file))
        return std::move(bytes).value();
    auto inflated = lzfseDecompress(*bytes, ZirnLocalizationStore::maxDecompressedPackBytes);
    if (!inflated)
        return fail(ZirnPackLoadError {
            ZirnPackLoadError::Kind::decompressionFailed, std::string(describe(inflated.error())) });
    return std::move(inflated).value();
}

// "a/b", "a/b/" and "a/./b" name one folder.
std::filesystem::path folderIdentity(const std::filesystem::path& folder)
{
    auto normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

void mergeNonEmpty(const LoadedLanguageCatalog::TextMap& from, LoadedLanguageCatalog::TextMap& into)
{
    for (const auto& [key, value] : from) {
        if (!value.empty())
            into.insert_or_assign(text::normalizedNFC(key), value);
    }
}

// Merges the first usable file of `directory` ("<code>.json.lzfse", else "<code>.json");
// false when neither gives anything, so the caller knows the folder added nothing.
bool mergeFolder(const std::filesystem::path& directory, std::string_view code, LoadedLanguageCatalog::TextMap& strings,
    LoadedLanguageCatalog::TextMap& templates)
{
    for (const char* extension : { ".json.lzfse", ".json" }) {
        const auto file = directory / (std::string(code) + extension);
        std::error_code error;
        if (!std::filesystem::exists(file, error))
            continue;
        const auto bytes = readPackBytes(file);
        if (!bytes)
            continue;
        const auto json = readJsonOrDiscarded(*bytes);
        if (json.is_discarded())
            continue;
        if (const auto pack = ZirnLocalizationPack::fromJSON(json);
            pack && (!pack->strings.empty() || !pack->templates.empty())) {
            mergeNonEmpty(pack->strings, strings);
            mergeNonEmpty(pack->templates, templates);
            return true;
        }
        if (const auto flat = decodeFlatTextMap(json)) {
            mergeNonEmpty(*flat, strings);
            return true;
        }
    }
    return false;
}

} // namespace

ZirnLocalizationStore& ZirnLocalizationStore::shared()
{
    static ZirnLocalizationStore store;
    return store;
}

ZirnLocalizationStore::ZirnLocalizationStore(std::vector<std::filesystem::path> searchDirectories)
    : m_extraSearchDirectories(std::move(searchDirectories))
{
}

std::filesystem::path ZirnLocalizationStore::sharedSuiteLocalizationsDirectory()
{
    return xdg::dataHome() / "Davovav" / "Localizations";
}

std::filesystem::path ZirnLocalizationStore::customLanguagePacksDirectory()
{
    return sharedSuiteLocalizationsDirectory() / "Custom";
}

std::vector<std::filesystem::path> ZirnLocalizationStore::candidateDirectories() const
{
    std::vector<std::filesystem::path> directories;
    {
        std::lock_guard lock(m_lock);
        directories = m_extraSearchDirectories;
    }
    directories.push_back(customLanguagePacksDirectory());
    if (const auto resources = ZirnBundle::main().resourceDirectory)
        directories.push_back(*resources / "Localizations");
    directories.push_back(sharedSuiteLocalizationsDirectory());
    return directories;
}

void ZirnLocalizationStore::registerSearchDirectory(const std::filesystem::path& directory)
{
    std::lock_guard lock(m_lock);
    const auto identity = folderIdentity(directory);
    const bool known = std::any_of(m_extraSearchDirectories.begin(), m_extraSearchDirectories.end(),
        [&](const auto& existing) { return folderIdentity(existing) == identity; });
    if (!known)
        m_extraSearchDirectories.insert(m_extraSearchDirectories.begin(), directory);
    m_loadedCatalogs.clear();
}

void ZirnLocalizationStore::reloadCatalogs()
{
    std::lock_guard lock(m_lock);
    m_loadedCatalogs.clear();
}

void ZirnLocalizationStore::preloadIfNeeded(ZirnLanguage language)
{
    if (language == ZirnLanguage::en || language == ZirnLanguage::tr)
        return;
    (void)catalog(language);
}

std::shared_ptr<const LoadedLanguageCatalog> ZirnLocalizationStore::catalog(ZirnLanguage language)
{
    const auto code = toRaw(language);
    {
        std::lock_guard lock(m_lock);
        if (const auto found = m_loadedCatalogs.find(code); found != m_loadedCatalogs.end())
            return found->second;
    }
    // Built outside the lock: two threads missing at once both build, and the results are equal.
    auto built = std::make_shared<const LoadedLanguageCatalog>(loadCatalogFromDisk(code));
    std::lock_guard lock(m_lock);
    m_loadedCatalogs.insert_or_assign(std::string(code), built);
    return built;
}

LoadedLanguageCatalog ZirnLocalizationStore::loadCatalogFromDisk(std::string_view code) const
{
    const auto directories = candidateDirectories();
    LoadedLanguageCatalog::TextMap strings;
    LoadedLanguageCatalog::TextMap templates;
    // Lowest precedence first, so a higher folder overwrites key by key.
    for (auto directory = directories.rbegin(); directory != directories.rend(); ++directory)
        mergeFolder(*directory, code, strings, templates);
    if (strings.empty() && templates.empty())
        return LoadedLanguageCatalog::empty();
    return LoadedLanguageCatalog(strings, templates);
}

std::string ZirnLocalizationStore::resolve(
    std::optional<std::string_view> key, std::string_view en, std::string_view tr, ZirnLanguage language)
{
    {
        std::unique_lock lock(m_lock);
        if (!m_customOverrides.empty()) {
            // Normalizing costs an ICU pass for non-ASCII texts; not under the lock.
            lock.unlock();
            const auto keyForm = key ? std::optional(text::normalizedNFC(*key)) : std::nullopt;
            const auto englishForm = text::normalizedNFC(en);
            lock.lock();
            if (keyForm) {
                if (const auto found = m_customOverrides.find(*keyForm);
                    found != m_customOverrides.end() && !found->second.empty())
                    return found->second;
            }
            if (const auto found = m_customOverrides.find(englishForm);
                found != m_customOverrides.end() && !found->second.empty())
                return found->second;
        }
    }
    if (language == ZirnLanguage::en)
        return std::string(en);
    if (language == ZirnLanguage::tr)
        return std::string(tr.empty() ? en : tr);
    if (auto text = catalog(language)->lookup(key, en))
        return std::move(*text);
    if (const auto parent = fallbackParent(language)) {
        if (auto text = catalog(*parent)->lookup(key, en))
            return std::move(*text);
    }
    return std::string(en);
}

std::string ZirnLocalizationStore::string(
    std::string_view key, std::string_view en, std::string_view tr, ZirnLanguage language)
{
    return resolve(key, en, tr, language);
}

Result<void, ZirnPackLoadError> ZirnLocalizationStore::loadJSONPack(const std::filesystem::path& file)
{
    auto bytes = readPackBytes(file);
    if (!bytes)
        return fail(bytes.error());
    const auto json = readJsonOrDiscarded(*bytes);
    auto texts = decodeFlatTextMap(json);
    if (!texts) {
        auto pack = json.is_discarded() ? std::nullopt : ZirnLocalizationPack::fromJSON(json);
        if (!pack)
            return fail(ZirnPackLoadError { ZirnPackLoadError::Kind::undecodable,
                json.is_discarded() ? "not valid JSON" : "neither a map of texts nor a language pack" });
        texts = std::move(pack->strings);
    }
    // Override texts come from the host's user, so blanks around them are dropped before use
    // (a value of only blanks then counts as empty and is skipped).
    std::map<std::string, std::string, std::less<>> overrides;
    for (const auto& [key, value] : *texts)
        overrides.insert_or_assign(text::normalizedNFC(key), text::trimWhitespaceAndNewlines(value));
    std::lock_guard lock(m_lock);
    m_customOverrides = std::move(overrides);
    return {};
}

void ZirnLocalizationStore::clearCustomPack()
{
    std::lock_guard lock(m_lock);
    m_customOverrides.clear();
}

} // namespace reruvaz
