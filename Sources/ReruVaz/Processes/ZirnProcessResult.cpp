#include "ReruVaz/Processes/ZirnProcessResult.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace reruvaz {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// ICU's UTF-8 macros take 32-bit offsets; a fully captured output may be larger than that.
constexpr std::size_t decodeSliceBytes = 1024 * 1024;

std::string decodedLeniently(const std::vector<std::uint8_t>& bytes)
{
    Utf8ChunkDecoder decoder;
    std::string text;
    text.reserve(bytes.size());
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t offset = 0; offset < all.size(); offset += decodeSliceBytes)
        text += decoder.decode(all.subspan(offset, std::min(decodeSliceBytes, all.size() - offset)));
    text += decoder.finish();
    return text;
}

// True when bytes[begin, end) is the start of a well-formed character that the stream may still
// complete. ICU's U8_NEXT already stops at the first byte that cannot continue the sequence, so a
// failure that ran to the very end with a lead byte in front is merely cut off.
bool isCutOffCharacter(const std::uint8_t* bytes, std::size_t begin, std::size_t end, std::size_t length)
{
    if (end != length || !U8_IS_LEAD(bytes[begin]))
        return false;
    return end - begin < static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(bytes[begin])) + 1;
}

} // namespace

std::string ZirnProcessResult::stdoutString() const { return decodedLeniently(stdoutBytes); }

std::string ZirnProcessResult::stderrString() const { return decodedLeniently(stderrBytes); }

std::string Utf8ChunkDecoder::decode(std::span<const std::uint8_t> chunk)
{
    m_pending.insert(m_pending.end(), chunk.begin(), chunk.end());
    const std::uint8_t* bytes = m_pending.data();
    const std::size_t length = m_pending.size();
    std::string text;
    text.reserve(length);
    std::size_t index = 0;
    while (index < length) {
        const std::size_t begin = index;
        UChar32 c = 0;
        // Chunks are small (pipe reads, decode slices), so the 32-bit offsets ICU takes suffice.
        std::int32_t next = static_cast<std::int32_t>(index);
        U8_NEXT(bytes, next, static_cast<std::int32_t>(length), c);
        index = static_cast<std::size_t>(next);
        if (c >= 0) {
            text.append(reinterpret_cast<const char*>(bytes + begin), index - begin);
        } else if (isCutOffCharacter(bytes, begin, index, length)) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(begin));
            return text;
        } else {
            text.append(replacementCharacter);
        }
    }
    m_pending.clear();
    return text;
}

std::string Utf8ChunkDecoder::finish()
{
    if (m_pending.empty())
        return {};
    // decode() leaves at most one cut-off character behind, which is one ill-formed sequence.
    m_pending.clear();
    return std::string(replacementCharacter);
}

} // namespace reruvaz
