#include "ReruVaz/Files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Files/AtomicFileWriter.h"
#include "ReruVaz/Files/DescriptorIO.h"
#include "ReruVaz/Text/Iso8601.h"

namespace reruvaz {

namespace {

std::error_code makePrivateFolder(const std::filesystem::path& folder, bool isTarget)
{
    constexpr mode_t mode = S_IRWXU;
    if (::mkdir(folder.c_str(), mode) == 0)
        return ::chmod(folder.c_str(), mode) == 0 ? std::error_code {} : lastError();
    if (errno != EEXIST)
        return lastError();
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0)
        return lastError();
    if (!S_ISDIR(info.st_mode))
        return std::make_error_code(std::errc::not_a_directory);
    if (isTarget && (info.st_mode & 07777) != mode && ::chmod(folder.c_str(), mode) != 0)
        return lastError();
    return {};
}

} // namespace

std::error_code writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code writeFileAtomically(
    const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms perms, bool syncToDisk)
{
    auto writer = AtomicFileWriter::create(path, perms, syncToDisk);
    if (!writer)
        return writer.error();
    if (auto error = writer->write(bytes))
        return error;
    return writer->commit();
}

Result<std::size_t, std::error_code> removeStaleTemporaryFiles(
    const std::filesystem::path& folder, std::span<const std::string_view> names)
{
    std::vector<std::string> prefixes;
    prefixes.reserve(names.size());
    for (const auto name : names)
        prefixes.push_back(AtomicFileWriter::temporaryNamePrefix(name));

    return removeFolderEntries(folder, std::filesystem::file_type::regular, [&](const std::filesystem::path& path) {
        const auto entryName = path.filename().string();
        return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
            return entryName.size() > prefix.size() && entryName.starts_with(prefix)
                && Uuid::parse(std::string_view(entryName).substr(prefix.size())).has_value();
        });
    });
}

Result<std::size_t, std::error_code> removeFolderEntries(const std::filesystem::path& folder,
    std::filesystem::file_type type, const std::function<bool(const std::filesystem::path&)>& isStale)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error == std::errc::no_such_file_or_directory)
        return std::size_t { 0 };
    if (error)
        return fail(error);
    std::size_t removed = 0;
    std::error_code firstError;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto& entry = *entries;
        std::error_code statusError;
        if (entry.symlink_status(statusError).type() != type || !isStale(entry.path()))
            continue;
        std::error_code removeError;
        if (type == std::filesystem::file_type::directory)
            std::filesystem::remove_all(entry.path(), removeError);
        else
            std::filesystem::remove(entry.path(), removeError);
        if (!removeError)
            ++removed;
        else if (removeError != std::errc::no_such_file_or_directory && !firstError)
            firstError = removeError;
    }
    if (error && !firstError)
        firstError = error; // reading the folder failed part way (increment ends the iteration)
    if (firstError)
        return fail(firstError);
    return removed;
}

Result<OpenedRegularFile, std::error_code> openRegularFileForReading(
    const std::filesystem::path& path, std::size_t maxBytes, RegularFileChecks checks)
{
    // O_NONBLOCK so that opening a FIFO planted at the path cannot hang the caller.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (checks.refuseSymbolicLink ? O_NOFOLLOW : 0);
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd)
        return fail(lastError());
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return fail(lastError());
    if (checks.requireOwnedByUser && info.st_uid != ::geteuid())
        return fail(std::make_error_code(std::errc::permission_denied));
    if (S_ISDIR(info.st_mode))
        return fail(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(info.st_mode))
        return fail(std::make_error_code(std::errc::invalid_argument));
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return fail(std::make_error_code(std::errc::file_too_large));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return OpenedRegularFile { std::move(fd), static_cast<std::size_t>(info.st_size) };
}

namespace {

// Reads a whole regular file into `Bytes` (a string or a byte vector) without a copy between the two.
template <typename Bytes>
Result<Bytes, std::error_code> readWholeBounded(
    const std::filesystem::path& path, std::size_t maxBytes, RegularFileChecks checks)
{
    auto opened = openRegularFileForReading(path, maxBytes, checks);
    if (!opened)
        return fail(opened.error());
    const int fd = opened->fd.get();

    Bytes data;
    data.reserve(opened->size);
    typename Bytes::value_type buffer[64 * 1024];
    // The file may grow between fstat and the reads; never take in more than one byte past the bound.
    for (;;) {
        // Room left under the bound, plus the one byte that tells a grown file; written so that a
        // bound of SIZE_MAX cannot wrap round to a zero-byte read.
        const std::size_t room = maxBytes - std::min(maxBytes, data.size());
        const std::size_t want = room >= sizeof buffer ? sizeof buffer : room + 1;
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(lastError());
        }
        if (got == 0)
            break;
        data.insert(data.end(), buffer, buffer + got);
        if (data.size() > maxBytes)
            return fail(std::make_error_code(std::errc::file_too_large));
    }
    return data;
}

} // namespace

Result<std::string, std::error_code> readFile(
    const std::filesystem::path& path, std::size_t maxBytes, RegularFileChecks checks)
{
    return readWholeBounded<std::string>(path, maxBytes, checks);
}

