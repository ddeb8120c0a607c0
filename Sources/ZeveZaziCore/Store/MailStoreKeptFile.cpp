#include "ZeveZaziCore/Store/MailStoreKeptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ReruVaz/Files/DescriptorIO.h"

namespace zevezazi {

MailStoreKeptFile::MailStoreKeptFile(reruvaz::UniqueFd fd, off_t size, timespec modified)
    : m_fd(std::move(fd))
    , m_size(size)
    , m_modified(modified)
{
}

std::optional<MailStoreKeptFile> MailStoreKeptFile::keep(reruvaz::UniqueFd fd)
{
    struct stat info { };
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return MailStoreKeptFile(std::move(fd), info.st_size, info.st_mtim);
}

MailStoreKeptFile::Check MailStoreKeptFile::check() const
{
    struct stat info { };
    if (::fstat(m_fd.get(), &info) != 0)
        return Check::failed;
    const bool same = info.st_size == m_size && info.st_mtim.tv_sec == m_modified.tv_sec
        && info.st_mtim.tv_nsec == m_modified.tv_nsec;
    return same ? Check::unchanged : Check::changed;
}

MailStoreKeptFile::Check MailStoreKeptFile::reaches(std::uint64_t end) const
{
    struct stat info { };
    if (::fstat(m_fd.get(), &info) != 0)
        return Check::failed;
    return static_cast<std::uint64_t>(info.st_size) >= end ? Check::unchanged : Check::changed;
}

void MailStoreKeptFile::refresh()
{
    struct stat info { };
    if (::fstat(m_fd.get(), &info) != 0) {
        m_size = -1; // checked as changed from now on
        return;
    }
    m_size = info.st_size;
    m_modified = info.st_mtim;
}

bool MailStoreKeptFile::isFileOf(int fd) const
{
    struct stat mine { };
    struct stat theirs { };
    return ::fstat(m_fd.get(), &mine) == 0 && ::fstat(fd, &theirs) == 0 && mine.st_dev == theirs.st_dev
        && mine.st_ino == theirs.st_ino;
}

std::size_t MailStoreKeptFile::readAt(
    std::uint64_t offset, char* into, std::size_t length, std::error_code& error) const
{
    return reruvaz::readAt(m_fd.get(), offset, into, length, error);
}

void MailStoreKeptFile::readAhead(std::uint64_t offset, std::uint64_t length) const
{
    // A hint: when it fails, the reads that follow read the file as they would have.
    static_cast<void>(
        ::posix_fadvise(m_fd.get(), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED));
}

} // namespace zevezazi
