#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace reruvaz::lzfse {

// The decoded stream. The buffer is sized once, from the block sizes the stream declares, before any
// block is decoded; each block may then write exactly its own declared size. Matches may reach back
// into earlier blocks, as the format allows, but never before the first byte of the stream.
class LzfseOutput {
public:
    explicit LzfseOutput(std::string& buffer)
        : m_buffer(buffer)
    {
    }

    void beginBlock(std::size_t rawBytes)
    {
        assert(rawBytes <= m_buffer.size() - m_written);
        m_blockEnd = m_written + rawBytes;
    }
    std::size_t blockRemaining() const { return m_blockEnd - m_written; }

    [[nodiscard]] bool appendLiterals(std::string_view bytes)
    {
        if (bytes.size() > blockRemaining()) {
            return false;
        }
        std::memcpy(m_buffer.data() + m_written, bytes.data(), bytes.size());
        m_written += bytes.size();
        return true;
    }

    [[nodiscard]] bool appendMatch(std::size_t distance, std::size_t length)
    {
        if (distance == 0 || distance > m_written || length > blockRemaining()) {
            return false;
        }
        char* out = m_buffer.data() + m_written;
        const char* from = out - distance;
        if (distance >= length) {
            std::memcpy(out, from, length);
        } else {
            // Overlapping copy: a distance shorter than the length repeats the last `distance` bytes.
            for (std::size_t i = 0; i < length; ++i) {
                out[i] = from[i];
            }
        }
        m_written += length;
        return true;
    }

private:
    std::string& m_buffer;
    std::size_t m_written = 0;
    std::size_t m_blockEnd = 0;
};

} // namespace reruvaz::lzfse
