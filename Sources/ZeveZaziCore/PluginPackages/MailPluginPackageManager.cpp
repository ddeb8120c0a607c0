#include "ZeveZaziCore/PluginPackages/MailPluginPackageManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/PluginPackages/MailPluginArchive.h"
#include "ZeveZaziCore/PluginPackages/MailPluginStarters.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginFolderScan.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view manifestName = "plugin.json";
constexpr std::int64_t digestChunkBytes = 1'048'576;
constexpr std::size_t maxManifestBytes = 1024 * 1024;

// A folder or file that lives for one call: removed, with everything in it, when the call ends
// however it ends. A failed removal is ignored; nothing is left to retry it.
class ScopedPath {
public:
    explicit ScopedPath(fs::path path)
        : m_path(std::move(path))
    {
    }
    ~ScopedPath()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

std::string lowerExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return reruvaz::text::lowercased(extension);
}

bool isPackageExtension(std::string_view extension) { return extension == "rureruzoridavu" || extension == "zip"; }

// Hidden, so that the plugins folder's scan never takes it for a plugin; inside the plugins
// folder, so that moving the result into place is a rename on the same filesystem.
fs::path newWorkPath(const fs::path& pluginsFolder, std::string_view kind)
{
    return pluginsFolder / ("." + std::string(kind) + "-" + reruvaz::Uuid::random().string());
}

void throwErrno(const fs::path& path) { throw std::system_error(errno, std::generic_category(), path.string()); }

// Copies one regular file without following a link at either end; keeps the executable bits.
void copyRegularFile(const fs::path& from, const fs::path& to)
{
    const reruvaz::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status { };
    if (!in || ::fstat(in.get(), &status) != 0)
        throwErrno(from);
    if (!S_ISREG(status.st_mode))
        throw MailPluginSDKError::unsafeArchive(
            "Special file '" + from.filename().string() + "' is not permitted in plugin bundles.");
    const reruvaz::UniqueFd out(::open(
        to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (status.st_mode & 0111) != 0 ? 0755 : 0644));
    if (!out)
        throwErrno(to);
    std::array<char, 65536> buffer;
    std::uintmax_t copied = 0;
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwErrno(from);
        if (count == 0)
            break;
        // The file may have grown since the walk measured it.
        copied += static_cast<std::uintmax_t>(count);
        if (copied > MailPluginFolderScan::maxRegularFileBytes)
            throw MailPluginSDKError::unsafeArchive("Plugin bundle exceeds 25 MiB safety limit.");
        if (const auto error
            = reruvaz::writeAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count))))
            throw std::system_error(error, to.string());
    }
}

// The folder is walked and limited first (no links, at most 200 entries and 25 MiB), and only
// then copied: dropping a "plugin.json" that sits in a large folder costs one short walk.
void copyCheckedFolder(const fs::path& source, const fs::path& destination)
{
    const auto entries = MailPluginFolderScan::scan(source);
    fs::create_directory(destination);
    for (const auto& entry : entries) {
        if (entry.isDirectory)
            fs::create_directory(destination / entry.relativePath);
        else
            copyRegularFile(source / entry.relativePath, destination / entry.relativePath);
    }
}

fs::path locatePluginRoot(const fs::path& extracted)
{
    if (fs::exists(extracted / manifestName))
        return extracted;
    std::vector<fs::path> candidates;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(extracted, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.') || name == "__MACOSX")
            continue;
        candidates.push_back(entry.path());
    }
    if (candidates.size() == 1 && fs::exists(candidates.front() / manifestName))
        return candidates.front();
    throw MailPluginSDKError::invalidManifest("Archive does not contain a top-level plugin.json.");
}

ExternalMailPluginManifest readManifest(const fs::path& root)
{
    const fs::path file = root / manifestName;
    if (!fs::exists(fs::symlink_status(file)))
        throw MailPluginSDKError::invalidManifest("No plugin.json found inside package.");
    auto text = reruvaz::readFile(file, maxManifestBytes);
    if (!text)
        throw std::system_error(text.error(), file.string());
    ExternalMailPluginManifest manifest;
    try {
        manifest = ExternalMailPluginManifest::fromJSONText(*text);
    } catch (const MailDecodingError& error) {
        throw MailPluginSDKError::invalidManifest(error.what());
    }
    manifest.validate();
    return manifest;
}

// Moves the checked root into place. An existing plugin is renamed aside first and renamed back
// when the move fails, so a failed upgrade never loses the installed version.
bool moveIntoPlace(const fs::path& root, const fs::path& destination, const fs::path& pluginsFolder)
{
    std::error_code error;
    const bool exists = fs::exists(fs::symlink_status(destination, error));
    if (!exists) {
        fs::rename(root, destination);
        return false;
    }
    const fs::path backup = newWorkPath(pluginsFolder, "previous");
    fs::rename(destination, backup);
    try {
        fs::rename(root, destination);
    } catch (...) {
        std::error_code restoreError;
        fs::rename(backup, destination, restoreError);
        throw;
    }
    // What the plugin wrote for itself survives its upgrade (a package never brings its own).
    const fs::path data = std::string(MailPluginScriptRunner::dataFolderName);
    if (fs::is_directory(fs::symlink_status(backup / data)) && !fs::exists(fs::symlink_status(destination / data)))
        fs::rename(backup / data, destination / data, error);
    fs::remove_all(backup, error);
    return true;
}

