#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "ReruVaz/Files/UniqueFd.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Store/MailStoreKeptFile.h"

namespace reruvaz {
class JsonPrettyWriter;
}

namespace zevezazi {

// Where each message's text stands in the messages file the store wrote last, so that the next
// save copies the text of a message that has not changed instead of encoding it again: a catch-up
// rewrites the whole file after each window it stores, and all but the newest messages are the
// ones written the time before. A shared message is never changed in place (an edit replaces it),
// so the same message object has the same text; a message is known by its object, held weakly,
// so an edited, removed or newly made one is always encoded. The file is kept open, so its text is
// read from the version written, whatever has replaced the name since; a version changed in place
// since (its size or modification time is not what it was) is not used at all. The journal's
// entries hold their records with the same texts, and are kept the same way while it grows, so
// that new mail stored in the journal is not encoded again when the file is next written.
class MailStoreWrittenMessages {
public:
    struct Place {
        std::uint64_t offset = 0;
        std::size_t length = 0;
    };

    // `fd` reads the file just written, which gave `messages[i]` the text at `places[i]`. None
    // when the file cannot be checked, or once `stop` is requested (a quit, which saves nothing
    // more: the table of a million places takes a busy machine's thread half a second).
    static std::shared_ptr<const MailStoreWrittenMessages> keep(reruvaz::UniqueFd fd,
        std::span<const SharedMailMessage> messages, std::span<const Place> places, const std::stop_token& stop = {});
    // The same for the journal, which grows by the entries appended to it (see add); none when
    // `fd` cannot be checked. Its texts are the ones the messages file gives the same records.
    static std::shared_ptr<MailStoreWrittenMessages> keepGrowing(reruvaz::UniqueFd fd);
    // For a growing file: `messages[i]` was appended with the text at `places[i]`, and the file
    // as it is now is the one written.
    void add(std::span<const SharedMailMessage> messages, std::span<const Place> places);
    // For a growing file: the store wrote to it otherwise (room made ahead), and the file as it is
    // now is the one written.
    void noteWritten();
    // Where the texts known end: the file is appended to past here only.
    std::uint64_t end() const { return m_end; }
    // Whether `fd` reads the same file.
    bool reads(int fd) const { return m_file.isFileOf(fd); }

    // Whether the file is still as it was written (a growing one: as the store last wrote it);
    // checked once before a save copies from it.
    bool isUnchanged() const;

    // Writes the message's text as the file holds it and returns true when the file was written
    // with this very message object; otherwise (or when the text cannot be read back as it was
    // written) writes nothing and returns false, and the caller encodes the message. Safe on any
    // thread.
    bool copy(const SharedMailMessage& message, reruvaz::JsonPrettyWriter& writer) const;

private:
    struct Entry {
        std::weak_ptr<const MailMessage> message;
        Place place;
    };

    MailStoreWrittenMessages(MailStoreKeptFile file, bool grows);

    MailStoreKeptFile m_file;
    bool m_grows = false;
    std::uint64_t m_end = 0; // of the texts known
    std::unordered_map<const MailMessage*, Entry> m_entries;
};

} // namespace zevezazi
