#include "ZeveZaziCore/PluginPackages/MailPluginArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi::MailPluginArchive {

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using UniqueZip = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using UniqueZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

MailPluginSDKError corruptArchive()
{
    return MailPluginSDKError::unsafeArchive("Invalid or corrupted .rureruzoridavu/.zip archive.");
}

UniqueZip openForReading(const fs::path& archive)
{
    int code = 0;
    // ZIP_CHECKCONS: a central directory that disagrees with the local headers is refused.
    UniqueZip zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip)
        throw corruptArchive();
    return zip;
}

std::vector<std::string> splitPieces(std::string_view name)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (end > start)
            pieces.emplace_back(name.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// What an entry is, by its Unix mode when the archive was made on a Unix system; archives from
// elsewhere carry no links or devices.
enum class EntryKind { file, directory, link, special };

EntryKind kindOf(zip_t* zip, zip_uint64_t index, std::string_view name, mode_t& mode)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    mode = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX)
        mode = static_cast<mode_t>(attributes >> 16);
    const mode_t type = mode & S_IFMT;
    if (type == S_IFLNK)
        return EntryKind::link;
    if (type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK)
        return EntryKind::special;
    if (type == S_IFDIR || name.ends_with('/'))
        return EntryKind::directory;
    return EntryKind::file;
}

struct CheckedEntry {
    zip_uint64_t index = 0;
    std::vector<std::string> pieces;
    EntryKind kind = EntryKind::file;
    bool executable = false;
};

// Every entry is checked before the first byte is written.
std::vector<CheckedEntry> checkEntries(zip_t* zip)
{
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0)
        throw corruptArchive();
    if (static_cast<std::uint64_t>(count) > maxEntries)
        throw MailPluginSDKError::unsafeArchive("Archive contains too many files ("
            + reruvaz::number::formatInteger(count) + " > " + reruvaz::number::formatInteger(maxEntries) + ").");
    std::vector<CheckedEntry> entries;
    std::set<std::vector<std::string>> seen;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* rawName = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
        if (!rawName)
            throw corruptArchive();
        const std::string name(rawName);
        if (name.starts_with('/') || name.starts_with('~') || name.find('\\') != std::string::npos)
            throw MailPluginSDKError::unsafeArchive("Disallowed archive entry path: '" + name + "'.");
        CheckedEntry entry { index, {}, EntryKind::file, false };
        for (auto& piece : splitPieces(name)) {
            if (piece == "..")
                throw MailPluginSDKError::unsafeArchive(
                    "Path traversal ('..') detected in archive entry: '" + name + "'.");
            if (piece != ".")
                entry.pieces.push_back(std::move(piece));
        }
        mode_t mode = 0;
        entry.kind = kindOf(zip, index, name, mode);
        entry.executable = (mode & 0111) != 0;
        if (entry.kind == EntryKind::link)
            throw MailPluginSDKError::unsafeArchive(
                "Symbolic links are not permitted in plugin bundles ('" + name + "').");
        if (entry.kind == EntryKind::special)
            throw MailPluginSDKError::unsafeArchive("Special file '" + name + "' is not permitted in plugin bundles.");
        if (entry.pieces.empty())
            continue;
        if (!seen.insert(entry.pieces).second)
            throw MailPluginSDKError::unsafeArchive("Duplicate archive entry path: '" + name + "'.");
        entries.push_back(std::move(entry));
    }
    return entries;
}

MailPluginSDKError unpackFailed(const fs::path& archive, const std::string& reason)
{
    return MailPluginSDKError::installFailed(
        "Could not unpack archive '" + archive.filename().string() + "': " + reason);
}

