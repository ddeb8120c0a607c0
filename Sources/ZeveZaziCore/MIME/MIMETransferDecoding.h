#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Content-Transfer-Encoding decoders (RFC 2045 section 6) and the digest of decoded parts. They
// work on bytes: a body's octets are never reinterpreted as text before its charset is known.
namespace zevezazi::MIMEParserEngine {

using MIMEBytes = std::vector<std::uint8_t>;

class MIMEByteBuffers;

// Undoes the transfer encoding named by a Content-Transfer-Encoding value (absent means "7bit";
// the label is trimmed and compared without case): base64, quoted-printable and the old
// x-uuencode. Encoded text that does not decode and every other label (7bit, 8bit, binary,
// unknown) give the bytes unchanged, so nothing a sender wrote is lost.
MIMEBytes decodeTransferEncoding(std::span<const std::uint8_t> data, std::optional<std::string_view> encoding);

struct TransferDecoded {
    MIMEBytes bytes;
    bool keptUndecodable = false; // base64 that did not decode; `bytes` holds the input
};
// The same, telling whether a base64 body had to be kept as it came. With `buffers`, the bytes go
// into room taken from them.
TransferDecoded decodeTransferEncodingReporting(
    std::span<const std::uint8_t> data, std::optional<std::string_view> encoding, MIMEByteBuffers* buffers = nullptr);

// Quoted-printable on raw bytes: "=" and two hexadecimal digits (either case) is that byte, "="
// before a line end is a soft line break, and any other "=" stays as written. CR LF becomes LF
// first. Octets of 0x80 and above pass through as they are. The bytes go into `room` (its content
// dropped), which grows as needed.
MIMEBytes decodeQuotedPrintableToData(std::string_view text, MIMEBytes room = {});

// Lenient base64: white space and characters outside the alphabet are skipped and missing "="
// padding is tolerated; "=" ends a group, so concatenated encodings decode too. None when a group
// is left with a single character, or when the text holds no base64 character at all but is not
// blank. The bytes go into `room` as decodeQuotedPrintableToData's do.
std::optional<MIMEBytes> decodeBase64Flexible(std::string_view text, MIMEBytes room = {});

namespace detail {
// How many characters the base64 decoder takes at once where the text allows: four on any
// processor, sixteen with SSSE3 and SSE4.1, thirty-two with AVX2. decodeBase64Flexible takes the
// widest this processor has; the others stay for processors without it, and tests hold each to
// the same bytes.
enum class Base64Step { four, sixteen, thirtyTwo };
Base64Step widestBase64Step();
// decodeBase64Flexible with steps up to `widest`, which this processor must have.
std::optional<MIMEBytes> decodeBase64FlexibleWith(std::string_view text, Base64Step widest, MIMEBytes room = {});
} // namespace detail

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> data);

} // namespace zevezazi::MIMEParserEngine
