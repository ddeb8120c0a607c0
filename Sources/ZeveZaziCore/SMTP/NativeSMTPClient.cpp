#include "ZeveZaziCore/SMTP/NativeSMTPClient.h"

#include <algorithm>
#include <chrono>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"
#include "ZeveZaziCore/SMTP/SMTPSession.h"

namespace zevezazi {

namespace {

bool holdsLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whole milliseconds since `start`, truncated, at least 1.
std::int64_t latencySince(std::chrono::steady_clock::time_point start)
{
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return std::max<std::int64_t>(1, elapsed.count());
}

} // namespace

NativeSMTPClient::NativeSMTPClient(double timeoutSeconds)
    : m_timeoutSeconds(timeoutSeconds)
{
}

ComposedRFC5322Message NativeSMTPClient::send(
    const MailDraft& draft, const MailAccount& account, std::string_view password) const
{
    const MailAddress sender(account.displayName, account.emailAddress);
    ComposedRFC5322Message composed = MIMEComposer::compose(draft, sender, reruvaz::Clock::system().now());

    // Checked before connecting, so that a bad address late in the list cannot leave the earlier
    // ones announced to the server.
    for (const auto& recipient : composed.recipients) {
        if (holdsLineBreakOrNul(recipient)) {
            throw MailComposerError::headerInjectionDetected("RCPT TO");
        }
    }

    // The transport closes the connection when it goes out of scope, after a failure without
    // QUIT.
    MailNetworkTransport transport(m_timeoutSeconds);
    SMTPSession session(transport);
    session.connectAndAuthenticate(account, password);
    session.expectOK("MAIL FROM:<" + sender.email + ">", "250");
    for (const auto& recipient : composed.recipients) {
        session.expectOK("RCPT TO:<" + recipient + ">", "250");
    }
    session.expectOK("DATA", "354");
    session.sendMessageData(composed.rawData);
    session.quit();
    return composed;
}

MailConnectionTestResult NativeSMTPClient::testConnection(
    const MailAccount& account, std::string_view password) const noexcept
{
    const auto start = std::chrono::steady_clock::now();
    MailConnectionTestResult result;
    result.protocolName = "SMTP";
    try {
        MailNetworkTransport transport(m_timeoutSeconds);
        SMTPSession session(transport);
        auto opened = session.connectAndAuthenticate(account, password);
        session.quit();
        result.success = true;
        result.banner = std::move(opened.banner);
        result.capabilities = std::move(opened.capabilities);
    } catch (const MailNetworkError& error) {
        result.errorMessage = error.errorDescription();
    } catch (const MailComposerError& error) {
        result.errorMessage = error.errorDescription();
    } catch (const std::exception& error) {
        result.errorMessage = error.what();
    }
    result.latencyMs = latencySince(start);
    return result;
}

} // namespace zevezazi
