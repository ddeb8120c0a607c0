#include "ZeveZaziCore/IMAP/IMAPSession.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <new>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/IMAP/IMAPCommandText.h"
#include "ZeveZaziCore/IMAP/IMAPModifiedUTF7.h"
#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"
#include "ZeveZaziCore/Network/MailSASL.h"

namespace zevezazi {

namespace {

// The text of an untagged BYE line, cut to a length a message can show (whole UTF-8 characters).
std::string farewellText(std::string_view line)
{
    constexpr std::size_t shownBytes = 200;
    std::string text = reruvaz::text::trimWhitespace(line.substr(std::min<std::size_t>(line.size(), 5)));
    if (text.size() > shownBytes) {
        std::size_t cut = shownBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text.empty() ? std::string("(no reason given)") : text;
}

using imapText::startsWith;
using imapText::startsWithIgnoringCase;

// The capability list of a greeting ("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] ready"); none
// when it carries none.
std::optional<std::vector<std::string>> greetingCapabilities(std::string_view greeting)
{
    const std::size_t open = greeting.find('[');
    const std::size_t close = greeting.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos
        || !startsWithIgnoringCase(greeting.substr(open + 1), "CAPABILITY ")) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto name : imapText::splitBlanks(greeting.substr(open + 12, close - open - 12)))
        names.emplace_back(name);
    return names;
}

// The capabilities a reply states unasked: an untagged CAPABILITY line, else its status line's
// response code ("A0002 OK [CAPABILITY IMAP4rev1 IDLE] Logged in"); none when it states none.
std::optional<std::vector<std::string>> capabilitiesOfReply(const IMAPResponsePacket& reply)
{
    for (const auto& line : reply.untaggedLines)
        if (startsWithIgnoringCase(line, "* CAPABILITY ")) {
            std::vector<std::string> names;
            for (const auto name : imapText::splitBlanks(std::string_view(line).substr(13)))
                names.emplace_back(name);
            return names;
        }
    return greetingCapabilities(imapText::withoutTag(reply.statusLine));
}

// LOGINDISABLED: the client must not send LOGIN (RFC 3501, section 6.2.3), which would hand the
// password to a connection the server itself calls unfit for it.
bool disablesLogin(const std::vector<std::string>& capabilities)
{
    return std::any_of(capabilities.begin(), capabilities.end(),
        [](std::string_view name) { return imapText::equalsIgnoringAsciiCase(name, "LOGINDISABLED"); });
}

// How to find a mailbox kind's folder: the RFC 6154 attributes that mark it, and folder names to
// look for, in order of preference; the bracketed names are the system folders of Gmail in English
// and Turkish.
struct FolderHints {
    std::span<const std::string_view> attributes;
    std::span<const std::string_view> candidates;
};

FolderHints folderHints(MailMailboxKind kind)
{
    static constexpr std::array<std::string_view, 1> sentUse = { "\\Sent" };
    static constexpr std::array<std::string_view, 5> sent
        = { "Sent", "Sent Messages", "Sent Items", "[Gmail]/Sent Mail", "[Gmail]/Gönderilmiş Postalar" };
    static constexpr std::array<std::string_view, 1> draftsUse = { "\\Drafts" };
    static constexpr std::array<std::string_view, 3> drafts = { "Drafts", "[Gmail]/Drafts", "[Gmail]/Taslaklar" };
    static constexpr std::array<std::string_view, 2> archiveUse = { "\\Archive", "\\All" };
    static constexpr std::array<std::string_view, 4> archive
        = { "Archive", "All Mail", "[Gmail]/All Mail", "[Gmail]/Tüm Postalar" };
    static constexpr std::array<std::string_view, 1> junkUse = { "\\Junk" };
    static constexpr std::array<std::string_view, 6> junk
        = { "Junk", "Spam", "Junk E-mail", "Bulk Mail", "[Gmail]/Spam", "[Gmail]/İstenmeyen" };
    static constexpr std::array<std::string_view, 1> trashUse = { "\\Trash" };
    static constexpr std::array<std::string_view, 5> trash
        = { "Trash", "Deleted Messages", "Deleted Items", "[Gmail]/Trash", "[Gmail]/Çöp Kutusu" };
    static constexpr std::array<std::string_view, 1> inbox = { "INBOX" };
    switch (kind) {
    case MailMailboxKind::sent:
        return { sentUse, sent };
    case MailMailboxKind::drafts:
        return { draftsUse, drafts };
    case MailMailboxKind::archive:
        return { archiveUse, archive };
    case MailMailboxKind::junk:
        return { junkUse, junk };
    case MailMailboxKind::trash:
        return { trashUse, trash };
    case MailMailboxKind::inbox:
    case MailMailboxKind::vip:
    case MailMailboxKind::starred:
    case MailMailboxKind::snoozed:
    case MailMailboxKind::scheduled:
    case MailMailboxKind::receipts:
        return { {}, inbox };
    }
    return { {}, inbox };
}

// The part of a folder name below the inbox, "Sent" of "INBOX.Sent", or none. Courier, Cyrus
// without its alternative namespace and Dovecot set up with an "INBOX." prefix keep every personal
// folder under the inbox, so their Sent folder is listed only as "INBOX.Sent" (with "." or "/" as
// the hierarchy delimiter, the two these servers use).
std::optional<std::string_view> nameUnderInbox(std::string_view name)
{
    if (name.size() < 7 || !imapText::equalsIgnoringAsciiCase(name.substr(0, 5), "INBOX")
        || (name[5] != '.' && name[5] != '/')) {
        return std::nullopt;
    }
    return name.substr(6);
}

std::string literalTooLarge(std::int64_t count)
{
    return "IMAP literal of " + std::to_string(count) + " bytes is larger than the limit of "
        + std::to_string(kIMAPMaxLiteralDrainBytes) + " bytes";
}

} // namespace

