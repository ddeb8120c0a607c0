#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/SyncFolderFacts.h"

namespace zevezazi::test {
namespace {

struct Stored {
    std::uint32_t account;
    std::optional<std::string> folder;
    std::uint32_t uid;
};

struct FactsCase {
    const char* name;
    std::vector<Stored> messages;
    const char* folder;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> uidRange; // highest, lowest
    std::vector<std::size_t> withUIDs; // places in `messages`, in their order
};

// A folder's mark derived from the mail stored there before marks existed: the highest and the
// lowest UID of the account's messages in it, the inbox named in any case.
TEST(SyncFolderFacts, ReadsTheFolderAsItsMarkIsDerived)
{
    const FactsCase cases[] = {
        { "highest and lowest in any order", { { 1, "Archive", 40 }, { 1, "Archive", 7 }, { 1, "Archive", 12 } },
            "Archive", std::pair(40u, 7u), { 0, 1, 2 } },
        { "one message", { { 1, "Archive", 9 } }, "Archive", std::pair(9u, 9u), { 0 } },
        { "the inbox in any case", { { 1, "inbox", 3 }, { 1, "INBOX", 8 }, { 1, "Inbox", 5 } }, "INBOX",
            std::pair(8u, 3u), { 0, 1, 2 } },
        { "other folders by their exact name", { { 1, "archive", 30 }, { 1, "Archive", 4 } }, "Archive",
            std::pair(4u, 4u), { 1 } },
        { "another account's mail left out", { { 2, "Archive", 90 }, { 1, "Archive", 6 } }, "Archive",
            std::pair(6u, 6u), { 1 } },
        { "mail without a UID left out", { { 1, "Archive", 0 }, { 1, "Archive", 2 } }, "Archive", std::pair(2u, 2u),
            { 1 } },
        { "mail of no server folder left out", { { 1, std::nullopt, 50 }, { 1, "Archive", 2 } }, "Archive",
            std::pair(2u, 2u), { 1 } },
        { "nothing stored there", { { 1, "Sent", 5 }, { 1, "Archive", 0 } }, "Archive", std::nullopt, {} },
        { "an empty list", {}, "INBOX", std::nullopt, {} },
    };
    for (const FactsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SharedMailMessage> messages;
        for (const Stored& s : c.messages) {
            MailMessage message;
            message.accountID = fixedUuid(s.account);
            message.remoteFolderName = s.folder;
            message.uid = s.uid;
            messages.push_back(std::make_shared<const MailMessage>(std::move(message)));
        }
        const SyncFolderFacts facts = SyncFolderFacts::read(messages, 17, fixedUuid(1), c.folder, true);
        EXPECT_EQ(facts.listRevision, 17u);
        EXPECT_EQ(facts.uidRange, c.uidRange);
        ASSERT_TRUE(facts.withUIDs.has_value());
        std::vector<SharedMailMessage> expected;
        for (const std::size_t place : c.withUIDs)
            expected.push_back(messages[place]);
        EXPECT_EQ(*facts.withUIDs, expected);
        EXPECT_FALSE(SyncFolderFacts::read(messages, 17, fixedUuid(1), c.folder, false).withUIDs.has_value());
    }
}

} // namespace
} // namespace zevezazi::test
