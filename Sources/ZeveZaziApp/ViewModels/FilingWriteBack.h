#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// What a mute, a block or a rule did to mail here, to go to the server like the user's own
// change: its new read and star marks, then its moves into the archive or the trash, each move as
// the message the server holds (in the mailbox it was found in) and as it was filed here. Kept
// here only, a mark would be taken back by the server's word on the message's flags at the next
// sync that reads them, and mail filed away here would stay in the server's inbox for every other
// mail program.
struct FilingWriteBack {
    using Move = std::pair<SharedMailMessage, SharedMailMessage>;

    // The marks and the mailbox a message had before filing.
    struct Found {
        bool isRead = false;
        bool isStarred = false;
        MailMailboxKind mailbox = MailMailboxKind::inbox;
    };

    // `filed` as filing left it. `before`, the stored version before filing, is given where there
    // is one; for mail filed as it arrives, a move makes it from `filed` in the mailbox found.
    void note(const Found& found, const SharedMailMessage& filed, SharedMailMessage before = {});
    // Each stored message before and after an edit.
    static FilingWriteBack ofEdits(const std::vector<Move>& edited);
    bool empty() const { return read.empty() && starred.empty() && archived.empty() && trashed.empty(); }

    std::vector<SharedMailMessage> read;
    std::vector<SharedMailMessage> starred;
    std::vector<Move> archived;
    std::vector<Move> trashed;
};

} // namespace zevezazi
