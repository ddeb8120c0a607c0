#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/FilingWriteBack.h"

namespace zevezazi::test {
namespace {

using Kind = MailMailboxKind;

// Only marks filing set and moves into the archive or the trash go to the server: a mark it took
// away, or mail it left where it was, is not written back.
TEST(FilingWriteBack, SortsWhatFilingDidIntoMarksAndMoves)
{
    struct Case {
        const char* name;
        FilingWriteBack::Found found;
        bool isRead, isStarred;
        Kind filedIn;
        bool read, starred;
        std::optional<Kind> moved;
    };
    const Case cases[] = {
        { "mute-reads-and-archives", { false, false, Kind::inbox }, true, false, Kind::archive, true, false,
            Kind::archive },
        { "block-reads-and-trashes", { false, false, Kind::inbox }, true, false, Kind::trash, true, false,
            Kind::trash },
        { "already-read", { true, false, Kind::inbox }, true, false, Kind::archive, false, false, Kind::archive },
        { "rule-stars", { false, false, Kind::inbox }, false, true, Kind::inbox, false, true, std::nullopt },
        { "already-in-the-trash", { true, false, Kind::trash }, true, false, Kind::trash, false, false, std::nullopt },
        { "to-another-mailbox", { false, false, Kind::inbox }, false, false, Kind::vip, false, false, std::nullopt },
        { "mark-taken-away", { true, true, Kind::inbox }, false, false, Kind::inbox, false, false, std::nullopt },
    };
    const reruvaz::TimePoint now {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage message = mail(1, now, "Filed");
        message.isRead = c.isRead;
        message.isStarred = c.isStarred;
        message.mailbox = c.filedIn;
        const auto filed = std::make_shared<const MailMessage>(message);
        FilingWriteBack filing;
        filing.note(c.found, filed);
        EXPECT_EQ(filing.read.size(), c.read ? 1u : 0u);
        EXPECT_EQ(filing.starred.size(), c.starred ? 1u : 0u);
        EXPECT_EQ(filing.archived.size(), c.moved == Kind::archive ? 1u : 0u);
        EXPECT_EQ(filing.trashed.size(), c.moved == Kind::trash ? 1u : 0u);
        EXPECT_EQ(filing.empty(), !c.read && !c.starred && !c.moved);
        for (const auto* moves : { &filing.archived, &filing.trashed }) {
            for (const auto& [before, after] : *moves) {
                // Found on the server where it arrived, by the same folder and UID.
                EXPECT_EQ(before->mailbox, c.found.mailbox);
                EXPECT_EQ(before->uid, filed->uid);
                EXPECT_EQ(after, filed);
            }
        }
    }
}

// A stored message's edit keeps the version before it for the move: the write-back answers with it.
TEST(FilingWriteBack, AnEditKeepsTheStoredVersionBeforeIt)
{
    MailMessage message = mail(1, reruvaz::TimePoint {}, "Muted");
    const auto before = std::make_shared<const MailMessage>(message);
    message.mailbox = Kind::archive;
    message.isRead = true;
    const auto after = std::make_shared<const MailMessage>(message);
    const FilingWriteBack filing = FilingWriteBack::ofEdits({ { before, after } });
    ASSERT_EQ(filing.archived.size(), 1u);
    EXPECT_EQ(filing.archived[0].first, before);
    EXPECT_EQ(filing.archived[0].second, after);
    ASSERT_EQ(filing.read.size(), 1u);
}

} // namespace
} // namespace zevezazi::test
