#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// Enriches many messages of one folder on a few worker threads while the caller goes on reading
// the next messages from the server. The messages come in batches (one per fetch); the workers
// are kept for all of them, so several batches can be in the works at once, and each batch is
// handed back whole, in the order the batches were ended. Every message goes through the
// enrichment and, with an attachments folder, has its attachment files written into it, all of
// them on the disk by the time its batch is handed back; a batch holds its messages in the order
// they were added, exactly as doing them one after the other would (apart from the ids, which
// come from `newID` in another order). Everything the enrichment and the attachment files touch
// is safe to use from several threads at once. With one thread nothing runs in the background:
// each batch is done on the calling thread when it ends.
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

    // Queues one message into the open batch; `bytes` must stay valid until its batch was taken
    // or the object is gone.
    void add(std::span<const std::uint8_t> bytes, std::uint32_t uid, bool isRead, bool isStarred);
    // The same with bytes the enrichment holds; they are let go as soon as the message is enriched,
    // or kept as its raw-source preview when they are all of it.
    void add(std::string bytes, std::uint32_t uid, bool isRead, bool isStarred);
    struct Message {
        std::string bytes;
        std::uint32_t uid = 0;
        bool isRead = false;
        bool isStarred = false;
    };
    // The same for the messages of a whole fetch at once, in their order: one turn of the lock
    // and one call to the workers for them all, where adding them one by one has the caller
    // contend with the busy workers for each message.
    void add(std::vector<Message> messages);
    // Ends the open batch (the messages added since the last one ended; it may be empty).
    void endBatch();
    // The oldest ended batch not taken yet, once all its messages are enriched and their
    // attachment files are on the disk, in the order added. Without `wait` none when it is not
    // done yet; none when no ended batch is left. An exception thrown while enriching one of its
    // messages passes on here (the first one; the batch is gone then).
    std::optional<std::vector<MailMessage>> takeBatch(bool wait);
    // Ends the open batch and returns every batch not taken yet as one, in order; a failure of
    // any of them passes on. Called once, last.
    std::vector<MailMessage> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace zevezazi
