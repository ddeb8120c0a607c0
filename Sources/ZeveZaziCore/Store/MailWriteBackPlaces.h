#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"

namespace zevezazi {

// Where the server holds each message that has changes not confirmed yet: the one place every
// write-back command is planned from. A message is held from its first change until its last one
// has ended; while it is held, only the server's word moves it here (a move's COPYUID, the
// message found by a look-up), never the list, which may still show a place an earlier change
// left. The main thread holds and lets go; the write-back lanes and a sync's thread read places
// and confirm new ones as the answers land, so one mutex guards it all.
class MailWriteBackPlaces {
public:
    struct Place {
        std::string folder;
        std::uint32_t uidValidity = 0;
        std::uint32_t uid = 0; // 0: the folder is known, its UID there is not
        MailMailboxKind mailbox = MailMailboxKind::inbox; // the kind of mailbox that folder serves
        bool operator==(const Place&) const = default;
    };

    // Holds the message for one more change; `base` (where the list had it when the change was
    // made) counts only when it is not held yet. Returns the place held.
    Place hold(const reruvaz::Uuid& id, const Place& base);
    // One change of the message ended; at the last, the message is let go of.
    void release(const reruvaz::Uuid& id);
    std::optional<Place> placeOf(const reruvaz::Uuid& id) const;
    bool holds(const reruvaz::Uuid& id) const;
    // The server put the message at `place`: every later command of it is planned from there.
    // Returns where it was before; none when it is not held (the place is then not kept).
    std::optional<Place> confirm(const reruvaz::Uuid& id, const Place& place);
    std::size_t size() const;

private:
    struct Held {
        Place place;
        std::size_t holds = 0;
    };
    mutable std::mutex m_mutex;
    std::unordered_map<reruvaz::Uuid, Held> m_held;
};

} // namespace zevezazi
