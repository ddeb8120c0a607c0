#pragma once

#include <cstdint>
#include <map>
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
    // IMAP only: the listed names of the folders whose name on the server is not the modified
    // UTF-7 of their name (MailAccount::customIMAPFolderWireNames).
    std::map<std::string, std::string> mailboxWireNames {};

    friend bool operator==(const MailConnectionTestResult&, const MailConnectionTestResult&) = default;
};

} // namespace zevezazi
