#include "ZeveZaziCore/IMAP/IMAPUIDSearch.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

namespace {

using imapGrammar::Token;
using imapText::equalsIgnoringAsciiCase;

std::optional<std::uint32_t> nzNumber(std::string_view text)
{
    const auto value = imapText::parseUInt32(text);
    return value && *value != 0 ? value : std::nullopt;
}

// sequence-set of UIDs (RFC 3501, section 9), as an ESEARCH ALL gives it. "*" names no UID a
// server could hold here, so it is refused.
bool readUIDSet(std::string_view set, IMAPNamedUIDs& named)
{
    while (true) {
        const std::size_t comma = set.find(',');
        const std::string_view item = set.substr(0, comma);
        const std::size_t colon = item.find(':');
        const auto from = nzNumber(item.substr(0, colon));
        const auto to = colon == std::string_view::npos ? from : nzNumber(item.substr(colon + 1));
        if (!from || !to)
            return false;
        named.name(*from, *to);
        if (comma == std::string_view::npos)
            return true;
        set.remove_prefix(comma + 1);
    }
}

// "* SEARCH" *(SP nz-number) (RFC 3501, section 7.2.5), after its name.
bool readSearch(imapGrammar::Tokenizer& tokens, IMAPNamedUIDs& named)
{
    for (Token token = tokens.next(); token.kind != Token::Kind::end; token = tokens.next()) {
        const auto uid = token.kind == Token::Kind::atom ? nzNumber(token.text) : std::nullopt;
        if (!uid)
            return false;
        named.name(*uid, *uid);
    }
    return true;
}

// The rest of "* ESEARCH" [search-correlator] [SP "UID"] *(SP search-return-data) (RFC 4731,
// section 3.1). Gives false when out of grammar; `ours` says whether the correlator named `tag`.
bool readESearch(imapGrammar::Tokenizer& tokens, std::string_view tag, IMAPNamedUIDs& named, bool& ours)
{
    Token token = tokens.next();
    ours = false;
    if (token.kind == Token::Kind::open) {
        const Token name = tokens.next();
        const Token value = tokens.next();
        if (name.kind != Token::Kind::atom || !equalsIgnoringAsciiCase(name.text, "TAG")
            || (value.kind != Token::Kind::quoted && value.kind != Token::Kind::atom)
            || tokens.next().kind != Token::Kind::close)
            return false;
        ours = value.text == tag;
        token = tokens.next();
    }
    // Without the correlator an answer cannot be told from one to another command.
    if (!ours)
        return true;
    // Without the UID word the numbers are message sequence numbers (RFC 4731, section 3.1),
    // which name no UID: taken as UIDs, they would name the wrong messages.
    if (token.kind != Token::Kind::atom || !equalsIgnoringAsciiCase(token.text, "UID"))
        return false;
    bool all = false;
    bool namesMatches = false; // a COUNT above 0, a MIN or a MAX
    for (token = tokens.next(); token.kind != Token::Kind::end; token = tokens.next()) {
        const Token value = tokens.next();
        if (token.kind != Token::Kind::atom || value.kind != Token::Kind::atom)
            return false;
        if (equalsIgnoringAsciiCase(token.text, "ALL")) {
            if (!readUIDSet(value.text, named))
                return false;
            all = true;
            continue;
        }
        const auto number = imapText::parseUInt64(value.text);
        if (!number)
            return false; // MIN, MAX, COUNT: a number, never asked for here
        namesMatches = namesMatches || !equalsIgnoringAsciiCase(token.text, "COUNT") || *number != 0;
    }
    // ALL is left out only when nothing matched (RFC 4731, section 3.1): a reply that names
    // matches without listing them does not say which.
    return all || !namesMatches;
}

} // namespace

IMAPNamedUIDs::IMAPNamedUIDs(std::uint32_t first, std::uint32_t last)
    : m_first(first)
    , m_last(last)
    , m_delta(first <= last ? static_cast<std::size_t>(last - first) + 2 : 0, 0)
{
}

void IMAPNamedUIDs::name(std::uint32_t from, std::uint32_t to)
{
    if (from > to)
        std::swap(from, to); // "9:7" names 7…9 (RFC 3501, section 9, seq-range)
    if (m_delta.empty() || to < m_first || from > m_last)
        return;
    from = std::max(from, m_first);
    to = std::min(to, m_last);
    ++m_delta[from - m_first];
    --m_delta[static_cast<std::size_t>(to - m_first) + 1];
}

std::vector<std::uint32_t> IMAPNamedUIDs::named() const
{
    std::vector<std::uint32_t> uids;
    std::int64_t depth = 0;
    for (std::size_t offset = 0; offset + 1 < m_delta.size(); ++offset) {
        depth += m_delta[offset];
        if (depth > 0)
            uids.push_back(static_cast<std::uint32_t>(m_first + offset));
    }
    return uids;
}

