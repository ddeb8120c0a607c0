#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// The mailboxes of the sidebar and the folder a message is filed in. The raw value is the case
// name, which is also the identity and the JSON form; the declaration order is the sidebar's.
enum class MailMailboxKind : std::uint8_t {
    inbox,
    vip,
    starred,
    snoozed,
    scheduled,
    sent,
    drafts,
    receipts,
    archive,
    junk,
    trash,
};

std::string_view toRaw(MailMailboxKind kind);
// Exact and case-sensitive.
std::optional<MailMailboxKind> mailMailboxKindFromRaw(std::string_view raw);
std::span<const MailMailboxKind> allMailMailboxKinds();
std::string title(MailMailboxKind kind, reruvaz::ZirnLanguage language);
std::string_view symbolName(MailMailboxKind kind);
// The server folder the IMAP client falls back to when the server's folder list offers no match;
// the mailboxes that are views over the inbox (VIP, starred, ...) live in "INBOX".
std::string_view imapFolderName(MailMailboxKind kind);

} // namespace zevezazi
