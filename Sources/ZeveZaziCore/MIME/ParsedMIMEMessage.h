#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"
#include "ZeveZaziCore/Models/MailAddress.h"

namespace zevezazi {

// One decoded attachment of a parsed message.
struct ParsedMIMEAttachment {
    std::string filename; // cleaned, never empty
    std::string mimeType; // lower-cased; "application/octet-stream" when the part named none
    MIMEParserEngine::MIMEBytes data; // after transfer decoding
    std::string sha256; // of `data`, 64 lower-case hexadecimal digits

    friend bool operator==(const ParsedMIMEAttachment&, const ParsedMIMEAttachment&) = default;
};

// A defect the parser tolerated. Parsing always yields a message; these say where and how it had
// to guess or stop reading, for the raw-source view and for diagnosing odd mail.
enum class MIMEParseFindingKind {
    noHeaderBodySeparator, // no blank line: the header ran to the first line that is no field
    headerBlockTooLarge, // header lines past the size bound were not read
    multipartWithoutBoundary, // read as a single leaf
    boundaryNeverFound, // a multipart body without one delimiter line, read as a single leaf
    missingClosingDelimiter, // the last part ran to the end of its body; it is kept
    nestingTooDeep, // an entity below the nesting bound was skipped with everything in it
    tooManyParts, // parts past the count bound were skipped
    undecodableBase64, // the body is kept as it came
    textAfterClosingDelimiter, // the epilogue of a multipart held text, which is not shown
    unreadableDate, // no readable Date field: the date is the receiving server's, else the time of parsing
};

struct MIMEParseFinding {
    MIMEParseFindingKind kind = MIMEParseFindingKind::noHeaderBodySeparator;
    std::size_t offset = 0; // byte offset in the raw message where the defect starts

    friend bool operator==(const MIMEParseFinding&, const MIMEParseFinding&) = default;
};

// A raw RFC 5322 message taken apart, before enrichment.
struct ParsedMIMEMessage {
    // Top-level headers: lower-cased names, unfolded and trimmed values; of repeated fields the
    // first non-empty value, except Received and Authentication-Results (joined by "; ") and
    // References (joined by a space).
    std::map<std::string, std::string> headers;
    // The Authentication-Results values joined by "; ", for showing only. A badge must be read
    // from `authenticationResults`: a joined text mixes the receiving server's verdict with
    // fields the sender wrote.
    std::optional<std::string> rawAuthenticationResults;
    // Every non-empty Authentication-Results value in header order, so the newest (the receiving
    // server's) comes first.
    std::vector<std::string> authenticationResults;
    std::string messageIDHeader; // its first "<...>", else trimmed; empty when missing
    std::optional<std::string> inReplyTo; // the same; absent when missing or blank
    std::vector<std::string> references; // each with its angle brackets
    MailAddress from; // the placeholder sender when no From address reads
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    std::optional<MailAddress> replyTo;
    std::string subject; // decoded; "(No Subject)" when empty
    // When missing or unreadable, the time the topmost Received field gives, else the time of
    // parsing; either way an unreadableDate finding says so.
    reruvaz::TimePoint date;
    // The text parts joined; of a multipart/alternative only its text/plain alternative counts.
    std::string plainTextBody;
    std::optional<std::string> htmlBody;
    std::vector<ParsedMIMEAttachment> attachments; // in the order met
    std::optional<std::string> listUnsubscribeURL;
    std::optional<std::string> listUnsubscribeMailto;
    std::vector<MIMEParseFinding> findings; // in the order met

    friend bool operator==(const ParsedMIMEMessage&, const ParsedMIMEMessage&) = default;
};

} // namespace zevezazi
