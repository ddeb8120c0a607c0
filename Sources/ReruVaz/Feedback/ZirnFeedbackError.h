#pragma once

#include <stdexcept>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// Why a feedback submission was not accepted. what() is the description in the interface
// language in effect when the error was made.
class ZirnFeedbackError : public std::runtime_error {
public:
    enum class Case {
        tooManyScreenshots,
        screenshotTooLarge,
        serverRejected,
        networkFailure,
        invalidEndpoint,
        invalidEmail,
        messageTooShort,
        // A line break or NUL where the form's wire format cannot carry one (a field name, a file
        // name, a media type, the application name) or a NUL anywhere in the form.
        invalidCharacters,
    };

    static ZirnFeedbackError tooManyScreenshots(int max);
    static ZirnFeedbackError screenshotTooLarge(int maxMiB);
    static ZirnFeedbackError serverRejected(std::string text);
    static ZirnFeedbackError networkFailure(std::string text);
    static ZirnFeedbackError invalidEndpoint();
    static ZirnFeedbackError invalidEmail();
    static ZirnFeedbackError messageTooShort();
    static ZirnFeedbackError invalidCharacters(std::string detail);

    Case errorCase() const { return m_case; }
    // tooManyScreenshots: the maximum count; screenshotTooLarge: the maximum in MiB; 0 otherwise.
    int number() const { return m_number; }
    // serverRejected and networkFailure: the carried text; invalidCharacters: what was refused
    // (not shown to the user); empty otherwise.
    const std::string& text() const { return m_text; }

    std::string description(ZirnLanguage language) const;

private:
    ZirnFeedbackError(Case errorCase, int number, std::string text);

    Case m_case;
    int m_number = 0;
    std::string m_text;
};

} // namespace reruvaz
