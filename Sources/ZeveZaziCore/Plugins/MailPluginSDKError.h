#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// The one error of the plugin side. Every case carries one English detail (an id, a path, a
// runtime name or a lower-level message), except executionTimedOut, which carries the limit in
// whole seconds. what() is the English description.
class MailPluginSDKError : public std::runtime_error {
public:
    enum class Case : std::uint8_t {
        invalidManifest,
        reservedPluginID,
        unsafeArchive,
        installFailed,
        executionNotTrusted,
        scriptModifiedSinceTrust,
        runtimeUnavailable,
        executionFailed,
        executionTimedOut,
        invalidOutput,
        notFound,
        serverError,
        networkError,
    };

    MailPluginSDKError(Case errorCase, std::string detail);
    static MailPluginSDKError invalidManifest(std::string detail)
    {
        return { Case::invalidManifest, std::move(detail) };
    }
    static MailPluginSDKError reservedPluginID(std::string id) { return { Case::reservedPluginID, std::move(id) }; }
    static MailPluginSDKError unsafeArchive(std::string detail) { return { Case::unsafeArchive, std::move(detail) }; }
    static MailPluginSDKError installFailed(std::string detail) { return { Case::installFailed, std::move(detail) }; }
    static MailPluginSDKError executionNotTrusted(std::string id)
    {
        return { Case::executionNotTrusted, std::move(id) };
    }
    static MailPluginSDKError scriptModifiedSinceTrust(std::string id)
    {
        return { Case::scriptModifiedSinceTrust, std::move(id) };
    }
    static MailPluginSDKError runtimeUnavailable(std::string name)
    {
        return { Case::runtimeUnavailable, std::move(name) };
    }
    static MailPluginSDKError executionFailed(std::string detail)
    {
        return { Case::executionFailed, std::move(detail) };
    }
    static MailPluginSDKError executionTimedOut(std::int64_t seconds);
    static MailPluginSDKError invalidOutput(std::string detail) { return { Case::invalidOutput, std::move(detail) }; }
    static MailPluginSDKError notFound(std::string id) { return { Case::notFound, std::move(id) }; }
    static MailPluginSDKError serverError(std::string detail) { return { Case::serverError, std::move(detail) }; }
    static MailPluginSDKError networkError(std::string detail) { return { Case::networkError, std::move(detail) }; }

    Case errorCase() const { return m_case; }
    // The carried text; for executionTimedOut the seconds in decimal.
    const std::string& detail() const { return m_detail; }

    std::string description(reruvaz::ZirnLanguage language) const;
    // In the current interface language, read at each call.
    std::string errorDescription() const;

    friend bool operator==(const MailPluginSDKError& a, const MailPluginSDKError& b)
    {
        return a.m_case == b.m_case && a.m_detail == b.m_detail;
    }

private:
    Case m_case;
    std::string m_detail;
};

} // namespace zevezazi
