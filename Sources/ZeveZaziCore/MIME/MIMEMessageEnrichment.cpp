#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/MIME/MIMEByteBuffers.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/MIME/MIMEStandInMessage.h"
#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"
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

namespace {

// Where `text` first occurs in `whole`. memmem of a needle over 256 bytes prepares a table over
// all of it first (the two-way search, linear in both), which for a body found in its own raw
// source cost more than finding it. So the places of its first 256 bytes are tried first, with
// glibc's fast search for short needles, each checked whole; only after a few that were not it
// does the whole needle go to memmem, from the last place tried on, so that a text whose start
// repeats stays linear. Either way the first place it occurs is found.
std::optional<std::size_t> firstOccurrence(std::string_view whole, std::string_view text)
{
    constexpr std::size_t prefixBytes = 256;
    constexpr int placesTried = 8;
    const std::string_view prefix = text.substr(0, prefixBytes);
    std::size_t from = 0;
    for (int tried = 0; tried < placesTried && from + text.size() <= whole.size(); ++tried) {
        const void* found = ::memmem(whole.data() + from, whole.size() - from, prefix.data(), prefix.size());
        if (!found)
            return std::nullopt;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - whole.data());
        if (at + text.size() > whole.size())
            return std::nullopt;
        if (std::memcmp(whole.data() + at, text.data(), text.size()) == 0)
            return at;
        from = at + 1;
    }
    if (from + text.size() > whole.size())
        return std::nullopt;
    const void* found = ::memmem(whole.data() + from, whole.size() - from, text.data(), text.size());
    if (!found)
        return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char*>(found) - whole.data());
}

// A body sent as it is (a part without transfer encoding, in UTF-8) is most often a piece of the
// raw source, and so of its preview: it then keeps no bytes of its own, a third of what an
// enriched message of ordinary mail holds.
void shareWithPreview(MailStoredText& body, const std::shared_ptr<const std::string>& preview)
{
    const auto text = body.inMemory();
    // A text short enough to fit in its string costs nothing to keep.
    constexpr std::size_t shortText = 15;
    if (!text || text->size() <= shortText || text->size() > preview->size())
        return;
    const std::optional<std::size_t> offset = firstOccurrence(*preview, *text);
    if (!offset)
        return;
    // Swapped, not assigned: a string assigned an empty one keeps its room.
    MailStoredText shared = MailStoredText::sharing(preview, *offset, text->size());
    std::swap(body, shared);
}

