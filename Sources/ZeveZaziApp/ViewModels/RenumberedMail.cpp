#include "ZeveZaziApp/ViewModels/RenumberedMail.h"

namespace zevezazi {

std::string RenumberedMail::keyOf(const MailMessage& message)
{
    std::string key = message.messageIDHeader + '\n' + message.from.email + '\n' + message.subject + '\n'
        + std::to_string(message.date.time_since_epoch().count());
    if (message.messageIDHeader.empty())
        key += '\n' + message.snippet;
    return key;
}

RenumberedMail::RenumberedMail(std::span<const SharedMailMessage> stored)
{
    m_storedCopies.reserve(stored.size());
    for (const SharedMailMessage& message : stored)
        ++m_storedCopies[keyOf(*message)];
}

void RenumberedMail::noteOne(std::string key, std::uint32_t uid)
{
    if (uid == 0 || !m_storedCopies.contains(key))
        return;
    const auto [at, added] = m_serverUIDs.emplace(std::move(key), uid);
    if (!added && at->second != uid)
        at->second = 0;
}

void RenumberedMail::note(std::span<const MailMessage> onServer)
{
    for (const MailMessage& message : onServer)
        noteOne(keyOf(message), message.uid);
}

void RenumberedMail::note(std::span<const std::shared_ptr<MailMessage>> onServer)
{
    for (const std::shared_ptr<MailMessage>& message : onServer)
        noteOne(keyOf(*message), message->uid);
}

void RenumberedMail::note(const ServerUIDs& onServer)
{
    for (const auto& [key, uid] : onServer) {
        if (uid == 0) {
            // Several server messages carry it there already.
            if (m_storedCopies.contains(key))
                m_serverUIDs[key] = 0;
        } else {
            noteOne(key, uid);
        }
    }
}

std::uint32_t RenumberedMail::newUID(const MailMessage& stored) const
{
    const std::string key = keyOf(stored);
    const auto found = m_serverUIDs.find(key);
    if (found == m_serverUIDs.end())
        return 0;
    const auto copies = m_storedCopies.find(key);
    return copies != m_storedCopies.end() && copies->second == 1 ? found->second : 0;
}

} // namespace zevezazi
