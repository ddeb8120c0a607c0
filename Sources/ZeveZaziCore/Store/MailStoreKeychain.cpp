#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "ZeveZaziCore/Models/MailKeychainConstants.h"
#include "ZeveZaziCore/Store/MailStore.h"

// The store's two kinds of secret live only in the system keyring, never in the data files. There
// is deliberately no fallback: when the keyring cannot take a secret, saving it fails.

namespace zevezazi {

namespace {

// Made for each call, never kept in a static: at the process's exit a job the shared worker pool
// still runs (a write-back round, which the pool lets end) loads a password after the statics
// made since the pool have been destroyed, and would look for the secret under freed memory.
std::string service() { return std::string(MailKeychainConstants::service); }

std::string aiKeyAccount() { return std::string(MailKeychainConstants::aiAPIKeyAccount); }

} // namespace

void MailStore::savePassword(const std::string& password, const reruvaz::Uuid& accountID) const
{
    reruvaz::ZirnKeychainStore::save(password, service(), MailKeychainConstants::passwordAccountKey(accountID));
}

std::optional<std::string> MailStore::loadPassword(const reruvaz::Uuid& accountID) const
{
    return reruvaz::ZirnKeychainStore::load(service(), MailKeychainConstants::passwordAccountKey(accountID));
}

void MailStore::deletePassword(const reruvaz::Uuid& accountID) const
{
    reruvaz::ZirnKeychainStore::remove(service(), MailKeychainConstants::passwordAccountKey(accountID));
}

void MailStore::saveAIAPIKey(const std::string& key) const
{
    reruvaz::ZirnKeychainStore::save(key, service(), aiKeyAccount());
}

std::optional<std::string> MailStore::loadAIAPIKey() const
{
    return reruvaz::ZirnKeychainStore::load(service(), aiKeyAccount());
}

void MailStore::deleteAIAPIKey() const { reruvaz::ZirnKeychainStore::remove(service(), aiKeyAccount()); }

} // namespace zevezazi
