#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zevezazi {

// The outcome of one live test of an IMAP or SMTP server, shown by the account setup sheet.
// Never stored.
struct MailConnectionTestResult {
    bool success = false;
    std::string protocolName; // "IMAP" or "SMTP"
    std::string banner; // the server's greeting line
    std::vector<std::string> capabilities;
    std::vector<std::string> mailboxes; // IMAP only
    std::int64_t latencyMs = 0;
    std::optional<std::string> errorMessage; // none on success

    friend bool operator==(const MailConnectionTestResult&, const MailConnectionTestResult&) = default;
};

} // namespace zevezazi
