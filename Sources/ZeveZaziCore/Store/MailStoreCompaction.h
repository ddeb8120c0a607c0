#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <vector>

#include "ReruVaz/Files/AtomicFileWriter.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"
#include "ZeveZaziCore/Store/MailStoreWrittenMessages.h"

namespace zevezazi {

namespace storecoding {
class JsonArrayFileWriter;
}

// A rewrite of the messages file from the list the journal describes, done a step at a time so
// that no save pays for more than its step: the new file grows beside the old one as a temporary
// file and replaces it only once whole. Dropped before that, it removes the temporary file and
// leaves the old file and the journal as they were.
class MailStoreCompaction {
public:
    // Begins the new file at `path` with `messages`, the list as the journal's first
    // `journalBytes` left it. Texts of messages `earlier` wrote as the same objects are copied
    // from the file it keeps, and so are those `journalled` knows in the journal. Throws
    // std::filesystem::filesystem_error when the file cannot be made.
    static std::unique_ptr<MailStoreCompaction> start(const std::filesystem::path& path,
        std::vector<SharedMailMessage> messages, std::uint64_t journalBytes,
        std::shared_ptr<const MailStoreWrittenMessages> earlier,
        std::shared_ptr<const MailStoreWrittenMessages> journalled = nullptr);
    ~MailStoreCompaction();
    MailStoreCompaction(const MailStoreCompaction&) = delete;
    MailStoreCompaction& operator=(const MailStoreCompaction&) = delete;

    // Writes the next records until at least `bytes` more went out, or all did, or `stop` is
    // requested (between two records); true once the file is whole. Throws what a record's
    // encoding throws, and filesystem_error when writing fails; the compaction is then to be
    // dropped.
    bool step(std::uint64_t bytes, std::stop_token stop = {});
    // The new file, whole and flushed but not yet in place (for the journal's checkpoint).
    std::optional<MailStoreJournal::FileIdentity> identity() const;
    // Renames the whole file over the messages file, durably.
    [[nodiscard]] std::error_code commit();
    // Once committed: where each message's text stands in the new file, for the next save or
    // rewrite to copy instead of encoding it again. None when the file cannot be kept open, or
    // once `stop` is requested. Once.
    std::shared_ptr<const MailStoreWrittenMessages> written(const std::stop_token& stop = {});

    // Removes the new file's name now, before the compaction itself goes, and hands over its
    // descriptor (see MailStore::foldMessagesUntil).
    [[nodiscard]] reruvaz::UniqueFd abandon() { return m_file.abandon(); }

    std::uint64_t journalBytes() const { return m_journalBytes; }
    std::uint64_t fileBytes() const { return m_file.written(); }

private:
    MailStoreCompaction(reruvaz::AtomicFileWriter file, std::vector<SharedMailMessage> messages,
        std::uint64_t journalBytes, std::shared_ptr<const MailStoreWrittenMessages> earlier,
        std::shared_ptr<const MailStoreWrittenMessages> journalled);

    std::filesystem::path m_path;
    reruvaz::AtomicFileWriter m_file;
    std::unique_ptr<storecoding::JsonArrayFileWriter> m_array;
    std::vector<SharedMailMessage> m_messages;
    std::vector<MailStoreWrittenMessages::Place> m_places; // of m_messages in the new file
    std::size_t m_next = 0;
    std::uint64_t m_journalBytes = 0;
    std::shared_ptr<const MailStoreWrittenMessages> m_earlier;
    std::shared_ptr<const MailStoreWrittenMessages> m_journalled;
    bool m_whole = false;
    reruvaz::UniqueFd m_committed; // reads the new file once it is in place
};

} // namespace zevezazi
