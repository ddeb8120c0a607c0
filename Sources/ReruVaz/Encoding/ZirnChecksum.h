#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// SHA-256 digests of files, as 64 lower-case hexadecimal digits. Errors of the file system
// (missing file, no permission, a folder, an I/O error) are thrown as std::system_error with
// the errno the system reported.
namespace reruvaz::ZirnChecksum {

// The digest of the whole content, read `chunkSize` bytes at a time so that only one chunk is
// held in memory (callers pass 1 MiB). Throws std::invalid_argument when chunkSize <= 0.
std::string sha256(const std::filesystem::path& file, std::int64_t chunkSize);

// The digest of bytes already in memory (attachment contents and the like).
std::string sha256(std::span<const std::uint8_t> bytes);

// A quick identity for large files: the digest of the size (8 bytes, little-endian signed),
// the first `sampleBytes` bytes and the last `sampleBytes` bytes (overlapping when the file is
// shorter than twice the sample). Reads at most twice the sample whatever the file size;
// differences between head and tail go unnoticed by design. Throws std::invalid_argument when
// sampleBytes < 0.
std::string partialFingerprint(const std::filesystem::path& file, std::int64_t sampleBytes);

// The CRC-32 of zlib, PNG and gzip (ISO 3309, reflected polynomial 0xEDB88320): a check against
// torn or flipped bytes, not against anyone who means harm. `previous`, the CRC of the bytes
// before, goes on from there (the CRC of both together), as zlib's crc32 does.
std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

} // namespace reruvaz::ZirnChecksum
