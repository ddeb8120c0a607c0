#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <system_error>

#include "ReruVaz/Files/UniqueFd.h"

namespace zevezazi {

// A version of a store file kept open to read parts of it back later: a save replaces the file
// under its name, and the descriptor goes on holding the version it held. Its size and
// modification time are noted when it is kept, so a version changed in place since is noticed
// before anything is read from it as something else.
class MailStoreKeptFile {
public:
    enum class Check { unchanged, changed, failed };

    // Takes `fd` when it is a regular file that can be checked; none otherwise.
    static std::optional<MailStoreKeptFile> keep(reruvaz::UniqueFd fd);

    // Whether the file is still as it was kept; `failed` when that could not be checked (errno
    // says why).
    Check check() const;
    // Whether the file still reaches `end`, whatever was appended to it since it was kept (a file
    // that only ever grows past what was read of it); `failed` when that could not be checked.
    Check reaches(std::uint64_t end) const;
    // Takes the file as it is now for the one kept: after the store itself wrote to it (the
    // journal it appends to).
    void refresh();
    // Whether `fd` reads this very file (the same device and inode).
    bool isFileOf(int fd) const;
    std::uint64_t size() const { return static_cast<std::uint64_t>(m_size); }
    // Reads up to `length` bytes at `offset` into `into`; fewer only where the file ends. A read
    // error is put in `error`.
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t length, std::error_code& error) const;
    // Asks the kernel to read the `length` bytes at `offset` into the page cache now.
    void readAhead(std::uint64_t offset, std::uint64_t length) const;

private:
    MailStoreKeptFile(reruvaz::UniqueFd fd, off_t size, timespec modified);

    reruvaz::UniqueFd m_fd;
    off_t m_size = 0;
    timespec m_modified {};
};

} // namespace zevezazi
