#include "ZeveZaziCore/MIME/MIMEByteBuffers.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zevezazi::MIMEParserEngine {

MIMEBytes MIMEByteBuffers::take(std::size_t bytes)
{
    MIMEBytes buffer;
    if (!m_spare.empty()) {
        const auto fits = std::find_if(
            m_spare.begin(), m_spare.end(), [bytes](const MIMEBytes& spare) { return spare.capacity() >= bytes; });
        const auto chosen = fits != m_spare.end() ? fits : std::prev(m_spare.end());
        buffer = std::move(*chosen);
        m_spare.erase(chosen);
        m_keptBytes -= buffer.capacity();
    }
    buffer.reserve(bytes);
    return buffer;
}

void MIMEByteBuffers::give(MIMEBytes&& buffer)
{
    MIMEBytes kept = std::move(buffer);
    const std::size_t room = kept.capacity();
    if (room == 0 || room > maxKeptBytes)
        return;
    kept.clear();
    const auto at = std::upper_bound(m_spare.begin(), m_spare.end(), room,
        [](std::size_t capacity, const MIMEBytes& spare) { return capacity < spare.capacity(); });
    m_spare.insert(at, std::move(kept));
    m_keptBytes += room;
    // The smallest go first: a larger buffer serves every part a smaller one would.
    while (m_spare.size() > maxBuffers || m_keptBytes > maxKeptBytes) {
        m_keptBytes -= m_spare.front().capacity();
        m_spare.erase(m_spare.begin());
    }
}

} // namespace zevezazi::MIMEParserEngine
