#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/MIME/MIMEByteBuffers.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"

namespace zevezazi::MIMEParserEngine {

namespace {

namespace constants = zevezazi::engineconstants;

// Entities at depths 0 (the message) to 11 are read; anything deeper is skipped.
constexpr int maxEntityDepth = 11;

struct HeaderBlock {
    std::map<std::string, std::string> fields;
    std::vector<std::string> authenticationResults; // each non-empty value, in header order
    std::optional<std::string> topmostReceived; // the first Received value: the receiving server's
    bool hasLegacyBytes = false; // some value was not UTF-8
};

// A text leaf headed for the plain body; `isTextPlain` tells text/plain from the other text types
// (text/enriched, text/calendar, ...), which only stand in when no text/plain alternative exists.
struct PlainPart {
    std::string text;
    bool isTextPlain = false;
};

// A text leaf with a file name that was read as body text: should its alternative not be the
// one shown, it is an attachment instead, so that nothing the sender attached is lost.
struct NamedText {
    ParsedMIMEAttachment attachment;
    bool isHtml = false;
};

// Everything one parse collects while it walks the entity tree.
struct Walk {
    std::string_view raw; // the whole message; every view below points into it
    std::vector<PlainPart> plainParts;
    std::vector<std::string> htmlParts;
    std::vector<NamedText> namedTexts;
    std::vector<ParsedMIMEAttachment> attachments;
    std::vector<MIMEParseFinding> findings;
    std::size_t entityCount = 0;
    std::optional<std::string> firstTextCharset; // the charset of the first text leaf that names one
    MIMEByteBuffers* buffers = nullptr; // room for the decoded parts, when the caller keeps some
    // The whole message is known to be UTF-8, and so is every piece of it cut at ASCII bytes (a
    // field's value, a part's body), which is then not checked again.
    bool rawIsUtf8 = false;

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

using detail::asText;

// Unfolding removes only the line breaks (RFC 5322 section 2.2.3): the white space that starts a
// continuation line stays. Each field is read as text on its own (UTF-8 when it is, else ISO
// 8859-1), so one stray Latin-1 byte in some other field leaves a raw UTF-8 Subject alone.
HeaderBlock parseHeaderBlock(
    std::string_view text, std::optional<std::string_view> legacyCharset = std::nullopt, bool knownUtf8 = false)
{
    // A field on one line is read where it stands; only a folded one is joined into a copy.
    struct UnfoldedLine {
        std::string_view first;
        std::string joined; // the first line and its continuations, once there are any
        std::string_view text() const { return joined.empty() ? first : std::string_view(joined); }
    };
    std::vector<UnfoldedLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if ((line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
            UnfoldedLine& last = lines.back();
            if (last.joined.empty())
                last.joined = last.first;
            last.joined.append(line);
        } else {
            lines.push_back({ line, {} });
        }
    }

    HeaderBlock block;
    for (const UnfoldedLine& unfolded : lines) {
        const std::string_view line = unfolded.text();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Names are nearly always ASCII, which is valid UTF-8 as it stands.
        std::string name = asciiLowercased(trimBlanks(line.substr(0, colon)));
        if (!knownUtf8 && !reruvaz::text::isValidUtf8(name))
            name = decodeUnlabelledBytes(name);
        const std::string_view bytes = trimBlanks(line.substr(colon + 1));
        std::string value;
        if (knownUtf8 || reruvaz::text::isValidUtf8(bytes)) {
            value = bytes;
        } else {
            block.hasLegacyBytes = true;
            value = legacyCharset ? decodeString(bytes, legacyCharset) : decodeUnlabelledBytes(bytes);
        }
        if (name == "authentication-results" && !value.empty())
            block.authenticationResults.push_back(value);
        if (name == "received" && !block.topmostReceived)
            block.topmostReceived = value;
        const auto it = block.fields.lower_bound(name);
        if (it == block.fields.end() || it->first != name) {
            block.fields.emplace_hint(it, std::move(name), std::move(value));
            continue;
        }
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

// Reads a header block no further than the size bound. The cut falls before a field that starts
// a line, so that no field is read half; a block whose first field alone passes the bound is cut
// inside it rather than losing every field.
HeaderBlock readHeaderBlock(std::string_view bytes, Walk& walk)
{
    // Pieces of UTF-8 cut at ASCII bytes are UTF-8 too; a field cut at the bound may not be.
    bool knownUtf8 = walk.rawIsUtf8;
    if (bytes.size() > constants::mimeMaxHeaderBlockBytes) {
        std::string_view kept = bytes.substr(0, constants::mimeMaxHeaderBlockBytes);
        std::size_t cut = kept.size();
        for (std::size_t lineBreak = kept.rfind('\n'); lineBreak != std::string_view::npos && lineBreak > 0;
             lineBreak = kept.rfind('\n', lineBreak - 1)) {
            const char next = bytes[lineBreak + 1];
            if (next != ' ' && next != '\t') {
                cut = lineBreak + 1;
                break;
            }
        }
        knownUtf8 = knownUtf8 && cut < kept.size();
        kept = kept.substr(0, cut);
        walk.note(MIMEParseFindingKind::headerBlockTooLarge, bytes.substr(kept.size()));
        bytes = kept;
    }
    return parseHeaderBlock(bytes, std::nullopt, knownUtf8);
}

struct MultipartSplit {
    std::vector<std::string_view> parts;
    bool foundDelimiter = false;
    bool closed = false;
    bool truncated = false; // stopped at the part bound
    std::string_view unclosedTail; // where the body ran out without a closing delimiter
    std::string_view epilogue; // after the closing delimiter's line
};

bool isBlankOrLineEnd(std::string_view text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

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
    // The line starts that hold the delimiter (a line break before it at `from` or later) are
    // found from its first "-": going line by line stopped at each of the thousands of lines of an
    // encoded attachment or newsletter, and a search for the line break and delimiter together
    // (memmem) cost more than the rest of splitting them, where base64 holds no "-" at all and
    // memchr passes over it many times faster. That stays linear while the delimiter holds no line
    // break (the bytes compared at one line start are then never those of the next); a boundary
    // that decodes to one (RFC 2231) goes to memmem, linear for any.
    const std::string lineBreakThenDelimiter = "\n" + delimiter;
    const bool delimiterHoldsLineBreak = delimiter.find('\n') != std::string::npos;
    const auto nextDelimiterLine = [&](std::size_t from) {
        if (delimiterHoldsLineBreak) {
            const void* found = memmem(
                body.data() + from, body.size() - from, lineBreakThenDelimiter.data(), lineBreakThenDelimiter.size());
            return found == nullptr ? std::string_view::npos
                                    : static_cast<std::size_t>(static_cast<const char*>(found) - body.data()) + 1;
        }
        for (std::size_t at = from + 1; at < body.size();) {
            const void* found = std::memchr(body.data() + at, '-', body.size() - at);
            if (found == nullptr)
                return std::string_view::npos;
            at = static_cast<std::size_t>(static_cast<const char*>(found) - body.data());
            if (body[at - 1] == '\n' && body.substr(at).starts_with(delimiter))
                return at;
            ++at;
        }
        return std::string_view::npos;
    };
    struct DelimiterLine {
        bool closing = false;
        std::size_t after = 0; // where the line after it starts
    };
    // "--b--X" is a line of the longer boundary "b--X", not b's closing delimiter: after the
    // delimiter (and its "--") only blanks may come before the line ends (RFC 2046 section 5.1.1).
    const auto readDelimiterLine = [&](std::size_t at) -> std::optional<DelimiterLine> {
        std::size_t after = at + delimiter.size();
        const bool closing = body.substr(after, 2) == "--";
        if (closing)
            after += 2;
        while (after < body.size() && (body[after] == ' ' || body[after] == '\t'))
            ++after;
        if (body.substr(after, 2) == "\r\n")
            after += 2;
        else if (after < body.size() && body[after] == '\n')
            after += 1;
        else if (after < body.size())
            return std::nullopt; // the boundary is only the start of a longer one
        return DelimiterLine { closing, after };
    };
    // Whether a delimiter line of the boundary comes anywhere from `from` on.
    const auto delimiterFollows = [&](std::size_t from) {
        for (std::size_t at = nextDelimiterLine(from); at != std::string_view::npos; at = nextDelimiterLine(at))
            if (readDelimiterLine(at))
                return true;
        return false;
    };
    const auto closePart = [&](std::size_t end) {
        if (partStart == std::string_view::npos)
            return;
        std::string_view part = body.substr(partStart, end - partStart);
        if (part.ends_with("\r\n"))
            part.remove_suffix(2);
        else if (part.ends_with('\n'))
            part.remove_suffix(1);
        if (!part.empty())
            split.parts.push_back(part);
    };
    std::size_t lineStart = body.starts_with(delimiter) ? 0 : nextDelimiterLine(0);
    while (lineStart != std::string_view::npos && split.parts.size() <= maxParts) {
        const std::size_t at = lineStart;
        lineStart = nextDelimiterLine(at);
        const std::optional<DelimiterLine> line = readDelimiterLine(at);
        if (!line)
            continue;
        split.foundDelimiter = true;
        closePart(at);
        // Outlook Express for Mac gave a nested multipart its parent's boundary: the nested one's
        // closing delimiter came first, and the parts after it (the attachments) went into the
        // epilogue, unread. A closing delimiter that more delimiter lines follow closes nothing
        // (as GMime reads it).
        if (line->closing && !delimiterFollows(line->after)) {
            split.closed = true;
            split.epilogue = body.substr(line->after);
            return split;
        }
        partStart = line->after;
    }
    split.truncated = split.parts.size() > maxParts;
    if (partStart != std::string_view::npos && !split.truncated) {
        split.unclosedTail = body.substr(partStart);
        // A closing delimiter with more on its line ("--b-->") is no valid one, but it is where
        // the sender ended the part: read on past it, a base64 part took in the epilogue's text
        // and came out as different bytes. The last such line closes, so that a nested
        // boundary that merely starts with "b--" loses none of its own lines.
        const std::string lineBreakThenClosing = "\n" + delimiter + "--";
        std::size_t sloppyClose = std::string_view::npos;
        for (std::size_t from = partStart;;) {
            const void* found = memmem(
                body.data() + from, body.size() - from, lineBreakThenClosing.data(), lineBreakThenClosing.size());
            if (found == nullptr)
                break;
            sloppyClose = static_cast<std::size_t>(static_cast<const char*>(found) - body.data()) + 1;
            from = sloppyClose;
        }
        if (sloppyClose != std::string_view::npos) {
            closePart(sloppyClose);
            split.closed = true;
            const std::size_t lineEnd = body.find('\n', sloppyClose);
            split.epilogue = body.substr(lineEnd == std::string_view::npos ? body.size() : lineEnd + 1);
            return split;
        }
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

void extractEntity(const std::map<std::string, std::string>& headers, std::string_view body, std::string_view entity,
    int depth, std::string_view defaultType, Walk& walk);

// An attached message's own file name: its Subject (the text a reader knows it by) and ".eml".
std::string attachedMessageName(const std::map<std::string, std::string>& headers)
{
    const auto subject = headers.find("subject");
    std::string name = subject == headers.end() ? std::string() : decodeRFC2047(subject->second);
    // Dots that end the subject ("Minutes...") would run into the extension's, and the file name
    // cleaning that follows turns ".." into "_": "Minutes...eml" kept no ".eml".
    name = reruvaz::text::trimWhitespaceAndNewlines(name);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
        name = reruvaz::text::trimWhitespaceAndNewlines(name);
    }
    if (name.empty())
        name = "message";
    // A subject is no path: "Re: 34Mbit/s Netz" keeps all its words, not only those after "/".
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return name + ".eml";
}

void extractLeaf(const std::string& mimeType, const HeaderParameters& contentType, const HeaderParameters& disposition,
    const std::map<std::string, std::string>& headers, std::string_view body, int depth, Walk& walk)
{
    TransferDecoded decoded
        = decodeTransferEncodingReporting(asBytes(body), field(headers, "content-transfer-encoding"), walk.buffers);
    if (decoded.keptUndecodable)
        walk.note(MIMEParseFindingKind::undecodableBase64, body);

    std::optional<std::string> filename = nonEmptyParam(disposition, "filename");
    if (!filename)
        filename = nonEmptyParam(contentType, "name");
    // Outlook sends a meeting invitation as an unnamed text/calendar alternative beside the
    // plain and HTML text: as an alternative not shown it was dropped, and with it the only copy
    // of the invitation a calendar can take.
    if (!filename && mimeType == "text/calendar")
        filename = "invite.ics";

    // A forwarded message (RFC 2046 section 5.2.1) is an attachment of its own, and it is opened:
    // the attachments inside it are the message's too. Its text stays inside it. Only a message
    // sent as it is (7bit, 8bit, binary, as that section asks) is opened, read where it lies in
    // the raw message so that findings inside point there.
    const bool isMessage = mimeType == "message/rfc822" && !decoded.bytes.empty();
    const bool openable = isMessage && asText(decoded.bytes) == body;
    HeaderBodySplit innerSplit;
    std::optional<HeaderBlock> inner;
    if (openable) {
        innerSplit = splitHeadersAndBody(body);
        inner = readHeaderBlock(innerSplit.headers, walk);
    }
    if (isMessage && !filename) {
        const HeaderBlock headersForName = inner
            ? *inner
            : parseHeaderBlock(
                splitHeadersAndBody(asText(decoded.bytes)).headers.substr(0, constants::mimeMaxHeaderBlockBytes));
        filename = attachedMessageName(headersForName.fields);
    }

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

    const auto asAttachment = [&mimeType](std::string_view name, MIMEBytes bytes) {
        ParsedMIMEAttachment attachment;
        attachment.filename = sanitizeFilename(name);
        attachment.mimeType = mimeType.empty() ? "application/octet-stream" : mimeType;
        attachment.sha256 = sha256Hex(bytes);
        attachment.data = std::move(bytes);
        return attachment;
    };
    if (!attachmentName) {
        const std::optional<std::string> charset = nonEmptyParam(contentType, "charset");
        if (charset && !walk.firstTextCharset)
            walk.firstTextCharset = charset;
        // A part sent as it is lies in the raw source, whose UTF-8 the caller checked already.
        const bool sentAsItIs = walk.rawIsUtf8 && asText(decoded.bytes) == body;
        std::string text = sentAsItIs && readsValidUtf8AsItIs(charset) ? std::string(body)
                                                                       : decodeString(asText(decoded.bytes), charset);
        const bool isHtml = mimeType == "text/html";
        if (filename)
            walk.namedTexts.push_back({ asAttachment(*filename, std::move(decoded.bytes)), isHtml });
        else if (walk.buffers)
            walk.buffers->give(std::move(decoded.bytes)); // read into the text
        if (isHtml)
            walk.htmlParts.push_back(std::move(text));
        else
            walk.plainParts.push_back({ std::move(text), mimeType == "text/plain" });
        return;
    }
    walk.attachments.push_back(asAttachment(*attachmentName, std::move(decoded.bytes)));
    if (inner) {
        Walk opened;
        opened.raw = walk.raw;
        opened.entityCount = walk.entityCount;
        opened.buffers = walk.buffers;
        extractEntity(inner->fields, innerSplit.body, body, depth + 1, "text/plain", opened);
        walk.entityCount = opened.entityCount;
        for (auto& attachmentInside : opened.attachments)
            walk.attachments.push_back(std::move(attachmentInside));
        walk.findings.insert(walk.findings.end(), opened.findings.begin(), opened.findings.end());
    }
}

std::string mainTypeOf(const HeaderParameters& contentType)
{
    std::string type = asciiLowercased(reruvaz::text::trimWhitespaceAndNewlines(contentType.mainValue));
    // A value without a subtype ("text; charset=us-ascii") is no valid type: RFC 2045 section 5.2
    // reads such a part as plain text.
    if (!type.empty() && type.find('/') == std::string::npos)
        return "text/plain";
    return type;
}

// Where the body starts in a message that has no blank line: at the first line that is neither
// a field nor a continuation, as Python's email package reads it. Scripts and old gateways print
// the body straight after the header; read as header lines, their text was dropped. A leading
// mbox "From " line is no body.
std::size_t bodyStartWithoutBlankLine(std::string_view message)
{
    for (std::size_t lineStart = 0; lineStart < message.size();) {
        const std::size_t lineEnd = message.find('\n', lineStart);
        std::string_view line = message.substr(lineStart, lineEnd - lineStart);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const bool continuation = line.starts_with(' ') || line.starts_with('\t');
        const bool mboxSeparator = lineStart == 0 && line.starts_with("From ");
        if (!continuation && !mboxSeparator && !detail::isFieldLine(line))
            return lineStart;
        if (lineEnd == std::string_view::npos)
            break;
        lineStart = lineEnd + 1;
    }
    return message.size();
}

// Outlook and KMail have sent an empty folded Subject (a line of one space after "Subject:")
// straight before the first delimiter line: the blank-looking line continues the field (RFC 5322
// section 4.2), so the first blank line came only after the first part's own header, and that
// part was read as header fields of the message and lost. A delimiter of the entity's own
// boundary is never part of its header: the header ends before it, as GMime reads it. Only a
// delimiter within the header size bound counts, since the callers read the header again up to
// it. Returns whether the split moved.
bool endHeaderAtOwnDelimiter(HeaderBodySplit& split, const std::map<std::string, std::string>& fields)
{
    const std::string_view headers = split.headers.substr(0, constants::mimeMaxHeaderBlockBytes);
    if (headers.find("\n--") == std::string_view::npos && !headers.starts_with("--"))
        return false;
    const auto contentTypeField = field(fields, "content-type");
    if (!contentTypeField)
        return false;
    const HeaderParameters contentType = parseHeaderParameters(*contentTypeField);
    const std::optional<std::string> boundary = nonEmptyParam(contentType, "boundary");
    if (!boundary || !mainTypeOf(contentType).starts_with("multipart/"))
        return false;
    const std::string delimiter = "--" + *boundary;
    std::size_t at = headers.starts_with(delimiter) ? 0 : std::string_view::npos;
    if (at == std::string_view::npos) {
        const std::size_t found = headers.find("\n" + delimiter);
        if (found == std::string_view::npos)
            return false;
        at = found + 1;
    }
    const char* end = split.body.data() + split.body.size();
    const char* bodyStart = split.headers.data() + at;
    split.body = std::string_view(bodyStart, static_cast<std::size_t>(end - bodyStart));
    split.headers = split.headers.substr(0, at);
    return true;
}

// One alternative of a multipart/alternative, walked on its own.
struct Alternative {
    std::vector<PlainPart> plainParts;
    std::vector<std::string> htmlParts;
    std::vector<NamedText> namedTexts;
};

// Of a multipart/alternative only one version is shown (RFC 2046 section 5.1.4): the plain body
// comes from the first alternative with text/plain in it, else (when no alternative has HTML
// either) from the first with any text; the HTML from the last alternative that has some, the
// sender's preferred form. Attachments of every alternative are kept, and so are the named text
// parts of the alternatives not shown, as attachments.
void keepOneAlternative(std::vector<Alternative>& alternatives, Walk& walk)
{
    const auto hasTextPlain = [](const Alternative& alternative) {
        for (const auto& part : alternative.plainParts)
            if (part.isTextPlain)
                return true;
        return false;
    };
    Alternative* plain = nullptr;
    Alternative* html = nullptr;
    for (auto& alternative : alternatives) {
        if (!plain && hasTextPlain(alternative))
            plain = &alternative;
        if (!alternative.htmlParts.empty())
            html = &alternative;
    }
    if (!plain && !html) {
        for (auto& alternative : alternatives) {
            if (!alternative.plainParts.empty()) {
                plain = &alternative;
                break;
            }
        }
    }
    if (plain)
        for (auto& part : plain->plainParts)
            walk.plainParts.push_back(std::move(part));
    if (html)
        for (auto& part : html->htmlParts)
            walk.htmlParts.push_back(std::move(part));
    for (auto& alternative : alternatives) {
        for (auto& named : alternative.namedTexts) {
            const bool shown = named.isHtml ? &alternative == html : &alternative == plain;
            if (shown)
                walk.namedTexts.push_back(std::move(named));
            else
                walk.attachments.push_back(std::move(named.attachment));
        }
    }
}

// `entity` spans the entity's header and body, for the offsets of findings. `defaultType` is the
// type of a part without Content-Type: text/plain, message/rfc822 in a multipart/digest.
void extractEntity(const std::map<std::string, std::string>& headers, std::string_view body, std::string_view entity,
    int depth, std::string_view defaultType, Walk& walk)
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

    const auto contentTypeField = field(headers, "content-type");
    const HeaderParameters contentType = parseHeaderParameters(contentTypeField.value_or(""));
    const std::string mimeType = contentTypeField ? mainTypeOf(contentType) : std::string(defaultType);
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
                const std::string_view partType = mimeType == "multipart/digest" ? "message/rfc822" : "text/plain";
                const bool alternative = mimeType == "multipart/alternative";
                std::vector<Alternative> alternatives;
                for (const std::string_view part : split.parts) {
                    HeaderBodySplit partSplit = splitHeadersAndBody(part);
                    HeaderBlock partHeaders = readHeaderBlock(partSplit.headers, walk);
                    if (endHeaderAtOwnDelimiter(partSplit, partHeaders.fields))
                        partHeaders = parseHeaderBlock(partSplit.headers, std::nullopt, walk.rawIsUtf8);
                    if (!alternative) {
                        extractEntity(partHeaders.fields, partSplit.body, part, depth + 1, partType, walk);
                        continue;
                    }
                    std::vector<PlainPart> plainBefore = std::exchange(walk.plainParts, {});
                    std::vector<std::string> htmlBefore = std::exchange(walk.htmlParts, {});
                    std::vector<NamedText> namedBefore = std::exchange(walk.namedTexts, {});
                    extractEntity(partHeaders.fields, partSplit.body, part, depth + 1, partType, walk);
                    alternatives.push_back({ std::exchange(walk.plainParts, std::move(plainBefore)),
                        std::exchange(walk.htmlParts, std::move(htmlBefore)),
                        std::exchange(walk.namedTexts, std::move(namedBefore)) });
                }
                if (alternative)
                    keepOneAlternative(alternatives, walk);
                if (split.closed && !isBlankOrLineEnd(split.epilogue))
                    walk.note(MIMEParseFindingKind::textAfterClosingDelimiter, split.epilogue);
                return;
            }
            walk.note(MIMEParseFindingKind::boundaryNeverFound, entity);
        }
    }
    extractLeaf(mimeType, contentType, disposition, headers, body, depth, walk);
}

// Where the field `lowerName` starts in a header block, or its end when it has none.
std::size_t fieldOffset(std::string_view headers, std::string_view lowerName)
{
    for (std::size_t lineStart = 0; lineStart < headers.size();) {
        const std::size_t lineEnd = headers.find('\n', lineStart);
        const std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
        if (line.size() > lowerName.size() && asciiLowercased(line.substr(0, lowerName.size())) == lowerName
            && trimBlanks(line.substr(lowerName.size())).starts_with(':'))
            return lineStart;
        if (lineEnd == std::string_view::npos)
            break;
        lineStart = lineEnd + 1;
    }
    return headers.size();
}

// The msg-id of a Message-ID or In-Reply-To field (RFC 5322 section 3.6.4). Gnus and KMail wrote
// words around the id they replied to ("<id> (Bob's message of ...)", "Bob's message of ... <id>"),
// and broken mailers leave the closing ">" off: as written, such a field matched no Message-ID
// and the reply stood alone. The first "<...>" is the id; else the text trimmed, its ">" added
// when only that is missing.
std::string messageIDOf(std::string_view value)
{
    std::vector<std::string> ids = parseMessageIDList(value);
    if (!ids.empty())
        return std::move(ids.front());
    std::string id = reruvaz::text::trimWhitespaceAndNewlines(value);
    if (id.starts_with('<') && id.find('>') == std::string::npos && id.size() > 1)
        id.push_back('>');
    return id;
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
    // Only an "\n\n" before the first blank CRLF line counts; searching on past it read every
    // line of a CRLF message, attachments included, for a pair that never comes.
    const std::size_t lf = message.substr(0, crlf).find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) {
        const std::size_t bodyStart = bodyStartWithoutBlankLine(message);
        return { message.substr(0, bodyStart), message.substr(bodyStart), false };
    }
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf))
        return { message.substr(0, crlf), message.substr(crlf + 4), true };
    return { message.substr(0, lf), message.substr(lf + 2), true };
}

