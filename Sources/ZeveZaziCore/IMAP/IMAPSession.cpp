#include "ZeveZaziCore/IMAP/IMAPSession.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/IMAP/IMAPModifiedUTF7.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

namespace zevezazi {

namespace {

using imapText::startsWith;
using imapText::startsWithIgnoringCase;

// Folder names to look for, per mailbox kind, in order of preference; the bracketed ones are the
// system folders of Gmail in English and Turkish.
std::span<const std::string_view> folderCandidates(MailMailboxKind kind)
{
    static constexpr std::array<std::string_view, 5> sent
        = { "Sent", "Sent Messages", "Sent Items", "[Gmail]/Sent Mail", "[Gmail]/Gönderilmiş Postalar" };
    static constexpr std::array<std::string_view, 3> drafts = { "Drafts", "[Gmail]/Drafts", "[Gmail]/Taslaklar" };
    static constexpr std::array<std::string_view, 4> archive
        = { "Archive", "All Mail", "[Gmail]/All Mail", "[Gmail]/Tüm Postalar" };
    static constexpr std::array<std::string_view, 6> junk
        = { "Junk", "Spam", "Junk E-mail", "Bulk Mail", "[Gmail]/Spam", "[Gmail]/İstenmeyen" };
    static constexpr std::array<std::string_view, 5> trash
        = { "Trash", "Deleted Messages", "Deleted Items", "[Gmail]/Trash", "[Gmail]/Çöp Kutusu" };
    static constexpr std::array<std::string_view, 1> inbox = { "INBOX" };
    switch (kind) {
    case MailMailboxKind::sent:
        return sent;
    case MailMailboxKind::drafts:
        return drafts;
    case MailMailboxKind::archive:
        return archive;
    case MailMailboxKind::junk:
        return junk;
    case MailMailboxKind::trash:
        return trash;
    case MailMailboxKind::inbox:
    case MailMailboxKind::vip:
    case MailMailboxKind::starred:
    case MailMailboxKind::snoozed:
    case MailMailboxKind::scheduled:
    case MailMailboxKind::receipts:
        return inbox;
    }
    return inbox;
}

std::string literalTooLarge(std::int64_t count)
{
    return "IMAP literal of " + std::to_string(count) + " bytes is larger than the limit of "
        + std::to_string(kMailMaxLiteralBytes) + " bytes";
}

} // namespace

std::string IMAPSession::wireFolderName(std::string_view folder)
{
    NativeIMAPClient::sanitizeSingleLine(folder);
    return NativeIMAPClient::quoteIMAPString(IMAPModifiedUTF7::encode(folder));
}

IMAPSession::IMAPSession(MailNetworkTransport& transport)
    : m_transport(transport)
{
}

std::string IMAPSession::nextTag()
{
    ++m_tagCounter;
    std::array<char, 24> digits {};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), m_tagCounter).ptr;
    std::string number(digits.data(), end);
    if (number.size() < 4) {
        number.insert(0, 4 - number.size(), '0');
    }
    return "A" + number;
}

std::string IMAPSession::connectAndLogin(const MailAccount& account, std::string_view password)
{
    // A stream adopted beforehand (tests, fuzzing) is already the connection.
    if (!m_transport.isConnected()) {
        const bool portFits = account.imapPort >= 0 && account.imapPort <= 65'535;
        m_transport.connect(account.imapHost, portFits ? static_cast<int>(account.imapPort) : -1, account.imapTLSMode);
    }
    std::string greeting = m_transport.readLine();
    if (!startsWith(greeting, "* OK") && !startsWith(greeting, "* PREAUTH")) {
        throw MailNetworkError::protocolError("Unexpected IMAP greeting: " + greeting);
    }
    if (account.imapTLSMode == MailTLSMode::startTLS) {
        const auto reply = runCommand("STARTTLS");
        if (!isOK(reply.statusLine)) {
            throw MailNetworkError::protocolError("STARTTLS rejected: " + reply.statusLine);
        }
        m_transport.upgradeToTLS();
    }
    const std::string& loginName = account.username.empty() ? account.emailAddress : account.username;
    IMAPResponsePacket reply;
    switch (account.authMethod) {
    case MailAuthMethod::oauth2XOAUTH2:
        // A refused token comes back as a "+" carrying the server's reason; the empty line
        // answers it and the server then completes with NO.
        reply = runCommand("AUTHENTICATE XOAUTH2 " + NativeIMAPClient::buildXOAUTH2Token(loginName, password), true);
        break;
    case MailAuthMethod::password: {
        // Both are quoted before anything is sent, so an unsafe one sends nothing.
        const std::string command = "LOGIN " + NativeIMAPClient::quoteIMAPString(loginName) + " "
            + NativeIMAPClient::quoteIMAPString(password);
        reply = runCommand(command);
        break;
    }
    }
    if (!isOK(reply.statusLine)) {
        throw MailNetworkError::authenticationFailed(reply.statusLine);
    }
    return greeting;
}

