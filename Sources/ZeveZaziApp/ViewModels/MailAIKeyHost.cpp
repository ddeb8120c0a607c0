#include "ZeveZaziApp/ViewModels/MailAIKeyHost.h"

#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"

namespace zevezazi::MailAIKeyHost {

namespace {

// Not a secret: the key itself stays in the keyring.
constexpr std::string_view defaultsKey = "com.davovav.zevezazi.aiKeyHost";
constexpr std::string_view openAIHost = "api.openai.com";

void logFailedWrite(std::error_code error)
{
    if (error)
        reruvaz::ZirnAppLogger::shared("ZeveZazi")
            .log(reruvaz::ZirnLogLevel::warn, "ai", "The AI key's host could not be stored: " + error.message());
}

} // namespace

std::optional<std::string> endpointHost(std::string_view endpointURL)
{
    const auto origin = reruvaz::ZirnURLOrigin::parse(reruvaz::text::trimWhitespaceAndNewlines(endpointURL));
    if (!origin)
        return std::nullopt;
    return origin->host;
}

std::string bound()
{
    const auto stored = reruvaz::ZirnDefaults::standard().string(defaultsKey);
    return stored && !stored->empty() ? reruvaz::text::lowercased(*stored) : std::string(openAIHost);
}

void bind(const std::string& host)
{
    logFailedWrite(reruvaz::ZirnDefaults::standard().setString(defaultsKey, reruvaz::text::lowercased(host)));
}

void forget() { logFailedWrite(reruvaz::ZirnDefaults::standard().remove(defaultsKey)); }

std::optional<std::string> withheldFrom(const reruvaz::ZirnAIConfig& config)
{
    if (config.provider != reruvaz::ZirnAIProvider::openAI)
        return std::nullopt;
    const auto host = endpointHost(config.endpointURL);
    if (host && *host == bound())
        return std::nullopt;
    return host.value_or(config.endpointURL);
}

} // namespace zevezazi::MailAIKeyHost
