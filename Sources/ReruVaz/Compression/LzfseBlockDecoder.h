#pragma once

#include <string_view>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Compression/Lzfse.h"
#include "ReruVaz/Compression/LzfseBlockHeader.h"
#include "ReruVaz/Compression/LzfseOutput.h"

namespace reruvaz::lzfse {

// Decodes the payload of a "bvx1"/"bvx2" block (literal stream, then L/M/D stream) and writes
// exactly header.rawBytes to `out`, or fails with corruptBlock.
Result<void, LzfseError> decodeLzfseBlock(const LzfseBlockHeader& header, std::string_view payload, LzfseOutput& out);

} // namespace reruvaz::lzfse
