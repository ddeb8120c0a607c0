#include "ZeveZaziApp/ViewModels/FilingWriteBack.h"

namespace zevezazi {

void FilingWriteBack::note(const Found& found, const SharedMailMessage& filed, SharedMailMessage before)
{
    if (!found.isRead && filed->isRead)
        read.push_back(filed);
    if (!found.isStarred && filed->isStarred)
        starred.push_back(filed);
    const MailMailboxKind nowIn = filed->mailbox;
    if (nowIn == found.mailbox || (nowIn != MailMailboxKind::archive && nowIn != MailMailboxKind::trash))
        return;
    if (!before) {
        // The write-back finds the message where the server holds it, by the mailbox it came in.
        MailMessage arrived = *filed;
        arrived.mailbox = found.mailbox;
        before = std::make_shared<const MailMessage>(std::move(arrived));
    }
    (nowIn == MailMailboxKind::archive ? archived : trashed).emplace_back(std::move(before), filed);
}

FilingWriteBack FilingWriteBack::ofEdits(const std::vector<Move>& edited)
{
    FilingWriteBack filing;
    for (const auto& [before, after] : edited)
        filing.note({ before->isRead, before->isStarred, before->mailbox }, after, before);
    return filing;
}

} // namespace zevezazi
