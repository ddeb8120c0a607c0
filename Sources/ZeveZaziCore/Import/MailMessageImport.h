#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/MIME/MboxSplitter.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"

// Import of message files (".eml") and mbox archives chosen by the user. Every message goes
// through the same enrichment as a fetched one, and with an attachments folder its attachment
// files are written there as a fetch writes them; an imported message always has UID 0, is
// unread and unstarred and has no server folder, whatever its own headers say.
namespace zevezazi::MailMessageImport {

// A message file is read whole, up to `maxBytes`; a larger file fails with
// std::errc::file_too_large instead of being read, and one of nothing but white space with
// std::errc::no_message_available. Read errors come back unchanged.
reruvaz::Result<MailMessage, std::error_code> parseEMLFile(const std::filesystem::path& at,
    const reruvaz::Uuid& accountID, MailMailboxKind mailbox,
    const std::optional<std::filesystem::path>& attachmentsDirectory, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID = reruvaz::randomUuidSource(),
    std::size_t maxBytes = engineconstants::importMaxMessageBytes);

// One message's bytes (a file's, or one that readMboxFile handed over) enriched as the functions
// below do it, its attachment files written when there is a folder. Safe to call on several
// threads at once, as long as `newID` is.
MailMessage importMessage(std::string_view raw, const reruvaz::Uuid& accountID, MailMailboxKind mailbox,
    const std::optional<std::filesystem::path>& attachmentsDirectory, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID = reruvaz::randomUuidSource());

struct MboxReadSummary {
    std::size_t messageCount = 0; // messages handed to the callback
    std::vector<MboxOversizedMessage> oversized; // messages over the bound, left out
};

// Streams an archive through the splitter in chunks of `chunkBytes` and hands each message's
// raw bytes to `onMessage` in file order; memory stays at one chunk plus one message. A message
// over `maxMessageBytes` is reported in the summary and skipped; the others are still read. A
// read error ends the import with that error; messages already handed over stay handed over.
reruvaz::Result<MboxReadSummary, std::error_code> readMboxFile(const std::filesystem::path& at,
    const std::function<void(std::string_view rawMessage)>& onMessage,
    std::size_t maxMessageBytes = engineconstants::importMaxMessageBytes,
    std::size_t chunkBytes = engineconstants::mboxReadChunkBytes);

struct MboxImport {
    std::vector<MailMessage> messages; // in file order
    std::vector<MboxOversizedMessage> oversized; // messages left out, with their positions
};

// Every message of the archive, enriched. On a read error nothing is returned from the file.
reruvaz::Result<MboxImport, std::error_code> parseMboxFile(const std::filesystem::path& at,
    const reruvaz::Uuid& accountID, MailMailboxKind mailbox,
    const std::optional<std::filesystem::path>& attachmentsDirectory, reruvaz::TimePoint now,
    const reruvaz::UuidSource& newID = reruvaz::randomUuidSource(),
    std::size_t maxMessageBytes = engineconstants::importMaxMessageBytes);

} // namespace zevezazi::MailMessageImport
