#include "ZeveZaziCore/Store/MailStoreTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zevezazi {

MailStoreTextFile::MailStoreTextFile(reruvaz::UniqueFd fd, off_t size, timespec modified)
    : m_fd(std::move(fd))
    , m_size(size)
    , m_modified(modified)
{
}

std::shared_ptr<const MailStoreTextFile> MailStoreTextFile::keep(int fd)
{
    reruvaz::UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    struct stat info { };
    if (!own || ::fstat(own.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    return std::shared_ptr<const MailStoreTextFile>(new MailStoreTextFile(std::move(own), info.st_size, info.st_mtim));
}

std::string MailStoreTextFile::readEscaped(std::uint64_t offset, std::size_t length) const
{
    // The text stands between two quotation marks, which are read with it as a check that it is
    // still where it was.
    struct stat info { };
    if (::fstat(m_fd.get(), &info) != 0)
        throw MailStoredTextError(std::string("the messages file could not be checked: ") + std::strerror(errno));
    if (info.st_size != m_size || info.st_mtim.tv_sec != m_modified.tv_sec
        || info.st_mtim.tv_nsec != m_modified.tv_nsec)
        throw MailStoredTextError("the messages file was changed on disk since it was loaded");
    const auto size = static_cast<std::uint64_t>(m_size);
    if (offset == 0 || offset >= size || length >= size - offset)
        throw MailStoredTextError("a stored text lies outside the messages file");
    std::string bytes(length + 2, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(m_fd.get(), bytes.data() + done, bytes.size() - done,
            static_cast<off_t>(offset - 1 + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw MailStoredTextError(std::string("the messages file could not be read: ") + std::strerror(errno));
        if (got == 0)
            throw MailStoredTextError("the messages file ended before a stored text");
        done += static_cast<std::size_t>(got);
    }
    if (bytes.front() != '"' || bytes.back() != '"')
        throw MailStoredTextError("a stored text is no longer where it was in the messages file");
    bytes.pop_back();
    bytes.erase(0, 1);
    return bytes;
}

} // namespace zevezazi
