#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

// The one error of the mail protocols: the byte transport raises the connection cases, the IMAP
// and SMTP sessions the protocol, authentication and unsafe-input cases. Details are English in
// every language; the prefix before them follows the interface language at the moment the
// description is asked for.
class MailNetworkError : public std::runtime_error {
public:
    enum class Case {
        connectionFailed,
        protocolError,
        authenticationFailed,
        unsafeInput,
        invalidHostOrPort,
        timeout,
        unexpectedEOF,
        tlsUpgradeUnavailable,
    };

    static MailNetworkError connectionFailed(std::string detail);
    static MailNetworkError protocolError(std::string detail);
    static MailNetworkError authenticationFailed(std::string detail);
    static MailNetworkError unsafeInput(std::string detail);
    static MailNetworkError invalidHostOrPort();
    static MailNetworkError timeout();
    static MailNetworkError unexpectedEOF();
    static MailNetworkError tlsUpgradeUnavailable();

    Case errorCase() const { return m_case; }
    // Empty for the cases without a detail.
    const std::string& detail() const { return m_detail; }

    // "Connection failed: " + detail, "Bağlantı başarısız: " + detail, …
    std::string localizedDescription(reruvaz::ZirnLanguage language) const;
    // The description in the current interface language.
    std::string errorDescription() const;

    friend bool operator==(const MailNetworkError& a, const MailNetworkError& b)
    {
        return a.m_case == b.m_case && a.m_detail == b.m_detail;
    }

private:
    MailNetworkError(Case errorCase, std::string detail);

    Case m_case;
    std::string m_detail;
};

} // namespace zevezazi
