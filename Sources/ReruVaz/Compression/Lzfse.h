#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Result.h"

namespace reruvaz {

enum class LzfseError {
    truncated, // the stream ends inside a block or before the end-of-stream block
    badBlockMagic, // a block starts with an unknown magic number
    corruptBlock, // a block's header or payload is inconsistent
    outputLimitExceeded // the stream would decode to more than the caller's limit
};

std::string_view describe(LzfseError error);

// Decodes a whole LZFSE stream (blocks "bvx-" uncompressed, "bvxn" LZVN, "bvx1"/"bvx2" LZFSE,
// ending with "bvx$"). Output beyond `maxOutputBytes` is refused before it is allocated, so a
// stream that claims a huge size cannot make the decoder allocate more than the limit.
Result<std::string, LzfseError> lzfseDecompress(
    std::string_view compressed, std::size_t maxOutputBytes = 64u * 1024u * 1024u);

} // namespace reruvaz
