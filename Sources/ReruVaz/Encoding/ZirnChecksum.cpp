#include "ReruVaz/Encoding/ZirnChecksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

#if defined(__x86_64__)
// `lane` carried ahead by the distance `constants` stand for, added to the bytes found there.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i lane, __m128i constants, __m128i next)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), _mm_clmulepi64_si128(lane, constants, 0x11)), next);
}

// Folds `count` bytes (a multiple of sixteen, at least 64) into the CRC state `state` (the CRC as
// kept between bytes, not yet inverted) with carry-less multiplication: Intel's folding ("Fast CRC
// computation for generic polynomials using PCLMULQDQ"), with the Linux kernel's constants for
// the reflected polynomial. Four lanes of sixteen bytes are each carried 512 bits ahead per step,
// then folded into one, reduced to 64 bits and by Barrett's method to 32: 12 GB/s against 2 GB/s
// for eight table look-ups a word, which cost a journal's saves a percent of a catch-up.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldSixteens(
    const unsigned char* bytes, std::size_t count, std::uint32_t state)
{
    const auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    // x^(512+32) and x^(512+96) mod P (reflected), to carry a lane 64 bytes ahead.
    const __m128i ahead64 = _mm_set_epi64x(0x1'c6e4'1596, 0x1'5444'2bd4);
    // x^(128+32) and x^(128+96) mod P, to carry a lane 16 bytes ahead.
    const __m128i ahead16 = _mm_set_epi64x(0x0'ccaa'009e, 0x1'7519'97d0);
    const __m128i ahead4 = _mm_set_epi64x(0, 0x1'63cd'6124); // x^64 mod P, for the last 32-bit fold
    const __m128i barrett = _mm_set_epi64x(0x1'f701'1641, 0x1'db71'0641); // floor(x^64 / P) and P
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i lane1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i lane2 = load(bytes + 16);
    __m128i lane3 = load(bytes + 32);
    __m128i lane4 = load(bytes + 48);
    bytes += 64;
    count -= 64;
    for (; count >= 64; bytes += 64, count -= 64) {
        lane1 = fold(lane1, ahead64, load(bytes));
        lane2 = fold(lane2, ahead64, load(bytes + 16));
        lane3 = fold(lane3, ahead64, load(bytes + 32));
        lane4 = fold(lane4, ahead64, load(bytes + 48));
    }
    __m128i folded = fold(lane1, ahead16, lane2);
    folded = fold(folded, ahead16, lane3);
    folded = fold(folded, ahead16, lane4);
    for (; count >= 16; bytes += 16, count -= 16)
        folded = fold(folded, ahead16, load(bytes));
    // 128 bits to 64 (adding 32 zero bits), then to 32 by x^64 mod P.
    folded = _mm_xor_si128(_mm_clmulepi64_si128(ahead16, folded, 0x01), _mm_srli_si128(folded, 8));
    const __m128i high = _mm_srli_si128(folded, 4);
    folded = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(folded, low32), ahead4, 0x00), high);
    // Barrett: the quotient by floor(x^64 / P), its product with P cancels all but the remainder.
    const __m128i quotient = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(folded, low32), barrett, 0x10), low32);
    const __m128i remainder = _mm_xor_si128(_mm_clmulepi64_si128(quotient, barrett, 0x00), folded);
    return static_cast<std::uint32_t>(_mm_extract_epi32(remainder, 1));
}

bool foldsSixteenAtOnce()
{
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}
#endif

} // namespace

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
#if defined(__x86_64__)
    if (left >= 64 && foldsSixteenAtOnce()) {
        const std::size_t sixteens = left & ~std::size_t { 15 };
        c = foldSixteens(next, sixteens, c);
        next += sixteens;
        left -= sixteens;
    }
#endif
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
