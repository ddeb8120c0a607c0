#include "ReruVaz/Files/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Files/DescriptorIO.h"

namespace reruvaz {

namespace {

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

} // namespace

// A name too long for the folder would make every write fail with ENAMETOOLONG, hence the cut.
std::string AtomicFileWriter::temporaryNamePrefix(std::string_view name)
{
    // Built by appending: GCC 12 at -O3 misreads `"." + std::string(…)` as an overlapping copy
    // (-Wrestrict, its bug 105651).
    std::string prefix = ".";
    prefix.append(name.substr(0, 180)).append(".tmp-");
    return prefix;
}

Result<AtomicFileWriter, std::error_code> AtomicFileWriter::create(
    const std::filesystem::path& path, std::filesystem::perms perms, bool syncToDisk)
{
    const auto name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return fail(std::make_error_code(std::errc::invalid_argument));
    const auto mode = static_cast<mode_t>(perms & std::filesystem::perms::mask);
    const std::string prefix = temporaryNamePrefix(name);

    AtomicFileWriter writer;
    writer.m_target = path;
    writer.m_syncToDisk = syncToDisk;
    for (int attempt = 0; attempt < 16 && writer.m_fd < 0; ++attempt) {
        std::filesystem::path candidate;
        try {
            candidate = folderOf(path) / (prefix + Uuid::random().string());
        } catch (const std::system_error& error) {
            return fail(error.code());
        }
        // O_EXCL with O_NOFOLLOW: a planted file or symlink of the same name is never written through.
        // Open for reading too, for readingDescriptor().
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            writer.m_fd = fd;
            writer.m_temporaryPath = std::move(candidate);
        } else if (errno != EEXIST) {
            return fail(lastError());
        }
    }
    if (writer.m_fd < 0)
        return fail(std::make_error_code(std::errc::file_exists));
    // The creation mode passed through the umask; the caller asked for exactly this mode.
    if (::fchmod(writer.m_fd, mode) != 0)
        return fail(lastError());
    return writer;
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_temporaryPath(std::exchange(other.m_temporaryPath, {}))
    , m_target(std::move(other.m_target))
    , m_syncToDisk(other.m_syncToDisk)
    , m_written(other.m_written)
    , m_error(other.m_error)
    , m_digest(other.m_digest)
    , m_digestFromStart(other.m_digestFromStart)
    , m_dropsPagesBehind(other.m_dropsPagesBehind)
    , m_droppedUpTo(other.m_droppedUpTo)
{
}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept
{
    if (this != &other) {
        discard();
        m_fd = std::exchange(other.m_fd, -1);
        m_temporaryPath = std::exchange(other.m_temporaryPath, {});
        m_target = std::move(other.m_target);
        m_syncToDisk = other.m_syncToDisk;
        m_written = other.m_written;
        m_error = other.m_error;
        m_digest = other.m_digest;
        m_digestFromStart = other.m_digestFromStart;
        m_dropsPagesBehind = other.m_dropsPagesBehind;
        m_droppedUpTo = other.m_droppedUpTo;
    }
    return *this;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
}

UniqueFd AtomicFileWriter::abandon() noexcept
{
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
    return UniqueFd(std::exchange(m_fd, -1));
}

std::error_code AtomicFileWriter::write(std::string_view bytes)
{
    if (!m_error && m_fd < 0)
        m_error = std::make_error_code(std::errc::bad_file_descriptor);
    if (m_error)
        return m_error;
    m_error = writeAll(m_fd, bytes);
    if (m_digest)
        m_digest->update(bytes);
    if (!m_error && m_syncToDisk) {
        // Starts writing these pages to disk now rather than at the flush in commit(), so that a
        // file made piece by piece reaches the disk while its next pieces are being made. Only a
        // hint: whatever it fails to start, commit()'s fsync writes and reports.
        ::sync_file_range(m_fd, static_cast<off_t>(m_written), static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
        if (m_dropsPagesBehind)
            dropPagesBefore(m_written + bytes.size());
    }
    m_written += bytes.size();
    return m_error;
}

void AtomicFileWriter::dropPagesBefore(std::size_t end)
{
    if (end < m_droppedUpTo + 2 * dropLagBytes)
        return;
    const std::size_t upTo = end - dropLagBytes;
    const auto from = static_cast<off_t>(m_droppedUpTo);
    const auto length = static_cast<off_t>(upTo - m_droppedUpTo);
    // Hints both: their writeback began as they were written, and a page still dirty stays in the
    // cache for commit()'s fsync to write and report.
    ::sync_file_range(
        m_fd, from, length, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(m_fd, from, length, POSIX_FADV_DONTNEED);
    m_droppedUpTo = upTo;
}

UniqueFd AtomicFileWriter::readingDescriptor() const
{
    return UniqueFd(m_fd >= 0 ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1);
}

std::error_code AtomicFileWriter::commit()
{
    if (!m_error && m_fd < 0)
        m_error = std::make_error_code(std::errc::bad_file_descriptor);
    if (m_error) {
        discard();
        return m_error;
    }
    const auto failWith = [&](std::error_code error) {
        m_error = error;
        discard();
        return error;
    };
    if (m_syncToDisk && ::fsync(m_fd) != 0)
        return failWith(lastError());
    // close can report a delayed write error (NFS); the data is not safe then.
    if (::close(std::exchange(m_fd, -1)) != 0)
        return failWith(lastError());
    if (::rename(m_temporaryPath.c_str(), m_target.c_str()) != 0)
        return failWith(lastError());
    m_temporaryPath.clear(); // it is the target now
    // Nothing is left to commit; a second call is a caller's mistake, reported as such.
    m_error = std::make_error_code(std::errc::bad_file_descriptor);
    return m_syncToDisk ? syncFolder(folderOf(m_target)) : std::error_code();
}

} // namespace reruvaz
