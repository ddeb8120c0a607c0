#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// The error of every credit operation and of the browser sign-in. what() is the English text.
class ZirnCreditsError : public std::runtime_error {
public:
    enum class Case {
        insufficientCredits,
        serverError, // an HTTP status (0 without a reply) and the reply's text
        signInFailed, // a text shown as it is
        invalidReply, // a successful status whose body is not the expected record
        invalidGatewayURL,
        notSignedIn,
        unauthorized,
        signInTimedOut,
        signInCancelled,
    };

    static ZirnCreditsError insufficientCredits(std::optional<std::int64_t> availableMicros);
    static ZirnCreditsError serverError(int status, std::string message);
    static ZirnCreditsError signInFailed(std::string text);
    static ZirnCreditsError invalidReply(std::string detail);
    static ZirnCreditsError plain(Case errorCase);

    Case errorCase() const { return m_case; }
    int status() const { return m_status; }
    // serverError: the reply text; signInFailed: the text; invalidReply: what could not be read.
    const std::string& message() const { return m_message; }
    const std::optional<std::int64_t>& availableMicros() const { return m_availableMicros; }

    // The text for the user in `language`; serverError is "HTTP <status>: <message>" in every
    // language and signInFailed its text.
    std::string description(ZirnLanguage language) const;

    friend bool operator==(const ZirnCreditsError& a, const ZirnCreditsError& b)
    {
        return a.m_case == b.m_case && a.m_status == b.m_status && a.m_message == b.m_message
            && a.m_availableMicros == b.m_availableMicros;
    }

private:
    ZirnCreditsError(Case errorCase, int status, std::string message, std::optional<std::int64_t> availableMicros);

    Case m_case;
    int m_status = 0;
    std::string m_message;
    std::optional<std::int64_t> m_availableMicros;
};

} // namespace reruvaz
