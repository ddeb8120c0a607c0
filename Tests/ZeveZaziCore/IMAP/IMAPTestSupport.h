#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi::test {

// The MailNetworkError that `work` throws, or none.
template <class Work> std::optional<MailNetworkError> networkErrorOf(Work&& work)
{
    try {
        std::forward<Work>(work)();
    } catch (const MailNetworkError& error) {
        return error;
    }
    return std::nullopt;
}

inline MailAccount scriptedAccount(MailTLSMode mode = MailTLSMode::implicitTLS, std::string username = "alice")
{
    MailAccount account;
    account.emailAddress = "alice@example.test";
    account.username = std::move(username);
    account.imapHost = "imap.example.test";
    account.imapPort = 993;
    account.imapTLSMode = mode;
    return account;
}

} // namespace zevezazi::test
