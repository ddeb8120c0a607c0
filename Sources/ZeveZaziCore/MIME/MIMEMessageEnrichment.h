#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Basics/Uuid.h"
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

// Enriches many messages of one folder on a few worker threads while the caller goes on, e.g.
// reading the next messages from the server. Every message goes through buildEnrichedMessage,
// and finish() returns them in the order they were added, exactly as enriching them one after
// the other would (apart from the ids, which come from `newID` in another order). Everything the
// enrichment touches is safe to use from several threads at once; `newID` is called from the
// workers and must be too (randomUuidSource is). With one thread nothing runs in the
// background: finish() enriches everything on the calling thread.
class ParallelEnrichment {
public:
    struct Settings {
        reruvaz::Uuid accountID {};
        MailMailboxKind mailbox = MailMailboxKind::inbox;
        std::optional<std::filesystem::path> attachmentsDirectory {};
        std::optional<std::string> remoteFolderName {};
        reruvaz::TimePoint now {};
        reruvaz::UuidSource newID = reruvaz::randomUuidSource();
    };

    // The worker count for `messageCount` messages: one for a few messages, else up to the
    // processors this process may run on and at most `maximumThreads`.
    static std::size_t suggestedThreadCount(std::size_t messageCount);
    static constexpr std::size_t maximumThreads = 8;

    // `threadCount` 0 picks suggestedThreadCount(large); it is capped at maximumThreads.
    explicit ParallelEnrichment(Settings settings, std::size_t threadCount = 0);
    // Stops the workers without finishing queued messages (after an error of the caller).
    ~ParallelEnrichment();
    ParallelEnrichment(const ParallelEnrichment&) = delete;
    ParallelEnrichment& operator=(const ParallelEnrichment&) = delete;

    // Queues one message; `bytes` must stay valid until finish() returned or the object is gone.
    void add(std::span<const std::uint8_t> bytes, std::uint32_t uid, bool isRead, bool isStarred);
    // Waits for every queued message and returns them in the order added; an exception thrown
    // while enriching one of them passes on here (the first one, the others are dropped).
    // Called once.
    std::vector<MailMessage> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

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