std::map<std::string, std::string> parseHeaders(std::string_view headerText)
{
    return parseHeaderBlock(headerText).fields;
}

namespace {

ParsedMIMEMessage parseMessage(
    std::span<const std::uint8_t> rawData, reruvaz::TimePoint now, MIMEByteBuffers* buffers, MIMERawSource source)
{
    Walk walk;
    walk.raw = asText(rawData);
    walk.buffers = buffers;
    walk.rawIsUtf8 = source == MIMERawSource::validUtf8;
    HeaderBodySplit split = splitHeadersAndBody(walk.raw);
    if (!split.hasSeparator)
        walk.note(MIMEParseFindingKind::noHeaderBodySeparator, split.body);
    HeaderBlock block = readHeaderBlock(split.headers, walk);
    if (endHeaderAtOwnDelimiter(split, block.fields))
        block = parseHeaderBlock(split.headers, std::nullopt, walk.rawIsUtf8);
    const auto& fields = block.fields;
    extractEntity(fields, split.body, walk.raw, 0, "text/plain", walk);
    // Older mailers in China, Japan, Russia and elsewhere wrote the Subject and names as raw bytes
    // in the charset of the text, without encoded-words: read as Latin-1 they were mojibake. Such
    // bytes are read in the charset of the message's first text, as Thunderbird reads them. A 7-bit
    // charset (ISO-2022, UTF-7) never holds such bytes: read in ISO-2022-JP, the "ü" of a
    // Latin-1 "Jürgen" beside Japanese text became U+FFFD.
    if (block.hasLegacyBytes && walk.firstTextCharset && split.headers.size() <= constants::mimeMaxHeaderBlockBytes) {
        const std::string charset = detail::asciiLowercased(*walk.firstTextCharset);
        const bool sevenBit = charset.starts_with("iso-2022") || charset.starts_with("csiso2022") || charset == "utf-7"
            || charset == "unicode-1-1-utf-7" || charset == "csunicode11utf7";
        if (charset != "utf-8" && charset != "us-ascii" && !sevenBit)
            block.fields = parseHeaderBlock(split.headers, charset).fields;
    }

    ParsedMIMEMessage message;
    message.subject = decodeRFC2047(field(fields, "subject").value_or(""));
    // A NUL (raw or encoded) would cut the subject short wherever it is handed on as a C string.
    std::erase(message.subject, '\0');
    message.from = parseSender(field(fields, "from").value_or(""))
                       .value_or(MailAddress("Unknown", constants::unknownSenderAddress));
    message.to = parseAddressList(field(fields, "to").value_or(""));
    message.cc = parseAddressList(field(fields, "cc").value_or(""));
    if (auto replyTo = parseAddressList(field(fields, "reply-to").value_or("")); !replyTo.empty())
        message.replyTo = std::move(replyTo.front());
    message.messageIDHeader = messageIDOf(field(fields, "message-id").value_or(""));
    if (const auto inReplyTo = field(fields, "in-reply-to")) {
        std::string id = messageIDOf(*inReplyTo);
        if (!id.empty())
            message.inReplyTo = std::move(id);
    }
    message.references = parseMessageIDList(field(fields, "references").value_or(""));
    const auto dateField = field(fields, "date");
    std::optional<reruvaz::TimePoint> date = dateField ? parseRFC5322Date(*dateField) : std::nullopt;
    const bool dateUnreadable = !date;
    if (!date && block.topmostReceived) {
        // The receiving server's time stamp ends its Received field after the last ";"
        // (RFC 5321 section 4.4): close to when the message was sent, and it keeps the mailbox
        // in arrival order where the time of parsing would not.
        const std::size_t semicolon = block.topmostReceived->rfind(';');
        if (semicolon != std::string::npos)
            date = parseRFC5322Date(std::string_view(*block.topmostReceived).substr(semicolon + 1));
    }
    message.date = date.value_or(now);
    if (const auto authenticationResults = field(fields, "authentication-results"))
        message.rawAuthenticationResults = std::string(*authenticationResults);
    message.authenticationResults = std::move(block.authenticationResults);
    ListUnsubscribeTargets unsubscribe = parseListUnsubscribe(field(fields, "list-unsubscribe"));
    message.listUnsubscribeURL = std::move(unsubscribe.httpURL);
    message.listUnsubscribeMailto = std::move(unsubscribe.mailto);

    if (dateUnreadable)
        walk.note(MIMEParseFindingKind::unreadableDate, split.headers.substr(fieldOffset(split.headers, "date")));

    // Most messages have one text of each kind, which is then used as it is rather than copied
    // into a joined one.
    if (walk.htmlParts.size() == 1)
        message.htmlBody = std::move(walk.htmlParts.front());
    else if (!walk.htmlParts.empty())
        message.htmlBody = joined(walk.htmlParts, "\n");
    if (walk.plainParts.size() == 1) {
        message.plainTextBody = std::move(walk.plainParts.front().text);
        reruvaz::text::trimWhitespaceAndNewlinesInPlace(message.plainTextBody);
    } else if (!walk.plainParts.empty()) {
        std::vector<std::string_view> texts;
        texts.reserve(walk.plainParts.size());
        for (const PlainPart& part : walk.plainParts)
            texts.push_back(part.text);
        message.plainTextBody = joined(texts, "\n\n");
        reruvaz::text::trimWhitespaceAndNewlinesInPlace(message.plainTextBody);
    } else if (message.htmlBody)
        message.plainTextBody = htmlToPlainText(*message.htmlBody);
    if (message.subject.empty())
        message.subject = "(No Subject)";
    message.attachments = std::move(walk.attachments);
    message.findings = std::move(walk.findings);
    message.headers = std::move(block.fields);
    return message;
}

} // namespace

ParsedMIMEMessage parse(std::span<const std::uint8_t> rawData, reruvaz::TimePoint now)
{
    return parseMessage(rawData, now, nullptr, MIMERawSource::unchecked);
}

ParsedMIMEMessage parse(std::span<const std::uint8_t> rawData, reruvaz::TimePoint now, MIMEByteBuffers& buffers)
{
    return parseMessage(rawData, now, &buffers, MIMERawSource::unchecked);
}

ParsedMIMEMessage parse(
    std::span<const std::uint8_t> rawData, reruvaz::TimePoint now, MIMEByteBuffers& buffers, MIMERawSource source)
{
    return parseMessage(rawData, now, &buffers, source);
}

ParsedMIMEMessage parse(std::string_view rawString, reruvaz::TimePoint now) { return parse(asBytes(rawString), now); }

} // namespace zevezazi::MIMEParserEngine