std::vector<std::string> IMAPSession::fetchCapabilities()
{
    const auto reply = runCommand("CAPABILITY");
    if (!isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError("IMAP CAPABILITY failed: " + reply.statusLine);
    }
    std::vector<std::string> names;
    for (const auto& line : reply.untaggedLines) {
        if (!startsWithIgnoringCase(line, "* CAPABILITY ")) {
            continue;
        }
        for (const auto piece : imapText::splitBlanks(std::string_view(line).substr(13))) {
            names.emplace_back(piece);
        }
    }
    return names;
}

std::vector<std::string> IMAPSession::listMailboxesOrThrow()
{
    const auto reply = runCommand(R"(LIST "" "*")");
    if (!isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError("IMAP LIST failed: " + reply.statusLine);
    }
    return parseListResponses(reply);
}

std::vector<std::string> IMAPSession::listMailboxes()
{
    auto names = listMailboxesOrThrow();
    if (names.empty()) {
        names.emplace_back("INBOX");
    }
    return names;
}

std::string IMAPSession::resolveFolderName(MailMailboxKind kind)
{
    if (kind == MailMailboxKind::inbox) {
        return "INBOX";
    }
    std::vector<std::string> listed;
    try {
        listed = listMailboxes();
    } catch (const MailNetworkError&) {
        // The fallback names below still give a usable folder on most servers; an error of the
        // transport shows up again at the next command.
    }
    for (const auto candidate : folderCandidates(kind)) {
        const auto match = std::find_if(listed.begin(), listed.end(),
            [&](const std::string& name) { return reruvaz::text::equalsIgnoringCase(name, candidate); });
        if (match != listed.end()) {
            return *match;
        }
    }
    return std::string(imapFolderName(kind));
}

IMAPSelectedFolder IMAPSession::select(std::string_view folder, bool readOnly)
{
    const std::string wire = wireFolderName(folder);
    const auto reply = runCommand((readOnly ? "EXAMINE " : "SELECT ") + wire);
    if (!isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError("Cannot select mailbox " + std::string(folder) + ": " + reply.statusLine);
    }
    IMAPSelectedFolder selected;
    for (const auto& line : reply.untaggedLines) {
        if (const auto value = imapText::responseCodeNumber(line, "UIDVALIDITY")) {
            selected.uidValidity = value;
        }
    }
    return selected;
}

std::vector<std::uint32_t> IMAPSession::uidSearch(std::optional<std::uint32_t> sinceUID)
{
    const std::string command = NativeIMAPClient::buildIncrementalUIDSearchCommand(sinceUID);
    return uidSearchCriteria(std::string_view(command).substr(std::string_view("UID SEARCH ").size()));
}

std::vector<std::uint32_t> IMAPSession::uidSearchCriteria(std::string_view criteria)
{
    const auto reply = runCommand("UID SEARCH " + std::string(criteria));
    if (!isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError("IMAP UID SEARCH failed: " + reply.statusLine);
    }
    return parseSearchResponses(reply);
}

std::vector<IMAPFetchedItem> IMAPSession::uidFetchMessages(std::string_view uidSet)
{
    const auto reply = runCommand("UID FETCH " + std::string(uidSet) + " (UID FLAGS INTERNALDATE BODY.PEEK[])");
    if (!isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError("IMAP UID FETCH failed: " + reply.statusLine);
    }
    return parseFetchResponses(reply);
}

