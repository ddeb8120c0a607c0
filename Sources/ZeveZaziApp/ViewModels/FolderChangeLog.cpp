#include "ZeveZaziApp/ViewModels/FolderChangeLog.h"

#include <algorithm>

#include "ZeveZaziCore/Models/MailFolderSyncMark.h"

namespace zevezazi {

namespace {

bool isStoredInFolder(const MailMessage& message) { return message.uid != 0 && message.remoteFolderName.has_value(); }

} // namespace

void FolderChangeLog::follow(std::uint64_t revision)
{
    if (m_through != revision) {
        m_since = revision;
        m_touched.clear();
    }
    m_through = revision + 1;
}

void FolderChangeLog::noteReplaced(
    std::uint64_t revision, std::span<const std::pair<SharedMailMessage, SharedMailMessage>> replaced)
{
    follow(revision);
    for (const auto& [before, after] : replaced) {
        // A flag or a label leaves every folder's stored UIDs as they were.
        if (before && after && before->accountID == after->accountID && before->uid == after->uid
            && before->remoteFolderName == after->remoteFolderName)
            continue;
        if (before)
            touch(*before);
        if (after)
            touch(*after);
    }
}

void FolderChangeLog::noteAdded(std::uint64_t revision, std::span<const SharedMailMessage> added)
{
    follow(revision);
    for (const SharedMailMessage& message : added)
        touch(*message);
}

void FolderChangeLog::touch(const MailMessage& message)
{
    if (!isStoredInFolder(message))
        return;
    const auto known = std::find_if(m_touched.begin(), m_touched.end(), [&](const Touched& touched) {
        return touched.accountID == message.accountID
            && MailFolderSyncMark::sameFolder(touched.folder, *message.remoteFolderName);
    });
    if (known != m_touched.end())
        known->revision = m_through;
    else
        m_touched.push_back({ message.accountID, *message.remoteFolderName, m_through });
}

bool FolderChangeLog::holds(
    std::uint64_t readAt, std::uint64_t current, const reruvaz::Uuid& accountID, std::string_view folder) const
{
    if (readAt == current)
        return true;
    if (m_through != current || readAt < m_since || readAt > current)
        return false;
    return std::none_of(m_touched.begin(), m_touched.end(), [&](const Touched& touched) {
        return touched.revision > readAt && touched.accountID == accountID
            && MailFolderSyncMark::sameFolder(touched.folder, folder);
    });
}

} // namespace zevezazi
