#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"

// The single road from raw RFC 5322 bytes to a MailMessage: parsing, authentication badge,
// privacy report, one-time code, invoice, snippet, split category and thread identity. Fetching,
// file import and the demo inbox all go through it so that a message looks the same whichever way
// it arrived. It touches no file: the attachments' decoded bytes come back beside the record, for
// the store to write.
namespace zevezazi::MIMEParserEngine {

class MIMEByteBuffers;

inline constexpr std::size_t rawSourcePreviewByteLimit = 24'576;
inline constexpr std::string_view unreadableSourceName = "original.eml";

// A message as read, before its attachments have files: no attachment has a localPath yet, and
// `attachmentContents[i]` holds the decoded bytes of `message.attachments[i]`.
struct EnrichedMessage {
    MailMessage message;
    std::vector<std::vector<std::uint8_t>> attachmentContents;
};

// Never fails: a message whose reading fails for any reason comes back as its header fields over
// a note that says why, with its whole raw source attached as `unreadableSourceName` and as the
// preview, so that one message never stops a sync or an import. `uid` is 0 for imported messages. `now` is the date of
// a message without a readable Date field; `newID` gives the message and attachment ids.
EnrichedMessage buildEnrichedMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID,
    std::uint32_t uid, MailMailboxKind mailbox, bool isRead, bool isStarred,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID = reruvaz::randomUuidSource());
// The same, decoding the parts into room taken from `buffers` (see MIMEByteBuffers); the caller
// gives the attachments' contents back once their files are written.
EnrichedMessage buildEnrichedMessage(std::span<const std::uint8_t> from, const reruvaz::Uuid& accountID,
    std::uint32_t uid, MailMailboxKind mailbox, bool isRead, bool isStarred,
    const std::optional<std::string>& remoteFolderName, reruvaz::TimePoint now, const reruvaz::UuidSource& newID,
    MIMEByteBuffers& buffers);
// The same with the bytes handed over: a raw source that is all of its preview (most mail) becomes
// the preview itself instead of being copied into it.
EnrichedMessage buildEnrichedMessage(std::string from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<std::string>& remoteFolderName,
    reruvaz::TimePoint now, const reruvaz::UuidSource& newID, MIMEByteBuffers& buffers);
// The text's bytes through the byte form.
EnrichedMessage buildEnrichedMessage(std::string_view from, const reruvaz::Uuid& accountID, std::uint32_t uid,
    MailMailboxKind mailbox, bool isRead, bool isStarred, const std::optional<std::string>& remoteFolderName,
    reruvaz::TimePoint now, const reruvaz::UuidSource& newID = reruvaz::randomUuidSource());

// The first `rawSourcePreviewByteLimit` bytes as text. A cut that would split a UTF-8 sequence is
// moved back to the start of that sequence, so a long UTF-8 message does not turn into mojibake
// only because of where the limit fell; bytes that are not UTF-8 are read as ISO 8859-1.
std::string makeRawSourcePreview(std::string_view raw);

} // namespace zevezazi::MIMEParserEngine
