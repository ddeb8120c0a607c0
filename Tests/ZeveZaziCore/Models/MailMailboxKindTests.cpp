#include "ZeveZaziCore/Models/MailMailboxKind.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zevezazi;
using reruvaz::ZirnLanguage;

TEST(MailMailboxKind, CasesInSidebarOrderWithTheirTexts)
{
    struct Case {
        MailMailboxKind kind;
        std::string_view raw;
        std::string_view english;
        std::string_view turkish;
        std::string_view symbol;
        std::string_view folder;
    };
    using enum MailMailboxKind;
    constexpr Case cases[] = {
        { inbox, "inbox", "Inbox", "Gelen Kutusu", "tray.fill", "INBOX" },
        { vip, "vip", "VIP", "VIP Gönderenler", "crown.fill", "INBOX" },
        { starred, "starred", "Starred", "Yıldızlılar", "star.fill", "INBOX" },
        { snoozed, "snoozed", "Snoozed", "Ertelenenler", "clock.fill", "INBOX" },
        { scheduled, "scheduled", "Scheduled", "Zamanlananlar", "calendar.badge.clock", "INBOX" },
        { sent, "sent", "Sent", "Gönderilenler", "paperplane.fill", "Sent" },
        { drafts, "drafts", "Drafts", "Taslaklar", "doc.text.fill", "Drafts" },
        { receipts, "receipts", "Receipts", "Faturalar", "receipt.fill", "INBOX" },
        { archive, "archive", "Archive", "Arşiv", "archivebox.fill", "Archive" },
        { junk, "junk", "Junk", "İstenmeyen", "exclamationmark.shield.fill", "Junk" },
        { trash, "trash", "Trash", "Çöp Kutusu", "trash.fill", "Trash" },
    };
    std::vector<MailMailboxKind> order;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        order.push_back(c.kind);
        EXPECT_EQ(toRaw(c.kind), c.raw);
        EXPECT_EQ(mailMailboxKindFromRaw(c.raw), c.kind);
        EXPECT_EQ(title(c.kind, ZirnLanguage::en), c.english);
        EXPECT_EQ(title(c.kind, ZirnLanguage::tr), c.turkish);
        EXPECT_EQ(symbolName(c.kind), c.symbol);
        EXPECT_EQ(imapFolderName(c.kind), c.folder);
    }
    EXPECT_EQ(std::vector(allMailMailboxKinds().begin(), allMailMailboxKinds().end()), order);
}

TEST(MailMailboxKind, RawValuesAreExact)
{
    for (const auto raw : { "Inbox", "INBOX", "VIP", " inbox", "trash ", "spam", "" }) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(mailMailboxKindFromRaw(raw), std::nullopt);
    }
}
