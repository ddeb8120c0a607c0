#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace reruvaz {

// The error the last failed system call left in errno.
inline std::error_code lastError() { return { errno, std::generic_category() }; }

// Reads up to `length` bytes at `offset` into `into`, going on after short reads and interrupts;
// fewer only where the file ends. A read error is put in `error`.
std::size_t readAt(int fd, std::uint64_t offset, char* into, std::size_t length, std::error_code& error);

// Flushes the folder's entries to disk, making a rename or a new file in it durable. Failing to
// open the folder (no read permission) is not a failed write; an I/O error while syncing it is.
[[nodiscard]] std::error_code syncFolder(const std::filesystem::path& folder);

} // namespace reruvaz
