#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/MIME/ParsedMIMEMessage.h"

// The MIME message parser (RFC 5322, RFC 2045, RFC 2046): raw message bytes to a
// ParsedMIMEMessage. It never fails; every defect has a fixed outcome and is listed in the
// message's findings.
namespace zevezazi::MIMEParserEngine {

// `now` stands in for a Date field that is missing or unreadable when no Received field gives
// the time either.
ParsedMIMEMessage parse(std::span<const std::uint8_t> rawData, reruvaz::TimePoint now);
// The same, decoding the parts into room taken from `buffers`; the decoded text parts' room goes
// back to them once read.
ParsedMIMEMessage parse(std::span<const std::uint8_t> rawData, reruvaz::TimePoint now, MIMEByteBuffers& buffers);
// What the caller knows of the bytes it hands to parse().
enum class MIMERawSource {
    unchecked,
    validUtf8, // checked whole: no piece of it is checked again
};
// The same, for bytes the caller describes.
ParsedMIMEMessage parse(
    std::span<const std::uint8_t> rawData, reruvaz::TimePoint now, MIMEByteBuffers& buffers, MIMERawSource source);
// The text's UTF-8 bytes through the byte parser.
ParsedMIMEMessage parse(std::string_view rawString, reruvaz::TimePoint now);

struct HeaderBodySplit {
    std::string_view headers; // before the first blank line
    std::string_view body; // after it; empty when there is none
    bool hasSeparator = false;
};
// Splits at the first blank line, whichever comes first of CR LF CR LF and LF LF; the blank line
// belongs to neither side. Input that starts with a line break has no header lines at all (a MIME
// part may omit its headers, RFC 2046 section 5.1.1). Without a blank line, the body starts at the
// first line that is neither a field nor a continuation (a leading mbox "From " line aside). The
// views point into `message`.
HeaderBodySplit splitHeadersAndBody(std::string_view message);

// A header block to a map from lower-cased name to unfolded (only the line breaks removed),
// trimmed value, each read as UTF-8 or else ISO 8859-1 on its own; of repeated
// fields the first non-empty value is kept, except Received and Authentication-Results (joined
// by "; ") and References (joined by one space).
std::map<std::string, std::string> parseHeaders(std::string_view headerText);

} // namespace zevezazi::MIMEParserEngine
