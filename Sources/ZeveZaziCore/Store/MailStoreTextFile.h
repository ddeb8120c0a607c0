#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZeveZaziCore/Models/MailStoredText.h"
#include "ZeveZaziCore/Store/MailStoreKeptFile.h"

namespace zevezazi {

// A store file as the store loaded it, kept open so that the texts a loaded message leaves in it
// (MailStoredText) are read back when they are shown. The descriptor keeps the loaded version of
// the file: a save that replaces the file under its name with a new one leaves this one holding
// what it held.
class MailStoreTextFile final : public MailStoredTextFile {
public:
    // The messages file. A version changed in place since (its size or modification time is not
    // what it was at loading) is refused, never read as something else. Keeps its own descriptor
    // of the file open at `fd`; none when that fails (the loader then keeps every text in memory).
    static std::shared_ptr<const MailStoreTextFile> keep(int fd);
    // The messages journal, whose texts lie before `end`, where its whole entries ended at
    // loading. Unlike the messages file it goes on growing after loading (saves append to it,
    // this store's and any later one's), but an entry is never changed where it stands: the
    // journal is only ever replaced whole under its name, which this descriptor does not follow.
    // One cut short of `end` since is refused.
    static std::shared_ptr<const MailStoreTextFile> keepJournal(int fd, std::uint64_t end);

    std::string readEscaped(std::uint64_t offset, std::size_t length) const override;
    void readAhead(std::uint64_t offset, std::uint64_t length) const override;

private:
    static std::shared_ptr<const MailStoreTextFile> make(int fd, std::optional<std::uint64_t> journalEnd);
    MailStoreTextFile(MailStoreKeptFile file, std::optional<std::uint64_t> journalEnd);

    // Where the texts may lie: before the end of the journal's entries, or within the file as kept.
    std::uint64_t end() const { return m_journalEnd.value_or(m_file.size()); }

    MailStoreKeptFile m_file;
    std::optional<std::uint64_t> m_journalEnd;
};

} // namespace zevezazi
