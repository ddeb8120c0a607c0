#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

// The one error of the mail protocols: the byte transport raises the connection cases, the IMAP
// and SMTP sessions the protocol, authentication and unsafe-input cases. Details are English in
// every language but where the layer that raised the error also gave them in Turkish (the socket
// layer's failures to reach a server); the prefix before them follows the interface language at
// the moment the description is asked for. The client that ran the conversation adds the server
// and the step that failed, which the description then names together with what to do.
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
        // The folder a UID came from was replaced (another UIDVALIDITY): the UID may name another
        // message now, so nothing was changed.
        folderChanged,
        // The server takes no sign-in over this connection as it is: it wants TLS first (SMTP 538,
        // IMAP [PRIVACYREQUIRED]). The user name and password may well be right.
        encryptionRequired,
    };

    // The part of a conversation that failed.
    enum class Step {
        resolvingName,
        connecting,
        securingConnection, // the TLS handshake and the certificate check
        greeting,
        startTLS,
        loggingIn,
        listingFolders,
        openingFolder,
        downloadingMessages,
        updatingMessage,
        savingSentCopy,
        sendingMessage, // SMTP: the envelope and the message data
    };

    // `turkishDetail` is the detail in Turkish, where the caller can say it so; empty: the detail
    // stays English in Turkish too.
    static MailNetworkError connectionFailed(std::string detail, std::string turkishDetail = {});
    static MailNetworkError protocolError(std::string detail);
    static MailNetworkError authenticationFailed(std::string detail);
    static MailNetworkError unsafeInput(std::string detail);
    static MailNetworkError invalidHostOrPort();
    static MailNetworkError timeout();
    static MailNetworkError unexpectedEOF();
    static MailNetworkError tlsUpgradeUnavailable();
    static MailNetworkError folderChanged(std::string detail);
    static MailNetworkError encryptionRequired(std::string detail);

    Case errorCase() const { return m_case; }
    // Empty for the cases without a detail.
    const std::string& detail() const { return m_detail; }
    // "imap.example.test:993"; empty until the client names it.
    const std::string& server() const { return m_server; }
    std::optional<Step> step() const { return m_step; }

    // The same error with the server named, unless one is already named.
    MailNetworkError withServer(std::string server) const;
    // The same error at `step`, unless a step is already known (the deepest layer knows best).
    MailNetworkError atStep(Step step) const;
    // The same error with another detail (the same words with a secret left out).
    MailNetworkError withDetail(std::string detail) const;

    // "Connection failed: " + detail, "Bağlantı başarısız: " + detail, …; with a server, followed
    // by the server, the step and what to do. The detail, which mostly quotes the server, is
    // shown as one plain line of at most about 200 characters (reruvaz::text::asPlainLine), so
    // that the server's words cannot steer the text or hide what to do; what() keeps it whole,
    // for the log.
    std::string description(reruvaz::ZirnLanguage language) const;
    // With a server, what to do first and then, after "Details: ", what failed, the server and the
    // step: for a notice read at a glance, whose first words must tell a person what to do. Without
    // a server there is no advice, and this is the description. The detail as in description().
    std::string adviceFirstDescription(reruvaz::ZirnLanguage language) const;
    // The description in the current interface language.
    std::string errorDescription() const;

    // What failed; where it failed (server, step) is left out.
    friend bool operator==(const MailNetworkError& a, const MailNetworkError& b)
    {
        return a.m_case == b.m_case && a.m_detail == b.m_detail;
    }

private:
    MailNetworkError(Case errorCase, std::string detail, std::string turkishDetail = {}, std::string server = {},
        std::optional<Step> step = {});

    Case m_case;
    std::string m_detail;
    std::string m_turkishDetail; // empty: none
    std::string m_server;
    std::optional<Step> m_step;
};

} // namespace zevezazi
