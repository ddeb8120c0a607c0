#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace reruvaz {

// How a child process ended and what it wrote, as kept by the runner's capture rules.
// (`stdout` and `stderr` are macros of the C library, hence the "Bytes" suffix.)
struct ZirnProcessResult {
    // The exit code, or the number of the signal that ended the child when `signalled` is set.
    std::int32_t exitCode = 0;
    bool signalled = false;
    std::vector<std::uint8_t> stdoutBytes;
    std::vector<std::uint8_t> stderrBytes;

    // The bytes as UTF-8 text; each ill-formed sequence becomes U+FFFD.
    std::string stdoutString() const;
    std::string stderrString() const;

    friend bool operator==(const ZirnProcessResult&, const ZirnProcessResult&) = default;
};

// Turns a byte stream that arrives in arbitrary chunks into UTF-8 text: a character cut at a
// chunk edge is held back until its remaining bytes arrive, and only bytes that can never become
// part of a character turn into U+FFFD, so no text is lost or mangled at the edges.
class Utf8ChunkDecoder {
public:
    // The text that is complete after `bytes`.
    std::string decode(std::span<const std::uint8_t> bytes);
    // What is still held back at the end of the stream (a U+FFFD for a cut-off character).
    std::string finish();

private:
    std::vector<std::uint8_t> m_pending;
};

} // namespace reruvaz
