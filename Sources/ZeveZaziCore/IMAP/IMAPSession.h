#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/IMAP/IMAPReplyRecords.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"

namespace zevezazi {

struct MailAccount;
class MailNetworkTransport;

// One IMAP4rev1 conversation (RFC 3501) over one transport: greeting, STARTTLS, login, then one
// command at a time. The session neither owns nor closes the transport, and it is used by one
// thread at a time. Folder names are UTF-8 here and modified UTF-7 on the wire.
class IMAPSession {
public:
    explicit IMAPSession(MailNetworkTransport& transport);

    // Connects the transport (unless a stream was already adopted), checks the greeting, runs
    // STARTTLS for startTLS accounts and logs in with LOGIN or AUTHENTICATE XOAUTH2 (`password`
    // is then the access token). LOGIN is not sent to a server that advertises LOGINDISABLED
    // (encryptionRequired), in the greeting or, when that lists no capabilities or after
    // STARTTLS, in the reply to CAPABILITY. After a PREAUTH greeting nothing is signed in.
    // Returns the greeting line.
    std::string connectAndLogin(const MailAccount& account, std::string_view password);

    // Capability names in the server's case and order; a failed CAPABILITY is a protocolError.
    // Those the server stated unasked since sign-in (with its login reply or a PREAUTH greeting)
    // are taken without asking.
    std::vector<std::string> fetchCapabilities();
    // Selectable folder names, UTF-8, without duplicates, in the server's order; "INBOX" alone
    // when the server lists none. A failed LIST is a protocolError.
    std::vector<std::string> listMailboxes();
    // The same folders with their attributes, without the "INBOX" default. Every later command
    // of this session that names one of them sends it as listed.
    std::vector<IMAPMailbox> listMailboxEntries();
    // The same; none when the server refused LIST (NO, BAD) with its reply read whole. A failure
    // of the connection (dropped, timed out, a reply past a bound) passes on.
    std::optional<std::vector<IMAPMailbox>> listMailboxEntriesUnlessRefused();
    // Names as listed by an earlier conversation (name -> name on the server, see
    // IMAPMailbox::wireName), for the commands of this one; a LIST of this session wins.
    void useWireNames(const std::map<std::string, std::string>& wireNames);
    // The folders of `listed` whose name on the server is not the modified UTF-7 of their name.
    static std::map<std::string, std::string> wireNamesOf(const std::vector<IMAPMailbox>& listed);
    // The server folder of a mailbox kind: "INBOX" for the inbox without asking, else the folder
    // the server marks with the kind's special-use attribute (RFC 6154), else the first candidate
    // name of the kind that the server lists, else the kind's fallback folder. A refused LIST
    // counts as an empty list; a failure of the connection during it passes on.
    std::string resolveFolderName(MailMailboxKind kind);
    // The same choice over folders already listed.
    static std::string chooseFolder(MailMailboxKind kind, const std::vector<IMAPMailbox>& listed);
    // EXAMINE (read-only) or SELECT. protocolError "Cannot select mailbox …" when refused.
    // `condStore` adds the CONDSTORE parameter (RFC 7162, section 3.1.8), only for servers that
    // offer it, so that the reply tells the folder's HIGHESTMODSEQ.
    IMAPSelectedFolder select(std::string_view folder, bool readOnly, bool condStore = false);
    // What the last SELECT or EXAMINE of this conversation reported; none before one succeeded
    // or after one failed.
    const std::optional<IMAPSelectedFolder>& lastSelected() const { return m_lastSelected; }
    // "UID SEARCH ALL" or "UID SEARCH UID n+1:*"; the UIDs ascending, duplicates kept.
    std::vector<std::uint32_t> uidSearch(std::optional<std::uint32_t> sinceUID);
    // Any UID SEARCH criteria, e.g. "DELETED"; the UIDs ascending.
    std::vector<std::uint32_t> uidSearchCriteria(std::string_view criteria);
    // Whole messages of a UID set ("42,45"), peeking, with their UID and \Seen / \Flagged. A
    // message above kMailMaxLiteralBytes comes back partial (its beginning only).
    std::vector<IMAPFetchedItem> uidFetchMessages(std::string_view uidSet);
    // The beginning (kIMAPOversizedLiteralKeepBytes) of each message of the set, marked partial,
    // for messages too large to download.
    std::vector<IMAPFetchedItem> uidFetchMessageBeginnings(std::string_view uidSet);
    // RFC822.SIZE of each message of the set, by UID, in the server's order.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> uidFetchSizes(std::string_view uidSet);
    // The commands of the three fetches above, for sendCommand.
    static std::string uidFetchMessagesCommand(std::string_view uidSet, bool beginningsOnly);
    static std::string uidFetchSizesCommand(std::string_view uidSet);
    // The RFC822.SIZE items of the FETCH responses of a packet, by UID, in the server's order.
    static std::vector<std::pair<std::uint32_t, std::uint64_t>> parseSizeResponses(const IMAPResponsePacket& packet);
    // protocolError "IMAP UID FETCH failed: …" unless the tagged line is OK.
    static void requireFetchOK(std::string_view taggedLine);
    // APPEND with the \Seen flag; the bytes are stored unchanged.
    void appendMessage(std::string_view folder, std::span<const std::uint8_t> rawRFC822);

