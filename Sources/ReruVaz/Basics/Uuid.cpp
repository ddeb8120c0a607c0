#include "ReruVaz/Basics/Uuid.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz {

namespace {

// getrandom can be missing (ENOSYS in old containers) or refused by a seccomp filter (EPERM);
// /dev/urandom is the same kernel generator behind a file, so it is an equal fallback.
bool fillFromGetrandom(std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::getrandom(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void fillFromDevice(std::uint8_t* out, std::size_t size)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open /dev/urandom");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A zero read would leave predictable bytes in an identifier; refuse rather than guess.
            const int error = got < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot read /dev/urandom");
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
}

constexpr bool isHyphenPosition(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

constexpr std::size_t canonicalLength = 36;

// Random bytes taken from the generator a few hundred at a time, for the thread that uses them: a
// call per identifier was some 3 % of reading a message (its own and one per attachment). A child
// process must not hand out the bytes its parent also holds, so a fork empties every thread's pool.
class RandomPool {
public:
    void take(std::uint8_t* out, std::size_t size)
    {
        if (m_generation != forkGeneration().load(std::memory_order_relaxed) || m_bytes.size() - m_used < size) {
            if (!fillFromGetrandom(m_bytes.data(), m_bytes.size()))
                fillFromDevice(m_bytes.data(), m_bytes.size());
            m_used = 0;
            m_generation = forkGeneration().load(std::memory_order_relaxed);
        }
        std::memcpy(out, m_bytes.data() + m_used, size);
        // Bytes handed out are not kept.
        std::memset(m_bytes.data() + m_used, 0, size);
        m_used += size;
    }

    static RandomPool& forThisThread()
    {
        static const int registered = pthread_atfork(nullptr, nullptr, [] { ++forkGeneration(); });
        static_cast<void>(registered);
        thread_local RandomPool pool;
        return pool;
    }

private:
    static std::atomic<std::uint64_t>& forkGeneration()
    {
        static std::atomic<std::uint64_t> generation { 0 };
        return generation;
    }

    std::array<std::uint8_t, 512> m_bytes {};
    std::size_t m_used = 512;
    std::uint64_t m_generation = 0;
};

} // namespace

Uuid Uuid::random()
{
    Bytes bytes {};
    RandomPool::forThisThread().take(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != canonicalLength)
        return std::nullopt;
    Bytes bytes {};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < canonicalLength;) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = number::hexDigitValue(text[i]);
        const int low = number::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::string() const
{
    // Written into place rather than appended a character at a time: a save writes two for every
    // message it encodes.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(canonicalLength, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            ++at;
        text[at++] = digits[m_bytes[i] >> 4];
        text[at++] = digits[m_bytes[i] & 0x0F];
    }
    return text;
}

bool Uuid::isNil() const
{
    for (const auto byte : m_bytes) {
        if (byte != 0)
            return false;
    }
    return true;
}

UuidSource randomUuidSource()
{
    return [] { return Uuid::random(); };
}

} // namespace reruvaz

std::size_t std::hash<reruvaz::Uuid>::operator()(const reruvaz::Uuid& uuid) const noexcept
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes().data(), sizeof high);
    std::memcpy(&low, uuid.bytes().data() + sizeof high, sizeof low);
    // Random identifiers are already uniform; the multiply only keeps hand-made ones that differ
    // in one half from colliding.
    return std::hash<std::uint64_t> {}(high ^ (low * 0x9E3779B97F4A7C15ull));
}
