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
// the next messages from the server. Every message goes through the enrichment and, with an
// attachments folder, has its attachment files written into it, all of them on the disk by the
// time finish() returns; finish() returns the messages in the order they were added, exactly as doing them one after the other would (apart from the ids,
// which come from `newID` in another order). Everything the enrichment and the attachment files
// touch is safe to use from several threads at once. With one thread nothing runs in the
// background: finish() does everything on the calling thread.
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

} // namespace zevezazi
