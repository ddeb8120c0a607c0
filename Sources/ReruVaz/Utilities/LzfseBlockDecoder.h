#pragma once

#include <string_view>

#include "ReruVaz/Utilities/Lzfse.h"
#include "ReruVaz/Utilities/LzfseBlockHeader.h"
#include "ReruVaz/Utilities/LzfseOutput.h"
#include "ReruVaz/Utilities/Result.h"

namespace reruvaz::lzfse {

// Decodes the payload of a "bvx1"/"bvx2" block (literal stream, then L/M/D stream) and writes
// exactly header.rawBytes to `out`, or fails with corruptBlock.
Result<void, LzfseError> decodeLzfseBlock(const LzfseBlockHeader& header, std::string_view payload, LzfseOutput& out);

} // namespace reruvaz::lzfse