// `owned`, when given, holds the bytes of `from`; it is taken as the preview when that is all of
// it, the last thing done, so that a failure before leaves `from` whole for the stand-in.
EnrichedMessage enrich(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<std::string>& remoteFolderName,
    reruvaz::TimePoint now, const reruvaz::UuidSource& newID, MIMEByteBuffers* buffers = nullptr,
    std::string* owned = nullptr)
{
    const std::string_view rawText(reinterpret_cast<const char*>(from.data()), from.size());
    // What makeRawSourcePreview gives for a source within the limit that is UTF-8: all of it. Its
    // UTF-8 is checked once, here, and the parse reads the pieces of it as they are.
    const bool rawIsPreview = rawText.size() <= rawSourcePreviewByteLimit && reruvaz::text::isValidUtf8(rawText);
    ParsedMIMEMessage parsed = buffers
        ? parse(from, now, *buffers, rawIsPreview ? MIMERawSource::validUtf8 : MIMERawSource::unchecked)
        : parse(from, now);

    EnrichedMessage enriched;
    MailMessage& message = enriched.message;
    message.id = newID();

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
    message.privacyReport = PrivacyShieldEngine::ingestionReport(html, badge);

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

    std::string read;
    const std::string_view body = message.plainTextBody.view(read);
    const SmartTriageEngine::BodyStarts bodyStarts = SmartTriageEngine::measureBodyStarts(body);
    message.extractedOTP = SmartTriageEngine::extractOTP(message.subject, bodyStarts);
    message.extractedInvoice
        = SmartTriageEngine::extractInvoice(message.subject, bodyStarts, message.from, message.date);
    message.snippet = MailMessage::makeSnippet(body, MailMessage::snippetLength);
    message.category = SmartTriageEngine::classify(message, parsed.headers, bodyStarts);
    message.threadID = SmartTriageEngine::computeThreadID(message);
    std::shared_ptr<const std::string> preview;
    if (!rawIsPreview)
        preview = std::make_shared<const std::string>(makeRawSourcePreview(rawText));
    else if (owned)
        preview = std::make_shared<const std::string>(std::move(*owned));
    else
        preview = std::make_shared<const std::string>(rawText);
    shareWithPreview(message.plainTextBody, preview);
    shareWithPreview(message.htmlBody, preview);
    message.rawSourcePreview = MailStoredText::sharing(std::move(preview));
    return enriched;
}

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// What is stored of a message whose reading failed: its own header fields over a note that says
// so and why, its raw source attached whole and as the preview, so that the sync or import goes
// on past it and nothing of it is lost. Should its header fields be what fails, the note stands
// alone under the placeholder sender.
EnrichedMessage unreadableMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<std::string>& remoteFolderName,
    reruvaz::TimePoint now, const reruvaz::UuidSource& newID, std::string_view reason)
{
    const std::string_view rawText(reinterpret_cast<const char*>(from.data()), from.size());
    const std::string note = reruvaz::zirnText("This message could not be read (" + std::string(reason)
            + "). Its header was kept, and its full source is attached as \"" + std::string(unreadableSourceName)
            + "\".",
        "Bu ileti okunamadı (" + std::string(reason) + "). Üst bilgisi korundu; kaynağının tamamı \""
            + std::string(unreadableSourceName) + "\" olarak eklendi.",
        reruvaz::language::current());
    EnrichedMessage enriched;
    try {
        enriched = enrich(bytesOf(standInMessage(rawText, note)), accountID, uid, mailbox, isRead, isStarred,
            remoteFolderName, now, newID);
    } catch (const std::exception&) {
        enriched = enrich(bytesOf(standInMessage({}, note)), accountID, uid, mailbox, isRead, isStarred,
            remoteFolderName, now, newID);
    }
    MailMessage& message = enriched.message;
    message.rawSourcePreview = makeRawSourcePreview(rawText);
    message.attachments.emplace_back(newID(), std::string(unreadableSourceName), "message/rfc822",
        static_cast<std::int64_t>(from.size()), sha256Hex(from), std::nullopt);
    enriched.attachmentContents.emplace_back(from.begin(), from.end());
    return enriched;
}

EnrichedMessage enrichOrStandIn(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<std::string>& remoteFolderName,
    reruvaz::TimePoint now, const reruvaz::UuidSource& newID, MIMEByteBuffers* buffers, std::string* owned = nullptr)
{
    try {
        return enrich(from, accountID, uid, mailbox, isRead, isStarred, remoteFolderName, now, newID, buffers, owned);
    } catch (const std::exception& error) {
        return unreadableMessage(
            from, accountID, uid, mailbox, isRead, isStarred, remoteFolderName, now, newID, error.what());
    }
}

} // namespace

EnrichedMessage buildEnrichedMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID,
    std::uint32_t uid, MailMailboxKind mailbox, bool isRead, bool isStarred,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    return enrichOrStandIn(from, accountID, uid, mailbox, isRead, isStarred, remoteFolderName, now, newID, nullptr);
}

EnrichedMessage buildEnrichedMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID,
    std::uint32_t uid, MailMailboxKind mailbox, bool isRead, bool isStarred,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now, const reruvaz::UuidSource& newID,
    MIMEByteBuffers& buffers)
{
    return enrichOrStandIn(from, accountID, uid, mailbox, isRead, isStarred, remoteFolderName, now, newID, &buffers);
}

EnrichedMessage buildEnrichedMessage(std::string from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<std::string>& remoteFolderName,
    reruvaz::TimePoint now, const reruvaz::UuidSource& newID, MIMEByteBuffers& buffers)
{
    return enrichOrStandIn(
        bytesOf(from), accountID, uid, mailbox, isRead, isStarred, remoteFolderName, now, newID, &buffers, &from);
}

EnrichedMessage buildEnrichedMessage(std::string_view from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<std::string>& remoteFolderName,
    reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    return buildEnrichedMessage(
        bytesOf(from), accountID, uid, mailbox, isRead, isStarred, remoteFolderName, now, newID);
}

} // namespace zevezazi::MIMEParserEngine
