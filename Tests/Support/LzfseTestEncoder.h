#pragma once
#include <string>
#include <string_view>
namespace reruvaz::test {
enum class LzfseBlockKind { uncompressed, lzvn, lzfseV1, lzfseV2 };
// Encodes `data` as a complete LZFSE stream made of blocks of the given kind (data larger than one
// block's limit is split into several blocks), ending with the end-of-stream block.
std::string lzfseEncode(std::string_view data, LzfseBlockKind kind);
}
