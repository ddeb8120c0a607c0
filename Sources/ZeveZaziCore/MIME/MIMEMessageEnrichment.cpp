#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"

#include <algorithm>
#include <utility>

#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldAuthResults.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"
#include "ZeveZaziCore/Triage/SmartTriageClassification.h"
#include "ZeveZaziCore/Triage/SmartTriageCodes.h"
#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi::MIMEParserEngine {

namespace {

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

} // namespace

std::string makeRawSourcePreview(std::string_view raw)
{
    std::size_t cut = std::min(raw.size(), rawSourcePreviewByteLimit);
    if (cut < raw.size()) {
        // The first byte left out continues a character that began at most three bytes earlier;
        // a longer run of continuation bytes is not UTF-8, and the whole preview is then read as
        // ISO 8859-1 anyway.
        std::size_t back = 0;
        while (back < 3 && cut - back > 0 && isContinuationByte(raw[cut - back]))
            ++back;
        if (back > 0 && cut - back > 0 && (static_cast<unsigned char>(raw[cut - back]) & 0xC0U) == 0xC0U)
            cut -= back;
    }
    return decodeUnlabelledBytes(raw.substr(0, cut));
}

EnrichedMessage buildEnrichedMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID,
    std::uint32_t uid, MailMailboxKind mailbox, bool isRead, bool isStarred,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    ParsedMIMEMessage parsed = parse(from, now);
    const std::string_view rawText(reinterpret_cast<const char*>(from.data()), from.size());

    EnrichedMessage enriched;
    MailMessage& message = enriched.message;
    message.id = newID();
    message.rawSourcePreview = makeRawSourcePreview(rawText);

    message.attachments.reserve(parsed.attachments.size());
    enriched.attachmentContents.reserve(parsed.attachments.size());
    for (auto& attachment : parsed.attachments) {
        message.attachments.emplace_back(newID(), attachment.filename, attachment.mimeType,
            static_cast<std::int64_t>(attachment.data.size()), attachment.sha256, std::nullopt);
        enriched.attachmentContents.push_back(std::move(attachment.data));
    }

    // Only the topmost fields count: those below the receiving server's may be the sender's own.
    const MailAuthBadge badge
        = PrivacyShieldEngine::parseAuthenticationResults(std::span<const std::string>(parsed.authenticationResults));
    std::optional<std::string_view> html;
    if (parsed.htmlBody)
        html = *parsed.htmlBody;
    message.privacyReport = PrivacyShieldEngine::analyzeAndSanitize(html, true, false, badge).report;
    message.extractedOTP = SmartTriageEngine::extractOTP(parsed.subject, parsed.plainTextBody);
    message.extractedInvoice
        = SmartTriageEngine::extractInvoice(parsed.subject, parsed.plainTextBody, parsed.from, parsed.date);
    message.snippet = MailMessage::makeSnippet(parsed.plainTextBody, MailMessage::snippetLength);

    message.accountID = accountID;
    message.uid = uid;
    message.messageIDHeader = std::move(parsed.messageIDHeader);
    message.inReplyTo = std::move(parsed.inReplyTo);
    message.references = std::move(parsed.references);
    message.mailbox = mailbox;
    message.from = std::move(parsed.from);
    message.to = std::move(parsed.to);
    message.cc = std::move(parsed.cc);
    message.replyTo = std::move(parsed.replyTo);
    message.subject = std::move(parsed.subject);
    message.date = parsed.date;
    message.plainTextBody = std::move(parsed.plainTextBody);
    message.htmlBody = std::move(parsed.htmlBody);
    message.isRead = isRead;
    message.isStarred = isStarred;
    message.listUnsubscribeURL = std::move(parsed.listUnsubscribeURL);
    message.listUnsubscribeMailto = std::move(parsed.listUnsubscribeMailto);
    message.remoteFolderName = remoteFolderName;

    message.category = SmartTriageEngine::classify(message, parsed.headers);
    message.threadID = SmartTriageEngine::computeThreadID(message);
    return enriched;
}

EnrichedMessage buildEnrichedMessage(std::string_view from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<std::string>& remoteFolderName,
    reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(from.data()), from.size());
    return buildEnrichedMessage(bytes, accountID, uid, mailbox, isRead, isStarred, remoteFolderName, now, newID);
}

} // namespace zevezazi::MIMEParserEngine
