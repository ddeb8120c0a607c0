#include "ZeveZaziCore/Store/MailStoreTextFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zevezazi {

MailStoreTextFile::MailStoreTextFile(MailStoreKeptFile file, std::optional<std::uint64_t> journalEnd)
    : m_file(std::move(file))
    , m_journalEnd(journalEnd)
{
}

std::shared_ptr<const MailStoreTextFile> MailStoreTextFile::make(int fd, std::optional<std::uint64_t> journalEnd)
{
    auto kept = MailStoreKeptFile::keep(reruvaz::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)));
    if (!kept)
        return nullptr;
    return std::shared_ptr<const MailStoreTextFile>(new MailStoreTextFile(std::move(*kept), journalEnd));
}

std::shared_ptr<const MailStoreTextFile> MailStoreTextFile::keep(int fd) { return make(fd, std::nullopt); }

std::shared_ptr<const MailStoreTextFile> MailStoreTextFile::keepJournal(int fd, std::uint64_t end)
{
    return make(fd, end);
}

std::string MailStoreTextFile::readEscaped(std::uint64_t offset, std::size_t length) const
{
    const char* const name = m_journalEnd ? "the messages journal" : "the messages file";
    // The text stands between two quotation marks, which are read with it as a check that it is
    // still where it was.
    switch (m_journalEnd ? m_file.reaches(*m_journalEnd) : m_file.check()) {
    case MailStoreKeptFile::Check::failed:
        throw MailStoredTextError(std::string(name) + " could not be checked: " + std::strerror(errno));
    case MailStoreKeptFile::Check::changed:
        throw MailStoredTextError(
            std::string(name) + (m_journalEnd ? " was cut short" : " was changed on disk") + " since it was loaded");
    case MailStoreKeptFile::Check::unchanged:
        break;
    }
    const std::uint64_t size = end();
    if (offset == 0 || offset >= size || length >= size - offset)
        throw MailStoredTextError(std::string("a stored text lies outside ") + name);
    std::string bytes(length + 2, '\0');
    std::error_code error;
    const std::size_t got = m_file.readAt(offset - 1, bytes.data(), bytes.size(), error);
    if (error)
        throw MailStoredTextError(std::string(name) + " could not be read: " + error.message());
    if (got < bytes.size())
        throw MailStoredTextError(std::string(name) + " ended before a stored text");
    if (bytes.front() != '"' || bytes.back() != '"')
        throw MailStoredTextError(std::string("a stored text is no longer where it was in ") + name);
    bytes.pop_back();
    bytes.erase(0, 1);
    return bytes;
}

void MailStoreTextFile::readAhead(std::uint64_t offset, std::uint64_t length) const
{
    // With the quotation marks that readEscaped reads around each text.
    const std::uint64_t size = end();
    if (offset == 0 || offset >= size)
        return;
    m_file.readAhead(offset - 1, std::min(length + 2, size - offset + 1));
}

} // namespace zevezazi
