#pragma once

#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// What the person looks at: the mailbox, label and conversation selected (also the one a stored
// message lies in, and the next or previous one of the list), marking a conversation read or
// unread, which message cards of a conversation are expanded, and the account lists the screens
// read. The selection itself is the view model's published `selectedMailbox`, `selectedLabelID`,
// `selectedThreadID` and `expandedMessageIDs`, which the screens bind to. Owned by the view model
// and living exactly as long; main thread only.
class DuruVuvezoViewModelSelection {
public:
    explicit DuruVuvezoViewModelSelection(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelSelection(const DuruVuvezoViewModelSelection&) = delete;
    DuruVuvezoViewModelSelection& operator=(const DuruVuvezoViewModelSelection&) = delete;

    // ---- see the view model's operations of the same names ----
    std::vector<MailAccount> realAccounts() const;
    bool hasOnlySampleAccount() const;
    std::string accountColorHex(const reruvaz::Uuid& id) const;
    void selectThread(const MailThread& thread);
    void markThreadRead(const MailThread& thread, bool isRead);
    void selectAdjacentThread(int delta);
    void selectMailbox(MailMailboxKind kind);
    void selectLabel(const reruvaz::Uuid& id);
    void openMessageInItsMailbox(const reruvaz::Uuid& messageID);
    bool isMessageExpanded(const MailMessage& message, const MailThread& thread) const;
    void toggleMessageExpanded(const reruvaz::Uuid& id);

private:
    DuruVuvezoViewModel& m_viewModel;
};

} // namespace zevezazi
