#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zevezazi {

class MailNetworkTransport;
struct MailAccount;

// One server reply (RFC 5321 section 4.2): every line as received, without its line break.
struct SMTPReply {
    int code = 0; // from the first three characters of the last line that carried one; 0: none
    std::vector<std::string> lines;

    // How replies are shown in the connection test's banner.
    std::string joinedLines() const;
    // What the server said in words: each line without its reply code and enhanced status code
    // (RFC 3463), joined by blanks ("535 5.7.8 Bad credentials" gives "Bad credentials"). Error
    // details carry this, so that a person reads no protocol codes.
    std::string spokenText() const;
};

// Dot-stuffing of the DATA phase over bytes, fed in chunks (RFC 5321 section 4.5.2): line ends
// (CR LF, lone LF, lone CR) become CR LF and a line that begins with "." gets one more. The
// result equals MIMEComposer::dotStuff of the whole text, whatever the chunk boundaries, but no
// byte is ever decoded as text and no copy of the whole message is made.
class SMTPDotStuffer {
public:
    // Appends the stuffed form of `bytes` to `out`.
    void feed(std::span<const std::uint8_t> bytes, std::string& out);
    // Whether everything fed so far ends in a line break (nothing fed: false).
    bool endsWithLineBreak() const { return m_endsWithLineBreak; }

private:
    bool m_atLineStart = true;
    bool m_afterCR = false; // the last byte was a CR, already written as CR LF
    bool m_endsWithLineBreak = false;
};

// One SMTP dialogue over one transport, from the greeting to QUIT. It lives for one operation of
// NativeSMTPClient and runs on that operation's thread only, so it holds no lock; all waiting
// happens in the transport, bounded by its time-out.
class SMTPSession {
public:
    struct Opened {
        std::string banner; // the greeting's lines joined by " | "
        std::vector<std::string> capabilities;
    };

    // How an error detail begins when the message is larger than the server takes, before or after
    // its data was sent; the server's words or the two sizes follow.
    static constexpr std::string_view messageTooLarge = "The message is too large for the server";
    // The detail when the connection broke or went quiet after the whole message was sent, before
    // the server said whether it took it.
    static constexpr std::string_view deliveryUnconfirmed
        = "The connection broke off after the whole message was sent, before the server confirmed it";

    explicit SMTPSession(MailNetworkTransport& transport);

    // Errors name their step (greeting, STARTTLS, logging in); the client adds the server.
    // Connects with the account's SMTP host, port and TLS mode, reads the greeting, says EHLO
    // (and on startTLS accounts always upgrades with STARTTLS and says EHLO again), then
    // authenticates unless the password is empty: XOAUTH2 for OAuth accounts, else PLAIN when a
    // capability line mentions it, else LOGIN when one mentions that, else PLAIN; a refused
    // PLAIN falls back to LOGIN. Throws MailNetworkError.
    Opened connectAndAuthenticate(const MailAccount& account, std::string_view password);
    // AUTH LOGIN: user name and password as two base64 answers to 334 challenges.
    void authenticateLogin(std::string_view username, std::string_view password);
    // Sends `command` + CR LF; the reply code's decimal text must begin with `expectedPrefix`
    // ("250" also accepts 251). Else protocolError "The server refused <request>: <its words>",
    // where `request` names what was asked in words ("the recipient <a@b>"), or for a 4xx reply
    // "The server turned away <request> for now: <its words>".
    void expectOK(std::string_view command, std::string_view expectedPrefix, std::string_view request);
    SMTPReply readReply();
    // RCPT TO for each recipient in turn, refused as expectOK refuses. Returns how many the server
    // took: fewer than all when it answered 452 after taking some, its word that it holds no more
    // in this transaction (RFC 5321 section 4.5.3.1.10); the rest go in another one.
    std::size_t addRecipients(std::span<const std::string> recipients);

    // After DATA was accepted with 354: sends the message dot-stuffed, in chunks, then the
    // terminating dot, and requires 250 (else "The server refused the message: …", "… turned away
    // the message for now: …" for a 4xx, messageTooLarge, or deliveryUnconfirmed when no answer
    // comes, or the connection breaks as the end goes out). That answer is awaited for up to 2 minutes, however short
    // the transport's time-out. A message that already ends in CR LF gets ".\r\n" only, so that the server stores
    // exactly these bytes.
    void sendMessageData(std::span<const std::uint8_t> rawData);
    // QUIT, and one reply read when the command could be sent; every failure is ignored.
    void quit() noexcept;

private:
    void sendLine(std::string_view line);
    // EHLO; a reply other than 250 is refused with `refused` and the server's words.
    SMTPReply hello(std::string_view refused);
    void authenticateXOAUTH2(std::string_view username, std::string_view accessToken);
    void authenticatePlain(std::string_view username, std::string_view password);

    MailNetworkTransport& m_transport;
};

} // namespace zevezazi