std::vector<IMAPUIDRange> IMAPNamedUIDs::unnamed() const
{
    std::vector<IMAPUIDRange> absent;
    std::int64_t depth = 0;
    for (std::size_t offset = 0; offset + 1 < m_delta.size(); ++offset) {
        depth += m_delta[offset];
        if (depth > 0)
            continue;
        const auto value = static_cast<std::uint32_t>(m_first + offset);
        if (!absent.empty() && absent.back().last + 1 == value)
            absent.back().last = value;
        else
            absent.push_back({ value, value });
    }
    return absent;
}

reruvaz::Result<void, IMAPSearchParseError> readSearchAnswer(
    const IMAPResponsePacket& packet, std::string_view tag, IMAPNamedUIDs& named)
{
    bool answered = false;
    for (std::size_t line = 0; line < packet.untaggedLines.size(); ++line) {
        imapGrammar::Tokenizer tokens(packet, line);
        const Token star = tokens.next();
        const Token name = tokens.next();
        if (star.kind != Token::Kind::atom || star.text != "*" || name.kind != Token::Kind::atom)
            continue;
        if (equalsIgnoringAsciiCase(name.text, "SEARCH")) {
            if (!readSearch(tokens, named))
                return reruvaz::fail(IMAPSearchParseError { IMAPSearchParseError::Case::malformed, line });
            answered = true;
        } else if (equalsIgnoringAsciiCase(name.text, "ESEARCH")) {
            bool ours = false;
            if (!readESearch(tokens, tag, named, ours))
                return reruvaz::fail(IMAPSearchParseError { IMAPSearchParseError::Case::malformed, line });
            answered = answered || ours;
        }
    }
    // Both responses are sent even when nothing matches: a reply without one does not say that
    // nothing matched.
    if (!answered)
        return reruvaz::fail(IMAPSearchParseError { IMAPSearchParseError::Case::missing, 0 });
    return {};
}

std::string uidRangeSearchCommand(IMAPUIDRange chunk, bool esearch, bool openEnd)
{
    return (esearch ? "UID SEARCH RETURN (ALL) UID " : "UID SEARCH UID ") + std::to_string(chunk.first) + ":"
        + (openEnd ? std::string("*") : std::to_string(chunk.last));
}

IMAPResponsePacket searchUIDChunk(IMAPSession& session, IMAPUIDRange chunk, bool esearch, bool openEnd)
{
    // One after another, never sent together: a server may run pipelined searches at once and
    // send their untagged answers before either tagged line (Dovecot does), and a SEARCH
    // response names no command (RFC 3501, section 5.5).
    return session.readReply(session.sendCommand(uidRangeSearchCommand(chunk, esearch, openEnd)));
}

std::vector<std::uint32_t> searchUIDsAbove(IMAPSession& session, std::optional<std::uint32_t> sinceUID,
    const IMAPSelectedFolder& folder, const std::function<bool()>& offersESearch)
{
    constexpr std::uint32_t largestUID = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t from = !sinceUID || *sinceUID == 0 ? 1 : std::max(*sinceUID, *sinceUID + 1);
    // Without UIDNEXT (every server should send it, RFC 3501, section 6.3.1) the UIDs cannot be
    // cut into chunks; a folder of few messages, or few UIDs above `from`, cannot fill a line.
    const bool fitsOneLine = !folder.uidNext || *folder.uidNext <= from
        || *folder.uidNext - from <= kIMAPFlagsChunkUIDs
        || (folder.messageCount && *folder.messageCount <= kIMAPFlagsChunkUIDs);
    if (fitsOneLine)
        return session.uidSearch(sinceUID);
    const bool esearch = offersESearch();
    const std::vector<IMAPUIDRange> chunks = uidChunks({ from, *folder.uidNext - 1 });
    std::vector<std::uint32_t> uids;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        const IMAPUIDRange chunk = chunks[index];
        // The last chunk reaches on to "*", as one search would: mail that came since the folder
        // was opened. Up to a chunk's width of it is taken now; the next sync, which starts at
        // the highest UID taken, brings any more.
        const bool isLast = index + 1 == chunks.size();
        const std::uint32_t countedLast
            = isLast ? chunk.last + std::min(kIMAPFlagsChunkUIDs, largestUID - chunk.last) : chunk.last;
        const IMAPResponsePacket reply = searchUIDChunk(session, chunk, esearch, isLast);
        if (!IMAPSession::isOK(reply.statusLine)) {
            throw MailNetworkError::protocolError(
                "IMAP UID SEARCH failed: " + imapText::withoutTag(reply.statusLine));
        }
        IMAPNamedUIDs named(chunk.first, countedLast);
        // A chunk answered without a SEARCH response counts as one without matches, as a single
        // search without one always did: only a UID a server names is ever fetched.
        if (const auto read = readSearchAnswer(reply, reply.tag, named);
            !read && read.error().errorCase != IMAPSearchParseError::Case::missing) {
            throw MailNetworkError::protocolError("IMAP UID SEARCH answer out of grammar (response "
                + std::to_string(read.error().line + 1) + " of the reply to " + reply.tag + ")");
        }
        const std::vector<std::uint32_t> found = named.named();
        uids.insert(uids.end(), found.begin(), found.end());
    }
    return uids;
}

} // namespace zevezazi
