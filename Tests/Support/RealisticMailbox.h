#pragma once

// A stored mailbox of realistic messages (RealisticMessages.h), for starting the real program on:
// the first `count` of the set on one switched-off account, so that no sync at its start moves
// what is measured or seen. Every message of the set is HTML with a plain-text part, so the
// conversation the program opens by itself at its start is one.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/RealisticMessages.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi::test {

// The mailbox's one account, switched off.
inline MailAccount switchedOffAccount()
{
    MailAccount account;
    account.emailAddress = "me@example.org";
    account.imapHost = "imap.example.org";
    account.isEnabled = false;
    return account;
}

// Writes the mailbox into the store folder `store` (<XDG_DATA_HOME>/Davovav/ZeveZazi).
inline void writeRealisticMailbox(const std::filesystem::path& store, std::size_t count, reruvaz::ZirnAppLogger& logger)
{
    std::vector<MailMessage> messages;
    messages.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        messages.push_back(makeRealisticMessage(i));
    MailStore seed(store, &logger);
    seed.saveAccounts({ switchedOffAccount() });
    seed.saveMessages(messages);
}

} // namespace zevezazi::test