    // Sends "<tag> <command>\r\n" and reads up to the tagged line. With
    // `respondEmptyToContinuation`, every "+" request is answered with an empty line.
    IMAPResponsePacket runCommand(std::string_view command, bool respondEmptyToContinuation = false);
    // Pipelining (RFC 3501, section 5.5): sends "<tag> <command>\r\n" and returns the tag, whose
    // reply readReply reads later, so that the server works on the command while the reply before
    // it is read or handled. Replies are read in the order their commands were sent.
    std::string sendCommand(std::string_view command);
    IMAPResponsePacket readReply(std::string tag);

    // A folder name as it goes into a command: the name the server listed for it when that is
    // not its modified UTF-7, else its modified UTF-7; quoted, and rejected with unsafeInput when
    // it holds CR, LF or NUL.
    std::string wireFolderName(std::string_view folder) const;
    // The count of a literal announced at the end of `line` ("{n}"), or none.
    static std::optional<std::int64_t> extractTrailingLiteralLength(std::string_view line);
    // The tagged line's status word is OK (any case).
    static bool isOK(std::string_view taggedLine);
    // The UID item of a FETCH response line.
    static std::optional<std::uint32_t> parseUID(std::string_view line);
    // The folders of the LIST responses of a packet, as described for listMailboxEntries. A
    // listed name that is not modified UTF-7 gets its readable form (IMAPModifiedUTF7::readable)
    // as its name, or, when another folder has that name, the listed name itself.
    static std::vector<IMAPMailbox> parseListResponses(const IMAPResponsePacket& packet);
    // The message items of a UID FETCH packet: one per FETCH response whose body is a non-empty
    // literal, with the UID, flags and size of that response wherever they stand in it (servers
    // put them before or after the body). The bodies are moved out of the packet.
    static std::vector<IMAPFetchedItem> parseFetchResponses(IMAPResponsePacket packet);
    // The numbers of the SEARCH responses of a packet, ascending, duplicates kept.
    static std::vector<std::uint32_t> parseSearchResponses(const IMAPResponsePacket& packet);

    std::int64_t tagCounter() const { return m_tagCounter; }
    // False once a reply was given up before its tagged line: nothing more is asked or read.
    bool isInStep() const { return !m_outOfStep; }

private:
    // What the command loop does with a continuation request ("+").
    enum class Continuation { record, answerEmpty, stop };

    std::string nextTag();
    // Throws a protocol error once a reply was given up before its tagged line.
    void requireInStep() const;
    IMAPResponsePacket sendAndRead(std::string_view commandLine, std::string tag, Continuation continuation);
    IMAPResponsePacket readReply(std::string tag, Continuation continuation);
    // The one reader of replies: lines and their literals up to the line tagged `tag` (or a "+"
    // with Continuation::stop), within the reply bounds above.
    IMAPResponsePacket readResponse(std::string tag, Continuation continuation);

    MailNetworkTransport& m_transport;
    std::int64_t m_tagCounter = 0;
    // Folder name -> the name the server listed, for the folders whose listed name is not the
    // modified UTF-7 of their name.
    std::map<std::string, std::string, std::less<>> m_wireNames;
    // A reply given up before its tagged line (a bound passed, the line gone quiet): what is left
    // of it would be read as the answer to the next command, so no command follows.
    bool m_outOfStep = false;
    std::optional<IMAPSelectedFolder> m_lastSelected;
    // What the server stated it offers once signed in, unasked; none when it did not.
    std::optional<std::vector<std::string>> m_capabilities;
};

} // namespace zevezazi
