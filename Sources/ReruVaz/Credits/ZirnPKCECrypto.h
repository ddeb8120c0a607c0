#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// PKCE values for the browser sign-in (RFC 7636, method S256).
namespace reruvaz::ZirnPKCECrypto {

// `byteCount` bytes from OpenSSL's CSPRNG in base64url without padding (32 bytes give 43
// characters). There is no weaker fallback: a generator failure throws
// ZirnCreditsError::signInFailed, so a predictable verifier or state is never used.
std::string randomBase64URL(std::size_t byteCount);

// base64url(SHA-256(UTF-8 of `text`)) without padding: the S256 code challenge of a verifier.
std::string sha256Base64URL(std::string_view text);

// Standard base64 turned into the URL alphabet ("+" → "-", "/" → "_", no "=").
std::string base64URL(std::string_view bytes);

} // namespace reruvaz::ZirnPKCECrypto
