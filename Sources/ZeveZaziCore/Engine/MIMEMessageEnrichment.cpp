#include "ZeveZaziCore/Engine/MIMEMessageEnrichment.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "ReruVaz/Utilities/FileIO.h"
#include "ReruVaz/Utilities/ZirnChecksum.h"
#include "ZeveZaziCore/Engine/MIMEMessageParser.h"
#include "ZeveZaziCore/Engine/MailCharsets.h"
#include "ZeveZaziCore/Engine/PrivacyShieldAuthResults.h"
#include "ZeveZaziCore/Engine/PrivacyShieldSanitizer.h"
#include "ZeveZaziCore/Engine/SmartTriageClassification.h"
#include "ZeveZaziCore/Engine/SmartTriageCodes.h"
#include "ZeveZaziCore/Engine/SmartTriageInvoices.h"
#include "ZeveZaziCore/Engine/SmartTriageThreads.h"

namespace zevezazi::MIMEParserEngine {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t fileNameDigestDigits = 10;
constexpr std::int64_t checksumChunkBytes = 1 << 20;

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

// Whether the regular file at `path` holds exactly the bytes with this digest. The size is
// compared first so that a mismatch rarely costs a full read.
bool fileHoldsDigest(const fs::path& path, std::size_t byteCount, std::string_view sha256)
{
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status))
        return false;
    const auto size = fs::file_size(path, error);
    if (error || size != byteCount)
        return false;
    try {
        return reruvaz::ZirnChecksum::sha256(path, checksumChunkBytes) == sha256;
    } catch (const std::exception&) {
        return false;
    }
}

// A name the folder may hold: the parser's cleaning already keeps separators out, but a name
// that could leave the folder must never reach the file system from a mail.
bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

enum class Placement { reused, written, unusable };

Placement placeFile(const fs::path& path, std::span<const std::uint8_t> bytes, std::string_view sha256)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)))
        return fileHoldsDigest(path, bytes.size(), sha256) ? Placement::reused : Placement::unusable;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return reruvaz::writeFileAtomically(path, content) ? Placement::unusable : Placement::written;
}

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

std::string attachmentFileName(std::string_view sha256, std::string_view filename)
{
    std::string name(sha256.substr(0, fileNameDigestDigits));
    name += '_';
    name += filename;
    return name;
}

std::optional<fs::path> saveAttachmentFile(
    const fs::path& directory, std::span<const std::uint8_t> bytes, std::string_view sha256, std::string_view filename)
{
    const std::string shortName = attachmentFileName(sha256, filename);
    if (!isPlainFileName(filename) || !isPlainFileName(shortName))
        return std::nullopt;
    const fs::path shortPath = directory / shortName;
    switch (placeFile(shortPath, bytes, sha256)) {
    case Placement::reused:
    case Placement::written:
        return shortPath;
    case Placement::unusable:
        break;
    }
    // Either the write failed or the short name belongs to other bytes. The full digest cannot be
    // collided, so a file under it with other bytes means tampering: then nothing is pointed at.
    // 64 digits, "_" and at most 160 characters of name stay below the 255-byte name limit.
    const fs::path fullPath = directory / (std::string(sha256) + "_" + std::string(filename));
    std::error_code error;
    if (!fs::exists(fs::symlink_status(shortPath, error)))
        return std::nullopt; // the short name was free and still could not be written
    switch (placeFile(fullPath, bytes, sha256)) {
    case Placement::reused:
    case Placement::written:
        return fullPath;
    case Placement::unusable:
        break;
    }
    return std::nullopt;
}

MailMessage buildEnrichedMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<fs::path>& attachmentsDirectory,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    ParsedMIMEMessage parsed = parse(from, now);
    const std::string_view rawText(reinterpret_cast<const char*>(from.data()), from.size());

    MailMessage message;
    message.id = newID();
    message.rawSourcePreview = makeRawSourcePreview(rawText);

    // The folder is made only when there is something to put in it; a failure shows up as the
    // write failing below.
    bool directoryReady = false;
    if (attachmentsDirectory && !parsed.attachments.empty())
        directoryReady = !reruvaz::createPrivateDirectory(*attachmentsDirectory);
    message.attachments.reserve(parsed.attachments.size());
    for (const auto& attachment : parsed.attachments) {
        std::optional<std::string> localPath;
        if (directoryReady) {
            if (auto path
                = saveAttachmentFile(*attachmentsDirectory, attachment.data, attachment.sha256, attachment.filename))
                localPath = path->string();
        }
        message.attachments.emplace_back(newID(), attachment.filename, attachment.mimeType,
            static_cast<std::int64_t>(attachment.data.size()), attachment.sha256, std::move(localPath));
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
    return message;
}

MailMessage buildEnrichedMessage(std::string_view from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<fs::path>& attachmentsDirectory,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now, const reruvaz::UuidSource& newID)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(from.data()), from.size());
    return buildEnrichedMessage(
        bytes, accountID, uid, mailbox, isRead, isStarred, attachmentsDirectory, remoteFolderName, now, newID);
}

} // namespace zevezazi::MIMEParserEngine
