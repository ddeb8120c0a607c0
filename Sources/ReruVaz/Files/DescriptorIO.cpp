#include "ReruVaz/Files/DescriptorIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace reruvaz {

std::size_t readAt(int fd, std::uint64_t offset, char* into, std::size_t length, std::error_code& error)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::error_code(errno, std::generic_category());
            break;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::error_code syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::error_code result;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        result = std::error_code(errno, std::generic_category());
    ::close(fd);
    return result;
}

} // namespace reruvaz
