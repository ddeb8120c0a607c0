#include "ZeveZaziCore/SMTP/NativeSMTPClient.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"
#include "ZeveZaziCore/SMTP/SMTPSession.h"

namespace zevezazi {

namespace {

// Whole milliseconds since `start`, truncated, at least 1.
std::int64_t latencySince(std::chrono::steady_clock::time_point start)
{
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return std::max<std::int64_t>(1, elapsed.count());
}

// The EHLO line that lists `keyword` (RFC 5321 section 4.1.1.1: ehlo-keyword, then parameters
// after a blank; keywords compare without regard to case), or null.
const std::string* capabilityLine(const std::vector<std::string>& capabilities, std::string_view keyword)
{
    const auto found = std::find_if(capabilities.begin(), capabilities.end(), [&](const std::string& line) {
        const std::string_view word = std::string_view(line).substr(0, line.find(' '));
        return word.size() == keyword.size()
            && std::equal(word.begin(), word.end(), keyword.begin(),
                [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 32 : a) == b; });
    });
    return found != capabilities.end() ? &*found : nullptr;
}

bool offers(const std::vector<std::string>& capabilities, std::string_view keyword)
{
    return capabilityLine(capabilities, keyword) != nullptr;
}

// The largest message the server takes, from "SIZE <bytes>" in the EHLO reply (RFC 1870 section
// 4); none when it lists no SIZE, no number or 0 (no fixed limit).
std::optional<std::uint64_t> sizeLimit(const std::vector<std::string>& capabilities)
{
    const std::string* line = capabilityLine(capabilities, "SIZE");
    if (!line || line->find(' ') == std::string::npos)
        return std::nullopt;
    const std::string digits = reruvaz::text::trimWhitespace(std::string_view(*line).substr(line->find(' ') + 1));
    std::uint64_t limit = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), limit);
    if (error != std::errc() || end != digits.data() + digits.size() || limit == 0)
        return std::nullopt;
    return limit;
}