std::string IMAPSession::wireFolderName(std::string_view folder) const
{
    imapcommand::sanitizeSingleLine(folder);
    if (const auto listed = m_wireNames.find(folder); listed != m_wireNames.end())
        return imapcommand::quoteIMAPString(listed->second);
    return imapcommand::quoteIMAPString(IMAPModifiedUTF7::encode(folder));
}

void IMAPSession::useWireNames(const std::map<std::string, std::string>& wireNames)
{
    m_wireNames.insert(wireNames.begin(), wireNames.end());
}

std::map<std::string, std::string> IMAPSession::wireNamesOf(const std::vector<IMAPMailbox>& listed)
{
    std::map<std::string, std::string> wireNames;
    for (const IMAPMailbox& mailbox : listed) {
        if (mailbox.wireName)
            wireNames.emplace(mailbox.name, *mailbox.wireName);
    }
    return wireNames;
}

IMAPSession::IMAPSession(MailNetworkTransport& transport)
    : m_transport(transport)
{
}

std::string IMAPSession::nextTag()
{
    // Every command takes a tag first: after a reply left half read none is sent, and a caller
    // that goes on after a refusal (the next folder, the next message) meets this at once.
    requireInStep();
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
    using Step = MailNetworkError::Step;
    Step step = Step::connecting;
    m_capabilities.reset();
    try {
        // A stream adopted beforehand (tests, fuzzing) is already the connection.
        if (!m_transport.isConnected()) {
            const bool portFits = account.imapPort >= 0 && account.imapPort <= 65'535;
            m_transport.connect(
                account.imapHost, portFits ? static_cast<int>(account.imapPort) : -1, account.imapTLSMode);
        }
        step = Step::greeting;
        std::string greeting = m_transport.readLine();
        const bool preauthenticated = startsWith(greeting, "* PREAUTH");
        if (!startsWith(greeting, "* OK") && !preauthenticated) {
            throw MailNetworkError::protocolError("Unexpected IMAP greeting: " + greeting);
        }
        // What the server offers before sign-in, once known.
        std::optional<std::vector<std::string>> capabilities = greetingCapabilities(greeting);
        if (account.imapTLSMode == MailTLSMode::startTLS) {
            step = Step::startTLS;
            const auto reply = runCommand("STARTTLS");
            if (!isOK(reply.statusLine)) {
                throw MailNetworkError::protocolError("STARTTLS rejected: " + imapText::withoutTag(reply.statusLine));
            }
            m_transport.upgradeToTLS();
            // What the server offered before TLS no longer holds (RFC 3501, section 6.2.1).
            capabilities.reset();
        }
        // The server knows who connects (RFC 3501, section 7.1.4): nothing is signed in, and
        // what its greeting offers holds for the session.
        if (preauthenticated) {
            m_capabilities = std::move(capabilities);
            return greeting;
        }
        step = Step::loggingIn;
        const std::string& loginName = account.username.empty() ? account.emailAddress : account.username;
        // The secret as it went out: the server's words in an error of the sign-in (its refusal,
        // a BYE) never carry it on (see sasl::withoutExchange).
        std::string sent;
        try {
            IMAPResponsePacket reply;
            switch (account.authMethod) {
            case MailAuthMethod::oauth2XOAUTH2:
                // A refused token comes back as a "+" carrying the server's reason; the empty line
                // answers it and the server then completes with NO.
                sent = imapcommand::buildXOAUTH2Token(loginName, password);
                reply = runCommand("AUTHENTICATE XOAUTH2 " + sent, true);
                break;
            case MailAuthMethod::password: {
                // A greeting without a capability list says nothing of LOGINDISABLED: they are asked.
                if (!capabilities)
                    capabilities = fetchCapabilities();
                // The protocol word as the detail: it reads alike in both languages.
                if (disablesLogin(*capabilities))
                    throw MailNetworkError::encryptionRequired("LOGINDISABLED");
                // Both are quoted before anything is sent, so an unsafe one sends nothing.
                const std::string user = imapcommand::quoteIMAPString(loginName);
                sent = imapcommand::quoteIMAPString(password);
                reply = runCommand("LOGIN " + user + " " + sent);
                break;
            }
            }
            if (!isOK(reply.statusLine)) {
                // RFC 5530: the server takes no sign-in before TLS, whatever the password.
                std::string refusal = imapText::withoutTag(reply.statusLine);
                if (reruvaz::text::uppercased(refusal).find("[PRIVACYREQUIRED]") != std::string::npos)
                    throw MailNetworkError::encryptionRequired(std::move(refusal));
                throw MailNetworkError::authenticationFailed(std::move(refusal));
            }
            // Servers offer more once signed in; most say what with the login's reply (RFC 3501,
            // section 7.2.1), which spares the later CAPABILITY a round trip.
            m_capabilities = capabilitiesOfReply(reply);
            return greeting;
        } catch (const MailNetworkError& error) {
            throw sasl::withoutExchange(error, { sent, password });
        }
    } catch (const MailNetworkError& error) {
        throw error.atStep(step);
    }
}