// Opens (creating it when missing) each folder of `pieces` below `root`, never through a link.
reruvaz::UniqueFd openFolder(int root, const std::vector<std::string>& pieces, std::size_t count)
{
    reruvaz::UniqueFd current(::dup(root));
    for (std::size_t i = 0; i < count && current; ++i) {
        if (::mkdirat(current.get(), pieces[i].c_str(), 0755) != 0 && errno != EEXIST)
            return {};
        current = reruvaz::UniqueFd(
            ::openat(current.get(), pieces[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

class ExtractionBudget {
public:
    void take(std::size_t bytes)
    {
        m_written += bytes;
        if (m_written > maxExtractedBytes)
            throw MailPluginSDKError::unsafeArchive("Plugin bundle exceeds 25 MiB safety limit.");
    }

private:
    std::uintmax_t m_written = 0;
};

void writeEntry(zip_t* zip, const CheckedEntry& entry, int folder, const fs::path& archive, ExtractionBudget& budget)
{
    const std::string& name = entry.pieces.back();
    reruvaz::UniqueFd out(::openat(
        folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.executable ? 0755 : 0644));
    if (!out) {
        if (errno == EEXIST)
            throw MailPluginSDKError::unsafeArchive("Duplicate archive entry path: '" + name + "'.");
        throw unpackFailed(archive, "cannot create '" + name + "'");
    }
    UniqueZipFile in(zip_fopen_index(zip, entry.index, 0));
    if (!in)
        throw unpackFailed(archive, zip_strerror(zip));
    std::array<char, 65536> buffer;
    for (;;) {
        const zip_int64_t count = zip_fread(in.get(), buffer.data(), buffer.size());
        if (count < 0)
            throw unpackFailed(archive, zip_file_strerror(in.get()));
        if (count == 0)
            break;
        budget.take(static_cast<std::size_t>(count));
        if (reruvaz::writeAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count))))
            throw unpackFailed(archive, "cannot write '" + name + "'");
    }
}

} // namespace

std::vector<std::string> entryNames(const fs::path& archive)
{
    const UniqueZip zip = openForReading(archive);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0)
        throw corruptArchive();
    std::vector<std::string> names;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        const char* name = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
        if (!name)
            throw corruptArchive();
        names.emplace_back(name);
    }
    return names;
}

void extract(const fs::path& archive, const fs::path& destination)
{
    const UniqueZip zip = openForReading(archive);
    const auto entries = checkEntries(zip.get());
    const reruvaz::UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root)
        throw unpackFailed(archive, "cannot open the unpacking folder");
    ExtractionBudget budget;
    for (const auto& entry : entries) {
        if (entry.pieces.front() == ignoredFolderName)
            continue;
        const bool isDirectory = entry.kind == EntryKind::directory;
        const auto folder
            = openFolder(root.get(), entry.pieces, isDirectory ? entry.pieces.size() : entry.pieces.size() - 1);
        if (!folder)
            throw MailPluginSDKError::unsafeArchive("Duplicate archive entry path: '" + entry.pieces.front() + "'.");
        if (!isDirectory)
            writeEntry(zip.get(), entry, folder.get(), archive, budget);
    }
}

bool containsPluginManifest(const fs::path& archive)
{
    std::vector<std::string> names;
    try {
        names = entryNames(archive);
    } catch (const std::exception&) {
        return false;
    }
    for (const auto& name : names) {
        const auto pieces = splitPieces(name);
        const auto isManifest
            = [](const std::string& piece) { return reruvaz::text::lowercased(piece) == "plugin.json"; };
        if (pieces.size() == 1 && isManifest(pieces[0]))
            return true;
        if (pieces.size() == 2 && pieces[0] != ignoredFolderName && isManifest(pieces[1]))
            return true;
    }
    return false;
}

void write(const fs::path& folder, const std::vector<fs::path>& directories, const std::vector<fs::path>& files,
    const fs::path& output)
{
    int code = 0;
    UniqueZip zip(zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw MailPluginSDKError::installFailed("Failed to package .rureruzoridavu archive: " + reason);
    }
    const auto fail = [&](const std::string& reason) {
        return MailPluginSDKError::installFailed("Failed to package .rureruzoridavu archive: " + reason);
    };
    const fs::path top = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    const auto setMode = [&](zip_int64_t index, mode_t mode) {
        if (zip_file_set_external_attributes(
                zip.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(mode) << 16)
            != 0)
            throw fail(zip_strerror(zip.get()));
    };
    setMode(zip_dir_add(zip.get(), top.c_str(), ZIP_FL_ENC_UTF_8), S_IFDIR | 0755);
    for (const auto& directory : directories) {
        const zip_int64_t index = zip_dir_add(zip.get(), (top / directory).c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw fail(zip_strerror(zip.get()));
        setMode(index, S_IFDIR | 0755);
    }
    for (const auto& file : files) {
        const fs::path path = folder / file;
        reruvaz::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status { };
        if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
            throw fail("cannot read '" + file.string() + "'");
        FILE* stream = ::fdopen(fd.get(), "rb");
        if (!stream)
            throw fail("cannot read '" + file.string() + "'");
        (void)fd.release();
        // The source owns the stream from here on, also when adding it fails.
        zip_source_t* source = zip_source_filep(zip.get(), stream, 0, -1);
        if (!source) {
            std::fclose(stream);
            throw fail(zip_strerror(zip.get()));
        }
        const zip_int64_t index = zip_file_add(zip.get(), (top / file).c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw fail(zip_strerror(zip.get()));
        }
        setMode(index, S_IFREG | ((status.st_mode & 0111) != 0 ? 0755 : 0644));
    }
    if (zip_close(zip.get()) != 0)
        throw fail(zip_strerror(zip.get()));
    (void)zip.release();
}

} // namespace zevezazi::MailPluginArchive
