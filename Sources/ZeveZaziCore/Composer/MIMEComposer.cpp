#include "ZeveZaziCore/Composer/MIMEComposer.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Composer/MIMEComposerSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {

using namespace mimecomposer;

namespace {

// The major and minor version of the program, from the build (one place for the window and the mail).
constexpr std::string_view mailerHeaderLine = "X-Mailer: ZeveZazi/" ZEVEZAZI_MAILER_VERSION " (Davovav)";
constexpr std::string_view reservedHeaderNames[] = { "from", "to", "cc", "bcc", "subject", "date", "message-id",
    "mime-version", "content-type", "content-transfer-encoding" };
// Attachments have no size limit of their own: the server says what it accepts.
constexpr std::size_t maxAttachmentBytes = std::numeric_limits<std::size_t>::max();

bool isReservedHeaderName(std::string_view name)
{
    const std::string lower = asciiLowercased(name);
    return std::find(std::begin(reservedHeaderNames), std::end(reservedHeaderNames), lower)
        != std::end(reservedHeaderNames);
}

// A name must also leave room for its value on a line of at most 998 octets.
bool isValidHeaderName(std::string_view name)
{
    return name.size() <= longestFoldableRun
        && std::all_of(name.begin(), name.end(), [](char c) { return c >= 33 && c <= 126 && c != ':'; });
}

struct Attachment {
    std::filesystem::path path;
    std::string fileName;
    std::string mimeType;
};

// The sender as it goes into From and MAIL FROM.
MailboxAddress checkedSender(const MailAddress& from)
{
    if (from.email.find('@') == std::string::npos)
        throw MailComposerError::invalidSenderAddress();
    if (holdsForbiddenCharacter(from.email) || holdsForbiddenCharacter(from.name))
        throw MailComposerError::headerInjectionDetected("From");
    auto checked = MailboxAddress::parse(from.email);
    if (!checked)
        throw MailComposerError::invalidSenderAddress();
    return std::move(checked).value();
}

// Every parsed address by the mailbox grammar, its domain made ASCII; the first address that
// fails ends the composition, so that nothing of it reaches RCPT TO or a header.
std::vector<MailAddress> checkedAddresses(std::vector<MailAddress> list, bool& needsSMTPUTF8)
{
    for (auto& address : list) {
        auto checked = MailboxAddress::parse(address.email);
        if (!checked)
            throw MailComposerError::invalidRecipientAddress(address.email, checked.error());
        needsSMTPUTF8 = needsSMTPUTF8 || checked->needsSMTPUTF8;
        address.email = std::move(checked->address);
    }
    return list;
}

// "To: a, b" folded between the addresses; nothing for an empty list.
void appendAddressListLine(std::vector<std::string>& lines, std::string_view name, const std::vector<MailAddress>& list)
{
    if (list.empty())
        return;
    for (const auto& address : list) {
        MIMEComposer::validateHeaderValue(address.email, "Address.email");
        MIMEComposer::validateHeaderValue(address.name, "Address.name");
    }
    HeaderField field(name);
    for (std::size_t i = 0; i < list.size(); ++i)
        field.appendAddress(list[i], i + 1 < list.size() ? "," : "");
    lines.push_back(field.text());
}

// The domain is the checked sender's (never empty) in its ASCII form, so that the identifier
// stays ASCII too.
std::string messageIDFor(std::string_view senderAddress)
{
    const std::string domain = asciiLowercased(senderAddress.substr(senderAddress.rfind('@') + 1));
    return "<" + asciiLowercased(reruvaz::Uuid::random().string()) + "@" + domain + ">";
}

// A Message-ID kept with a draft for its later attempts: msg-id of RFC 5322 section 3.6.4 as this
// composer makes it, printable ASCII without blanks in angle brackets around one "@". Anything else
// (a damaged or hand-edited drafts file) is replaced.
bool isUsableMessageID(std::string_view id)
{
    constexpr std::size_t maxMessageIDOctets = 250;
    if (id.size() < 5 || id.size() > maxMessageIDOctets || id.front() != '<' || id.back() != '>')
        return false;
    const std::string_view inner = id.substr(1, id.size() - 2);
    const std::size_t at = inner.find('@');
    if (at == 0 || at == std::string_view::npos || at + 1 == inner.size() || inner.find('@', at + 1) != inner.npos)
        return false;
    return std::all_of(inner.begin(), inner.end(), [](char c) { return c > ' ' && c < 127 && c != '<' && c != '>'; });
}

std::string unstructuredLine(std::string_view name, std::string_view value)
{
    HeaderField field(name);
    field.appendUnstructured(value);
    return field.text();
}

// References of a reply to a hostile message may be made of huge identifiers, or of very many.
// RFC 5322 section 3.6.4 lets the field be shortened; the practice (RFC 5537 section 3.4.4)
// keeps the first identifier, which names the thread's start, and the latest ones, which name
// the parent, within 998 octets. An identifier too long for a line of its own is left out.
constexpr std::size_t maxReferencesOctets = 998;

std::size_t blankOctets(std::string_view value)
{
    return static_cast<std::size_t>(
        std::count_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\t'; }));
}

// The identifiers separated by blanks, without those too long for a line of their own.
std::vector<std::string_view> identifierTokens(std::string_view value)
{
    std::vector<std::string_view> tokens;
    std::size_t position = 0;
    while (position < value.size()) {
        const std::size_t start = value.find_first_not_of(" \t", position);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(value.find_first_of(" \t", start), value.size());
        if (end - start <= longestFoldableRun)
            tokens.push_back(value.substr(start, end - start));
        position = end;
    }
    return tokens;
}

// The value as the draft gave it when it fits; else the shortened list joined by blanks; none
// when no identifier is left.
std::optional<std::string> shortenedIdentifiers(std::string_view value)
{
    const auto tokens = identifierTokens(value);
    std::size_t tokenOctets = 0;
    for (const auto token : tokens)
        tokenOctets += token.size();
    const bool noneDropped = tokenOctets == value.size() - blankOctets(value);
    if (noneDropped && value.size() <= maxReferencesOctets)
        return std::string(value);
    if (tokens.empty())
        return std::nullopt;
    // The latest identifiers that fit beside the first.
    std::size_t used = tokens.front().size();
    std::size_t firstKept = tokens.size();
    while (firstKept > 1 && used + 1 + tokens[firstKept - 1].size() <= maxReferencesOctets) {
        used += 1 + tokens[firstKept - 1].size();
        --firstKept;
    }
    std::string shortened(tokens.front());
    for (std::size_t i = firstKept; i < tokens.size(); ++i) {
        shortened += ' ';
        shortened += tokens[i];
    }
    return shortened;
}

std::optional<std::string> identifierLine(std::string_view name, std::string_view value)
{
    const auto kept = shortenedIdentifiers(value);
    if (!kept)
        return std::nullopt;
    HeaderField field(name);
    field.appendFoldedText(*kept);
    return field.text();
}

} // namespace

std::string MIMEComposer::newMessageID(const MailAddress& from) { return messageIDFor(checkedSender(from).address); }

ComposedRFC5322Message MIMEComposer::compose(
    const MailDraft& draft, const MailAccount& account, reruvaz::TimePoint date)
{
    return compose(draft,
        MailAddress(reruvaz::text::trimWhitespaceAndNewlines(account.displayName),
            reruvaz::text::trimWhitespaceAndNewlines(account.emailAddress)),
        date);
}

ComposedRFC5322Message MIMEComposer::compose(const MailDraft& draft, const MailAddress& from, reruvaz::TimePoint date)
{
    const MailboxAddress sender = checkedSender(from);
    validateHeaderValue(draft.to, "To");
    validateHeaderValue(draft.cc, "Cc");
    validateHeaderValue(draft.bcc, "Bcc");
    validateHeaderValue(draft.subject, "Subject");
    if (draft.inReplyToMessageID)
        validateHeaderValue(*draft.inReplyToMessageID, "In-Reply-To");
    if (draft.referencesHeader)
        validateHeaderValue(*draft.referencesHeader, "References");

    ComposedRFC5322Message message;
    message.sender = sender.address;
    message.needsSMTPUTF8 = sender.needsSMTPUTF8;
    const auto to = checkedAddresses(MIMEParserEngine::parseAddressList(draft.to), message.needsSMTPUTF8);
    const auto cc = checkedAddresses(MIMEParserEngine::parseAddressList(draft.cc), message.needsSMTPUTF8);
    const auto bcc = checkedAddresses(MIMEParserEngine::parseAddressList(draft.bcc), message.needsSMTPUTF8);
    for (const auto* list : { &to, &cc, &bcc }) {
        for (const auto& address : *list)
            message.recipients.push_back(address.email);
    }
    if (message.recipients.empty())
        throw MailComposerError::missingRecipients();
    message.messageID = draft.sendMessageID && isUsableMessageID(*draft.sendMessageID) ? *draft.sendMessageID
                                                                                       : messageIDFor(sender.address);

    std::vector<std::string> lines;
    {
        MailAddress written = from;
        written.email = sender.address;
        HeaderField field("From");
        field.appendAddress(written);
        lines.push_back(field.text());
    }
    appendAddressListLine(lines, "To", to);
    appendAddressListLine(lines, "Cc", cc);
    lines.push_back(unstructuredLine("Subject", draft.subject));
    lines.push_back("Date: " + formatRFC5322Date(date));
    lines.push_back("Message-ID: " + message.messageID);
    lines.emplace_back("MIME-Version: 1.0");
    lines.emplace_back(mailerHeaderLine);
    if (draft.inReplyToMessageID && !draft.inReplyToMessageID->empty()) {
        if (auto line = identifierLine("In-Reply-To", *draft.inReplyToMessageID))
            lines.push_back(std::move(*line));
    }
    if (draft.referencesHeader && !draft.referencesHeader->empty()) {
        if (auto line = identifierLine("References", *draft.referencesHeader))
            lines.push_back(std::move(*line));
    }

    // std::map keeps the keys in ascending byte order, upper case before lower case.
    for (const auto& [key, rawValue] : draft.extraHeaders) {
        const std::string name = reruvaz::text::trimWhitespaceAndNewlines(key);
        if (name.empty() || isReservedHeaderName(name))
            continue;
        if (!isValidHeaderName(name) || holdsForbiddenCharacter(rawValue))
            throw MailComposerError::headerInjectionDetected(name);
        const std::string value = reruvaz::text::trimWhitespaceAndNewlines(rawValue);
        if (value.empty())
            continue;
        lines.push_back(unstructuredLine(name, value));
    }

    std::vector<Attachment> attachments;
    std::size_t attachmentBytes = 0;
    for (const auto& path : draft.attachmentPaths) {
        Attachment attachment;
        attachment.path = path;
        // The name becomes a header parameter: a line break in it is refused like any other
        // header text, not quietly cleaned up.
        const std::string rawName = attachment.path.filename().string();
        validateHeaderValue(rawName, "Content-Disposition");
        attachment.fileName = MIMEParserEngine::sanitizeFilename(rawName);
        attachment.mimeType = mimeTypeFor(attachment.path);
        std::error_code error;
        const auto size = std::filesystem::file_size(attachment.path, error);
        if (error || !std::filesystem::is_regular_file(attachment.path, error))
            throw MailComposerError::attachmentUnreadable(path);
        attachmentBytes += static_cast<std::size_t>(size);
        attachments.push_back(std::move(attachment));
    }

    const std::string plainText = normalizedLineBreaks(draft.bodyText);
    const std::string html = htmlBody(draft);

    const std::string alternativeBoundary = makeBoundary("Alt");
    const std::string mixedBoundary = attachments.empty() ? std::string() : makeBoundary("Mix");
    lines.push_back(attachments.empty() ? multipartContentType("alternative", alternativeBoundary)
                                        : multipartContentType("mixed", mixedBoundary));

    Bytes& out = message.rawData;
    std::size_t estimate = 4096 + wrappedBase64Length(plainText.size()) + wrappedBase64Length(html.size());
    for (const auto& line : lines)
        estimate += line.size() + 2;
    estimate += attachments.size() * 512 + wrappedBase64Length(attachmentBytes);
    out.reserve(estimate);

    for (const auto& line : lines) {
        append(out, line);
        append(out, crlf);
    }
    append(out, crlf);
    if (attachments.empty()) {
        appendAlternative(out, alternativeBoundary, plainText, html);
        append(out, crlf);
        return message;
    }
    const std::string mixedDelimiter = "--" + mixedBoundary;
    append(out, mixedDelimiter);
    append(out, crlf);
    append(out, multipartContentType("alternative", alternativeBoundary));
    append(out, "\r\n\r\n");
    appendAlternative(out, alternativeBoundary, plainText, html);
    for (const auto& attachment : attachments) {
        // One file in memory at a time, encoded straight into the message.
        auto contents = reruvaz::readFile(attachment.path, maxAttachmentBytes);
        if (!contents)
            throw MailComposerError::attachmentUnreadable(attachment.path.string());
        append(out, crlf);
        append(out, mixedDelimiter);
        append(out, crlf);
        HeaderField contentType("Content-Type");
        appendParameters(contentType, attachment.mimeType, fileNameParameter("name", attachment.fileName));
        append(out, contentType.text());
        append(out, crlf);
        HeaderField disposition("Content-Disposition");
        appendParameters(disposition, "attachment", fileNameParameter("filename", attachment.fileName));
        append(out, disposition.text());
        append(out, "\r\nContent-Transfer-Encoding: base64\r\n\r\n");
        appendWrappedBase64(out, *contents);
    }
    append(out, crlf);
    append(out, mixedDelimiter);
    append(out, "--\r\n");
    return message;
}

} // namespace zevezazi
