#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace reruvaz {

// Why a secret could not be saved in the system keyring. The texts are English in every interface
// language; callers turn the case into their own messages. Neither the text nor the detail ever
// holds the secret.
class ZirnKeychainError : public std::runtime_error {
public:
    enum class Case {
        // No Secret Service answers on the session bus (no bus, or no keyring daemon on it).
        unavailable,
        // The keyring is locked and was not unlocked (the unlock prompt was dismissed or could not
        // be shown).
        locked,
        // The secret, service or account is not UTF-8 text, or holds a NUL character.
        invalidText,
        // The keyring answered but refused or failed the store.
        storeFailed,
    };

    ZirnKeychainError(Case errorCase, std::string detail);

    Case errorCase() const { return m_case; }
    // The platform's own explanation (D-Bus or libsecret message), or which argument was invalid.
    const std::string& detail() const { return m_detail; }

private:
    Case m_case = Case::storeFailed;
    std::string m_detail;
};

// The kit's only access to the system keyring (Secret Service, through libsecret): one secret text
// per pair of service and account name, in the user's default collection. It keeps no state; every
// call blocks until the keyring daemon has answered (or an unlock prompt has ended), so call it
// off the main thread. Any thread may call it, concurrently.
struct ZirnKeychainStore {
    // Stores the secret for the pair, replacing an earlier one in a single keyring operation: when
    // the store fails, the earlier secret is still there. Throws ZirnKeychainError. There is no
    // fallback store: without a keyring the secret is not kept anywhere.
    static void save(const std::string& secret, const std::string& service, const std::string& account);
    // The stored secret, or none: absent, locked, unreachable and non-UTF-8 items all look alike.
    static std::optional<std::string> load(const std::string& service, const std::string& account);
    // Removes the pair's items; absent items and every failure are ignored.
    static void remove(const std::string& service, const std::string& account) noexcept;
};

} // namespace reruvaz
