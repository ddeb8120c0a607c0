#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// The server folders whose stored mail (the messages with a UID there) the changes of the list of
// messages touched since a revision: what a worker read about a folder in a copy of the list
// taken at a revision since then still holds while the folder is not among them. A change the
// log is not told of (the list's revision moved past it unseen) starts it again from that change.
class FolderChangeLog {
public:
    explicit FolderChangeLog(std::uint64_t revision)
        : m_since(revision)
        , m_through(revision)
    {
    }

    // The change that moved the list from `revision` to `revision + 1` replaced these messages
    // (a first of none: the second is new).
    void noteReplaced(
        std::uint64_t revision, std::span<const std::pair<SharedMailMessage, SharedMailMessage>> replaced);
    // The change that moved the list from `revision` to `revision + 1` added these messages.
    void noteAdded(std::uint64_t revision, std::span<const SharedMailMessage> added);
    // Whether what was read about `folder` of `accountID` in the list at `readAt` holds for the
    // list at `current`.
    bool holds(
        std::uint64_t readAt, std::uint64_t current, const reruvaz::Uuid& accountID, std::string_view folder) const;

private:
    // Goes on to the change after `revision`, starting again there when a change before it was unseen.
    void follow(std::uint64_t revision);
    void touch(const MailMessage& message);

    struct Touched {
        reruvaz::Uuid accountID;
        std::string folder;
        std::uint64_t revision; // the last change that touched it made this one
    };
    std::uint64_t m_since;
    std::uint64_t m_through;
    // Few: an account has a handful of server folders.
    std::vector<Touched> m_touched;
};

} // namespace zevezazi
