#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// What a sync files new mail against so that nothing is stored twice: the place of each stored
// message of an account (its server folder and UID) and every stored Message-ID. Both live in
// open-addressed tables of small entries. Sets of strings built a key string for each message on
// the main thread and, rehashed as a sync of 20,000 messages grew them, held one landing turn for
// 5-15 ms; here growing moves a few bytes per message, and the Message-IDs are copied into blocks
// that a whole index lets go of at once.
class IngestIndex {
public:
    // The list's revision the index stands for; 0: none (made again before use).
    std::uint64_t revision = 0;

    IngestIndex() = default;
    IngestIndex(IngestIndex&&) noexcept = default;
    IngestIndex& operator=(IngestIndex&&) noexcept = default;
    IngestIndex(const IngestIndex&) = delete;
    IngestIndex& operator=(const IngestIndex&) = delete;

    // The index of `messages`, with room for a quarter more before a table grows.
    static IngestIndex of(std::span<const SharedMailMessage> messages);
    // Notes the message's place (with a UID) and Message-ID (when it has one).
    void add(const reruvaz::Uuid& accountID, const MailMessage& message);
    // A message of the account is stored under the same server folder (the mailbox's own where
    // none is named) and UID. A message without a UID has no place.
    bool holdsPlaceOf(const reruvaz::Uuid& accountID, const MailMessage& message) const;
    bool holdsMessageID(std::string_view messageID) const;
    // Room for this many more messages without growing a table.
    void reserve(std::size_t more);

private:
    // An account's server folder, numbered in the order first met.
    struct Folder {
        reruvaz::Uuid accountID;
        std::string_view name; // in m_text
    };
    struct MessageID {
        std::uint64_t hash = 0;
        std::string_view text; // in m_text
    };

    // The number of the account's folder, noted first when `add`; none when it is new and not.
    std::optional<std::uint32_t> folderNumber(const reruvaz::Uuid& accountID, std::string_view name, bool add);
    std::optional<std::uint32_t> findFolder(const reruvaz::Uuid& accountID, std::string_view name) const;
    // A copy of `text` that lives as long as the index.
    std::string_view keep(std::string_view text);
    void growPlaces(std::size_t count);
    void growMessageIDs(std::size_t count);
    static std::uint64_t placeKey(std::uint32_t folder, std::uint32_t uid)
    {
        return (std::uint64_t { folder } + 1) << 32 | uid;
    }
    // The slot where a probe for `hash` starts in a table of `size` slots (a power of two): the
    // bits mixed first, as place keys differ mostly in their low bits.
    static std::size_t firstSlot(std::uint64_t hash, std::size_t size)
    {
        hash ^= hash >> 33;
        hash *= 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 33;
        return static_cast<std::size_t>(hash) & (size - 1);
    }

    std::vector<Folder> m_folders;
    std::size_t m_lastFolder = 0; // the folder found last: a window's mail is all of one
    // Place keys (folder number + 1, UID); 0: empty. At most half full.
    std::vector<std::uint64_t> m_places;
    std::size_t m_placeCount = 0;
    std::deque<MessageID> m_messageIDs;
    // Indices into m_messageIDs, plus one; 0: empty. At most half full.
    std::vector<std::uint32_t> m_messageIDSlots;
    // Blocks the kept texts are copied into, so that a large index is let go of in a few frees.
    std::vector<std::unique_ptr<char[]>> m_text;
    std::size_t m_textLeft = 0; // unused bytes at the end of the last block
};

} // namespace zevezazi
