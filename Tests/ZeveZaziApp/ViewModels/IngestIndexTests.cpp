#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/IngestIndex.h"

namespace zevezazi::test {
namespace {

SharedMailMessage indexed(std::uint32_t account, std::optional<std::string> folder, std::uint32_t uid,
    std::string messageID = {}, MailMailboxKind mailbox = MailMailboxKind::inbox)
{
    MailMessage message;
    message.accountID = fixedUuid(account);
    message.remoteFolderName = std::move(folder);
    message.uid = uid;
    message.messageIDHeader = std::move(messageID);
    message.mailbox = mailbox;
    return std::make_shared<const MailMessage>(std::move(message));
}

struct PlaceCase {
    const char* name;
    SharedMailMessage fetched;
    bool held;
};

TEST(IngestIndex, FindsAStoredPlaceOnlyUnderItsAccountFolderAndUID)
{
    const std::vector<SharedMailMessage> stored {
        indexed(1, "Work", 7),
        indexed(1, std::nullopt, 9), // the inbox's own folder, named by its mailbox
        indexed(2, "Work", 8),
        indexed(1, "Drafts", 0, "<draft@x>"),
    };
    const IngestIndex index = IngestIndex::of(stored);
    const PlaceCase cases[] = {
        { "same-place", indexed(1, "Work", 7), true },
        { "other-uid", indexed(1, "Work", 8), false },
        { "other-account", indexed(2, "Work", 7), false },
        { "other-folder", indexed(1, "Archive", 7), false },
        { "folder-case-differs", indexed(1, "work", 7), false },
        { "inbox-by-name-or-by-mailbox", indexed(1, "INBOX", 9), true },
        { "mailbox-default-name", indexed(1, std::nullopt, 9), true },
        { "sent-mailbox-is-another-folder", indexed(1, std::nullopt, 9, {}, MailMailboxKind::sent), false },
        { "no-uid-has-no-place", indexed(1, "Drafts", 0), false },
        { "unknown-account", indexed(3, "Work", 7), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(index.holdsPlaceOf(c.fetched->accountID, *c.fetched), c.held);
    }
    EXPECT_TRUE(index.holdsMessageID("<draft@x>"));
    EXPECT_FALSE(index.holdsMessageID("<draft@y>"));
    EXPECT_FALSE(index.holdsMessageID(""));
    EXPECT_FALSE(IngestIndex().holdsPlaceOf(fixedUuid(1), *stored.front()));
    EXPECT_FALSE(IngestIndex().holdsMessageID("<draft@x>"));
}

// A sync adds its mail one message at a time, the tables growing many times over; a Message-ID
// longer than the blocks the texts are kept in, and texts kept across a move of the index, stay found.
TEST(IngestIndex, KeepsEverythingAddedAcrossGrowthAndMoves)
{
    IngestIndex growing;
    constexpr std::uint32_t count = 5000;
    const std::string huge = "<" + std::string(70 * 1024, 'h') + "@x>";
    for (std::uint32_t uid = 1; uid <= count; ++uid) {
        const std::string folder = uid % 3 == 0 ? "INBOX" : uid % 3 == 1 ? "Work" : "Lists";
        growing.add(fixedUuid(1), *indexed(1, folder, uid, "<m" + std::to_string(uid) + "@x>"));
        if (uid == count / 2)
            growing.add(fixedUuid(1), *indexed(1, "Work", 0, huge));
    }
    const IngestIndex index = std::move(growing);
    std::uint32_t missing = 0;
    std::uint32_t wrong = 0;
    for (std::uint32_t uid = 1; uid <= count; ++uid) {
        const std::string folder = uid % 3 == 0 ? "INBOX" : uid % 3 == 1 ? "Work" : "Lists";
        const std::string other = uid % 3 == 0 ? "Work" : "INBOX";
        missing += !index.holdsPlaceOf(fixedUuid(1), *indexed(1, folder, uid));
        missing += !index.holdsMessageID("<m" + std::to_string(uid) + "@x>");
        wrong += index.holdsPlaceOf(fixedUuid(1), *indexed(1, other, uid));
        wrong += index.holdsPlaceOf(fixedUuid(1), *indexed(1, folder, uid + count));
        wrong += index.holdsMessageID("<m" + std::to_string(uid + count) + "@x>");
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(index.holdsMessageID(huge));
    EXPECT_FALSE(index.holdsMessageID(huge.substr(1)));
}

} // namespace
} // namespace zevezazi::test