Result<std::vector<std::uint8_t>, std::error_code> readFileBytes(
    const std::filesystem::path& path, std::size_t maxBytes, RegularFileChecks checks)
{
    return readWholeBounded<std::vector<std::uint8_t>>(path, maxBytes, checks);
}

std::error_code createPrivateDirectory(const std::filesystem::path& path)
{
    auto target = path.lexically_normal();
    if (!target.empty() && !target.has_filename())
        target = target.parent_path(); // "a/b/" names "a/b"
    if (target.empty())
        return std::make_error_code(std::errc::invalid_argument);
    // A folder that is already there and private is what the walk below would leave as it is, and
    // it is the common case: every message with attachments of a sync asks for the same folder,
    // and the walk costs two calls into the system per level of its path.
    struct stat info { };
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 07777) == S_IRWXU)
        return {};

    std::filesystem::path current;
    for (const auto& part : target) {
        current /= part;
        if (part == target.root_path() || part == target.root_directory() || part == "." || part == "..")
            continue;
        if (auto error = makePrivateFolder(current, current == target))
            return error;
    }
    return {};
}

namespace {

// Tries "<name>.corrupt-<time>", then "-2", "-3"... with `place`, which returns EEXIST when the
// name is taken.
template <class Place>
Result<std::filesystem::path, std::error_code> placeAside(const std::filesystem::path& path, TimePoint now, Place place)
{
    const std::string base = path.string() + ".corrupt-" + formatIso8601Basic(now);
    for (int copy = 1; copy <= 1000; ++copy) {
        const std::filesystem::path candidate = copy == 1 ? base : base + "-" + number::formatInteger(copy);
        const auto error = place(candidate);
        if (!error)
            return candidate;
        if (error != std::errc::file_exists)
            return fail(error);
    }
    return fail(std::make_error_code(std::errc::file_exists));
}

} // namespace

Result<std::filesystem::path, std::error_code> moveAsideCorruptFile(const std::filesystem::path& path, TimePoint now)
{
    return placeAside(path, now, [&](const std::filesystem::path& candidate) -> std::error_code {
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        if (errno != EINVAL)
            return lastError();
        // The file system cannot rename without replacing; check first and accept the small race.
        struct stat info { };
        if (::lstat(candidate.c_str(), &info) == 0)
            return std::make_error_code(std::errc::file_exists);
        if (::rename(path.c_str(), candidate.c_str()) != 0)
            return lastError();
        return {};
    });
}

namespace {

// Whether two open files of `size` bytes each hold the same bytes. A read that fails or comes
// short counts as a difference: at worst one more copy is kept.
bool haveSameBytes(int first, int second, std::uint64_t size)
{
    constexpr std::size_t pieceBytes = std::size_t { 64 } << 10;
    std::vector<char> left(pieceBytes);
    std::vector<char> right(pieceBytes);
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, size - at));
        if (::pread(first, left.data(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want)
            || ::pread(second, right.data(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want)
            || std::memcmp(left.data(), right.data(), want) != 0)
            return false;
        at += want;
    }
    return true;
}

// A copy beside `path` ("<name>.corrupt-…") that holds what it holds now: the same file under
// another name (the hard link an earlier start made), or a file of the same size and bytes.
std::optional<std::filesystem::path> earlierCopyOf(const std::filesystem::path& path, bool separateCopy)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info { };
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const std::string prefix = path.filename().string() + ".corrupt-";
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto& candidate = entry->path();
        struct stat other { };
        if (!candidate.filename().string().starts_with(prefix) || ::lstat(candidate.c_str(), &other) != 0
            || !S_ISREG(other.st_mode) || other.st_size != info.st_size)
            continue;
        if (other.st_dev == info.st_dev && other.st_ino == info.st_ino) {
            if (separateCopy)
                continue; // changes with the file
            return candidate;
        }
        const UniqueFd copy(::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (copy && haveSameBytes(fd.get(), copy.get(), static_cast<std::uint64_t>(info.st_size)))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

Result<std::filesystem::path, std::error_code> copyAsideCorruptFile(
    const std::filesystem::path& path, TimePoint now, bool separateCopy)
{
    // Each start on a file that is still damaged would otherwise keep one more copy of it, until a
    // save repairs it: many starts of a large messages file could fill the disk (a copy where no
    // hard link can be made) and bury the one copy the user was told about.
    if (auto earlier = earlierCopyOf(path, separateCopy))
        return std::move(*earlier);
    return placeAside(path, now, [&](const std::filesystem::path& candidate) -> std::error_code {
        if (!separateCopy && ::link(path.c_str(), candidate.c_str()) == 0) {
            // The same inode: it is about to live on under the new name only, kept private.
            ::chmod(candidate.c_str(), S_IRUSR | S_IWUSR);
            return {};
        }
        const int linkError = separateCopy ? 0 : errno;
        if (linkError == EEXIST || linkError == ENOENT)
            return { linkError, std::generic_category() };
        std::error_code error;
        // copy_options::none fails when the target exists.
        std::filesystem::copy_file(path, candidate, std::filesystem::copy_options::none, error);
        if (!error)
            std::filesystem::permissions(candidate, privateFilePerms, error);
        return error;
    });
}

} // namespace reruvaz
