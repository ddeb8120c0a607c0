#pragma once

#include <cstdint>

#include "ReruVaz/Files/UniqueFd.h"

namespace reruvaz::processEnd {

// The file system frees a removed file's blocks when its last descriptor closes (some 0.2 s a GiB
// on this project's virtual disks), and a process's descriptors close as it ends: a program that
// still holds gigabytes of removed files (a mail store's messages file replaced by its rewrite,
// read by the loaded messages for their texts) went on for seconds after its window was gone.
// Removed files of at least this size are left to a helper at the end (see exitLeavingRemovedFiles).
inline constexpr std::uint64_t largeRemovedFileBytes = std::uint64_t { 64 } << 20;

// Keeps `fd`, of a file whose name is gone, open until the process ends, so that it is freed with
// the others after it has ended rather than now; one smaller than largeRemovedFileBytes is closed.
void keepRemovedUntilEnd(UniqueFd fd);

// Ends the process as std::_Exit(status) does. The descriptors it holds of removed files of at
// least largeRemovedFileBytes are closed by a helper process once it has ended: sharing the
// process's memory, so that nothing is copied, and holding only those descriptors, it waits for
// the process to end and ends then, freeing them. Without any such file, or when the helper cannot
// be made, the process ends with them.
[[noreturn]] void exitLeavingRemovedFiles(int status);

} // namespace reruvaz::processEnd
