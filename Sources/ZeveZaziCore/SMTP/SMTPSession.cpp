#include "ZeveZaziCore/SMTP/SMTPSession.h"

#include <algorithm>
#include <climits>

#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailConstants.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"
#include "ZeveZaziCore/Network/MailSASL.h"

namespace zevezazi {

namespace {

// A reply is a handful of lines; these bounds stop a server that sends "250-" forever from
// growing memory without end (each line is already bounded by the transport).
constexpr std::size_t kMaxReplyLines = 1000;
constexpr std::size_t kMaxReplyBytes = 1 << 20;

// How long the reply to the final dot may take: servers check the whole message (virus and spam
// scanners) before they answer, and giving up sooner reports a message as not sent that the server
// then delivers (RFC 1047). Not the 10 minutes of RFC 5321 section 4.5.3.2.6: the person waits
// that long for the outcome, and quitting waits for a send under way; scanners answer within
// seconds, a minute at worst.
constexpr double kDataTerminationTimeoutSeconds = 2 * 60;

// Bytes handed to the transport per write in the DATA phase: large enough for few system calls,
// small enough that a 25 MB attachment never needs a second whole copy of the message.
constexpr std::size_t kDataChunkBytes = 64 * 1024;

std::string ehloLine() { return "EHLO " + std::string(constants::mailPseudoDomain); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of an enhanced status code at the front of `text` ("5.7.8"), with the blank after
// it; 0 when there is none. status-code = class "." subject "." detail, each of one to three
// digits (RFC 3463 section 2).
std::size_t enhancedStatusCodeLength(std::string_view text)
{
    std::size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return 0;
            ++i;
        }
        std::size_t digits = 0;
        while (i < text.size() && digits < 3 && isDigit(text[i])) {
            ++i;
            ++digits;
        }
        if (digits == 0)
            return 0;
    }
    if (i == text.size())
        return i;
    return text[i] == ' ' ? i + 1 : 0;
}

// "What was refused: the server's words", or only the first part when the server said nothing.
std::string refusal(std::string_view what, const SMTPReply& reply)
{
    const std::string spoken = reply.spokenText();
    return spoken.empty() ? std::string(what) : std::string(what) + ": " + spoken;
}

bool blamesTheSender(const SMTPReply& reply)
{
    return std::any_of(reply.lines.begin(), reply.lines.end(), [](const std::string& line) {
        const std::string_view text = std::string_view(line).substr(std::min<std::size_t>(4, line.size()));
        std::string_view code = text.substr(0, enhancedStatusCodeLength(text));
        if (code.ends_with(' '))
            code.remove_suffix(1);
        if (code.size() == 5 && (code.substr(1) == ".1.7" || code.substr(1) == ".1.8"))
            return true;
        return text.find("Sender address rejected") != std::string_view::npos;
    });
}

// A 4xx reply is a transient refusal (RFC 5321 section 4.2.1): the same request may well be taken
// later. Greylisting answers so (Postfix with postgrey: "450 4.2.0 … Greylisted", Exim: "451
// Greylisted, please try again later"), and so do a full queue and a sending quota. Told apart
// from a lasting refusal, so that the person is not sent to correct an address that is right.
//
// A reply to RCPT TO may be the server's word on the sender: Postfix checks its sender rules there
// by default (smtpd_delay_reject) and answers "553 5.7.1 <a@b>: Sender address rejected: not owned
// by user …"; X.1.7 and X.1.8 are the sender's status codes (RFC 3463 section 3.2). The refusal
// then names the sender, so that the person looks at the account's address, not the recipient's.
std::string refusalOf(std::string_view request, const SMTPReply& reply)
{
    std::string what(request);
    if (!what.starts_with("the sender") && blamesTheSender(reply))
        what = "the sender";
    if (reply.code >= 400 && reply.code < 500)
        return refusal("The server turned away " + what + " for now", reply);
    return refusal("The server refused " + what, reply);
}

// Whether the reply after the data says the message is too large: 552 (RFC 1870 section 6.2), or
// the enhanced code 5.3.4 "message too big for system" (RFC 3463). Postfix answers "552 5.3.4
// Error: message file too big", Exim "552 Message size exceeds maximum permitted".
bool saysMessageTooLarge(const SMTPReply& reply)
{
    if (reply.code == 552)
        return true;
    return std::any_of(reply.lines.begin(), reply.lines.end(),
        [](const std::string& line) { return line.size() >= 9 && line.compare(4, 5, "5.3.4") == 0; });
}

// Runs one step of the dialogue; its network errors carry the step unless a deeper layer (the
// transport's TLS handshake) already named one.
template <class Body> auto atStep(MailNetworkError::Step step, Body&& body)
{
    try {
        return body();
    } catch (const MailNetworkError& error) {
        throw error.atStep(step);
    }
}

} // namespace

