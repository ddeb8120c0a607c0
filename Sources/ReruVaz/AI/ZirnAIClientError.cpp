#include "ReruVaz/AI/ZirnAIClientError.h"

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

std::string httpErrorText(int statusCode, const std::string& message)
{
    return "HTTP " + number::formatInteger(statusCode) + ": " + message;
}

std::string withDetail(std::string text, const std::optional<std::string>& detail)
{
    if (!detail)
        return text;
    const auto trimmed = text::trimWhitespaceAndNewlines(*detail);
    if (trimmed.empty())
        return text;
    return text + " (" + trimmed + ")";
}

std::string insufficientCreditsText(ZirnLanguage language)
{
    const std::string host(cloud::portalHost);
    return zirnText(
        "Insufficient Davovav Credits. Top up at " + host + "/en/credits or switch to your own API key / local Ollama.",
        "Davovav Krediniz yetersiz. " + host
            + "/kredi üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel Ollama'ya geçebilirsiniz.",
        language);
}

std::string appBudgetText(const std::optional<std::string>& app, ZirnLanguage language)
{
    const std::string host(cloud::portalHost);
    const auto name = app ? text::trimWhitespaceAndNewlines(*app) : std::string();
    const std::string enHead = name.empty() ? "This app" : name;
    const std::string trHead = name.empty() ? "Bu uygulama" : name;
    return zirnText(enHead
            + " reached its Davovav credit spending limit. Increase or remove the limit from the Credits menu or "
            + host + "/en/usage, or switch to your own API key / local Ollama.",
        trHead + " için belirlediğiniz Davovav kredi harcama limitine ulaşıldı. Üst çubuktaki Kredi menüsünden veya "
            + host
            + "/kullanim sayfasından limiti artırabilir ya da kendi API anahtarınıza / yerel Ollama'ya geçebilirsiniz.",
        language);
}

std::string describe(ZirnAIClientError::Case errorCase, const std::optional<std::string>& app,
    const std::optional<std::string>& detail, int statusCode, const std::string& message, ZirnLanguage language)
{
    using Case = ZirnAIClientError::Case;
    switch (errorCase) {
    case Case::appBudgetExceeded:
        return withDetail(appBudgetText(app, language), detail);
    case Case::insufficientCredits:
        return withDetail(insufficientCreditsText(language), detail);
    case Case::httpError:
        return httpErrorText(statusCode, message);
    case Case::invalidEndpoint:
        return zirnText("Invalid AI endpoint URL.", "Geçersiz AI uç noktası adresi.", language);
    case Case::missingAPIKey:
        return zirnText("API key or Davovav credit token is required for this provider.",
            "Bu sağlayıcı için API anahtarı veya Davovav kredi jetonu gereklidir.", language);
    case Case::emptyResponse:
        return zirnText("Provider returned an empty response.", "Sağlayıcı boş yanıt döndürdü.", language);
    }
    return {};
}

} // namespace

ZirnAIClientError::ZirnAIClientError(Case errorCase, std::optional<std::string> app, std::optional<std::string> detail,
    int statusCode, std::string message)
    // what() is for logs and crash reports: English whatever the interface language.
    : std::runtime_error(describe(errorCase, app, detail, statusCode, message, ZirnLanguage::en))
    , m_case(errorCase)
    , m_app(std::move(app))
    , m_detail(std::move(detail))
    , m_statusCode(statusCode)
    , m_message(std::move(message))
{
}

ZirnAIClientError ZirnAIClientError::appBudgetExceeded(
    std::optional<std::string> app, std::optional<std::string> detail)
{
    return { Case::appBudgetExceeded, std::move(app), std::move(detail), 0, {} };
}

ZirnAIClientError ZirnAIClientError::insufficientCredits(std::optional<std::string> detail)
{
    return { Case::insufficientCredits, std::nullopt, std::move(detail), 0, {} };
}

ZirnAIClientError ZirnAIClientError::httpError(int statusCode, std::string message)
{
    return { Case::httpError, std::nullopt, std::nullopt, statusCode, std::move(message) };
}

ZirnAIClientError ZirnAIClientError::invalidEndpoint() { return { Case::invalidEndpoint, {}, {}, 0, {} }; }

ZirnAIClientError ZirnAIClientError::missingAPIKey() { return { Case::missingAPIKey, {}, {}, 0, {} }; }

ZirnAIClientError ZirnAIClientError::emptyResponse() { return { Case::emptyResponse, {}, {}, 0, {} }; }

std::string ZirnAIClientError::description(ZirnLanguage language) const
{
    return describe(m_case, m_app, m_detail, m_statusCode, m_message, language);
}

std::string ZirnAIClientError::errorDescription() const { return description(language::current()); }

} // namespace reruvaz
