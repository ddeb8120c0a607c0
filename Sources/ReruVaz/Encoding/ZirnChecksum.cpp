#include "ReruVaz/Encoding/ZirnChecksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace reruvaz::ZirnChecksum {

namespace {

// Reads go through a buffer of at most this size: a chunk or sample size must not decide how
// much memory is allocated, and the digest does not depend on how the bytes are split.
constexpr std::int64_t maxBufferBytes = 8 * 1024 * 1024;

[[noreturn]] void throwErrno(const char* operation, const std::filesystem::path& file)
{
    const int error = errno; // before building the message, which may allocate and touch errno
    throw std::system_error(error, std::generic_category(), std::string(operation) + " " + file.string());
}

class ReadOnlyFile {
public:
    static ReadOnlyFile open(const std::filesystem::path& file)
    {
        int fd = -1;
        do {
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            throwErrno("open", file);
        return ReadOnlyFile(fd, file);
    }
    ~ReadOnlyFile() { ::close(m_fd); } // a failed close cannot lose data of a read-only file
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    std::int64_t size() const
    {
        struct stat info { };
        if (::fstat(m_fd, &info) != 0)
            throwErrno("stat", m_path);
        return static_cast<std::int64_t>(info.st_size);
    }

    // Up to `count` bytes from the current position (offset < 0) or from `offset`; fewer only
    // at the end of the file.
    std::size_t read(std::uint8_t* buffer, std::size_t count, std::int64_t offset = -1)
    {
        std::size_t total = 0;
        while (total < count) {
            const ssize_t got = offset < 0 ? ::read(m_fd, buffer + total, count - total)
                                           : ::pread(m_fd, buffer + total, count - total,
                                               static_cast<off_t>(offset + static_cast<std::int64_t>(total)));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("read", m_path);
            }
            if (got == 0)
                break;
            total += static_cast<std::size_t>(got);
        }
        return total;
    }

private:
    ReadOnlyFile(int fd, std::filesystem::path path)
        : m_path(std::move(path))
        , m_fd(fd)
    {
    }

    std::filesystem::path m_path;
    int m_fd = -1;
};

class Sha256 {
public:
    Sha256()
        : m_context(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }

    void update(const void* bytes, std::size_t count)
    {
        if (count > 0 && EVP_DigestUpdate(m_context.get(), bytes, count) != 1)
            throw std::runtime_error("SHA-256 update failed");
    }

    std::string finishHex()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1)
            throw std::runtime_error("SHA-256 finish failed");
        static constexpr char hexDigits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(length * 2);
        for (unsigned int i = 0; i < length; ++i) {
            hex += hexDigits[digest[i] >> 4];
            hex += hexDigits[digest[i] & 0x0F];
        }
        return hex;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

// Feeds up to `count` bytes starting at `offset` to the digest.
void feedRange(
    ReadOnlyFile& file, Sha256& digest, std::int64_t offset, std::int64_t count, std::vector<std::uint8_t>& buffer)
{
    while (count > 0) {
        const auto want
            = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
        const auto got = file.read(buffer.data(), want, offset);
        digest.update(buffer.data(), got);
        if (got < want)
            return;
        offset += static_cast<std::int64_t>(got);
        count -= static_cast<std::int64_t>(got);
    }
}

} // namespace

std::string sha256(const std::filesystem::path& file, std::int64_t chunkSize)
{
    if (chunkSize <= 0)
        throw std::invalid_argument("chunk size must be positive");
    auto input = ReadOnlyFile::open(file);
    Sha256 digest;
    // No bigger than the file needs: a folder of small files once cost a zeroed megabyte (and its
    // page faults) per file. At least a small buffer, so a file that grows or reports no size is
    // still read in reasonable steps; the loop reads to the end whatever the size said.
    constexpr std::int64_t minimumBufferBytes = 64 * 1024;
    const std::int64_t wanted = std::max(input.size() + 1, minimumBufferBytes);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min({ chunkSize, maxBufferBytes, wanted })));
    while (true) {
        const auto got = input.read(chunk.data(), chunk.size());
        if (got == 0)
            break;
        digest.update(chunk.data(), got);
    }
    return digest.finishHex();
}

std::string partialFingerprint(const std::filesystem::path& file, std::int64_t sampleBytes)
{
    if (sampleBytes < 0)
        throw std::invalid_argument("sample size must not be negative");
    auto input = ReadOnlyFile::open(file);
    const std::int64_t size = input.size();

    Sha256 digest;
    std::array<std::uint8_t, 8> sizeBytes {};
    const auto unsignedSize = static_cast<std::uint64_t>(size);
    for (std::size_t i = 0; i < sizeBytes.size(); ++i)
        sizeBytes[i] = static_cast<std::uint8_t>(unsignedSize >> (8 * i));
    digest.update(sizeBytes.data(), sizeBytes.size());

    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::clamp<std::int64_t>(sampleBytes, 1, maxBufferBytes)));
    feedRange(input, digest, 0, sampleBytes, buffer);
    if (size > sampleBytes)
        feedRange(input, digest, std::max<std::int64_t>(size - sampleBytes, 0), sampleBytes, buffer);
    return digest.finishHex();
}

std::string sha256(std::span<const std::uint8_t> bytes)
{
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finishHex();
}

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous)
{
    // Slicing by eight (Intel's, as zlib and the Linux kernel use it): table k holds the CRC of a
    // byte followed by k zero bytes, so eight bytes fold into the CRC with eight independent
    // look-ups instead of a chain of eight. A journal entry is checked as it is written and read,
    // megabytes at a time, and a byte at a time that was a visible part of a catch-up's saves.
    static constexpr auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> values {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB8'8320u ^ (c >> 1) : c >> 1;
            values[0][n] = c;
        }
        for (std::size_t k = 1; k < values.size(); ++k) {
            for (std::uint32_t n = 0; n < 256; ++n)
                values[k][n] = values[0][values[k - 1][n] & 0xFF] ^ (values[k - 1][n] >> 8);
        }
        return values;
    }();
    std::uint32_t c = previous ^ 0xFFFF'FFFFu;
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left >= 8) {
        // The bytes in the order they come, whatever the machine's byte order.
        const std::uint32_t low = c
            ^ (static_cast<std::uint32_t>(next[0]) | static_cast<std::uint32_t>(next[1]) << 8
                | static_cast<std::uint32_t>(next[2]) << 16 | static_cast<std::uint32_t>(next[3]) << 24);
        c = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24]
            ^ tables[3][next[4]] ^ tables[2][next[5]] ^ tables[1][next[6]] ^ tables[0][next[7]];
        next += 8;
        left -= 8;
    }
    for (; left > 0; --left)
        c = tables[0][(c ^ *next++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFF'FFFFu;
}

} // namespace reruvaz::ZirnChecksum
