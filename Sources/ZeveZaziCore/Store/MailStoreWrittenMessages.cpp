#include "ZeveZaziCore/Store/MailStoreWrittenMessages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "ReruVaz/Json/JsonWriter.h"

namespace zevezazi {

MailStoreWrittenMessages::MailStoreWrittenMessages(reruvaz::UniqueFd fd, off_t size, timespec modified)
    : m_fd(std::move(fd))
    , m_size(size)
    , m_modified(modified)
{
}

std::shared_ptr<const MailStoreWrittenMessages> MailStoreWrittenMessages::keep(
    reruvaz::UniqueFd fd, std::span<const SharedMailMessage> messages, std::span<const Place> places)
{
    struct stat info { };
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || messages.size() != places.size())
        return nullptr;
    std::shared_ptr<MailStoreWrittenMessages> written(
        new MailStoreWrittenMessages(std::move(fd), info.st_size, info.st_mtim));
    written->m_entries.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i] && places[i].length > 0)
            written->m_entries.insert_or_assign(messages[i].get(), Entry { messages[i], places[i] });
    }
    return written;
}

bool MailStoreWrittenMessages::isUnchanged() const
{
    struct stat info { };
    return ::fstat(m_fd.get(), &info) == 0 && info.st_size == m_size && info.st_mtim.tv_sec == m_modified.tv_sec
        && info.st_mtim.tv_nsec == m_modified.tv_nsec;
}

bool MailStoreWrittenMessages::copy(const SharedMailMessage& message, reruvaz::JsonPrettyWriter& writer) const
{
    const auto found = m_entries.find(message.get());
    if (found == m_entries.end())
        return false;
    // A live weak reference to the same address is the same object: one that died and left its
    // address to a new message has no live reference here.
    const auto written = found->second.message.lock();
    if (written.get() != message.get())
        return false;
    const Place& place = found->second.place;
    if (place.offset >= static_cast<std::uint64_t>(m_size) || place.length > static_cast<std::uint64_t>(m_size) - place.offset)
        return false;
    const auto bytes = std::make_unique_for_overwrite<char[]>(place.length);
    std::size_t done = 0;
    while (done < place.length) {
        const ssize_t got = ::pread(m_fd.get(), bytes.get() + done, place.length - done,
            static_cast<off_t>(place.offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // encoded instead: the save does not depend on reading this file back
        done += static_cast<std::size_t>(got);
    }
    const std::string_view text(bytes.get(), place.length);
    if (text.front() != '{' || text.back() != '}')
        return false;
    writer.writtenValue(text);
    return true;
}

} // namespace zevezazi
