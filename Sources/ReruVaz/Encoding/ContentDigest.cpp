#include "ReruVaz/Encoding/ContentDigest.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace reruvaz {

namespace {

constexpr std::uint64_t prime1 = 0x9E37'79B1'85EB'CA87ull;
constexpr std::uint64_t prime2 = 0xC2B2'AE3D'27D4'EB4Full;
constexpr std::uint64_t prime3 = 0x1656'67B1'9E37'79F9ull;
constexpr std::uint64_t prime4 = 0x85EB'CA77'C2B2'AE63ull;
constexpr std::uint64_t prime5 = 0x27D4'EB2F'1656'67C5ull;

template <class T> T readLittleEndian(const char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof value == 8)
            value = __builtin_bswap64(value);
        else
            value = __builtin_bswap32(value);
    }
    return value;
}

std::uint64_t round(std::uint64_t lane, std::uint64_t input)
{
    lane += input * prime2;
    return std::rotl(lane, 31) * prime1;
}

std::uint64_t mergeRound(std::uint64_t hash, std::uint64_t lane)
{
    hash ^= round(0, lane);
    return hash * prime1 + prime4;
}

} // namespace

void ContentDigest::update(std::string_view bytes)
{
    m_total += bytes.size();
    // The lanes are worked on as locals: kept in the object, every stripe stored them and read
    // them back (the bytes, being chars, may alias them), which halved the pace of a file's save.
    std::uint64_t lane0 = m_lanes[0];
    std::uint64_t lane1 = m_lanes[1];
    std::uint64_t lane2 = m_lanes[2];
    std::uint64_t lane3 = m_lanes[3];
    const auto consume = [&](const char* stripe) {
        lane0 = round(lane0, readLittleEndian<std::uint64_t>(stripe));
        lane1 = round(lane1, readLittleEndian<std::uint64_t>(stripe + 8));
        lane2 = round(lane2, readLittleEndian<std::uint64_t>(stripe + 16));
        lane3 = round(lane3, readLittleEndian<std::uint64_t>(stripe + 24));
    };
    if (m_pendingBytes > 0) {
        const std::size_t taken = std::min(stripeBytes - m_pendingBytes, bytes.size());
        std::memcpy(m_pending.data() + m_pendingBytes, bytes.data(), taken);
        m_pendingBytes += taken;
        bytes.remove_prefix(taken);
        if (m_pendingBytes < stripeBytes)
            return;
        consume(m_pending.data());
        m_pendingBytes = 0;
    }
    const char* at = bytes.data();
    const char* const end = at + bytes.size() / stripeBytes * stripeBytes;
    for (; at != end; at += stripeBytes)
        consume(at);
    m_lanes = { lane0, lane1, lane2, lane3 };
    m_pendingBytes = bytes.size() % stripeBytes;
    std::memcpy(m_pending.data(), end, m_pendingBytes);
}

std::uint64_t ContentDigest::value() const
{
    std::uint64_t hash = 0;
    if (m_total >= stripeBytes) {
        hash = std::rotl(m_lanes[0], 1) + std::rotl(m_lanes[1], 7) + std::rotl(m_lanes[2], 12)
            + std::rotl(m_lanes[3], 18);
        for (const std::uint64_t lane : m_lanes)
            hash = mergeRound(hash, lane);
    } else {
        hash = prime5; // the seed, 0, plus prime 5
    }
    hash += m_total;
    const char* at = m_pending.data();
    std::size_t left = m_pendingBytes;
    for (; left >= 8; left -= 8, at += 8) {
        hash ^= round(0, readLittleEndian<std::uint64_t>(at));
        hash = std::rotl(hash, 27) * prime1 + prime4;
    }
    if (left >= 4) {
        hash ^= std::uint64_t { readLittleEndian<std::uint32_t>(at) } * prime1;
        hash = std::rotl(hash, 23) * prime2 + prime3;
        left -= 4;
        at += 4;
    }
    for (; left > 0; --left, ++at) {
        hash ^= std::uint64_t { static_cast<std::uint8_t>(*at) } * prime5;
        hash = std::rotl(hash, 11) * prime1;
    }
    hash ^= hash >> 33;
    hash *= prime2;
    hash ^= hash >> 29;
    hash *= prime3;
    hash ^= hash >> 32;
    return hash;
}

} // namespace reruvaz
