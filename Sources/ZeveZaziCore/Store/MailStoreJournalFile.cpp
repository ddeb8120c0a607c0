#include "ZeveZaziCore/Store/MailStoreJournalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "ReruVaz/Files/DescriptorIO.h"

namespace zevezazi {

namespace {

constexpr std::uint64_t blockBytes = 4096;

std::error_code writeAllAt(int fd, const char* data, std::size_t length, std::uint64_t at)
{
    for (std::size_t done = 0; done < length;) {
        const ssize_t wrote = ::pwrite(fd, data + done, length - done, static_cast<off_t>(at + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return reruvaz::lastError();
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

// Whether the `length` bytes at `at` are all zeros; false when they cannot be read.
bool isZeroed(int fd, std::uint64_t at, std::uint64_t length)
{
    std::string chunk;
    for (std::uint64_t done = 0; done < length;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, std::uint64_t { 1 } << 20));
        chunk.resize(part);
        std::error_code error;
        if (reruvaz::readAt(fd, at + done, chunk.data(), part, error) != part)
            return false;
        if (chunk.find_first_not_of('\0') != std::string::npos)
            return false;
        done += part;
    }
    return true;
}

// Where the file ends once grown past `end` by a step of room, in whole blocks.
std::uint64_t roomedEnd(std::uint64_t end)
{
    return (end + MailStoreJournalFile::roomStepBytes + blockBytes - 1) / blockBytes * blockBytes;
}

} // namespace

MailStoreJournalFile::MailStoreJournalFile(std::filesystem::path path)
    : m_path(std::move(path))
{
}

void MailStoreJournalFile::close()
{
    m_fd.reset();
    m_appending = false;
    m_zeroedEnd = 0;
    m_folderUnsynced = false;
}

std::error_code MailStoreJournalFile::open(std::uint64_t at)
{
    struct stat named { };
    struct stat held { };
    // Another program may have removed, replaced or cut the file since: what is written must
    // land in the file under the name, after the entries the caller knows of.
    if (m_fd) {
        const bool same = ::stat(m_path.c_str(), &named) == 0 && ::fstat(m_fd.get(), &held) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino
            && static_cast<std::uint64_t>(held.st_size) == m_zeroedEnd && m_zeroedEnd >= at;
        if (same)
            return {};
        close();
    }
    reruvaz::UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    bool created = static_cast<bool>(fd);
    if (!fd && errno == EEXIST)
        fd = reruvaz::UniqueFd(::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return reruvaz::lastError();
    if (::fstat(fd.get(), &held) != 0)
        return reruvaz::lastError();
    if (!S_ISREG(held.st_mode))
        return std::make_error_code(std::errc::invalid_argument);
    auto size = static_cast<std::uint64_t>(held.st_size);
    // Shorter than the entries the store knows of: someone else cut it, and what follows would
    // stand after a hole.
    if (size < at)
        return std::make_error_code(std::errc::io_error);
    // Room made ahead is kept; anything else after the whole entries is an entry cut off by a kill
    // (its save never returned), cut away so that the next entry follows the whole ones.
    if (size > at && (size - at > maxCheckedTailBytes || !isZeroed(fd.get(), at, size - at))) {
        if (::ftruncate(fd.get(), static_cast<off_t>(at)) != 0)
            return reruvaz::lastError();
        size = at;
    }
    m_fd = std::move(fd);
    m_zeroedEnd = size;
    m_folderUnsynced = m_folderUnsynced || created;
    return {};
}

std::error_code MailStoreJournalFile::grow(std::uint64_t at, std::string_view entry, std::uint64_t end)
{
    if (auto error = writeAllAt(m_fd.get(), entry.data(), entry.size(), at))
        return error;
    static const std::array<char, 64 * 1024> zeros {};
    for (std::uint64_t from = std::max(m_zeroedEnd, at + entry.size()); from < end;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, zeros.size()));
        if (auto error = writeAllAt(m_fd.get(), zeros.data(), part, from))
            return error;
        from += part;
    }
    if (::fsync(m_fd.get()) != 0)
        return reruvaz::lastError();
    m_zeroedEnd = std::max(m_zeroedEnd, end);
    if (std::exchange(m_folderUnsynced, false)) {
        if (auto error = reruvaz::syncFolder(m_path.parent_path())) {
            m_folderUnsynced = true;
            return error;
        }
    }
    return {};
}

std::error_code MailStoreJournalFile::settle(std::uint64_t written)
{
    if (written <= m_zeroedEnd && !m_folderUnsynced) {
        if (::fdatasync(m_fd.get()) != 0)
            return reruvaz::lastError();
        return {};
    }
    // The entries written past the old end made the file as long as they reach.
    m_zeroedEnd = std::max(m_zeroedEnd, written);
    return grow(written, {}, std::max(roomedEnd(written), m_zeroedEnd));
}

std::error_code MailStoreJournalFile::append(std::uint64_t at, std::string_view entry)
{
    auto error = beginAppend(at);
    if (!error)
        error = addEntry(entry);
    if (!error)
        error = endAppend();
    return error;
}

std::error_code MailStoreJournalFile::beginAppend(std::uint64_t at)
{
    auto error = open(at);
    m_appending = !error;
    m_appendEnd = at;
    if (error)
        close();
    return error;
}

std::error_code MailStoreJournalFile::addEntry(std::string_view entry)
{
    if (!m_appending)
        return std::make_error_code(std::errc::bad_file_descriptor);
    auto error = writeAllAt(m_fd.get(), entry.data(), entry.size(), m_appendEnd);
    // Starts writing the entry to disk now rather than at the flush in endAppend(), so that the
    // entries of a large save reach the disk while the next ones are being encoded. Only a hint:
    // whatever it fails to start, the flush writes and reports.
    if (!error)
        ::sync_file_range(
            m_fd.get(), static_cast<off_t>(m_appendEnd), static_cast<off_t>(entry.size()), SYNC_FILE_RANGE_WRITE);
    m_appendEnd += entry.size();
    // What the file holds after a failed write is not known: it is looked at again next time.
    if (error)
        close();
    return error;
}

std::error_code MailStoreJournalFile::endAppend()
{
    if (!m_appending)
        return std::make_error_code(std::errc::bad_file_descriptor);
    m_appending = false;
    const auto error = settle(m_appendEnd);
    if (error)
        close();
    return error;
}

std::error_code MailStoreJournalFile::makeRoom(std::uint64_t at)
{
    auto error = open(at);
    if (!error && (m_zeroedEnd - at < roomStepBytes / 2 || m_folderUnsynced))
        error = grow(at, {}, std::max(m_zeroedEnd, roomedEnd(at)));
    if (error)
        close();
    return error;
}

reruvaz::UniqueFd MailStoreJournalFile::readingDescriptor() const
{
    return reruvaz::UniqueFd(m_fd ? ::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
}

} // namespace zevezazi