std::string SMTPReply::joinedLines() const
{
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += " | ";
        }
        joined += lines[i];
    }
    return joined;
}

std::string SMTPReply::spokenText() const
{
    std::string spoken;
    for (const auto& line : lines) {
        std::string_view rest = line;
        if (rest.size() >= 3 && isDigit(rest[0]) && isDigit(rest[1]) && isDigit(rest[2]))
            rest.remove_prefix(std::min<std::size_t>(4, rest.size()));
        rest.remove_prefix(enhancedStatusCodeLength(rest));
        const std::string words = reruvaz::text::trimWhitespace(rest);
        if (words.empty())
            continue;
        if (!spoken.empty())
            spoken += ' ';
        spoken += words;
    }
    return spoken;
}

void SMTPDotStuffer::feed(std::span<const std::uint8_t> bytes, std::string& out)
{
    for (const std::uint8_t byte : bytes) {
        if (byte == '\n' && m_afterCR) {
            // The second half of a CR LF whose line break is already written.
            m_afterCR = false;
            continue;
        }
        m_afterCR = byte == '\r';
        if (byte == '\r' || byte == '\n') {
            out += "\r\n";
            m_atLineStart = true;
            m_endsWithLineBreak = true;
            continue;
        }
        if (m_atLineStart && byte == '.') {
            out.push_back('.');
        }
        out.push_back(static_cast<char>(byte));
        m_atLineStart = false;
        m_endsWithLineBreak = false;
    }
}

namespace {

// Whether a refused sign-in was refused for the connection rather than the credentials: 538
// (RFC 4954), or a 530 that asks for STARTTLS first, as Postfix and Exim word it.
bool wantsEncryption(const SMTPReply& reply)
{
    return reply.code == 538
        || (reply.code == 530 && reruvaz::text::uppercased(reply.joinedLines()).find("STARTTLS") != std::string::npos);
}

// A refused sign-in in the server's own words; the case already says that it was refused. What
// they repeat of `sent` (the secret and the forms it went out in) is left out, and a challenge
// (334 where the exchange was to end) is not quoted at all: it is a line of the exchange.
MailNetworkError signInRefusal(const SMTPReply& reply, std::initializer_list<std::string_view> sent)
{
    const std::string spoken = reply.code == 334 ? std::string() : sasl::withoutExchange(reply.spokenText(), sent);
    if (wantsEncryption(reply))
        return MailNetworkError::encryptionRequired(spoken.empty() ? std::string("Encryption required") : spoken);
    return MailNetworkError::authenticationFailed(
        spoken.empty() ? std::string("The server refused the user name or password") : spoken);
}

} // namespace

SMTPSession::SMTPSession(MailNetworkTransport& transport)
    : m_transport(transport)
{
}

SMTPReply SMTPSession::hello(std::string_view refused)
{
    sendLine(ehloLine());
    SMTPReply reply = readReply();
    if (reply.code != 250) {
        throw MailNetworkError::protocolError(refusal(refused, reply));
    }
    return reply;
}

void SMTPSession::sendLine(std::string_view line)
{
    std::string bytes(line);
    bytes += "\r\n";
    m_transport.send(bytes);
}

