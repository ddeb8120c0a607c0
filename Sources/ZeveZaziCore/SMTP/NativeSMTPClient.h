#pragma once

#include <functional>
#include <string_view>

#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Models/MailConnectionTestResult.h"

namespace zevezazi {

struct MailAccount;
struct MailDraft;

// What NativeSMTPClient::send tells its caller as the send goes, on the sending thread.
struct NativeSMTPSendWatch {
    // Once, after the server asked for the message (354) and before any of it goes: from here on
    // the server may take it, and a connection that breaks leaves unknown whether it did. The
    // caller records that the message is being handed over. An exception thrown here ends the
    // send, nothing of the message given.
    std::function<void(const ComposedRFC5322Message&)> beforeMessageGoes;
};

// Sends outgoing mail through an account's SMTP server and tests its SMTP settings. Each
// operation opens a connection of its own, runs one dialogue (SMTPSession) and closes it again;
// nothing is kept between operations, so one client may serve several threads at once. Every
// call blocks its thread; connecting and each wait for data are bounded by the time-out.
//
// The password is the account's password or app password, or, for an oauth2XOAUTH2 account, its
// OAuth 2 access token. It never appears in an error text.
class NativeSMTPClient {
public:
    explicit NativeSMTPClient(double timeoutSeconds);

    double timeoutSeconds() const { return m_timeoutSeconds; }

    // Composes the draft (sender: the account's display name and address, trimmed; date: now),
    // then delivers it to every envelope recipient and returns the message that was sent, so
    // that the caller can store it and append it to Sent. Throws MailComposerError before any
    // connection is opened (or, for an address that needs SMTPUTF8 when the server does not
    // offer it, before MAIL FROM), MailNetworkError from the dialogue; a refused recipient or
    // message means nothing was sent, unless the server holds fewer recipients per transaction
    // than the message has: then each batch is a transaction of its own, and a failure after the
    // first names whom the message already reached. A message larger than the SIZE the server
    // lists is refused before MAIL FROM, with SMTPSession::messageTooLarge. No envelope parameter is sent
    // for an ASCII message; one with UTF-8 addresses carries SMTPUTF8 (and BODY=8BITMIME).
    // The draft's sendMessageID, when usable, is the message's Message-ID (see MIMEComposer).
    ComposedRFC5322Message send(const MailDraft& draft, const MailAccount& account, std::string_view password,
        const NativeSMTPSendWatch& watch = {}) const;

    // Connects, authenticates and says QUIT. Never throws: a failure becomes an unsuccessful
    // result carrying the error's description in the current interface language.
    MailConnectionTestResult testConnection(const MailAccount& account, std::string_view password) const noexcept;

private:
    double m_timeoutSeconds;
};

} // namespace zevezazi
