#include "ZeveZaziCore/Composer/MIMEComposer.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailConstants.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Composer/MIMEComposerSupport.h"

namespace zevezazi {

using namespace mimecomposer;

namespace {

constexpr std::string_view mailerHeaderLine = "X-Mailer: ZeveZazi/1.2 (Davovav)";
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

bool isValidHeaderName(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 33 && c <= 126 && c != ':'; });
}

struct Attachment {
    std::filesystem::path path;
    std::string fileName;
    std::string mimeType;
};

void checkSender(const MailAddress& from)
{
    if (from.email.find('@') == std::string::npos)
        throw MailComposerError::invalidSenderAddress();
    if (holdsForbiddenCharacter(from.email) || holdsForbiddenCharacter(from.name))
        throw MailComposerError::headerInjectionDetected("From");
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

std::string messageIDFor(const MailAddress& from)
{
    const std::size_t at = from.email.rfind('@');
    std::string domain = asciiLowercased(std::string_view(from.email).substr(at + 1));
    if (domain.empty())
        domain = constants::mailPseudoDomain;
    return "<" + asciiLowercased(reruvaz::Uuid::random().string()) + "@" + domain + ">";
}

std::string unstructuredLine(std::string_view name, std::string_view value)
{
    HeaderField field(name);
    field.appendUnstructured(value);
    return field.text();
}

std::string identifierLine(std::string_view name, std::string_view value)
{
    HeaderField field(name);
    field.appendFoldedText(value);
    return field.text();
}

} // namespace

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
    checkSender(from);
    validateHeaderValue(draft.to, "To");
    validateHeaderValue(draft.cc, "Cc");
    validateHeaderValue(draft.bcc, "Bcc");
    validateHeaderValue(draft.subject, "Subject");
    if (draft.inReplyToMessageID)
        validateHeaderValue(*draft.inReplyToMessageID, "In-Reply-To");
    if (draft.referencesHeader)
        validateHeaderValue(*draft.referencesHeader, "References");

    const auto to = MIMEParserEngine::parseAddressList(draft.to);
    const auto cc = MIMEParserEngine::parseAddressList(draft.cc);
    const auto bcc = MIMEParserEngine::parseAddressList(draft.bcc);
    ComposedRFC5322Message message;
    for (const auto* list : { &to, &cc, &bcc }) {
        for (const auto& address : *list) {
            if (address.email.find('@') != std::string::npos)
                message.recipients.push_back(address.email);
        }
    }
    if (message.recipients.empty())
        throw MailComposerError::missingRecipients();
    message.messageID = messageIDFor(from);

    std::vector<std::string> lines;
    {
        HeaderField field("From");
        field.appendAddress(from);
        lines.push_back(field.text());
    }
    appendAddressListLine(lines, "To", to);
    appendAddressListLine(lines, "Cc", cc);
    lines.push_back(unstructuredLine("Subject", draft.subject));
    lines.push_back("Date: " + formatRFC5322Date(date));
    lines.push_back("Message-ID: " + message.messageID);
    lines.emplace_back("MIME-Version: 1.0");
    lines.emplace_back(mailerHeaderLine);
    if (draft.inReplyToMessageID && !draft.inReplyToMessageID->empty())
        lines.push_back(identifierLine("In-Reply-To", *draft.inReplyToMessageID));
    if (draft.referencesHeader && !draft.referencesHeader->empty())
        lines.push_back(identifierLine("References", *draft.referencesHeader));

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
    std::string html
        = draft.overrideHTMLBody ? *draft.overrideHTMLBody : MarkdownHTMLComposer::renderEmailHTML(draft.bodyText);
    if (draft.extraHTMLFooter && !reruvaz::text::trimWhitespaceAndNewlines(*draft.extraHTMLFooter).empty())
        html = injectHTMLBeforeClosingBody(*draft.extraHTMLFooter, html);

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