SMTPReply SMTPSession::readReply()
{
    SMTPReply reply;
    std::size_t totalBytes = 0;
    while (true) {
        std::string line = m_transport.readLine();
        totalBytes += line.size();
        if (reply.lines.size() >= kMaxReplyLines || totalBytes > kMaxReplyBytes) {
            throw MailNetworkError::protocolError("SMTP reply longer than " + std::to_string(kMaxReplyLines)
                + " lines or " + std::to_string(kMaxReplyBytes) + " bytes");
        }
        if (line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2])) {
            reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        }
        const bool continues = line.size() > 3 && line[3] == '-';
        reply.lines.push_back(std::move(line));
        if (!continues) {
            return reply;
        }
    }
}

void SMTPSession::expectOK(std::string_view command, std::string_view expectedPrefix, std::string_view request)
{
    sendLine(command);
    const SMTPReply reply = readReply();
    const std::string code = std::to_string(reply.code);
    if (code.starts_with(expectedPrefix) || (expectedPrefix == "250" && reply.code == 251)) {
        return;
    }
    throw MailNetworkError::protocolError(refusalOf(request, reply));
}

std::size_t SMTPSession::addRecipients(std::span<const std::string> recipients)
{
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        sendLine("RCPT TO:<" + recipients[i] + ">");
        const SMTPReply reply = readReply();
        if (reply.code == 250 || reply.code == 251)
            continue;
        // Postfix past smtpd_recipient_limit: "452 4.5.3 Error: too many recipients"; Gmail and
        // Exim's recipients_max answer alike. Waiting would not help: the same list is refused
        // again.
        if (reply.code == 452 && i > 0)
            return i;
        throw MailNetworkError::protocolError(refusalOf("the recipient <" + recipients[i] + ">", reply));
    }
    return recipients.size();
}

SMTPSession::Opened SMTPSession::connectAndAuthenticate(const MailAccount& account, std::string_view password)
{
    // A port beyond int cannot be valid; 0 makes the transport report invalidHostOrPort.
    const int port = account.smtpPort >= 0 && account.smtpPort <= INT_MAX ? static_cast<int>(account.smtpPort) : 0;
    m_transport.connect(account.smtpHost, port, account.smtpTLSMode);

    using Step = MailNetworkError::Step;
    const SMTPReply greeting = atStep(Step::greeting, [&] {
        SMTPReply reply = readReply();
        if (reply.code != 220) {
            throw MailNetworkError::protocolError(refusal("The server did not accept the connection", reply));
        }
        return reply;
    });
    SMTPReply ehlo = atStep(Step::greeting, [&] { return hello("The server refused to start the session"); });
    if (account.smtpTLSMode == MailTLSMode::startTLS) {
        // Sent whether or not the server lists it: a STARTTLS account never goes on in the clear
        // (RFC 3207 section 4), and a man in the middle could strip the capability.
        atStep(Step::startTLS, [&] {
            sendLine("STARTTLS");
            const SMTPReply started = readReply();
            if (started.code != 220) {
                throw MailNetworkError::protocolError(refusal("The server refused to switch to TLS", started));
            }
            m_transport.upgradeToTLS();
        });
        // Switched: what goes wrong from here is the session's start again, not the switch.
        ehlo = atStep(
            Step::greeting, [&] { return hello("The server refused to start the session after switching to TLS"); });
    }

    Opened opened { greeting.joinedLines(), {} };
    for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
        const std::string& line = ehlo.lines[i];
        opened.capabilities.push_back(line.size() > 4 ? line.substr(4) : line);
    }

    const std::string& username = account.username.empty() ? account.emailAddress : account.username;
    if (password.empty()) {
        return opened;
    }
    atStep(Step::loggingIn, [&] {
        if (account.authMethod == MailAuthMethod::oauth2XOAUTH2) {
            authenticateXOAUTH2(username, password);
            return;
        }
        std::string offered;
        for (const auto& capability : opened.capabilities) {
            offered += capability;
            offered += ' ';
        }
        offered = reruvaz::text::uppercased(offered);
        if (offered.find("PLAIN") == std::string::npos && offered.find("LOGIN") != std::string::npos) {
            authenticateLogin(username, password);
        } else {
            authenticatePlain(username, password);
        }
    });
    return opened;
}