void IMAPSession::appendMessage(std::string_view folder, std::span<const std::uint8_t> rawRFC822)
{
    const std::string wire = wireFolderName(folder);
    const std::string tag = nextTag();
    m_transport.send(tag + " APPEND " + wire + " (\\Seen) {" + std::to_string(rawRFC822.size()) + "}\r\n");
    const std::string ready = readUntilTaggedOrContinuation(tag, true);
    if (!startsWith(ready, "+")) {
        throw MailNetworkError::protocolError("IMAP APPEND rejected: " + ready);
    }
    m_transport.sendData(rawRFC822);
    m_transport.send("\r\n");
    const std::string done = readUntilTaggedOrContinuation(tag, false);
    if (!isOK(done)) {
        throw MailNetworkError::protocolError("IMAP APPEND failed: " + done);
    }
}

std::string IMAPSession::readUntilTaggedOrContinuation(std::string_view tag, bool stopAtContinuation)
{
    const std::string tagPrefix = std::string(tag) + " ";
    while (true) {
        std::string line = m_transport.readLine();
        if (startsWith(line, tagPrefix) || (stopAtContinuation && startsWith(line, "+"))) {
            return line;
        }
        // A skipped response may still carry literals; read them so that their bytes are never
        // taken for response lines.
        auto count = extractTrailingLiteralLength(line);
        while (count) {
            if (*count > kMailMaxLiteralBytes) {
                throw MailNetworkError::protocolError(literalTooLarge(*count));
            }
            m_transport.readExactBytes(*count);
            line = m_transport.readLine();
            if (startsWith(line, tagPrefix)) {
                return line;
            }
            count = extractTrailingLiteralLength(line);
        }
    }
}

IMAPResponsePacket IMAPSession::runCommand(std::string_view command, bool respondEmptyToContinuation)
{
    std::string tag = nextTag();
    m_transport.send(tag + " " + std::string(command) + "\r\n");
    return readResponse(std::move(tag), respondEmptyToContinuation);
}

IMAPResponsePacket IMAPSession::readResponse(std::string tag, bool respondEmptyToContinuation)
{
    IMAPResponsePacket packet;
    packet.tag = std::move(tag);
    const std::string tagPrefix = packet.tag + " ";
    while (true) {
        std::string line = m_transport.readLine();
        if (startsWith(line, tagPrefix)) {
            packet.statusLine = std::move(line);
            return packet;
        }
        if (respondEmptyToContinuation && startsWith(line, "+")) {
            m_transport.send("\r\n");
            packet.untaggedLines.push_back(std::move(line));
            continue;
        }
        auto count = extractTrailingLiteralLength(line);
        if (!count) {
            packet.untaggedLines.push_back(std::move(line));
            continue;
        }
        // One response line with literals: "text {n}" CRLF n bytes, then the rest of the line,
        // which may announce another literal (RFC 3501, section 4.3).
        const std::size_t firstLiteral = packet.literals.size();
        std::string combined = line;
        std::string header = std::move(line);
        while (count) {
            if (*count > kMailMaxLiteralBytes) {
                throw MailNetworkError::protocolError(literalTooLarge(*count));
            }
            auto data = m_transport.readExactBytes(*count);
            packet.literals.push_back({ std::move(header), std::move(data), std::nullopt });
            std::string next = m_transport.readLine();
            if (startsWith(next, tagPrefix)) {
                // The server completed the command inside the response; the literals stay
                // without a line of their own.
                packet.statusLine = std::move(next);
                return packet;
            }
            combined += " ";
            combined += next;
            count = extractTrailingLiteralLength(next);
            header = std::move(next);
        }
        for (std::size_t i = firstLiteral; i < packet.literals.size(); ++i) {
            packet.literals[i].untaggedLineIndex = packet.untaggedLines.size();
        }
        packet.untaggedLines.push_back(std::move(combined));
    }
}

} // namespace zevezazi
