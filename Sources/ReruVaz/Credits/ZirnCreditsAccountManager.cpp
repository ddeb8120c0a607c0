#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"

#include <cstdlib>

#include "ReruVaz/Credits/ZirnCreditsTokenFile.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Http/ZirnEndpointOverride.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"

namespace reruvaz {

namespace {

namespace TokenFile = ZirnCreditsTokenFile;

struct Locations {
    std::filesystem::path primary;
    std::optional<std::filesystem::path> legacy;
};

Locations locate(const ZirnCreditsAccountManager::Options& options)
{
    if (options.accountDirectory) {
        Locations result { *options.accountDirectory / TokenFile::fileName, std::nullopt };
        if (options.legacySeoDirectory)
            result.legacy = *options.legacySeoDirectory / TokenFile::fileName;
        return result;
    }
    // Only the first variable that is set is looked at, even when it is blank.
    auto variable = endpoint::environmentValue("DAVOVAV_ACCOUNT_DIR");
    if (!variable)
        variable = endpoint::environmentValue("BRANNICKSEO_ACCOUNT_DIR");
    if (variable && !text::trimWhitespaceAndNewlines(*variable).empty())
        return { std::filesystem::path(*variable) / TokenFile::fileName, std::nullopt };
    const auto support = xdg::dataHome();
    return { support / "Davovav" / TokenFile::fileName, support / "com.brannickSEO.brannickSEO" / TokenFile::fileName };
}

std::optional<std::string> tokenIn(const std::filesystem::path& file, const std::string& key)
{
    const auto members = TokenFile::read(file);
    if (!members)
        return std::nullopt;
    const auto found = members->find(key);
    if (found == members->end())
        return std::nullopt;
    auto token = text::trimWhitespaceAndNewlines(found->second);
    if (token.empty())
        return std::nullopt;
    return token;
}

// Removes the member when the file holds it; a damaged file is left alone.
void removeMember(const std::filesystem::path& file, const std::string& key)
{
    auto members = TokenFile::read(file);
    if (!members || members->erase(key) == 0)
        return;
    // Never fails towards the caller; the old file stays whole when the write fails.
    (void)TokenFile::write(*members, file);
}

} // namespace

ZirnCreditsSecretStore ZirnCreditsSecretStore::keyring()
{
    return {
        [](const std::string& secret, const std::string& service, const std::string& account) {
            ZirnKeychainStore::save(secret, service, account);
        },
        [](const std::string& service, const std::string& account) {
            return ZirnKeychainStore::load(service, account);
        },
        [](const std::string& service, const std::string& account) { ZirnKeychainStore::remove(service, account); },
    };
}

ZirnCreditsAccountManager::ZirnCreditsAccountManager(Options options)
    : m_gatewayURLOverride(std::move(options.gatewayURLOverride))
    , m_secrets(std::move(options.secrets))
{
    auto locations = locate(options);
    m_primaryAccountFile = std::move(locations.primary);
    m_legacySeoAccountFile = std::move(locations.legacy);
}

ZirnCreditsAccountManager::ZirnCreditsAccountManager()
    : ZirnCreditsAccountManager(Options {})
{
}

const std::shared_ptr<ZirnCreditsAccountManager>& ZirnCreditsAccountManager::shared()
{
    static const auto manager = std::make_shared<ZirnCreditsAccountManager>();
    return manager;
}

std::string_view ZirnCreditsAccountManager::defaultGatewayURL() { return cloud::defaultGatewayURL; }

std::string_view ZirnCreditsAccountManager::defaultPortalURL() { return cloud::defaultPortalURL; }

namespace {

std::optional<std::string> portalPage(std::string_view portalBase, std::string_view path)
{
    auto url = endpoint::strippingSlashes(portalBase) + std::string(path);
    if (!ZirnWebBrowser::isOpenable(url))
        return std::nullopt;
    return url;
}

} // namespace

std::optional<std::string> ZirnCreditsAccountManager::topUpURL(std::string_view portalBase, ZirnLanguage language)
{
    return portalPage(portalBase, language == ZirnLanguage::tr ? "/kredi" : "/en/credits");
}

std::optional<std::string> ZirnCreditsAccountManager::budgetsURL(std::string_view portalBase, ZirnLanguage language)
{
    return portalPage(portalBase, language == ZirnLanguage::tr ? "/kullanim" : "/en/usage");
}

std::string ZirnCreditsAccountManager::resolvedGatewayURL(std::optional<std::string_view> override)
{
    return creditsgateway::resolvedURL(override);
}

std::string ZirnCreditsAccountManager::currentAppHeader()
{
    const auto bundle = ZirnBundle::main();
    const auto name = ZirnFeedbackService::resolvedCurrentAppName(bundle, "Davovav");
    const auto version = ZirnAppVersion::current(bundle, "1.0.0", "100");
    return name + "/" + version.shortVersion + " Linux";
}

std::string ZirnCreditsAccountManager::keyringService() const
{
    return std::string(keyringServicePrefix) + m_primaryAccountFile.string();
}

std::string ZirnCreditsAccountManager::gatewayURL() const { return resolvedGatewayURL(m_gatewayURLOverride); }

std::optional<std::string> ZirnCreditsAccountManager::savedToken()
{
    const auto key = TokenFile::tokenKey(gatewayURL());
    std::lock_guard lock(m_fileMutex);
    if (const auto stored = m_secrets.load(keyringService(), key)) {
        auto token = text::trimWhitespaceAndNewlines(*stored);
        if (!token.empty())
            return token;
    }
    if (auto token = tokenIn(m_primaryAccountFile, key))
        return token;
    if (m_legacySeoAccountFile)
        return tokenIn(*m_legacySeoAccountFile, key);
    return std::nullopt;
}

Result<void, ZirnKeychainError> ZirnCreditsAccountManager::saveToken(std::string_view token)
{
    const auto trimmed = text::trimWhitespaceAndNewlines(token);
    if (trimmed.empty())
        return {};
    const auto key = TokenFile::tokenKey(gatewayURL());
    std::lock_guard lock(m_fileMutex);
    try {
        m_secrets.save(trimmed, keyringService(), key);
    } catch (const ZirnKeychainError& error) {
        return fail(error);
    }
    // The keyring holds it now; a copy in the clear (an older build's, or a sibling's) goes, from
    // the sibling's legacy file too: that application reads the keyring item instead.
    removeMember(m_primaryAccountFile, key);
    if (m_legacySeoAccountFile)
        removeMember(*m_legacySeoAccountFile, key);
    return {};
}

void ZirnCreditsAccountManager::clearLocalToken()
{
    const auto key = TokenFile::tokenKey(gatewayURL());
    std::lock_guard lock(m_fileMutex);
    m_secrets.remove(keyringService(), key);
    removeMember(m_primaryAccountFile, key);
    if (m_legacySeoAccountFile)
        removeMember(*m_legacySeoAccountFile, key);
}

} // namespace reruvaz