// The first address that needs SMTPUTF8, for the error that names it.
std::string firstInternationalAddress(const ComposedRFC5322Message& composed)
{
    const auto isNonASCII = [](const std::string& address) {
        const std::string_view local = std::string_view(address).substr(0, address.rfind('@'));
        return std::any_of(local.begin(), local.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    if (isNonASCII(composed.sender))
        return composed.sender;
    const auto found = std::find_if(composed.recipients.begin(), composed.recipients.end(), isNonASCII);
    return found != composed.recipients.end() ? *found : std::string();
}

// Parameters of MAIL FROM. An ASCII message needs none. A message with UTF-8 addresses goes
// only with SMTPUTF8 (RFC 6531 section 3.4), and its 8-bit header is declared with
// BODY=8BITMIME where the server lists it (RFC 6152); a server without SMTPUTF8 would have to
// refuse or mangle the addresses, so the send stops before anything is announced.
std::string mailParameters(const ComposedRFC5322Message& composed, const std::vector<std::string>& capabilities)
{
    if (!composed.needsSMTPUTF8)
        return {};
    if (!offers(capabilities, "SMTPUTF8"))
        throw MailComposerError::internationalAddressUnsupported(firstInternationalAddress(composed));
    return offers(capabilities, "8BITMIME") ? " BODY=8BITMIME SMTPUTF8" : " SMTPUTF8";
}

// Each address once, in the order named. One address in To and in Bcc, say, would otherwise be
// sent twice when the server's recipient limit splits the envelope into several transactions
// (within one, the server takes it once). The domain compares without regard to case, the local
// part as written.
std::vector<std::string> envelopeRecipients(const std::vector<std::string>& named)
{
    std::vector<std::string> recipients;
    std::unordered_set<std::string> seen;
    for (const std::string& address : named) {
        const std::size_t at = address.rfind('@');
        const std::string key = at == std::string::npos
            ? address
            : address.substr(0, at) + reruvaz::text::lowercased(std::string_view(address).substr(at));
        if (seen.insert(key).second)
            recipients.push_back(address);
    }
    return recipients;
}

// A later transaction failed after earlier ones delivered the message: says whom it reached, so
// that sending it again does not give them a second copy.
MailNetworkError partlyDelivered(const MailNetworkError& error, std::span<const std::string> reached)
{
    std::string names;
    for (const auto& recipient : reached) {
        names += names.empty() ? "<" : ", <";
        names += recipient + ">";
    }
    const std::string why = error.detail().empty() ? error.description(reruvaz::ZirnLanguage::en) : error.detail();
    return MailNetworkError::protocolError("The message went to " + std::to_string(reached.size())
        + (reached.size() == 1 ? " recipient (" : " recipients (") + names + "), not to the others: " + why);
}

// Runs the dialogue; its network errors name the server as the account gives it.
template <class Body> auto namingTheServer(const MailAccount& account, Body&& body)
{
    try {
        return body();
    } catch (const MailNetworkError& error) {
        throw error.withServer(
            reruvaz::text::trimWhitespaceAndNewlines(account.smtpHost) + ":" + std::to_string(account.smtpPort));
    }
}

} // namespace

NativeSMTPClient::NativeSMTPClient(double timeoutSeconds)
    : m_timeoutSeconds(timeoutSeconds)
{
}

ComposedRFC5322Message NativeSMTPClient::send(const MailDraft& draft, const MailAccount& account,
    std::string_view password, const NativeSMTPSendWatch& watch) const
{
    ComposedRFC5322Message composed = MIMEComposer::compose(draft, account, reruvaz::Clock::system().now());

    // Checked before connecting, so that a bad address late in the list cannot leave the earlier
    // ones announced to the server.
    for (const auto& recipient : composed.recipients) {
        if (reruvaz::text::holdsLineBreakOrNul(recipient)) {
            throw MailComposerError::headerInjectionDetected("RCPT TO");
        }
    }

    // The transport closes the connection when it goes out of scope, after a failure without
    // QUIT.
    MailNetworkTransport transport(m_timeoutSeconds);
    SMTPSession session(transport);
    namingTheServer(account, [&] {
        const auto opened = session.connectAndAuthenticate(account, password);
        const std::string parameters = mailParameters(composed, opened.capabilities);
        // Told before the envelope: otherwise a 25 MB message goes up in full only for the server
        // to refuse it after the last byte, which Postfix and Exim both do.
        if (const auto limit = sizeLimit(opened.capabilities); limit && composed.rawData.size() > *limit) {
            session.quit();
            throw MailNetworkError::protocolError(std::string(SMTPSession::messageTooLarge) + ": "
                + reruvaz::ZirnByteFormatter::format(static_cast<std::int64_t>(composed.rawData.size()))
                + ", and the server takes at most "
                + reruvaz::ZirnByteFormatter::format(
                    static_cast<std::int64_t>(std::min<std::uint64_t>(*limit, INT64_MAX))))
                .atStep(MailNetworkError::Step::sendingMessage);
        }
        try {
            // One transaction per batch of recipients the server holds at once.
            const std::vector<std::string> recipients = envelopeRecipients(composed.recipients);
            for (std::size_t sent = 0; sent < recipients.size();) {
                try {
                    session.expectOK("MAIL FROM:<" + composed.sender + ">" + parameters, "250",
                        "the sender <" + composed.sender + ">");
                    const std::size_t taken = session.addRecipients(std::span(recipients).subspan(sent));
                    session.expectOK("DATA", "354", "the message");
                    if (sent == 0 && watch.beforeMessageGoes)
                        watch.beforeMessageGoes(composed);
                    session.sendMessageData(composed.rawData);
                    sent += taken;
                } catch (const MailNetworkError& error) {
                    if (sent == 0)
                        throw;
                    throw partlyDelivered(error, std::span(recipients).first(sent));
                }
            }
        } catch (const MailNetworkError& error) {
            // Without a password there was no sign-in (left empty, or the keyring lost it), on a
            // server that offers one: its refusal (Postfix "554 5.7.1 <a@b>: Recipient address
            // rejected: Access denied", Exim "550 Relay not permitted") wants that sign-in, not
            // another address.
            if (password.empty() && offers(opened.capabilities, "AUTH")
                && error.errorCase() == MailNetworkError::Case::protocolError
                && error.detail().starts_with("The server refused"))
                throw MailNetworkError::protocolError(
                    "No sign-in was made, though the server offers one: " + error.detail())
                    .atStep(MailNetworkError::Step::sendingMessage);
            throw error.atStep(MailNetworkError::Step::sendingMessage);
        }
    });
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
        auto opened = namingTheServer(account, [&] { return session.connectAndAuthenticate(account, password); });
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
