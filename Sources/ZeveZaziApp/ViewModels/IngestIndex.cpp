#include "ZeveZaziApp/ViewModels/IngestIndex.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "ZeveZaziCore/Models/MailMailboxKind.h"

namespace zevezazi {

namespace {

// Message-IDs are copied into blocks of this size (a longer one gets a block of its own).
constexpr std::size_t ingestTextBlockBytes = 64 * 1024;
constexpr std::size_t smallestIngestTable = 64;

std::string_view ingestFolderOf(const MailMessage& message)
{
    return message.remoteFolderName ? std::string_view(*message.remoteFolderName) : imapFolderName(message.mailbox);
}

std::uint64_t hashOfMessageID(std::string_view text) { return std::hash<std::string_view> {}(text); }

// The table size that holds `count` entries at most half full.
std::size_t ingestTableSizeFor(std::size_t count)
{
    std::size_t size = smallestIngestTable;
    while (size < count * 2)
        size *= 2;
    return size;
}

} // namespace

IngestIndex IngestIndex::of(std::span<const SharedMailMessage> messages)
{
    IngestIndex index;
    index.reserve(messages.size() + messages.size() / 4);
    for (const SharedMailMessage& message : messages)
        index.add(message->accountID, *message);
    return index;
}

void IngestIndex::add(const reruvaz::Uuid& accountID, const MailMessage& message)
{
    if (message.uid != 0) {
        const std::uint32_t folder = *folderNumber(accountID, ingestFolderOf(message), true);
        if ((m_placeCount + 1) * 2 > m_places.size())
            growPlaces(m_placeCount + 1);
        const std::uint64_t key = placeKey(folder, message.uid);
        for (std::size_t slot = firstSlot(key, m_places.size());; slot = (slot + 1) & (m_places.size() - 1)) {
            if (m_places[slot] == key)
                break;
            if (m_places[slot] == 0) {
                m_places[slot] = key;
                ++m_placeCount;
                break;
            }
        }
    }
    if (message.messageIDHeader.empty())
        return;
    const std::string_view id = message.messageIDHeader;
    const std::uint64_t hash = hashOfMessageID(id);
    if ((m_messageIDs.size() + 1) * 2 > m_messageIDSlots.size())
        growMessageIDs(m_messageIDs.size() + 1);
    for (std::size_t slot = firstSlot(hash, m_messageIDSlots.size());;
         slot = (slot + 1) & (m_messageIDSlots.size() - 1)) {
        const std::uint32_t held = m_messageIDSlots[slot];
        if (held == 0) {
            m_messageIDs.push_back({ hash, keep(id) });
            m_messageIDSlots[slot] = static_cast<std::uint32_t>(m_messageIDs.size());
            return;
        }
        const MessageID& entry = m_messageIDs[held - 1];
        if (entry.hash == hash && entry.text == id)
            return;
    }
}

bool IngestIndex::holdsPlaceOf(const reruvaz::Uuid& accountID, const MailMessage& message) const
{
    if (message.uid == 0 || m_places.empty())
        return false;
    const auto folder = findFolder(accountID, ingestFolderOf(message));
    if (!folder)
        return false;
    const std::uint64_t key = placeKey(*folder, message.uid);
    for (std::size_t slot = firstSlot(key, m_places.size());; slot = (slot + 1) & (m_places.size() - 1)) {
        if (m_places[slot] == key)
            return true;
        if (m_places[slot] == 0)
            return false;
    }
}

bool IngestIndex::holdsMessageID(std::string_view messageID) const
{
    if (m_messageIDSlots.empty())
        return false;
    const std::uint64_t hash = hashOfMessageID(messageID);
    for (std::size_t slot = firstSlot(hash, m_messageIDSlots.size());;
         slot = (slot + 1) & (m_messageIDSlots.size() - 1)) {
        const std::uint32_t held = m_messageIDSlots[slot];
        if (held == 0)
            return false;
        const MessageID& entry = m_messageIDs[held - 1];
        if (entry.hash == hash && entry.text == messageID)
            return true;
    }
}

void IngestIndex::reserve(std::size_t more)
{
    if ((m_placeCount + more) * 2 > m_places.size())
        growPlaces(m_placeCount + more);
    if ((m_messageIDs.size() + more) * 2 > m_messageIDSlots.size())
        growMessageIDs(m_messageIDs.size() + more);
}

std::optional<std::uint32_t> IngestIndex::findFolder(const reruvaz::Uuid& accountID, std::string_view name) const
{
    if (m_lastFolder < m_folders.size() && m_folders[m_lastFolder].accountID == accountID
        && m_folders[m_lastFolder].name == name)
        return static_cast<std::uint32_t>(m_lastFolder);
    // An account has tens of folders, not thousands: a walk over them is cheap next to a key.
    for (std::size_t i = 0; i < m_folders.size(); ++i) {
        if (m_folders[i].accountID == accountID && m_folders[i].name == name)
            return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> IngestIndex::folderNumber(const reruvaz::Uuid& accountID, std::string_view name, bool add)
{
    auto found = findFolder(accountID, name);
    if (!found && add) {
        m_folders.push_back({ accountID, keep(name) });
        found = static_cast<std::uint32_t>(m_folders.size() - 1);
    }
    if (found)
        m_lastFolder = *found;
    return found;
}

std::string_view IngestIndex::keep(std::string_view text)
{
    if (text.empty())
        return {};
    if (text.size() > ingestTextBlockBytes) {
        auto block = std::make_unique_for_overwrite<char[]>(text.size());
        std::memcpy(block.get(), text.data(), text.size());
        const std::string_view kept(block.get(), text.size());
        // Before the last block, whose room stays for the texts after it.
        m_text.insert(m_text.empty() ? m_text.end() : m_text.end() - 1, std::move(block));
        return kept;
    }
    if (text.size() > m_textLeft) {
        m_text.push_back(std::make_unique_for_overwrite<char[]>(ingestTextBlockBytes));
        m_textLeft = ingestTextBlockBytes;
    }
    char* at = m_text.back().get() + (ingestTextBlockBytes - m_textLeft);
    std::memcpy(at, text.data(), text.size());
    m_textLeft -= text.size();
    return { at, text.size() };
}

void IngestIndex::growPlaces(std::size_t count)
{
    std::vector<std::uint64_t> places(ingestTableSizeFor(count), 0);
    for (const std::uint64_t key : m_places) {
        if (key == 0)
            continue;
        std::size_t slot = firstSlot(key, places.size());
        while (places[slot] != 0)
            slot = (slot + 1) & (places.size() - 1);
        places[slot] = key;
    }
    m_places = std::move(places);
}

void IngestIndex::growMessageIDs(std::size_t count)
{
    std::vector<std::uint32_t> slots(ingestTableSizeFor(count), 0);
    for (std::size_t i = 0; i < m_messageIDs.size(); ++i) {
        std::size_t slot = firstSlot(m_messageIDs[i].hash, slots.size());
        while (slots[slot] != 0)
            slot = (slot + 1) & (slots.size() - 1);
        slots[slot] = static_cast<std::uint32_t>(i + 1);
    }
    m_messageIDSlots = std::move(slots);
}

} // namespace zevezazi
