#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace reruvaz {

enum class ZirnLanguage : std::uint8_t;

// A failed AI chat exchange that the provider or the configuration caused. Transport failures
// (no connection, time-out, refused insecure transport) are ZirnHttpError instead.
class ZirnAIClientError : public std::runtime_error {
public:
    enum class Case {
        appBudgetExceeded,
        insufficientCredits,
        httpError,
        invalidEndpoint,
        missingAPIKey,
        emptyResponse,
    };

    static ZirnAIClientError appBudgetExceeded(std::optional<std::string> app, std::optional<std::string> detail);
    static ZirnAIClientError insufficientCredits(std::optional<std::string> detail);
    static ZirnAIClientError httpError(int statusCode, std::string message);
    static ZirnAIClientError invalidEndpoint();
    static ZirnAIClientError missingAPIKey();
    static ZirnAIClientError emptyResponse();

    Case errorCase() const { return m_case; }
    const std::optional<std::string>& app() const { return m_app; }
    const std::optional<std::string>& detail() const { return m_detail; }
    int statusCode() const { return m_statusCode; }
    const std::string& message() const { return m_message; }

    // The message in `language` (English and Turkish here, others through the language packs).
    std::string description(ZirnLanguage language) const;
    // The message in the current interface language.
    std::string errorDescription() const;

    friend bool operator==(const ZirnAIClientError& a, const ZirnAIClientError& b)
    {
        return a.m_case == b.m_case && a.m_app == b.m_app && a.m_detail == b.m_detail
            && a.m_statusCode == b.m_statusCode && a.m_message == b.m_message;
    }

private:
    ZirnAIClientError(Case errorCase, std::optional<std::string> app, std::optional<std::string> detail, int statusCode,
        std::string message);

    Case m_case;
    std::optional<std::string> m_app;
    std::optional<std::string> m_detail;
    int m_statusCode = 0;
    std::string m_message;
};

} // namespace reruvaz
