#pragma once

// What a reply of the server is read into and its bounds: the records the reply grammar works on,
// below the session that reads them, so that the grammar needs nothing of the conversation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zevezazi {

// Bounds of one command's reply against a hostile or broken server. Everything a reply holds
// stays under kIMAPMaxResponseBytes, or the command fails with a protocolError: each line counts
// with its line end, each literal with the bytes kept, and each of them with
// kIMAPResponseEntryOverheadBytes for what keeping it costs beyond its bytes, so that a flood of
// empty lines or empty literals is not free. A reply also holds at most kIMAPMaxResponseLines
// lines and literals. A literal above kMailMaxLiteralBytes (one message too large to
// download) keeps its first kIMAPOversizedLiteralKeepBytes, enough for the headers, and the rest
// is read away; a literal announced above kIMAPMaxLiteralDrainBytes ends the conversation.
inline constexpr std::size_t kIMAPMaxResponseBytes = std::size_t { 160 } << 20;
inline constexpr std::size_t kIMAPResponseEntryOverheadBytes = 64;
// Far above the one line per message of a FETCH over a sync window or the folders of a LIST.
inline constexpr std::size_t kIMAPMaxResponseLines = 1'000'000;
inline constexpr std::size_t kIMAPOversizedLiteralKeepBytes = std::size_t { 256 } << 10;
inline constexpr std::int64_t kIMAPMaxLiteralDrainBytes = std::int64_t { 1 } << 30;
// mod-sequence-value = 1*DIGIT, "a 63-bit unsigned number" (RFC 7162, section 7).
inline constexpr std::uint64_t kIMAPMaxModSeq = (std::uint64_t { 1 } << 63) - 1;

// One literal of a response: the line (or the part of the line after an earlier literal) that
// announced it, and its bytes.
struct IMAPLiteral {
    std::string headerLine;
    std::string data; // the bytes as they came
    // The untagged line of the response that carried this literal.
    std::size_t untaggedLineIndex = 0;
    // Where in that line its "{n}" marker ends.
    std::size_t lineOffset = 0;
    // The count the server announced; more than data.size() when the literal was too large and
    // only its beginning was kept.
    std::uint64_t announcedSize = 0;
    bool isTruncated = false;

    friend bool operator==(const IMAPLiteral&, const IMAPLiteral&) = default;
};

// What one run of the command loop read.
struct IMAPResponsePacket {
    std::string tag;
    // The whole tagged line, tag included; the "+" line when the loop stopped at a continuation
    // request.
    std::string statusLine;
    bool endedAtContinuation = false;
    // Every other line in arrival order; a response line that carried literals is recorded as
    // its pieces joined by one blank, without the literal bytes.
    std::vector<std::string> untaggedLines;
    std::vector<IMAPLiteral> literals;
};

// One message of a UID FETCH.
struct IMAPFetchedItem {
    std::uint32_t uid = 0; // 0 when the response showed none; never used for write-back
    bool isSeen = false;
    bool isFlagged = false;
    std::string rawRFC822Data; // the bytes as they came
    // The message's RFC822.SIZE when the response gave it.
    std::uint64_t size = 0;
    // rawRFC822Data holds only the beginning of a message too large to download.
    bool isPartial = false;

    friend bool operator==(const IMAPFetchedItem&, const IMAPFetchedItem&) = default;
};

// A folder as LIST shows it: its UTF-8 name and its attributes (e.g. "\Sent", RFC 6154).
struct IMAPMailbox {
    std::string name;
    std::vector<std::string> attributes;
    // The name exactly as listed, when it is not the modified UTF-7 of `name`: a server may list
    // a name that is not valid modified UTF-7, and only that name opens the folder there.
    std::optional<std::string> wireName {};

    friend bool operator==(const IMAPMailbox&, const IMAPMailbox&) = default;
};

// What SELECT or EXAMINE reported about the folder.
struct IMAPSelectedFolder {
    std::optional<std::uint32_t> uidValidity; // none when the server did not say
    // HIGHESTMODSEQ (RFC 7162, section 3.1.2.1) of a folder opened with CONDSTORE; none when not
    // asked, when the server keeps no mod-sequences for the folder (NOMODSEQ), or when the value
    // lies outside 1…2⁶³−1.
    std::optional<std::uint64_t> highestModSeq {};
    // UIDNEXT and the EXISTS count (RFC 3501, section 6.3.1); none when the server did not say.
    std::optional<std::uint32_t> uidNext {};
    std::optional<std::uint32_t> messageCount {};
};

} // namespace zevezazi
