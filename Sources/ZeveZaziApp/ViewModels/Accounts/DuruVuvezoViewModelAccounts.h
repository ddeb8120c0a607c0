#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailAccount.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The view model's accounts: saving one (its keyring item written on a worker, the sync following
// once the keyring has answered) and removing one, the stand-ins for accounts the stored mail names
// that are not configured, and the accounts' own addresses the contacts were harvested for. Owned
// by the view model, whose published accounts it changes; it lives exactly as long as the view
// model, so a result posted back to a living view model finds it too. Main thread only, like the
// view model.
class DuruVuvezoViewModelAccounts {
public:
    explicit DuruVuvezoViewModelAccounts(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelAccounts(const DuruVuvezoViewModelAccounts&) = delete;
    DuruVuvezoViewModelAccounts& operator=(const DuruVuvezoViewModelAccounts&) = delete;

    // ---- see the view model's operations of the same names ----
    void saveAccount(const MailAccount& account, const std::string& password);
    void removeAccount(const MailAccount& account);
    std::vector<MailAccount> unknownAccounts() const;

    // ---- the accounts' own addresses ----
    // The addresses of `accounts`, lower case: mail to or from them is the person's own.
    static std::set<std::string> ownAddresses(const std::vector<MailAccount>& accounts);
    // Takes the accounts' addresses as those the contacts are harvested for; true when they
    // changed (a sync date or an error text does not).
    bool followOwnAddresses();

private:
    // Gives the mail and sync marks of an unknown account with the address of `account` to it.
    void relinkUnknownAccount(const MailAccount& account);
    // The end of saveAccount, once the keyring has answered (`keyringFailure`: why it refused).
    void finishSavingAccount(const reruvaz::Uuid& accountID, const std::optional<std::string>& keyringFailure);
    // The address most of the mail of the unknown account `accountID` stands for, read from its
    // first unknownAccountAddressSample messages, and how many were read.
    std::pair<std::string, std::int64_t> mostFrequentOwnAddress(const reruvaz::Uuid& accountID) const;

    DuruVuvezoViewModel& m_viewModel;
    // The account addresses the contacts were last harvested for.
    std::set<std::string> m_ownAddresses;
    // The address each unknown account stands for, with how many of its messages it was read
    // from (see unknownAccounts).
    mutable std::unordered_map<reruvaz::Uuid, std::pair<std::string, std::int64_t>> m_unknownAccountAddresses;
};

} // namespace zevezazi
