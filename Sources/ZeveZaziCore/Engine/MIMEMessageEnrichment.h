#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Utilities/Clock.h"
#include "ReruVaz/Utilities/Uuid.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"

// The single road from raw RFC 5322 bytes to a stored MailMessage: parsing, attachment files,
// authentication badge, privacy report, one-time code, invoice, snippet, split category and
// thread identity. Fetching, file import and the demo inbox all go through it so that a message
// looks the same whichever way it arrived.
namespace zevezazi::MIMEParserEngine {

inline constexpr std::size_t rawSourcePreviewByteLimit = 24'576;

// Never fails. `uid` is 0 for imported messages. With no `attachmentsDirectory` no file is written
// and no attachment has a localPath; a folder or file error leaves that attachment without one.
// `now` is the date of a message without a readable Date field; `newID` gives the message and
// attachment ids.
MailMessage buildEnrichedMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred,
    const std::optional<std::filesystem::path>& attachmentsDirectory,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID = reruvaz::randomUuidSource());
// The text's bytes through the byte form.
MailMessage buildEnrichedMessage(std::string_view from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred,
    const std::optional<std::filesystem::path>& attachmentsDirectory,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID = reruvaz::randomUuidSource());

// The first `rawSourcePreviewByteLimit` bytes as text. A cut that would split a UTF-8 sequence is
// moved back to the start of that sequence, so a long UTF-8 message does not turn into mojibake
// only because of where the limit fell; bytes that are not UTF-8 are read as ISO 8859-1.
std::string makeRawSourcePreview(std::string_view raw);

// The name of an attachment's file in the attachments folder: the first ten digits of its
// digest, "_" and its cleaned name.
std::string attachmentFileName(std::string_view sha256, std::string_view filename);

// Saves the decoded bytes under the attachments folder (created 0700 when missing) and returns
// the file's path, or none when nothing usable could be written. A file already there is reused
// only when its content has the same full SHA-256: the name carries only 40 bits of the digest,
// which an attacker can collide, so a mismatch is written beside it under the full digest instead.
// Existing files are never rewritten.
std::optional<std::filesystem::path> saveAttachmentFile(const std::filesystem::path& directory,
    std::span<const std::uint8_t> bytes, std::string_view sha256, std::string_view filename);

} // namespace zevezazi::MIMEParserEngine
