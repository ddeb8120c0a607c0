#include "ZeveZaziCore/Models/MailMailboxKind.h"

#include <array>

#include "ReruVaz/Localization/ZirnText.h"

namespace zevezazi {

namespace {

struct KindInfo {
    MailMailboxKind kind;
    std::string_view raw;
    std::string_view english;
    std::string_view turkish;
    std::string_view symbol;
    std::string_view folder;
};

// One row per case, in declaration order.
constexpr std::array<KindInfo, 11> kKinds { {
    { MailMailboxKind::inbox, "inbox", "Inbox", "Gelen Kutusu", "tray.fill", "INBOX" },
    { MailMailboxKind::vip, "vip", "VIP", "VIP Gönderenler", "crown.fill", "INBOX" },
    { MailMailboxKind::starred, "starred", "Starred", "Yıldızlılar", "star.fill", "INBOX" },
    { MailMailboxKind::snoozed, "snoozed", "Snoozed", "Ertelenenler", "clock.fill", "INBOX" },
    { MailMailboxKind::scheduled, "scheduled", "Scheduled", "Zamanlananlar", "calendar.badge.clock", "INBOX" },
    { MailMailboxKind::sent, "sent", "Sent", "Gönderilenler", "paperplane.fill", "Sent" },
    { MailMailboxKind::drafts, "drafts", "Drafts", "Taslaklar", "doc.text.fill", "Drafts" },
    { MailMailboxKind::receipts, "receipts", "Receipts", "Faturalar", "receipt.fill", "INBOX" },
    { MailMailboxKind::archive, "archive", "Archive", "Arşiv", "archivebox.fill", "Archive" },
    { MailMailboxKind::junk, "junk", "Junk", "İstenmeyen", "exclamationmark.shield.fill", "Junk" },
    { MailMailboxKind::trash, "trash", "Trash", "Çöp Kutusu", "trash.fill", "Trash" },
} };

constexpr std::array<MailMailboxKind, kKinds.size()> kAllKinds = [] {
    std::array<MailMailboxKind, kKinds.size()> kinds {};
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        kinds[i] = kKinds[i].kind;
    return kinds;
}();

constexpr bool rowsMatchDeclarationOrder()
{
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        if (static_cast<std::size_t>(kKinds[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(rowsMatchDeclarationOrder());

const KindInfo& info(MailMailboxKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

} // namespace

std::string_view toRaw(MailMailboxKind kind) { return info(kind).raw; }

std::optional<MailMailboxKind> mailMailboxKindFromRaw(std::string_view raw)
{
    for (const auto& row : kKinds) {
        if (row.raw == raw)
            return row.kind;
    }
    return std::nullopt;
}

std::span<const MailMailboxKind> allMailMailboxKinds() { return kAllKinds; }

std::string title(MailMailboxKind kind, reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText(info(kind).english, info(kind).turkish, language);
}

std::string_view symbolName(MailMailboxKind kind) { return info(kind).symbol; }

std::string_view imapFolderName(MailMailboxKind kind) { return info(kind).folder; }

} // namespace zevezazi
