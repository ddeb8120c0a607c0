#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/FolderChangeLog.h"

namespace zevezazi::test {
namespace {

SharedMailMessage folderMessage(
    std::uint32_t account, std::optional<std::string> folder, std::uint32_t uid, bool starred = false)
{
    MailMessage message;
    message.accountID = fixedUuid(account);
    message.remoteFolderName = std::move(folder);
    message.uid = uid;
    message.isStarred = starred;
    return std::make_shared<const MailMessage>(std::move(message));
}

// One change of the list: a replacement (a first of none: a new message), or a change the log is
// not told of.
struct Change {
    SharedMailMessage before;
    SharedMailMessage after;
    bool unseen = false;
};

struct HoldsCase {
    const char* name;
    std::vector<Change> changes; // from revision 1 on, one revision each
    std::uint64_t readAt;
    std::uint32_t account;
    const char* folder;
    bool holds;
};

TEST(FolderChangeLog, TellsWhetherWhatWasReadOfAFolderStillHolds)
{
    const auto inbox5 = folderMessage(1, "INBOX", 5);
    const HoldsCase cases[] = {
        { "a flag edit keeps the folder", { { inbox5, folderMessage(1, "INBOX", 5, true) } }, 1, 1, "INBOX", true },
        { "a move touches the folder left", { { folderMessage(1, "Archive", 5), folderMessage(1, "Trash", 9) } }, 1, 1,
            "Archive", false },
        { "a move touches the folder reached", { { folderMessage(1, "Archive", 5), folderMessage(1, "Trash", 9) } }, 1,
            1, "Trash", false },
        { "a move leaves other folders", { { folderMessage(1, "Archive", 5), folderMessage(1, "Trash", 9) } }, 1, 1,
            "Sent", true },
        { "a folder of that name of another account stays",
            { { folderMessage(2, "Trash", 3), folderMessage(2, "Archive", 3) } }, 1, 1, "Trash", true },
        { "new mail touches its folder, the inbox in any case", { { nullptr, folderMessage(1, "inbox", 7) } }, 1, 1,
            "INBOX", false },
        { "other folders than the inbox keep their case", { { nullptr, folderMessage(1, "archive", 7) } }, 1, 1,
            "Archive", true },
        { "a UID forgotten touches its folder", { { inbox5, folderMessage(1, "INBOX", 0) } }, 1, 1, "INBOX", false },
        { "mail without a UID or folder touches nothing",
            { { nullptr, folderMessage(1, "INBOX", 0) }, { nullptr, folderMessage(1, std::nullopt, 4) } }, 1, 1,
            "INBOX", true },
        { "a change after the read is seen",
            { { inbox5, folderMessage(1, "INBOX", 5, true) }, { nullptr, folderMessage(1, "INBOX", 6) } }, 2, 1,
            "INBOX", false },
        { "a change before the read is not held against it",
            { { nullptr, folderMessage(1, "INBOX", 6) }, { inbox5, folderMessage(1, "INBOX", 5, true) } }, 2, 1,
            "INBOX", true },
        { "an unseen change after the read", { { {}, {}, true }, { inbox5, folderMessage(1, "INBOX", 5, true) } }, 1, 1,
            "Sent", false },
        { "an unseen change before the read", { { {}, {}, true }, { inbox5, folderMessage(1, "INBOX", 5, true) } }, 2,
            1, "Sent", true },
        { "an unseen change after the last one told",
            { { inbox5, folderMessage(1, "INBOX", 5, true) }, { {}, {}, true } }, 1, 1, "Sent", false },
    };
    for (const HoldsCase& c : cases) {
        SCOPED_TRACE(c.name);
        FolderChangeLog log(1);
        std::uint64_t revision = 1;
        for (const Change& change : c.changes) {
            if (change.unseen) {
                ++revision;
                continue;
            }
            if (change.before) {
                const std::pair<SharedMailMessage, SharedMailMessage> replaced[] = { { change.before, change.after } };
                log.noteReplaced(revision++, replaced);
            } else {
                const SharedMailMessage added[] = { change.after };
                log.noteAdded(revision++, added);
            }
        }
        EXPECT_EQ(log.holds(c.readAt, revision, fixedUuid(c.account), c.folder), c.holds);
    }
}

} // namespace
} // namespace zevezazi::test
