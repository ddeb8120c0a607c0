#pragma once

#include <string_view>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Compression/Lzfse.h"
#include "ReruVaz/Compression/LzfseOutput.h"

namespace reruvaz::lzfse {

// Decodes the payload of a "bvxn" block up to its end-of-stream opcode and writes exactly the block's
// declared raw size to `out` (set by out.beginBlock), or fails with corruptBlock.
Result<void, LzfseError> decodeLzvnBlock(std::string_view payload, LzfseOutput& out);

} // namespace reruvaz::lzfse
