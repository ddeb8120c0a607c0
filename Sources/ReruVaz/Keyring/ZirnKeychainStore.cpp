#include "ReruVaz/Keyring/ZirnKeychainStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>
#include <utility>

#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

// Lookups and removals match service and account alone (not the schema name), so items that other
// tools such as secret-tool wrote for the pair are found as well.
const SecretSchema keychainSchema = {
    "com.davovav.GenericPassword",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using UniqueGError = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using UniqueAttributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using UniqueSecretValue = std::unique_ptr<SecretValue, SecretValueUnref>;

// Attribute values travel as C strings: a NUL inside would silently address another pair's item,
// and libsecret refuses (with only a warning) values that are not UTF-8.
bool isAttributeText(const std::string& value)
{
    return value.find('\0') == std::string::npos && text::isValidUtf8(value);
}

UniqueAttributes attributesFor(const std::string& service, const std::string& account)
{
    return UniqueAttributes(
        secret_attributes_build(&keychainSchema, "service", service.c_str(), "account", account.c_str(), nullptr));
}

std::string messageOf(GError* error)
{
    // Remote errors arrive as "GDBus.Error:org.freedesktop...: text"; the text alone reads better.
    if (g_dbus_error_is_remote_error(error))
        g_dbus_error_strip_remote_error(error);
    return error->message ? error->message : "unknown error";
}

// After the keyring daemon restarts, libsecret's cached connection still addresses the old daemon's
// unique bus name, and every later call in this process fails with ServiceUnknown. Dropping the
// cache lets one retry reach the new daemon. Locked and refused calls are not retried: that would
// show the user a second unlock prompt.
bool isStaleConnection(const GError* error)
{
    if (error->domain == G_IO_ERROR)
        return error->code == G_IO_ERROR_CLOSED;
    return error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER
            || error->code == G_DBUS_ERROR_DISCONNECTED);
}

// Runs `call(GError**)`, once more on a fresh connection when the first attempt met a stale one.
template <class Call> auto callKeyring(const Call& call)
{
    GError* rawError = nullptr;
    auto result = call(&rawError);
    if (rawError && isStaleConnection(rawError)) {
        g_clear_error(&rawError);
        secret_service_disconnect();
        result = call(&rawError);
    }
    return std::pair { result, UniqueGError(rawError) };
}

ZirnKeychainError::Case caseOf(const GError* error)
{
    using Case = ZirnKeychainError::Case;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return Case::locked;
    // Reaching the bus failed: no address, a dead socket, a refused connection or a dropped one.
    if (error->domain == G_IO_ERROR)
        return Case::unavailable;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN: // no keyring daemon and none to activate
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED: // activation found a daemon that did not start
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return Case::unavailable;
        default:
            break;
        }
    }
    return Case::storeFailed;
}

std::string messageFor(ZirnKeychainError::Case errorCase, const std::string& detail)
{
    using Case = ZirnKeychainError::Case;
    switch (errorCase) {
    case Case::unavailable:
        return "The system keyring is not available: " + detail;
    case Case::locked:
        return "The system keyring is locked: " + detail;
    case Case::invalidText:
    case Case::storeFailed:
        return "The secret could not be saved in the system keyring: " + detail;
    }
    return detail;
}

} // namespace

ZirnKeychainError::ZirnKeychainError(Case errorCase, std::string detail)
    : std::runtime_error(messageFor(errorCase, detail))
    , m_case(errorCase)
    , m_detail(std::move(detail))
{
}

void ZirnKeychainStore::save(const std::string& secret, const std::string& service, const std::string& account)
{
    using Case = ZirnKeychainError::Case;
    if (!text::isValidUtf8(secret))
        throw ZirnKeychainError(Case::invalidText, "the secret is not valid UTF-8 text");
    if (!isAttributeText(service))
        throw ZirnKeychainError(Case::invalidText, "the service name is not UTF-8 text or holds a NUL character");
    if (!isAttributeText(account))
        throw ZirnKeychainError(Case::invalidText, "the account name is not UTF-8 text or holds a NUL character");

    const auto attributes = attributesFor(service, account);
    if (!attributes)
        throw ZirnKeychainError(Case::invalidText, "the service or account name was refused");
    // The value is handed over with its length, so a secret is stored byte for byte; libsecret keeps
    // its copy in memory that is never swapped out.
    const UniqueSecretValue value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = service + " (" + account + ")";

    // One CreateItem call with "replace" set swaps the secret of the item with the same attributes
    // in place. Deleting first and adding after would lose the old secret whenever the add fails
    // (a locked keyring, a dismissed prompt, a daemon that went away).
    // No schema is passed here: with one, libsecret adds an "xdg:schema" attribute, and the daemon
    // then no longer sees a secret-tool item of the pair as the same item. It would keep both, and
    // a later load could return the stale one.
    const auto [stored, error] = callKeyring([&](GError** rawError) {
        return secret_service_store_sync(nullptr, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            value.get(), nullptr, rawError);
    });
    if (error) {
        const auto errorCase = caseOf(error.get());
        throw ZirnKeychainError(errorCase, messageOf(error.get()));
    }
    if (!stored)
        throw ZirnKeychainError(Case::storeFailed, "the keyring reported no reason");
}

std::optional<std::string> ZirnKeychainStore::load(const std::string& service, const std::string& account)
{
    if (!isAttributeText(service) || !isAttributeText(account))
        return std::nullopt;
    const auto attributes = attributesFor(service, account);
    if (!attributes)
        return std::nullopt;

    auto [rawValue, error] = callKeyring([&](GError** rawError) {
        return secret_service_lookup_sync(nullptr, &keychainSchema, attributes.get(), nullptr, rawError);
    });
    const UniqueSecretValue value(rawValue);
    if (error || !value)
        return std::nullopt;

    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (!bytes)
        return std::nullopt;
    const std::string_view secret(bytes, length);
    if (!text::isValidUtf8(secret))
        return std::nullopt;
    return std::string(secret);
}

void ZirnKeychainStore::remove(const std::string& service, const std::string& account) noexcept
{
    if (!isAttributeText(service) || !isAttributeText(account))
        return;
    const auto attributes = attributesFor(service, account);
    if (!attributes)
        return;
    callKeyring([&](GError** rawError) {
        return secret_service_clear_sync(nullptr, &keychainSchema, attributes.get(), nullptr, rawError);
    });
}

} // namespace reruvaz
