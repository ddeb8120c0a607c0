#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"

namespace zevezazi {

// The version that the changes of the list of messages since a revision last put in place of
// each message they named (none: taken out), so that a message held in an older version, or not
// held at all, is found at the address of the version the list has instead of by reading the id
// of every message. A change the log is not told of leaves it behind until the next one it is
// told of, which starts it again there; a change that would fill it past its bound starts it again
// with that change alone (after it, when the change alone names more than the bound).
class MessageVersionLog {
public:
    // A change naming a few hundred thousand messages would spend its turn on the entries.
    static constexpr std::size_t defaultBound = 65'536;

    explicit MessageVersionLog(std::uint64_t revision, std::size_t bound = defaultBound)
        : m_since(revision)
        , m_through(revision)
        , m_bound(bound)
    {
    }

    // The change that moved the list from `revision` to `revision + 1`, as the writer takes it.
    void note(std::uint64_t revision, std::span<const MessageEdit> edits);
    // Starts again with the list at `revision`: nothing before it is kept.
    void restart(std::uint64_t revision);
    // Whether every change from `revision` to the list at `current` was noted: then a message
    // the log does not name has the version it had at `revision`.
    bool covers(std::uint64_t revision, std::uint64_t current) const
    {
        return m_through == current && m_since <= revision && revision <= current;
    }
    // Whether the log names the message's version in the list at `current` (null: not there).
    // The address stays valid while covers(current, current): its next change is noted.
    std::optional<const MailMessage*> latest(const reruvaz::Uuid& id, std::uint64_t current) const;

private:
    std::uint64_t m_since;
    std::uint64_t m_through;
    std::size_t m_bound;
    std::unordered_map<reruvaz::Uuid, const MailMessage*> m_latest;
};

} // namespace zevezazi