std::vector<std::string> IMAPSession::fetchCapabilities()
{
    if (m_capabilities)
        return *m_capabilities;
    const auto reply = runCommand("CAPABILITY");
    if (!isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError("IMAP CAPABILITY failed: " + imapText::withoutTag(reply.statusLine));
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

std::vector<IMAPMailbox> IMAPSession::listMailboxEntries()
{
    try {
        const auto reply = runCommand(R"(LIST "" "*")");
        if (!isOK(reply.statusLine)) {
            throw MailNetworkError::protocolError("IMAP LIST failed: " + imapText::withoutTag(reply.statusLine));
        }
        auto listed = parseListResponses(reply);
        for (const IMAPMailbox& mailbox : listed) {
            if (mailbox.wireName)
                m_wireNames.insert_or_assign(mailbox.name, *mailbox.wireName);
            else
                m_wireNames.erase(mailbox.name);
        }
        return listed;
    } catch (const MailNetworkError& error) {
        throw error.atStep(MailNetworkError::Step::listingFolders);
    }
}

std::optional<std::vector<IMAPMailbox>> IMAPSession::listMailboxEntriesUnlessRefused()
{
    try {
        return listMailboxEntries();
    } catch (const MailNetworkError& error) {
        // A server that will not list leaves the fallback names, which serve most servers. A
        // connection that failed is the caller's to report: the next command would only meet a
        // conversation that cannot go on and tell a vaguer story.
        if (error.errorCase() != MailNetworkError::Case::protocolError || !isInStep())
            throw;
        return std::nullopt;
    }
}

std::vector<std::string> IMAPSession::listMailboxes()
{
    std::vector<std::string> names;
    for (auto& mailbox : listMailboxEntries()) {
        names.push_back(std::move(mailbox.name));
    }
    if (names.empty()) {
        names.emplace_back("INBOX");
    }
    return names;
}

std::string IMAPSession::chooseFolder(MailMailboxKind kind, const std::vector<IMAPMailbox>& listed)
{
    if (kind == MailMailboxKind::inbox) {
        return "INBOX";
    }
    // RFC 6154: the server says which folder serves which use, whatever its name or language.
    for (const auto attribute : folderHints(kind).attributes) {
        for (const auto& mailbox : listed) {
            if (std::any_of(mailbox.attributes.begin(), mailbox.attributes.end(),
                    [&](const std::string& a) { return imapText::equalsIgnoringAsciiCase(a, attribute); })) {
                return mailbox.name;
            }
        }
    }
    for (const auto candidate : folderHints(kind).candidates) {
        const auto match = std::find_if(listed.begin(), listed.end(),
            [&](const IMAPMailbox& mailbox) { return reruvaz::text::equalsIgnoringCase(mailbox.name, candidate); });
        if (match != listed.end()) {
            return match->name;
        }
    }
    // Only when no folder of the top level fits: there it is the server's own.
    for (const auto candidate : folderHints(kind).candidates) {
        const auto match = std::find_if(listed.begin(), listed.end(), [&](const IMAPMailbox& mailbox) {
            const auto below = nameUnderInbox(mailbox.name);
            return below && reruvaz::text::equalsIgnoringCase(*below, candidate);
        });
        if (match != listed.end()) {
            return match->name;
        }
    }
    return std::string(imapFolderName(kind));
}

std::string IMAPSession::resolveFolderName(MailMailboxKind kind)
{
    if (kind == MailMailboxKind::inbox) {
        return "INBOX";
    }
    return chooseFolder(kind, listMailboxEntriesUnlessRefused().value_or(std::vector<IMAPMailbox> {}));
}

IMAPSelectedFolder IMAPSession::select(std::string_view folder, bool readOnly, bool condStore)
{
    m_lastSelected.reset();
    try {
        const std::string wire = wireFolderName(folder);
        const auto reply = runCommand((readOnly ? "EXAMINE " : "SELECT ") + wire + (condStore ? " (CONDSTORE)" : ""));
        if (!isOK(reply.statusLine)) {
            throw MailNetworkError::protocolError(
                "Cannot select mailbox " + std::string(folder) + ": " + imapText::withoutTag(reply.statusLine));
        }
        IMAPSelectedFolder selected;
        for (const auto& line : reply.untaggedLines) {
            if (const auto value = imapText::responseCodeNumber(line, "UIDVALIDITY")) {
                selected.uidValidity = value;
            }
            if (const auto value = imapText::responseCodeNumber(line, "UIDNEXT"); value && *value > 0) {
                selected.uidNext = value;
            }
            // "* 172 EXISTS"
            if (const auto words = imapText::splitBlanks(line);
                words.size() == 3 && words[0] == "*" && imapText::equalsIgnoringAsciiCase(words[2], "EXISTS")) {
                selected.messageCount = imapText::parseUInt32(words[1]);
            }
            // mod-sequence-value is at most 2^63 - 1 (RFC 7162, section 7).
            if (const auto value = imapText::responseCodeNumber64(line, "HIGHESTMODSEQ");
                condStore && value && *value > 0 && *value <= kIMAPMaxModSeq) {
                selected.highestModSeq = value;
            }
        }
        // A folder without mod-sequences says so instead (RFC 7162, section 3.1.2.2).
        if (std::any_of(reply.untaggedLines.begin(), reply.untaggedLines.end(),
                [](const std::string& line) { return imapText::hasResponseCode(line, "NOMODSEQ"); })) {
            selected.highestModSeq.reset();
        }
        m_lastSelected = selected;
        return selected;
    } catch (const MailNetworkError& error) {
        throw error.atStep(MailNetworkError::Step::openingFolder);
    }
}

std::vector<std::uint32_t> IMAPSession::uidSearch(std::optional<std::uint32_t> sinceUID)
{
    const std::string command = imapcommand::buildIncrementalUIDSearchCommand(sinceUID);
    return uidSearchCriteria(std::string_view(command).substr(std::string_view("UID SEARCH ").size()));
}

std::vector<std::uint32_t> IMAPSession::uidSearchCriteria(std::string_view criteria)
{
    const auto reply = runCommand("UID SEARCH " + std::string(criteria));
    if (!isOK(reply.statusLine)) {
        throw MailNetworkError::protocolError("IMAP UID SEARCH failed: " + imapText::withoutTag(reply.statusLine));
    }
    return parseSearchResponses(reply);
}

void IMAPSession::requireFetchOK(std::string_view taggedLine)
{
    if (!isOK(taggedLine)) {
        throw MailNetworkError::protocolError("IMAP UID FETCH failed: " + imapText::withoutTag(taggedLine));
    }
}

std::string IMAPSession::uidFetchMessagesCommand(std::string_view uidSet, bool beginningsOnly)
{
    return "UID FETCH " + std::string(uidSet)
        + (beginningsOnly
                ? " (UID FLAGS RFC822.SIZE BODY.PEEK[]<0." + std::to_string(kIMAPOversizedLiteralKeepBytes) + ">)"
                : std::string(" (UID FLAGS INTERNALDATE BODY.PEEK[])"));
}

std::vector<IMAPFetchedItem> IMAPSession::uidFetchMessages(std::string_view uidSet)
{
    auto reply = runCommand(uidFetchMessagesCommand(uidSet, false));
    requireFetchOK(reply.statusLine);
    return parseFetchResponses(std::move(reply));
}

std::vector<IMAPFetchedItem> IMAPSession::uidFetchMessageBeginnings(std::string_view uidSet)
{
    auto reply = runCommand(uidFetchMessagesCommand(uidSet, true));
    requireFetchOK(reply.statusLine);
    auto items = parseFetchResponses(std::move(reply));
    for (auto& item : items) {
        item.isPartial = true;
    }
    return items;
}

std::string IMAPSession::uidFetchSizesCommand(std::string_view uidSet)
{
    return "UID FETCH " + std::string(uidSet) + " (UID RFC822.SIZE)";
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> IMAPSession::parseSizeResponses(const IMAPResponsePacket& packet)
{
    std::vector<std::pair<std::uint32_t, std::uint64_t>> sizes;
    for (std::size_t line = 0; line < packet.untaggedLines.size(); ++line) {
        const auto attributes = imapGrammar::readFetchResponse(packet, line);
        if (attributes && attributes->uid && attributes->rfc822Size) {
            sizes.emplace_back(*attributes->uid, *attributes->rfc822Size);
        }
    }
    return sizes;
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> IMAPSession::uidFetchSizes(std::string_view uidSet)
{
    const auto reply = runCommand(uidFetchSizesCommand(uidSet));
    requireFetchOK(reply.statusLine);
    return parseSizeResponses(reply);
}

void IMAPSession::appendMessage(std::string_view folder, std::span<const std::uint8_t> rawRFC822)
{
    try {
        const std::string wire = wireFolderName(folder);
        const auto ready = sendAndRead(
            "APPEND " + wire + " (\\Seen) {" + std::to_string(rawRFC822.size()) + "}", nextTag(), Continuation::stop);
        if (!ready.endedAtContinuation) {
            throw MailNetworkError::protocolError("IMAP APPEND rejected: " + imapText::withoutTag(ready.statusLine));
        }
        m_transport.sendData(rawRFC822);
        const auto done = sendAndRead({}, ready.tag, Continuation::record);
        if (!isOK(done.statusLine)) {
            throw MailNetworkError::protocolError("IMAP APPEND failed: " + imapText::withoutTag(done.statusLine));
        }
    } catch (const MailNetworkError& error) {
        throw error.atStep(MailNetworkError::Step::savingSentCopy);
    }
}

IMAPResponsePacket IMAPSession::runCommand(std::string_view command, bool respondEmptyToContinuation)
{
    return sendAndRead(
        command, nextTag(), respondEmptyToContinuation ? Continuation::answerEmpty : Continuation::record);
}

std::string IMAPSession::sendCommand(std::string_view command)
{
    std::string tag = nextTag();
    m_transport.send(tag + " " + std::string(command) + "\r\n");
    return tag;
}

IMAPResponsePacket IMAPSession::readReply(std::string tag) { return readReply(std::move(tag), Continuation::record); }

// Sends "<tag> <command>" (or, with an empty command, only the line end that completes one whose
// literal was just sent) and reads the reply.
IMAPResponsePacket IMAPSession::sendAndRead(std::string_view commandLine, std::string tag, Continuation continuation)
{
    m_transport.send(commandLine.empty() ? std::string("\r\n") : tag + " " + std::string(commandLine) + "\r\n");
    return readReply(std::move(tag), continuation);
}

void IMAPSession::requireInStep() const
{
    if (m_outOfStep) {
        throw MailNetworkError::protocolError(
            "An earlier reply of the server could not be read whole, so this conversation asks nothing more");
    }
}

IMAPResponsePacket IMAPSession::readReply(std::string tag, Continuation continuation)
{
    // The reply of a command sent ahead is no longer told apart from the one before it.
    requireInStep();
    try {
        m_transport.beginExchange();
        auto packet = readResponse(std::move(tag), continuation);
        m_transport.endExchange();
        return packet;
    } catch (const std::bad_alloc&) {
        // The reply bounds keep allocations far below what a machine has; should one still fail,
        // the conversation is over, not the program.
        m_outOfStep = true;
        m_transport.endExchange();
        throw MailNetworkError::protocolError("The server's reply did not fit into the memory available");
    } catch (...) {
        m_outOfStep = true;
        m_transport.endExchange();
        throw;
    }
}

IMAPResponsePacket IMAPSession::readResponse(std::string tag, Continuation continuation)
{
    IMAPResponsePacket packet;
    packet.tag = std::move(tag);
    const std::string tagPrefix = packet.tag + " ";
    std::size_t replyBytes = 0;
    std::size_t replyEntries = 0;
    // One line (with its line end, which readLine took away) or one literal of the reply.
    const auto count = [&](std::size_t bytes, bool isLine) {
        replyBytes += bytes + (isLine ? 2 : 0) + kIMAPResponseEntryOverheadBytes;
        if (replyBytes > kIMAPMaxResponseBytes) {
            throw MailNetworkError::protocolError(
                "IMAP reply larger than the limit of " + std::to_string(kIMAPMaxResponseBytes) + " bytes");
        }
        if (++replyEntries > kIMAPMaxResponseLines) {
            throw MailNetworkError::protocolError(
                "IMAP reply longer than the limit of " + std::to_string(kIMAPMaxResponseLines) + " lines");
        }
    };
    // A server that says BYE and hangs up has told why (RFC 3501, section 7.1.5: "going down
    // for maintenance"); a person reads that rather than "closed unexpectedly".
    std::optional<std::string> farewell;
    const auto readLine = [&] {
        try {
            return m_transport.readLine();
        } catch (const MailNetworkError& error) {
            if (farewell && error.errorCase() == MailNetworkError::Case::unexpectedEOF)
                throw MailNetworkError::protocolError("The server ended the session: " + *farewell);
            throw;
        }
    };
    while (true) {
        std::string line = readLine();
        count(line.size(), true);
        if (startsWithIgnoringCase(line, "* BYE"))
            farewell = farewellText(line);
        if (startsWith(line, tagPrefix)) {
            packet.statusLine = std::move(line);
            return packet;
        }
        if (startsWith(line, "+")) {
            if (continuation == Continuation::stop) {
                packet.statusLine = std::move(line);
                packet.endedAtContinuation = true;
                return packet;
            }
            if (continuation == Continuation::answerEmpty) {
                m_transport.send("\r\n");
            }
            packet.untaggedLines.push_back(std::move(line));
            continue;
        }
        // One response line with literals: "text {n}" CRLF n bytes, then the rest of the line,
        // which may announce another literal (RFC 3501, section 4.3).
        const std::size_t lineIndex = packet.untaggedLines.size();
        auto announced = extractTrailingLiteralLength(line);
        std::string combined = std::move(line);
        std::size_t pieceStart = 0; // where the piece that announced the literal begins
        while (announced) {
            if (*announced > kIMAPMaxLiteralDrainBytes) {
                throw MailNetworkError::protocolError(literalTooLarge(*announced));
            }
            IMAPLiteral literal;
            literal.untaggedLineIndex = lineIndex;
            literal.lineOffset = combined.size();
            literal.announcedSize = static_cast<std::uint64_t>(*announced);
            literal.isTruncated = *announced > kMailMaxLiteralBytes;
            literal.data = literal.isTruncated ? m_transport.readBytesKeepingPrefix(
                               *announced, kIMAPOversizedLiteralKeepBytes, kIMAPMaxLiteralDrainBytes)
                                               : m_transport.readExactBytes(*announced);
            count(literal.data.size(), false);
            literal.headerLine = combined.substr(pieceStart);
            std::string next = readLine();
            count(next.size(), true);
            packet.literals.push_back(std::move(literal));
            if (startsWith(next, tagPrefix)) {
                // The server completed the command inside the response.
                packet.untaggedLines.push_back(std::move(combined));
                packet.statusLine = std::move(next);
                return packet;
            }
            announced = extractTrailingLiteralLength(next);
            combined += ' ';
            pieceStart = combined.size();
            combined += next;
        }
        packet.untaggedLines.push_back(std::move(combined));
    }
}

} // namespace zevezazi
