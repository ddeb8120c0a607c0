#include "ZeveZaziApp/ViewModels/SyncFolderFacts.h"

#include <algorithm>

#include "ZeveZaziCore/Models/MailFolderSyncMark.h"

namespace zevezazi {

bool SyncFolderFacts::isStoredIn(const MailMessage& message, const reruvaz::Uuid& accountID, std::string_view folder)
{
    return message.accountID == accountID && message.uid != 0 && message.remoteFolderName
        && MailFolderSyncMark::sameFolder(*message.remoteFolderName, folder);
}

SyncFolderFacts SyncFolderFacts::read(std::span<const SharedMailMessage> messages, std::uint64_t listRevision,
    const reruvaz::Uuid& accountID, std::string_view folder, bool readMessages)
{
    SyncFolderFacts facts;
    facts.listRevision = listRevision;
    if (readMessages)
        facts.withUIDs.emplace();
    for (const SharedMailMessage& message : messages) {
        if (!isStoredIn(*message, accountID, folder))
            continue;
        if (!facts.uidRange)
            facts.uidRange.emplace(message->uid, message->uid);
        facts.uidRange->first = std::max(facts.uidRange->first, message->uid);
        facts.uidRange->second = std::min(facts.uidRange->second, message->uid);
        if (facts.withUIDs)
            facts.withUIDs->push_back(message);
    }
    return facts;
}

} // namespace zevezazi
