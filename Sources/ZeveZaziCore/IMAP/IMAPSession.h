#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/Models/MailMailboxKind.h"

namespace zevezazi {

struct MailAccount;
class MailNetworkTransport;

// One literal of a response: the line (or the part of the line after an earlier literal) that
// announced it, and its bytes.
struct IMAPLiteral {
    std::string headerLine;
    std::vector<std::uint8_t> data;
    // The untagged line of the response that carried this literal; none when the tagged line
    // came right after the literal.
    std::optional<std::size_t> untaggedLineIndex;

    friend bool operator==(const IMAPLiteral&, const IMAPLiteral&) = default;
};

// What one run of the command loop read.
struct IMAPResponsePacket {
    std::string tag;
    std::string statusLine; // the whole tagged line, tag included
    // Every other line in arrival order; a response line that carried literals is recorded as
    // its pieces joined by one blank, without the literal bytes.
    std::vector<std::string> untaggedLines;
    std::vector<IMAPLiteral> literals;
};

// One message of a UID FETCH.
struct IMAPFetchedItem {
    std::uint32_t uid = 0; // 0 when the response showed none; never used for write-back
    bool isSeen = false;
    bool isFlagged = false;
    std::vector<std::uint8_t> rawRFC822Data;

    friend bool operator==(const IMAPFetchedItem&, const IMAPFetchedItem&) = default;
};

// What SELECT or EXAMINE reported about the folder.
struct IMAPSelectedFolder {
    std::optional<std::uint32_t> uidValidity; // none when the server did not say
};

// One IMAP4rev1 conversation (RFC 3501) over one transport: greeting, STARTTLS, login, then one
// command at a time. The session neither owns nor closes the transport, and it is used by one
// thread at a time. Folder names are UTF-8 here and modified UTF-7 on the wire.
class IMAPSession {
public:
    explicit IMAPSession(MailNetworkTransport& transport);

    // Connects the transport (unless a stream was already adopted), checks the greeting, runs
    // STARTTLS for startTLS accounts and logs in with LOGIN or AUTHENTICATE XOAUTH2 (`password`
    // is then the access token). Returns the greeting line.
    std::string connectAndLogin(const MailAccount& account, std::string_view password);

    // Capability names in the server's case and order; a failed CAPABILITY is a protocolError.
    std::vector<std::string> fetchCapabilities();
    // Selectable folder names, UTF-8, without duplicates, in the server's order; "INBOX" alone
    // when the server lists none. A failed LIST is a protocolError.
    std::vector<std::string> listMailboxes();
    // The server folder of a mailbox kind: "INBOX" for the inbox without asking, else the first
    // candidate of the kind that the server lists, else the kind's fallback folder. A failed
    // LIST counts as an empty list.
    std::string resolveFolderName(MailMailboxKind kind);
    // EXAMINE (read-only) or SELECT. protocolError "Cannot select mailbox …" when refused.
    IMAPSelectedFolder select(std::string_view folder, bool readOnly);
    // "UID SEARCH ALL" or "UID SEARCH UID n+1:*"; the UIDs ascending, duplicates kept.
    std::vector<std::uint32_t> uidSearch(std::optional<std::uint32_t> sinceUID);
    // Any UID SEARCH criteria, e.g. "DELETED"; the UIDs ascending.
    std::vector<std::uint32_t> uidSearchCriteria(std::string_view criteria);
    // Whole messages of a UID set ("42,45"), peeking, with their UID and \Seen / \Flagged.
    std::vector<IMAPFetchedItem> uidFetchMessages(std::string_view uidSet);
    // APPEND with the \Seen flag; the bytes are stored unchanged.
    void appendMessage(std::string_view folder, std::span<const std::uint8_t> rawRFC822);

    // Sends "<tag> <command>\r\n" and reads up to the tagged line. With
    // `respondEmptyToContinuation`, every "+" request is answered with an empty line.
    IMAPResponsePacket runCommand(std::string_view command, bool respondEmptyToContinuation = false);

    // A folder name as it goes into a command: rejected with unsafeInput when it holds CR, LF or
    // NUL, then in modified UTF-7, quoted.
    static std::string wireFolderName(std::string_view folder);
    // The count of a literal announced at the end of `line` ("{n}"), or none.
    static std::optional<std::int64_t> extractTrailingLiteralLength(std::string_view line);
    // The tagged line's status word is OK (any case).
    static bool isOK(std::string_view taggedLine);
    // The number after the first "UID" word of the line.
    static std::optional<std::uint32_t> parseUID(std::string_view line);
    // The names of the LIST responses of a packet, as described for listMailboxes (without the
    // "INBOX" default).
    static std::vector<std::string> parseListResponses(const IMAPResponsePacket& packet);
    // The message items of a UID FETCH packet: one per non-empty literal, with the UID and flags
    // of the whole response that carried it (servers put them before or after the body).
    static std::vector<IMAPFetchedItem> parseFetchResponses(const IMAPResponsePacket& packet);
    // The numbers of the SEARCH responses of a packet, ascending, duplicates kept.
    static std::vector<std::uint32_t> parseSearchResponses(const IMAPResponsePacket& packet);

    std::int64_t tagCounter() const { return m_tagCounter; }

private:
    std::string nextTag();
    IMAPResponsePacket readResponse(std::string tag, bool respondEmptyToContinuation);
    // Reads lines up to the one tagged `tag`, skipping others; returns "+" lines too when
    // `stopAtContinuation`.
    std::string readUntilTaggedOrContinuation(std::string_view tag, bool stopAtContinuation);
    std::vector<std::string> listMailboxesOrThrow();

    MailNetworkTransport& m_transport;
    std::int64_t m_tagCounter = 0;
};

} // namespace zevezazi
