#include "ZeveZaziCore/Store/MailStoreWrittenMessages.h"

#include <algorithm>
#include <string_view>

#include "ReruVaz/Json/JsonWriter.h"

namespace zevezazi {

MailStoreWrittenMessages::MailStoreWrittenMessages(MailStoreKeptFile file, bool grows)
    : m_file(std::move(file))
    , m_grows(grows)
    , m_end(grows ? 0 : m_file.size())
{
}

std::shared_ptr<const MailStoreWrittenMessages> MailStoreWrittenMessages::keep(reruvaz::UniqueFd fd,
    std::span<const SharedMailMessage> messages, std::span<const Place> places, const std::stop_token& stop)
{
    auto kept = MailStoreKeptFile::keep(std::move(fd));
    if (!kept || messages.size() != places.size())
        return nullptr;
    std::shared_ptr<MailStoreWrittenMessages> written(new MailStoreWrittenMessages(std::move(*kept), false));
    written->m_entries.reserve(messages.size());
    constexpr std::size_t stopCheckEvery = 4096;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i % stopCheckEvery == 0 && stop.stop_requested())
            return nullptr;
        if (messages[i] && places[i].length > 0)
            written->m_entries.insert_or_assign(messages[i].get(), Entry { messages[i], places[i] });
    }
    return written;
}

std::shared_ptr<MailStoreWrittenMessages> MailStoreWrittenMessages::keepGrowing(reruvaz::UniqueFd fd)
{
    auto kept = MailStoreKeptFile::keep(std::move(fd));
    if (!kept)
        return nullptr;
    return std::shared_ptr<MailStoreWrittenMessages>(new MailStoreWrittenMessages(std::move(*kept), true));
}

void MailStoreWrittenMessages::add(std::span<const SharedMailMessage> messages, std::span<const Place> places)
{
    if (!m_grows || messages.size() != places.size())
        return;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i] && places[i].length > 0) {
            m_entries.insert_or_assign(messages[i].get(), Entry { messages[i], places[i] });
            m_end = std::max(m_end, places[i].offset + places[i].length);
        }
    }
    m_file.refresh();
}

void MailStoreWrittenMessages::noteWritten()
{
    if (m_grows)
        m_file.refresh();
}

bool MailStoreWrittenMessages::isUnchanged() const
{
    return m_file.check() == MailStoreKeptFile::Check::unchanged && m_file.size() >= m_end;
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
    if (place.offset >= m_end || place.length > m_end - place.offset)
        return false;
    const auto bytes = std::make_unique_for_overwrite<char[]>(place.length);
    std::error_code error;
    if (m_file.readAt(place.offset, bytes.get(), place.length, error) != place.length || error)
        return false; // encoded instead: the save does not depend on reading this file back
    const std::string_view text(bytes.get(), place.length);
    if (text.front() != '{' || text.back() != '}')
        return false;
    writer.writtenValue(text);
    return true;
}

} // namespace zevezazi