void SMTPSession::authenticateXOAUTH2(std::string_view username, std::string_view accessToken)
{
    const std::string response = sasl::xoauth2InitialResponse(username, accessToken);
    sendLine("AUTH XOAUTH2 " + response);
    const SMTPReply reply = readReply();
    if (reply.code == 235) {
        return;
    }
    if (reply.code == 334) {
        // The challenge carries the provider's JSON error; an empty response ends the exchange
        // and the server answers with the final refusal (Gmail, Outlook).
        sendLine("");
        throw signInRefusal(readReply(), { response, accessToken });
    }
    throw signInRefusal(reply, { response, accessToken });
}

void SMTPSession::authenticatePlain(std::string_view username, std::string_view password)
{
    std::string response;
    response.push_back('\0');
    response.append(username);
    response.push_back('\0');
    response.append(password);
    const std::string encoded = reruvaz::base64::encoded(response);
    sendLine("AUTH PLAIN " + encoded);
    const SMTPReply reply = readReply();
    if (reply.code == 235) {
        return;
    }
    // LOGIN over the same connection would be refused alike.
    if (wantsEncryption(reply)) {
        throw signInRefusal(reply, { encoded, password });
    }
    authenticateLogin(username, password);
}

void SMTPSession::authenticateLogin(std::string_view username, std::string_view password)
{
    const std::string encoded = reruvaz::base64::encoded(password);
    sendLine("AUTH LOGIN");
    SMTPReply reply = readReply();
    if (reply.code != 334) {
        throw signInRefusal(reply, { password });
    }
    sendLine(reruvaz::base64::encoded(username));
    reply = readReply();
    if (reply.code != 334) {
        throw signInRefusal(reply, { password });
    }
    sendLine(encoded);
    reply = readReply();
    if (reply.code != 235) {
        throw signInRefusal(reply, { encoded, password });
    }
}

void SMTPSession::sendMessageData(std::span<const std::uint8_t> rawData)
{
    SMTPDotStuffer stuffer;
    std::string chunk;
    chunk.reserve(kDataChunkBytes * 2 + 8);
    for (std::size_t offset = 0; offset < rawData.size(); offset += kDataChunkBytes) {
        chunk.clear();
        stuffer.feed(rawData.subspan(offset, std::min(kDataChunkBytes, rawData.size() - offset)), chunk);
        m_transport.send(chunk);
    }
    // The composed message ends in CR LF, which is already the CR LF of "CR LF . CR LF"; adding
    // another would put an empty line into every message the server stores.
    // A break while the end goes out leaves it unknown whether the server read it.
    try {
        m_transport.send(stuffer.endsWithLineBreak() ? ".\r\n" : "\r\n.\r\n");
    } catch (const MailNetworkError& error) {
        using Case = MailNetworkError::Case;
        if (error.errorCase() == Case::unexpectedEOF || error.errorCase() == Case::timeout
            || error.errorCase() == Case::connectionFailed)
            throw MailNetworkError::protocolError(std::string(deliveryUnconfirmed));
        throw;
    }
    SMTPReply reply;
    const double timeoutSeconds = m_transport.timeoutSeconds();
    m_transport.setTimeoutSeconds(std::max(timeoutSeconds, kDataTerminationTimeoutSeconds));
    try {
        reply = readReply();
        m_transport.setTimeoutSeconds(timeoutSeconds);
    } catch (const MailNetworkError& error) {
        m_transport.setTimeoutSeconds(timeoutSeconds);
        // The whole message went out and only the server's answer is missing: it may well have
        // taken the message already (RFC 1047), and a plain "try again" would send it twice.
        using Case = MailNetworkError::Case;
        if (error.errorCase() == Case::unexpectedEOF || error.errorCase() == Case::timeout
            || error.errorCase() == Case::connectionFailed)
            throw MailNetworkError::protocolError(std::string(deliveryUnconfirmed));
        throw;
    }
    if (reply.code == 250)
        return;
    if (saysMessageTooLarge(reply))
        throw MailNetworkError::protocolError(refusal(messageTooLarge, reply));
    throw MailNetworkError::protocolError(refusalOf("the message", reply));
}

void SMTPSession::quit() noexcept
{
    try {
        sendLine("QUIT");
    } catch (const std::exception&) {
        return;
    }
    try {
        readReply();
    } catch (const std::exception&) {
        // The server may close without a reply; the message is delivered either way.
    }
}

} // namespace zevezazi
