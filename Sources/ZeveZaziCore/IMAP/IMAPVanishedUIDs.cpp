#include "ZeveZaziCore/IMAP/IMAPVanishedUIDs.h"

#include <algorithm>
#include <utility>

#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"

namespace zevezazi {

namespace {

using imapGrammar::Token;
using imapText::equalsIgnoringAsciiCase;

// The UIDs a server names, counted over first…last only: +1 where a named run begins and −1
// after it ends, so that a run costs the same whatever its length.
class NamedUIDs {
public:
    NamedUIDs(std::uint32_t first, std::uint32_t last)
        : m_first(first)
        , m_last(last)
        , m_delta(static_cast<std::size_t>(last - first) + 2, 0)
    {
    }

    void name(std::uint32_t from, std::uint32_t to)
    {
        if (from > to)
            std::swap(from, to); // "9:7" names 7…9 (RFC 3501, section 9, seq-range)
        if (to < m_first || from > m_last)
            return;
        from = std::max(from, m_first);
        to = std::min(to, m_last);
        ++m_delta[from - m_first];
        --m_delta[static_cast<std::size_t>(to - m_first) + 1];
    }

    std::vector<IMAPUIDRange> unnamed() const
    {
        std::vector<IMAPUIDRange> absent;
        std::int64_t depth = 0;
        for (std::uint64_t uid = m_first; uid <= m_last; ++uid) {
            depth += m_delta[uid - m_first];
            if (depth > 0)
                continue;
            const auto value = static_cast<std::uint32_t>(uid);
            if (!absent.empty() && absent.back().last + 1 == value)
                absent.back().last = value;
            else
                absent.push_back({ value, value });
        }
        return absent;
    }

private:
    std::uint32_t m_first;
    std::uint32_t m_last;
    std::vector<std::int64_t> m_delta;
};

std::optional<std::uint32_t> nzNumber(std::string_view text)
{
    const auto value = imapText::parseUInt32(text);
    return value && *value != 0 ? value : std::nullopt;
}

// sequence-set of UIDs (RFC 3501, section 9), as an ESEARCH ALL gives it. "*" names no UID a
// server could hold here, so it is refused.
bool readUIDSet(std::string_view set, NamedUIDs& named)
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
bool readSearch(imapGrammar::Tokenizer& tokens, NamedUIDs& named)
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
bool readESearch(imapGrammar::Tokenizer& tokens, std::string_view tag, NamedUIDs& named, bool& ours)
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
    // which name no UID: taken as UIDs, the rest of the chunk would read as gone.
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
    // matches without listing them is no answer that they are gone.
    return all || !namesMatches;
}

std::string searchCommand(IMAPUIDRange chunk, bool esearch)
{
    return (esearch ? "UID SEARCH RETURN (ALL) UID " : "UID SEARCH UID ") + std::to_string(chunk.first) + ":"
        + std::to_string(chunk.last);
}

std::vector<IMAPUIDRange> searchedChunks(const IMAPStoredFlagsRequest& request)
{
    return uidChunks(newestStoredUIDs(request, kIMAPFlagsChangedReadUIDs));
}

} // namespace

std::vector<std::string> existingUIDsCommands(const IMAPStoredFlagsRequest& request, bool esearch)
{
    std::vector<std::string> commands;
    for (const IMAPUIDRange chunk : searchedChunks(request))
        commands.push_back(searchCommand(chunk, esearch));
    return commands;
}

reruvaz::Result<std::vector<IMAPUIDRange>, IMAPSearchParseError> absentUIDs(
    const IMAPResponsePacket& packet, std::string_view tag, std::uint32_t first, std::uint32_t last)
{
    if (first == 0 || first > last)
        return std::vector<IMAPUIDRange> {};
    NamedUIDs named(first, last);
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
    // Both responses are sent even when nothing matches: a reply without one is not an answer
    // that the folder is empty.
    if (!answered)
        return reruvaz::fail(IMAPSearchParseError { IMAPSearchParseError::Case::missing, 0 });
    return named.unnamed();
}

std::optional<std::vector<IMAPUIDRange>> readVanishedUIDs(
    IMAPSession& session, const IMAPStoredFlagsRequest& request, bool esearch)
{
    // One after another, never sent together: a server may run pipelined searches at once and
    // send their untagged answers before either tagged line (Dovecot does), and a SEARCH
    // response names no command (RFC 3501, section 5.5).
    std::vector<IMAPUIDRange> vanished;
    for (const IMAPUIDRange chunk : searchedChunks(request)) {
        const std::string tag = session.sendCommand(searchCommand(chunk, esearch));
        const IMAPResponsePacket reply = session.readReply(tag);
        if (!IMAPSession::isOK(reply.statusLine))
            return std::nullopt;
        const auto absent = absentUIDs(reply, tag, chunk.first, chunk.last);
        if (!absent)
            return std::nullopt;
        for (const IMAPUIDRange range : *absent) {
            if (!vanished.empty() && vanished.back().last + 1 == range.first)
                vanished.back().last = range.last;
            else
                vanished.push_back(range);
        }
    }
    return vanished;
}

} // namespace zevezazi