MailPluginInstallResult installFromRoot(const fs::path& root, const fs::path& pluginsFolder)
{
    (void)MailPluginFolderScan::scan(root);
    // The data folder is the plugin's own and outside its trust digest: a package that brought
    // one could ship code there that no approval covers.
    const std::string data(MailPluginScriptRunner::dataFolderName);
    if (fs::exists(fs::symlink_status(root / data)))
        throw MailPluginSDKError::unsafeArchive("Plugin packages must not contain a '" + data
            + "' entry: that folder belongs to the installed plugin and is made on its first run. Remove '" + data
            + "' from the package and install it again.");
    ExternalMailPluginManifest manifest = readManifest(root);
    if (MailPluginPackageManager::reservedBuiltInIDs().contains(manifest.id))
        throw MailPluginSDKError::reservedPluginID(manifest.id);
    const bool requiresTrust = manifest.requiresExecutionTrust();
    if (requiresTrust)
        (void)MailPluginScriptRunner::resolvedScriptURL(manifest, root);
    const fs::path destination = pluginsFolder / manifest.id;
    const bool wasUpgrade = moveIntoPlace(root, destination, pluginsFolder);
    try {
        const fs::path script = MailPluginScriptRunner::resolvedScriptURL(manifest, destination);
        std::error_code ignored;
        fs::permissions(script, fs::perms(0755), ignored);
    } catch (const std::exception&) {
        // Best effort: a plugin without a script, or one that cannot be made executable, is
        // reported when it runs.
    }
    return { std::move(manifest), destination, wasUpgrade, requiresTrust };
}

std::string firstCharacters(std::string_view text, std::size_t count)
{
    return reruvaz::text::graphemePrefix(text, count);
}

} // namespace

const std::set<std::string, std::less<>>& MailPluginPackageManager::reservedBuiltInIDs()
{
    static const std::set<std::string, std::less<>> ids { "mail-open-tracker", "send-safety-guard",
        "mail-webhook-bridge", "html-signature-card" };
    return ids;
}

MailPluginInstallResult MailPluginPackageManager::installPlugin(const fs::path& source, const fs::path& pluginsFolder)
{
    fs::create_directories(pluginsFolder);
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    if (!fs::exists(status))
        throw MailPluginSDKError::installFailed("Source path does not exist: " + source.filename().string());
    const ScopedPath staging(newWorkPath(pluginsFolder, "staging"));
    fs::create_directory(staging.path());
    fs::permissions(staging.path(), fs::perms::owner_all);

    fs::path root;
    const std::string extension = lowerExtension(source);
    if (fs::is_directory(status)) {
        root = staging.path() / "bundle";
        copyCheckedFolder(source, root);
    } else if (reruvaz::text::lowercased(source.filename().string()) == manifestName) {
        root = staging.path() / "bundle";
        copyCheckedFolder(source.parent_path(), root);
    } else if (isPackageExtension(extension)) {
        const fs::path extracted = staging.path() / "extracted";
        fs::create_directory(extracted);
        MailPluginArchive::extract(source, extracted);
        root = locatePluginRoot(extracted);
    } else {
        throw MailPluginSDKError::installFailed(
            "Unsupported file '." + extension + "'. Select a .rureruzoridavu, .zip, plugin folder, or plugin.json.");
    }
    return installFromRoot(root, pluginsFolder);
}

