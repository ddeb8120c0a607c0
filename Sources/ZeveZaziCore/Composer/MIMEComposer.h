#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Composer/MailboxAddress.h"

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

struct MailAccount;
struct MailAddress;
struct MailDraft;
struct MailMessage;

// One composed outgoing message, ready for the DATA phase of SMTP (before dot-stuffing).
struct ComposedRFC5322Message {
    std::string messageID; // the Message-ID header value, angle brackets included
    std::vector<std::string> recipients; // envelope recipients: To, then Cc, then Bcc
    std::vector<std::uint8_t> rawData; // UTF-8 text, CR LF line ends, ending in CR LF
    std::string sender; // the envelope sender: the From address as MailboxAddress writes it
    // Some address has non-ASCII letters before its "@": the message may only go to a server that
    // offers SMTPUTF8 (its headers then carry those addresses as UTF-8, RFC 6532).
    bool needsSMTPUTF8 = false;

    friend bool operator==(const ComposedRFC5322Message&, const ComposedRFC5322Message&) = default;
};

// Why a draft could not be turned into a message. Thrown before any part of a message exists.
class MailComposerError : public std::runtime_error {
public:
    enum class Case {
        headerInjectionDetected, // detail: the header field
        missingRecipients,
        invalidSenderAddress,
        attachmentUnreadable, // detail: the attachment's path
        invalidRecipientAddress, // detail: the address as typed; problem(): why
        internationalAddressUnsupported, // detail: the address the server cannot take
    };

    static MailComposerError headerInjectionDetected(std::string field);
    static MailComposerError missingRecipients();
    static MailComposerError invalidSenderAddress();
    static MailComposerError attachmentUnreadable(std::string path);
    static MailComposerError invalidRecipientAddress(std::string address, MailboxProblem problem);
    // Raised by the SMTP client when the server does not offer SMTPUTF8.
    static MailComposerError internationalAddressUnsupported(std::string address);

    Case errorCase() const { return m_case; }
    // The field of headerInjectionDetected, the path of attachmentUnreadable, the address of the
    // address cases; else empty.
    const std::string& detail() const { return m_detail; }
    MailboxProblem problem() const { return m_problem; }

    // The English or Turkish text (other languages through the language packs). An unreadable
    // attachment is named by its file name, not its whole path.
    std::string description(reruvaz::ZirnLanguage language) const;
    // The description in the current interface language.
    std::string errorDescription() const;

    friend bool operator==(const MailComposerError& a, const MailComposerError& b)
    {
        return a.m_case == b.m_case && a.m_detail == b.m_detail && a.m_problem == b.m_problem;
    }

private:
    MailComposerError(Case errorCase, std::string detail, MailboxProblem problem = MailboxProblem::notAnAddress);

    Case m_case;
    std::string m_detail;
    MailboxProblem m_problem;
};

// Builds outgoing RFC 5322 / MIME messages and the ".eml" export, and holds the header helpers
// the SMTP client shares. Stateless; every function may be called from any thread.
//
// Every header line is folded at white space to stay within 78 characters where the text
// allows (RFC 5322 section 2.1.1); non-ASCII header text becomes RFC 2047 encoded words of at
// most 75 characters each (RFC 2047 section 2), cut between whole UTF-8 characters.
struct MIMEComposer {
    // The sender is MailAddress(account.displayName, account.emailAddress), both trimmed.
    static ComposedRFC5322Message compose(const MailDraft& draft, const MailAccount& account, reruvaz::TimePoint date);
    // Throws MailComposerError: invalidSenderAddress, headerInjectionDetected (with the field),
    // missingRecipients, attachmentUnreadable (with the path), checked in that order.
    static ComposedRFC5322Message compose(const MailDraft& draft, const MailAddress& from, reruvaz::TimePoint date);

    // The draft's sendMessageID, when it has a usable one, is the message's Message-ID (a later
    // attempt of a send keeps its first one); otherwise a new one is made.
    //
    // A new Message-ID for mail from `from`: "<random UUID@the sender's domain>", ASCII. Throws
    // invalidSenderAddress as compose does.
    static std::string newMessageID(const MailAddress& from);

    // Throws headerInjectionDetected(field) when the value holds a CR, LF or NUL.
    static void validateHeaderValue(std::string_view value, std::string_view field);

    // The text unchanged when it is all printable ASCII (32 to 126) and holds nothing a reader
    // would decode as an encoded word ("=?" … "?="); otherwise "=?UTF-8?B?…?="
    // encoded words of at most 75 characters, separated by single blanks (where a header may be
    // folded).
    static std::string encodeRFC2047IfNeeded(std::string_view text);

    // "Name <email>" on one line (unfolded); "<email>" without a name. A name with RFC 5322
    // specials becomes a quoted-string, a non-ASCII name encoded words. Throws
    // headerInjectionDetected with "Address.email", then "Address.name".
    static std::string formatAddressHeader(const MailAddress& address);

    // "Sat, 12 Dec 2026 16:06:34 +0300": English names, the system's current time zone.
    static std::string formatRFC5322Date(reruvaz::TimePoint date);

    // Line ends made CR LF and a "." put before every line that begins with "." (RFC 5321
    // section 4.5.2). The SMTP client applies it at send time, never the composer.
    static std::string dotStuff(std::string_view text);

    // The HTML part the recipients get: the draft's replacement HTML, else its markdown rendered,
    // with a plugin's footer (one holding more than white space) before the closing body tag. The
    // sent copy and the composer's preview show this same text.
    static std::string htmlBody(const MailDraft& draft);

    // LF + snippet + LF before the last "</body>" (any letter case), else LF + snippet appended.
    static std::string injectHTMLBeforeClosingBody(std::string_view snippet, std::string_view html);

    // A stored message as a standalone ".eml" text (no attachments). Throws MailStoredTextError
    // only when one of its bodies cannot be read back from the store's file.
    static std::vector<std::uint8_t> exportMessageAsEML(const MailMessage& message);
};

} // namespace zevezazi
