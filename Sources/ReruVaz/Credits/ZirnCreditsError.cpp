#include "ReruVaz/Credits/ZirnCreditsError.h"

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

ZirnCreditsError::ZirnCreditsError(
    Case errorCase, int status, std::string message, std::optional<std::int64_t> availableMicros)
    : std::runtime_error("")
    , m_case(errorCase)
    , m_status(status)
    , m_message(std::move(message))
    , m_availableMicros(availableMicros)
{
    static_cast<std::runtime_error&>(*this) = std::runtime_error(description(ZirnLanguage::en));
}

ZirnCreditsError ZirnCreditsError::insufficientCredits(std::optional<std::int64_t> availableMicros)
{
    return { Case::insufficientCredits, 0, {}, availableMicros };
}

ZirnCreditsError ZirnCreditsError::serverError(int status, std::string message)
{
    return { Case::serverError, status, std::move(message), std::nullopt };
}

ZirnCreditsError ZirnCreditsError::signInFailed(std::string text)
{
    return { Case::signInFailed, 0, std::move(text), std::nullopt };
}

ZirnCreditsError ZirnCreditsError::invalidReply(std::string detail)
{
    return { Case::invalidReply, 0, std::move(detail), std::nullopt };
}

ZirnCreditsError ZirnCreditsError::plain(Case errorCase) { return { errorCase, 0, {}, std::nullopt }; }

std::string ZirnCreditsError::description(ZirnLanguage language) const
{
    const std::string host(cloud::portalHost);
    switch (m_case) {
    case Case::insufficientCredits:
        return zirnText(
            "Insufficient Davovav Credits. Top up at " + host + " or switch to your own API key / local Ollama.",
            "Davovav Krediniz yetersiz. " + host
                + " üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel Ollama'ya geçebilirsiniz.",
            language);
    case Case::serverError:
        return "HTTP " + number::formatInteger(m_status) + ": " + m_message;
    case Case::signInFailed:
        return m_message;
    case Case::invalidReply:
        return zirnText("The Davovav gateway sent a reply that could not be read (" + m_message + ").",
            "Davovav geçidinden okunamayan bir yanıt geldi (" + m_message + ").", language);
    case Case::invalidGatewayURL:
        return zirnText("Invalid Davovav API gateway URL.", "Geçersiz Davovav API geçit adresi.", language);
    case Case::notSignedIn:
        return zirnText("Connect your " + host + " account first to use Davovav Credits.",
            "Davovav Kredisi kullanmak için önce " + host + " hesabınızı bağlayın.", language);
    case Case::unauthorized:
        return zirnText("Your Davovav session expired. Please reconnect your " + host + " account.",
            "Davovav oturumunuzun süresi doldu. Lütfen " + host + " hesabınızı yeniden bağlayın.", language);
    case Case::signInTimedOut:
        return zirnText("Browser sign-in timed out. Please try connecting again.",
            "Tarayıcı bağlantısı zaman aşımına uğradı. Lütfen yeniden bağlanmayı deneyin.", language);
    case Case::signInCancelled:
        return zirnText("Sign-in was cancelled.", "Hesap bağlantısı iptal edildi.", language);
    }
    return {};
}

} // namespace reruvaz
