#pragma once

// Fixed values of the mail core that are ours to choose: provider server names, the demo
// account's host. Kept in one place so that the records, the protocol clients and the store
// agree on them.

#include <string_view>

namespace zevezazi::constants {

// ---- accounts, provider presets and the demo inbox ----

// The providers' published server names, for IMAP over implicit TLS and for SMTP on the
// preset's port and TLS mode.
inline constexpr std::string_view gmailIMAPHost = "imap.gmail.com";
inline constexpr std::string_view gmailSMTPHost = "smtp.gmail.com";
inline constexpr std::string_view icloudIMAPHost = "imap.mail.me.com";
inline constexpr std::string_view icloudSMTPHost = "smtp.mail.me.com";
inline constexpr std::string_view outlookIMAPHost = "outlook.office365.com";
inline constexpr std::string_view outlookSMTPHost = "smtp.office365.com";
inline constexpr std::string_view fastmailIMAPHost = "imap.fastmail.com";
inline constexpr std::string_view fastmailSMTPHost = "smtp.fastmail.com";
inline constexpr std::string_view yahooIMAPHost = "imap.mail.yahoo.com";
inline constexpr std::string_view yahooSMTPHost = "smtp.mail.yahoo.com";
inline constexpr std::string_view yandexIMAPHost = "imap.yandex.com";
inline constexpr std::string_view yandexSMTPHost = "smtp.yandex.com";

// Where the Proton Mail Bridge listens on the user's own machine.
inline constexpr std::string_view protonBridgeHost = "127.0.0.1";

// The pseudo-domain the mail core names itself by where no real host applies: the SMTP
// greeting and generated Message-IDs. ".local" is reserved for link-local names (RFC 6762),
// so it can never be a real provider's server.
inline constexpr std::string_view mailPseudoDomain = "zevezazi.local";
// The IMAP host of the demo account of the starter inbox; an account with exactly this host
// is the demo account and is never synced or sent from.
inline constexpr std::string_view sampleAccountIMAPHost = "sample.zevezazi.local";

} // namespace zevezazi::constants
