#include "ReruVaz/UI/ZirnAIModelSelection.h"

#include <charconv>
#include <cmath>

#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnCreditsUIFormatter.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::ZirnAIModelSelection {

namespace {

std::string trimmedSlashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

std::string gatewayEndpoint()
{
    return ZirnCreditsAccountManager::resolvedGatewayURL(std::nullopt) + std::string(cloud::gatewayChatPath);
}

} // namespace

bool isRowSelected(const ZirnUnifiedModelRowItem& row, const ZirnAIConfig& config)
{
    const std::string model = text::lowercased(text::trimWhitespaceAndNewlines(config.model));
    return model == text::lowercased(row.apiModelId) || model == text::lowercased(row.id)
        || (row.ollamaTag && model == text::lowercased(*row.ollamaTag));
}

ZirnAIConfig applyModelSelection(
    const ZirnUnifiedModelRowItem& row, const ZirnAIConfig& current, const ZirnAIModelCatalogDocument& document)
{
    if (row.isDavovavManaged)
        return { ZirnAIProvider::davovavCredits, gatewayEndpoint(), row.apiModelId };
    if (row.isLocal) {
        if (text::equalsIgnoringCase(row.providerId, "ollama"))
            return { ZirnAIProvider::ollamaLocal, std::string(cloud::ollamaChatURL),
                row.ollamaTag.value_or(row.apiModelId) };
        const auto* provider = document.provider(row.providerId);
        const std::string base = provider ? provider->defaultBaseUrl : "http://127.0.0.1:1234/v1";
        const std::string path = provider ? provider->chatPath : "/chat/completions";
        return { ZirnAIProvider::openAI, trimmedSlashes(base) + path, row.apiModelId };
    }
    if (current.provider == ZirnAIProvider::davovavCredits)
        return { ZirnAIProvider::davovavCredits, gatewayEndpoint(), row.id };
    if (const auto* provider = document.provider(row.providerId);
        provider && provider->apiFormat == "openai-compatible")
        return { ZirnAIProvider::openAI, trimmedSlashes(provider->defaultBaseUrl) + provider->chatPath,
            row.apiModelId };
    return { ZirnAIProvider::openAI, std::string(cloud::openAIChatCompletionsURL), row.apiModelId };
}

std::string formatPrice(double dollars)
{
    if (!std::isfinite(dollars) || dollars < 0)
        dollars = 0;
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, dollars, std::chars_format::fixed, 3);
    if (error != std::errc())
        return "0";
    std::string text(buffer, end);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

std::string priceText(const ZirnUnifiedModelRowItem& row, ZirnLanguage language)
{
    if (row.isLocal)
        return zirnText("Free · Local", "Ücretsiz · Yerel", language);
    if (row.isManagedAutoRouter)
        return zirnText("Auto · Credits", "Otomatik · Kredi", language);
    if (row.pricing) {
        const double input = row.pricing->inputPer1M.value_or(0);
        const double output = row.pricing->outputPer1M.value_or(0);
        if (input == 0 && output == 0)
            return zirnText("Free", "Ücretsiz", language);
        return "$" + formatPrice(input) + "/$" + formatPrice(output) + " / 1M";
    }
    return zirnText("Credits / BYO", "Kredi / API", language);
}

std::optional<std::string> memoryChipText(const ZirnUnifiedModelRowItem& row)
{
    if (row.minRamGb && *row.minRamGb > 0 && std::isfinite(*row.minRamGb)) {
        const double rounded = std::min(std::round(*row.minRamGb), 1e15);
        return std::to_string(static_cast<long long>(rounded)) + "+ GB RAM";
    }
    if (row.localSizeBytes && *row.localSizeBytes >= 1)
        return ZirnCreditsUIFormatter::formatBytes(*row.localSizeBytes);
    return std::nullopt;
}

std::string hostOf(std::string_view url)
{
    const auto origin = ZirnURLOrigin::parse(text::trimWhitespaceAndNewlines(url));
    return origin ? origin->host : std::string();
}

std::optional<std::string> keyHostWarning(const ZirnAIConfig& config, std::string_view keyHost, ZirnLanguage language)
{
    if (config.provider != ZirnAIProvider::openAI)
        return std::nullopt;
    const auto origin = ZirnURLOrigin::parse(text::trimWhitespaceAndNewlines(config.endpointURL));
    if (!origin || !origin->isSafeForSecrets()) {
        return zirnText("This endpoint is not an https address: your API key will not be sent to it. Use an https "
                        "endpoint, or http only on this computer.",
            "Bu uç nokta bir https adresi değil: API anahtarınız oraya gönderilmeyecek. Bir https uç noktası kullanın; "
            "http yalnızca bu bilgisayarda olabilir.",
            language);
    }
    if (origin->host != text::lowercased(keyHost)) {
        const std::string host = origin->host;
        const std::string saved(keyHost);
        return zirnText("Your API key was saved for " + saved + ", but this endpoint is " + host
                + ". The key is not sent there until you confirm this host.",
            "API anahtarınız " + saved + " için kaydedildi, ancak bu uç nokta " + host
                + ". Bu sunucuyu onaylayana kadar anahtar oraya gönderilmez.",
            language);
    }
    return std::nullopt;
}

} // namespace reruvaz::ZirnAIModelSelection
