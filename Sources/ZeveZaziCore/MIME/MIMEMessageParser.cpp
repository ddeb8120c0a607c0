#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

#include <utility>
#include <vector>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"

namespace zevezazi::MIMEParserEngine {

namespace {

namespace constants = zevezazi::engineconstants;

// Entities at depths 0 (the message) to 11 are read; anything deeper is skipped.
constexpr int maxEntityDepth = 11;

struct HeaderBlock {
    std::map<std::string, std::string> fields;
    std::vector<std::string> authenticationResults; // each non-empty value, in header order
};

// Everything one parse collects while it walks the entity tree.
struct Walk {
    std::string_view raw; // the whole message; every view below points into it
    std::vector<std::string> plainParts;
    std::vector<std::string> htmlParts;
    std::vector<ParsedMIMEAttachment> attachments;
    std::vector<MIMEParseFinding> findings;
    std::size_t entityCount = 0;

    void note(MIMEParseFindingKind kind, std::string_view where)
    {
        findings.push_back({ kind, static_cast<std::size_t>(where.data() - raw.data()) });
    }
};

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Header names and MIME tokens are ASCII (RFC 5322 section 3.6.8, RFC 2045 section 5.1).
std::string asciiLowercased(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::span<const std::uint8_t> asBytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

std::string_view asText(std::span<const std::uint8_t> bytes)
{
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

HeaderBlock parseHeaderBlock(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if ((line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
            lines.back().push_back(' ');
            lines.back().append(trimBlanks(line));
        } else {
            lines.emplace_back(line);
        }
    }

    HeaderBlock block;
    for (const std::string& line : lines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = asciiLowercased(trimBlanks(std::string_view(line).substr(0, colon)));
        const std::string_view value = trimBlanks(std::string_view(line).substr(colon + 1));
        if (name == "authentication-results" && !value.empty())
            block.authenticationResults.emplace_back(value);
        auto [it, inserted] = block.fields.try_emplace(std::move(name), value);
        if (inserted)
            continue;
        std::string& stored = it->second;
        if (stored.empty()) {
            stored = value;
        } else if (it->first == "received" || it->first == "authentication-results") {
            stored.append("; ").append(value);
        } else if (it->first == "references") {
            stored.append(" ").append(value);
        }
    }
    return block;
}

// Reads a header block as text, no further than the size bound; the cut falls after a whole line
// so that no field is read half.
HeaderBlock readHeaderBlock(std::string_view bytes, Walk& walk)
{
    if (bytes.size() > constants::mimeMaxHeaderBlockBytes) {
        std::string_view kept = bytes.substr(0, constants::mimeMaxHeaderBlockBytes);
        const std::size_t lastBreak = kept.rfind('\n');
        kept = kept.substr(0, lastBreak == std::string_view::npos ? 0 : lastBreak + 1);
        walk.note(MIMEParseFindingKind::headerBlockTooLarge, bytes.substr(kept.size()));
        bytes = kept;
    }
    return parseHeaderBlock(decodeUnlabelledBytes(bytes));
}

struct MultipartSplit {
    std::vector<std::string_view> parts;
    bool foundDelimiter = false;
    bool closed = false;
    bool truncated = false; // stopped at the part bound
    std::string_view unclosedTail; // where the body ran out without a closing delimiter
};

// Splits a multipart body at its delimiter lines (RFC 2046 section 5.1.1): "--" and the boundary
// at the start of a line, then "--" for the closing delimiter, or optional blanks and the line
// end. A longer boundary that merely starts with ours (a nested part's) is no delimiter. The
// body is scanned once from a moving cursor. When the closing delimiter is missing, the content
// after the last delimiter is still a part: truncated mail keeps what arrived.
MultipartSplit splitMultipartBody(std::string_view body, std::string_view boundary, std::size_t maxParts)
{
    MultipartSplit split;
    const std::string delimiter = "--" + std::string(boundary);
    std::size_t partStart = std::string_view::npos; // npos while still in the preamble
    // Only line starts are compared, and a comparison stops at the latest at the line's end (a
    // boundary holds no line break), so the scan stays linear even for a hostile boundary that
    // repeats one character.
    std::size_t lineStart = 0;
    while (lineStart <= body.size() && split.parts.size() <= maxParts) {
        const std::size_t at = lineStart;
        const std::size_t lineBreak = body.find('\n', at);
        lineStart = lineBreak == std::string_view::npos ? body.size() + 1 : lineBreak + 1;
        if (!body.substr(at).starts_with(delimiter))
            continue;
        std::size_t after = at + delimiter.size();
        const bool closing = body.substr(after, 2) == "--";
        if (!closing) {
            while (after < body.size() && (body[after] == ' ' || body[after] == '\t'))
                ++after;
            if (body.substr(after, 2) == "\r\n")
                after += 2;
            else if (after < body.size() && body[after] == '\n')
                after += 1;
            else if (after < body.size())
                continue; // the boundary is only the start of a longer one
        }
        split.foundDelimiter = true;
        if (partStart != std::string_view::npos) {
            std::string_view part = body.substr(partStart, at - partStart);
            if (part.ends_with("\r\n"))
                part.remove_suffix(2);
            else if (part.ends_with('\n'))
                part.remove_suffix(1);
            if (!part.empty())
                split.parts.push_back(part);
        }
        if (closing) {
            split.closed = true;
            return split;
        }
        partStart = after;
    }
    split.truncated = split.parts.size() > maxParts;
    if (partStart != std::string_view::npos && !split.truncated) {
        split.unclosedTail = body.substr(partStart);
        if (!split.unclosedTail.empty())
            split.parts.push_back(split.unclosedTail);
    }
    return split;
}

std::string defaultFilename(std::string_view mimeType)
{
    if (mimeType == "application/pdf")
        return "document.pdf";
    if (mimeType == "image/png")
        return "image.png";
    if (mimeType == "image/jpeg")
        return "image.jpg";
    if (mimeType == "image/gif")
        return "image.gif";
    if (mimeType == "application/zip")
        return "archive.zip";
    if (mimeType == "text/csv")
        return "data.csv";
    return "attachment.bin";
}

std::optional<std::string_view> field(const std::map<std::string, std::string>& fields, const std::string& name)
{
    const auto it = fields.find(name);
    if (it == fields.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> nonEmptyParam(const HeaderParameters& parameters, const std::string& key)
{
    const auto it = parameters.params.find(key);
    if (it == parameters.params.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

void extractLeaf(const std::string& mimeType, const HeaderParameters& contentType, const HeaderParameters& disposition,
    const std::map<std::string, std::string>& headers, std::string_view body, Walk& walk)
{
    TransferDecoded decoded
        = decodeTransferEncodingReporting(asBytes(body), field(headers, "content-transfer-encoding"));
    if (decoded.keptUndecodable)
        walk.note(MIMEParseFindingKind::undecodableBase64, body);

    std::optional<std::string> filename = nonEmptyParam(disposition, "filename");
    if (!filename)
        filename = nonEmptyParam(disposition, "filename*");
    if (!filename)
        filename = nonEmptyParam(contentType, "name");

    const std::string dispositionType
        = asciiLowercased(reruvaz::text::trimWhitespaceAndNewlines(disposition.mainValue));
    const bool isText = mimeType.starts_with("text/");
    std::optional<std::string> attachmentName;
    if (dispositionType == "attachment")
        attachmentName = filename ? *filename : defaultFilename(mimeType);
    else if (filename && !isText)
        attachmentName = *filename;
    else if (!isText && !decoded.bytes.empty())
        attachmentName = defaultFilename(mimeType);

    if (!attachmentName) {
        std::string text = decodeString(asText(decoded.bytes), nonEmptyParam(contentType, "charset"));
        (mimeType == "text/html" ? walk.htmlParts : walk.plainParts).push_back(std::move(text));
        return;
    }
    ParsedMIMEAttachment attachment;
    attachment.filename = sanitizeFilename(*attachmentName);
    attachment.mimeType = mimeType.empty() ? "application/octet-stream" : mimeType;
    attachment.sha256 = sha256Hex(decoded.bytes);
    attachment.data = std::move(decoded.bytes);
    walk.attachments.push_back(std::move(attachment));
}

// `entity` spans the entity's header and body, for the offsets of findings.
void extractEntity(const std::map<std::string, std::string>& headers, std::string_view body, std::string_view entity,
    int depth, Walk& walk)
{
    if (depth > maxEntityDepth) {
        walk.note(MIMEParseFindingKind::nestingTooDeep, entity);
        return;
    }
    if (walk.entityCount >= constants::mimeMaxParts) {
        if (walk.findings.empty() || walk.findings.back().kind != MIMEParseFindingKind::tooManyParts)
            walk.note(MIMEParseFindingKind::tooManyParts, entity);
        return;
    }
    ++walk.entityCount;

    const HeaderParameters contentType
        = parseHeaderParameters(field(headers, "content-type").value_or("text/plain; charset=utf-8"));
    const std::string mimeType = asciiLowercased(reruvaz::text::trimWhitespaceAndNewlines(contentType.mainValue));
    const HeaderParameters disposition = parseHeaderParameters(field(headers, "content-disposition").value_or(""));

    if (mimeType.starts_with("multipart/")) {
        const std::optional<std::string> boundary = nonEmptyParam(contentType, "boundary");
        if (!boundary) {
            walk.note(MIMEParseFindingKind::multipartWithoutBoundary, entity);
        } else {
            const std::size_t budget = constants::mimeMaxParts - walk.entityCount;
            const MultipartSplit split = splitMultipartBody(body, *boundary, budget);
            if (split.foundDelimiter) {
                if (!split.closed && !split.truncated)
                    walk.note(MIMEParseFindingKind::missingClosingDelimiter,
                        split.unclosedTail.data() ? split.unclosedTail : body.substr(body.size()));
                for (const std::string_view part : split.parts) {
                    const HeaderBodySplit partSplit = splitHeadersAndBody(part);
                    const HeaderBlock partHeaders = readHeaderBlock(partSplit.headers, walk);
                    extractEntity(partHeaders.fields, partSplit.body, part, depth + 1, walk);
                }
                return;
            }
            walk.note(MIMEParseFindingKind::boundaryNeverFound, entity);
        }
    }
    extractLeaf(mimeType, contentType, disposition, headers, body, walk);
}

template <class Strings> std::string joined(const Strings& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

} // namespace

HeaderBodySplit splitHeadersAndBody(std::string_view message)
{
    if (message.starts_with("\r\n"))
        return { { message.data(), 0 }, message.substr(2), true };
    if (message.starts_with('\n'))
        return { { message.data(), 0 }, message.substr(1), true };
    const std::size_t crlf = message.find("\r\n\r\n");
    const std::size_t lf = message.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos)
        return { message, message.substr(message.size()), false };
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf))
        return { message.substr(0, crlf), message.substr(crlf + 4), true };
    return { message.substr(0, lf), message.substr(lf + 2), true };
}

std::map<std::string, std::string> parseHeaders(std::string_view headerText)
{
    return parseHeaderBlock(headerText).fields;
}

ParsedMIMEMessage parse(std::span<const std::uint8_t> rawData, reruvaz::TimePoint now)
{
    Walk walk;
    walk.raw = asText(rawData);
    const HeaderBodySplit split = splitHeadersAndBody(walk.raw);
    if (!split.hasSeparator)
        walk.note(MIMEParseFindingKind::noHeaderBodySeparator, walk.raw.substr(walk.raw.size()));
    HeaderBlock block = readHeaderBlock(split.headers, walk);
    const auto& fields = block.fields;

    ParsedMIMEMessage message;
    message.subject = decodeRFC2047(field(fields, "subject").value_or(""));
    const std::vector<MailAddress> senders = parseAddressList(field(fields, "from").value_or(""));
    message.from = senders.empty() ? MailAddress("Unknown", constants::unknownSenderAddress) : senders.front();
    message.to = parseAddressList(field(fields, "to").value_or(""));
    message.cc = parseAddressList(field(fields, "cc").value_or(""));
    if (auto replyTo = parseAddressList(field(fields, "reply-to").value_or("")); !replyTo.empty())
        message.replyTo = std::move(replyTo.front());
    message.messageIDHeader = reruvaz::text::trimWhitespaceAndNewlines(field(fields, "message-id").value_or(""));
    if (const auto inReplyTo = field(fields, "in-reply-to")) {
        std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(*inReplyTo);
        if (!trimmed.empty())
            message.inReplyTo = std::move(trimmed);
    }
    message.references = parseMessageIDList(field(fields, "references").value_or(""));
    message.date = parseRFC5322Date(field(fields, "date").value_or("")).value_or(now);
    if (const auto authenticationResults = field(fields, "authentication-results"))
        message.rawAuthenticationResults = std::string(*authenticationResults);
    message.authenticationResults = std::move(block.authenticationResults);
    ListUnsubscribeTargets unsubscribe = parseListUnsubscribe(field(fields, "list-unsubscribe"));
    message.listUnsubscribeURL = std::move(unsubscribe.httpURL);
    message.listUnsubscribeMailto = std::move(unsubscribe.mailto);

    extractEntity(fields, split.body, walk.raw, 0, walk);

    if (!walk.htmlParts.empty())
        message.htmlBody = joined(walk.htmlParts, "\n");
    if (!walk.plainParts.empty())
        message.plainTextBody = reruvaz::text::trimWhitespaceAndNewlines(joined(walk.plainParts, "\n\n"));
    else if (message.htmlBody)
        message.plainTextBody = htmlToPlainText(*message.htmlBody);
    if (message.subject.empty())
        message.subject = "(No Subject)";
    message.attachments = std::move(walk.attachments);
    message.findings = std::move(walk.findings);
    message.headers = std::move(block.fields);
    return message;
}

ParsedMIMEMessage parse(std::string_view rawString, reruvaz::TimePoint now) { return parse(asBytes(rawString), now); }

} // namespace zevezazi::MIMEParserEngine