MailPluginInstallResult MailPluginPackageManager::installPlugin(std::string_view remoteURL,
    const std::optional<std::string>& expectedSHA256, const fs::path& pluginsFolder, std::stop_token stop)
{
    const std::string url = reruvaz::text::trimWhitespaceAndNewlines(remoteURL);
    const auto origin = reruvaz::ZirnURLOrigin::parse(url);
    // "https:///x" has no host, however a lenient parser reads it.
    const auto authority = url.find("://");
    const bool hasAuthority = authority != std::string::npos && url.size() > authority + 3 && url[authority + 3] != '/'
        && url[authority + 3] != '?' && url[authority + 3] != '#';
    if (!origin || origin->scheme != "https" || origin->host.empty() || !hasAuthority)
        throw MailPluginSDKError::installFailed(
            "Enter a valid https:// URL pointing to a .rureruzoridavu or .zip package.");
    fs::create_directories(pluginsFolder);
    const ScopedPath download(newWorkPath(pluginsFolder, "download").concat(".rureruzoridavu"));
    const reruvaz::UniqueFd file(
        ::open(download.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        throwErrno(download.path());

    int status = 0;
    std::uintmax_t received = 0;
    bool tooLarge = false;
    reruvaz::ZirnHttpRequest request;
    request.url = url;
    request.headers = { { "User-Agent", "ZeveZazi/1.2" } };
    request.connectTimeout = std::chrono::seconds(20);
    request.idleTimeout = std::chrono::seconds(20);
    request.followRedirects = true;
    const auto outcome = reruvaz::ZirnHttpClient::stream(
        request, [&](const reruvaz::ZirnHttpResponse& response) { status = response.statusCode; },
        [&](std::string_view chunk) {
            if (status < 200 || status > 299)
                return false;
            received += chunk.size();
            if (received > downloadLimitBytes) {
                tooLarge = true;
                return false;
            }
            if (const auto error = reruvaz::writeAll(file.get(), chunk))
                throw std::system_error(error, download.path().string());
            return true;
        },
        stop);
    if (status != 0 && (status < 200 || status > 299))
        throw MailPluginSDKError::installFailed("Download failed with HTTP " + std::to_string(status) + ".");
    if (tooLarge)
        throw MailPluginSDKError::installFailed("Downloaded package is empty or exceeds the 15 MiB limit.");
    if (!outcome)
        throw outcome.error();
    if (received == 0)
        throw MailPluginSDKError::installFailed("Downloaded package is empty or exceeds the 15 MiB limit.");
    if (::fsync(file.get()) != 0)
        throwErrno(download.path());

    const std::string expected
        = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(expectedSHA256.value_or("")));
    if (!expected.empty()) {
        const std::string actual = reruvaz::ZirnChecksum::sha256(download.path(), digestChunkBytes);
        if (actual != expected)
            throw MailPluginSDKError::unsafeArchive("SHA-256 mismatch (expected " + firstCharacters(expected, 12)
                + "…, got " + firstCharacters(actual, 12) + "…).");
    }
    return installPlugin(download.path(), pluginsFolder);
}

bool MailPluginPackageManager::isArchiveContainingPluginManifest(const fs::path& file)
{
    return isPackageExtension(lowerExtension(file)) && MailPluginArchive::containsPluginManifest(file);
}

fs::path MailPluginPackageManager::exportPlugin(const fs::path& pluginFolder, const fs::path& destination)
{
    fs::path output = destination;
    if (!isPackageExtension(lowerExtension(destination)))
        output += ".rureruzoridavu";
    // A file in the way is replaced; a folder of that name is not deleted on the user's behalf.
    if (fs::exists(fs::symlink_status(output)) && !fs::is_directory(fs::symlink_status(output)))
        fs::remove(output);
    if (output.has_parent_path())
        fs::create_directories(output.parent_path());
    std::vector<fs::path> directories;
    std::vector<fs::path> files;
    for (const auto& entry : MailPluginFolderScan::scan(pluginFolder, MailPluginScriptRunner::dataFolderName))
        (entry.isDirectory ? directories : files).push_back(entry.relativePath);
    MailPluginArchive::write(pluginFolder, directories, files, output);
    if (!fs::exists(output))
        throw MailPluginSDKError::installFailed("Failed to package .rureruzoridavu archive: nothing was written");
    return output;
}

void MailPluginPackageManager::uninstallPlugin(std::string_view id, const fs::path& pluginsFolder)
{
    if (!isValidPluginSlug(id))
        throw MailPluginSDKError::unsafeArchive("Invalid plugin ID '" + std::string(id) + "'.");
    const fs::path root = fs::weakly_canonical(pluginsFolder);
    const fs::path target = fs::weakly_canonical(root / std::string(id));
    if (!target.native().starts_with(root.native() + "/") || target.parent_path() != root)
        throw MailPluginSDKError::unsafeArchive("Refusing to delete path outside ZeveZazi plugins directory.");
    if (!fs::exists(fs::symlink_status(target)))
        throw MailPluginSDKError::notFound(std::string(id));
    fs::remove_all(target);
}

std::pair<ExternalMailPluginManifest, fs::path> MailPluginPackageManager::createStarterPlugin(
    MailPluginStarterTemplate starter, const std::optional<std::string>& name, const std::optional<std::string>& id,
    const fs::path& pluginsFolder)
{
    fs::create_directories(pluginsFolder);
    std::optional<std::string> requested;
    if (id)
        requested = reruvaz::text::trimWhitespaceAndNewlines(*id);
    const std::string slug = MailPluginStarters::sanitizeSlug(requested, defaultSlug(starter));
    if (reservedBuiltInIDs().contains(slug))
        throw MailPluginSDKError::reservedPluginID(slug);
    const fs::path folder = pluginsFolder / slug;
    fs::create_directories(folder);
    auto generated = MailPluginStarters::starterSpec(starter, slug, name);
    generated.manifest.validate();
    const auto write = [&](const fs::path& path, std::string_view bytes, fs::perms perms) {
        if (const auto error = reruvaz::writeFileAtomically(path, bytes, perms))
            throw std::system_error(error, path.string());
    };
    constexpr auto readable = fs::perms(0644);
    write(folder / manifestName, generated.manifest.fileText(), readable);
    write(folder / generated.scriptFilename, generated.scriptSource, fs::perms(0755));
    write(folder / "README.md", MailPluginStarters::starterReadme(generated.manifest, generated.scriptFilename),
        readable);
    return { std::move(generated.manifest), folder };
}

} // namespace zevezazi
