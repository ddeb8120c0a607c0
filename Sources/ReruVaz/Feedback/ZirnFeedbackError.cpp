#include "ReruVaz/Feedback/ZirnFeedbackError.h"

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/VisibleText.h"

namespace reruvaz {

namespace {

std::string describe(ZirnFeedbackError::Case errorCase, int number, const std::string& text, ZirnLanguage language)
{
    using Case = ZirnFeedbackError::Case;
    const auto n = number::formatInteger(number);
    // The host is fixed text: an overridden base URL does not change what the message names.
    const std::string host(cloud::portalHost);
    switch (errorCase) {
    case Case::tooManyScreenshots:
        return zirnText("You can attach up to " + n + " screenshots.",
            "En fazla " + n + " ekran görüntüsü ekleyebilirsiniz.", language);
    case Case::screenshotTooLarge:
        return zirnText("Each screenshot must be smaller than " + n + " MB.",
            "Her ekran görüntüsü en fazla " + n + " MB olabilir.", language);
    case Case::serverRejected:
        // The feedback server's own message, shown as one plain line; text() keeps it whole.
        return text::asPlainLine(text);
    case Case::networkFailure:
        return zirnText(
            "Could not reach " + host + " (" + text + "). You can open the feedback page in your browser instead.",
            host + " adresine ulaşılamadı (" + text + "). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz.",
            language);
    case Case::invalidEndpoint:
        return zirnText(
            "Feedback server address could not be resolved.", "Geri bildirim sunucu adresi çözümlenemedi.", language);
    case Case::invalidEmail:
        return zirnText("Please enter a valid email address.", "Lütfen geçerli bir e-posta adresi girin.", language);
    case Case::messageTooShort:
        return zirnText("Please write a bit more detail (at least 10 characters).",
            "Lütfen en az 10 karakterlik kısa bir açıklama yazın.", language);
    case Case::invalidCharacters:
        return zirnText("The feedback form contains characters that cannot be sent.",
            "Geri bildirim formu gönderilemeyen karakterler içeriyor.", language);
    }
    return text;
}

} // namespace

ZirnFeedbackError::ZirnFeedbackError(Case errorCase, int number, std::string text)
    : std::runtime_error(describe(errorCase, number, text, language::current()))
    , m_case(errorCase)
    , m_number(number)
    , m_text(std::move(text))
{
}

ZirnFeedbackError ZirnFeedbackError::tooManyScreenshots(int max) { return { Case::tooManyScreenshots, max, {} }; }
ZirnFeedbackError ZirnFeedbackError::screenshotTooLarge(int maxMiB) { return { Case::screenshotTooLarge, maxMiB, {} }; }
ZirnFeedbackError ZirnFeedbackError::serverRejected(std::string text)
{
    return { Case::serverRejected, 0, std::move(text) };
}
ZirnFeedbackError ZirnFeedbackError::networkFailure(std::string text)
{
    return { Case::networkFailure, 0, std::move(text) };
}
ZirnFeedbackError ZirnFeedbackError::invalidEndpoint() { return { Case::invalidEndpoint, 0, {} }; }
ZirnFeedbackError ZirnFeedbackError::invalidEmail() { return { Case::invalidEmail, 0, {} }; }
ZirnFeedbackError ZirnFeedbackError::messageTooShort() { return { Case::messageTooShort, 0, {} }; }
ZirnFeedbackError ZirnFeedbackError::invalidCharacters(std::string detail)
{
    return { Case::invalidCharacters, 0, std::move(detail) };
}

std::string ZirnFeedbackError::description(ZirnLanguage language) const
{
    return describe(m_case, m_number, m_text, language);
}

} // namespace reruvaz
