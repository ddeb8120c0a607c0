#include "ZeveZaziCore/IMAP/IMAPUIDSearch.h"

#include <algorithm>
#include <limits>
#include <span>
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

// sequence-set of UIDs (RFC 3501, section 9), as an ESEARCH ALL gives it, each run handed to
// `name` as written. "*" names no UID a server could hold here, so it is refused.
template <class Name> bool readUIDSet(std::string_view set, Name& name)
{
    while (true) {
        const std::size_t comma = set.find(',');
        const std::string_view item = set.substr(0, comma);
        const std::size_t colon = item.find(':');
        const auto from = nzNumber(item.substr(0, colon));
        const auto to = colon == std::string_view::npos ? from : nzNumber(item.substr(colon + 1));
        if (!from || !to)
            return false;
        name(*from, *to);
        if (comma == std::string_view::npos)
            return true;
        set.remove_prefix(comma + 1);
    }
}

// "* SEARCH" *(SP nz-number) (RFC 3501, section 7.2.5), after its name.
template <class Name> bool readSearch(imapGrammar::Tokenizer& tokens, Name& name)
{
    for (Token token = tokens.next(); token.kind != Token::Kind::end; token = tokens.next()) {
        const auto uid = token.kind == Token::Kind::atom ? nzNumber(token.text) : std::nullopt;
        if (!uid)
            return false;
        name(*uid, *uid);
    }
    return true;
}

// The rest of "* ESEARCH" [search-correlator] [SP "UID"] *(SP search-return-data) (RFC 4731,
// section 3.1). Gives false when out of grammar; `ours` says whether the correlator named `tag`.
template <class Name> bool readESearch(imapGrammar::Tokenizer& tokens, std::string_view tag, Name& name, bool& ours)
{
    Token token = tokens.next();
    ours = false;
    if (token.kind == Token::Kind::open) {
        const Token correlator = tokens.next();
        const Token value = tokens.next();
        if (correlator.kind != Token::Kind::atom || !equalsIgnoringAsciiCase(correlator.text, "TAG")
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
            if (!readUIDSet(value.text, name))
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

// readSearchAnswer, handing every run of UIDs named to `name(from, to)`.
template <class Name>
reruvaz::Result<void, IMAPSearchParseError> readAnswer(
    const IMAPResponsePacket& packet, std::string_view tag, Name&& name)
{
    bool answered = false;
    for (std::size_t line = 0; line < packet.untaggedLines.size(); ++line) {
        imapGrammar::Tokenizer tokens(packet, line);
        const Token star = tokens.next();
        const Token response = tokens.next();
        if (star.kind != Token::Kind::atom || star.text != "*" || response.kind != Token::Kind::atom)
            continue;
        if (equalsIgnoringAsciiCase(response.text, "SEARCH")) {
            if (!readSearch(tokens, name))
                return reruvaz::fail(IMAPSearchParseError { IMAPSearchParseError::Case::malformed, line });
            answered = true;
        } else if (equalsIgnoringAsciiCase(response.text, "ESEARCH")) {
            bool ours = false;
            if (!readESearch(tokens, tag, name, ours))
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
    return readAnswer(packet, tag, [&](std::uint32_t from, std::uint32_t to) { named.name(from, to); });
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

namespace {

constexpr std::uint32_t kLargestUID = std::numeric_limits<std::uint32_t>::max();

// Message positions asked in one boundary search: its command stays near 5.5 KB, inside the
// 8,192 bytes a server should take in one command line (RFC 7162, section 4), and one search
// finds the boundaries of 12.5 million messages.
constexpr std::size_t kPositionsPerSearch = 500;

// A refused search or an answer out of grammar ends the search. A reply without a SEARCH
// response counts as one without matches, as a single search without one always did: only a
// UID a server names is ever fetched. With `answerRequired` it ends the search too: a caller that
// takes every UID not named as gone would take the whole range for gone.
template <class Name> void readRangeAnswer(const IMAPResponsePacket& reply, bool answerRequired, Name&& name)
{
    if (!IMAPSession::isOK(reply.statusLine))
        throw MailNetworkError::protocolError("IMAP UID SEARCH failed: " + imapText::withoutTag(reply.statusLine));
    const auto read = readAnswer(reply, reply.tag, name);
    if (read)
        return;
    if (read.error().errorCase != IMAPSearchParseError::Case::missing) {
        throw MailNetworkError::protocolError("IMAP UID SEARCH answer out of grammar (response "
            + std::to_string(read.error().line + 1) + " of the reply to " + reply.tag + ")");
    }
    if (answerRequired)
        throw MailNetworkError::protocolError("IMAP UID SEARCH answered without a SEARCH response (" + reply.tag + ")");
}

// Chunks of kIMAPFlagsChunkUIDs UID values from above.first up to above.last, the last one
// reaching on to "*": as many searches as the UIDs span, however few messages they hold.
// `wholeThrough` becomes the highest UID the last chunk counted.
std::vector<std::uint32_t> searchByUIDSpan(
    IMAPSession& session, IMAPUIDRange above, bool esearch, bool answerRequired, std::uint32_t& wholeThrough)
{
    const std::vector<IMAPUIDRange> chunks = uidChunks(above);
    std::vector<std::uint32_t> uids;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        const IMAPUIDRange chunk = chunks[index];
        // The last chunk reaches on to "*", as one search would: mail that came since the folder
        // was opened. Up to a chunk's width of it is taken now; the next sync, which starts at
        // the highest UID taken, brings any more.
        const bool isLast = index + 1 == chunks.size();
        const std::uint32_t countedLast
            = isLast ? chunk.last + std::min(kIMAPFlagsChunkUIDs, kLargestUID - chunk.last) : chunk.last;
        IMAPNamedUIDs named(chunk.first, countedLast);
        wholeThrough = countedLast;
        readRangeAnswer(searchUIDChunk(session, chunk, esearch, isLast), answerRequired,
            [&](std::uint32_t from, std::uint32_t to) { named.name(from, to); });
        const std::vector<std::uint32_t> found = named.named();
        uids.insert(uids.end(), found.begin(), found.end());
    }
    return uids;
}

// The UIDs of the messages at `positions` (ascending message sequence numbers, RFC 3501, section
// 6.4.4: a sequence set as the search key), one per position, in order. None when the server
// refused the search or answered anything else: fewer or more UIDs than positions, UIDs that do
// not ascend with the positions as they must (RFC 3501, section 2.3.1.1), a UID at or past
// UIDNEXT. Those answers say nothing trustworthy about where the messages lie.
std::optional<std::vector<std::uint32_t>> uidsAtPositions(
    IMAPSession& session, std::span<const std::uint32_t> positions, bool esearch, std::uint32_t uidNext)
{
    std::string command = esearch ? "UID SEARCH RETURN (ALL) " : "UID SEARCH ";
    for (std::size_t i = 0; i < positions.size(); ++i)
        command += (i == 0 ? "" : ",") + std::to_string(positions[i]);
    const IMAPResponsePacket reply = session.readReply(session.sendCommand(command));
    if (!IMAPSession::isOK(reply.statusLine))
        return std::nullopt;
    std::vector<std::uint32_t> uids;
    bool inOrder = true;
    const auto read = readAnswer(reply, reply.tag, [&](std::uint32_t from, std::uint32_t to) {
        // A run is checked before it is spelled out: "1:4294967295" costs nothing.
        inOrder = inOrder && from <= to && (uids.empty() || uids.back() < from)
            && to - from < positions.size() - uids.size();
        for (std::uint64_t uid = from; inOrder && uid <= to; ++uid)
            uids.push_back(static_cast<std::uint32_t>(uid));
    });
    if (!read || !inOrder || uids.size() != positions.size() || uids.back() >= uidNext)
        return std::nullopt;
    return uids;
}

// Sorts and merges `runs`, keeping only the runs that hold the lowest `most` + 1 UIDs: enough to
// tell whether an answer named more than `most`.
void keepLowestRuns(std::vector<IMAPUIDRange>& runs, std::uint64_t most)
{
    std::sort(runs.begin(), runs.end(), [](IMAPUIDRange a, IMAPUIDRange b) { return a.first < b.first; });
    std::size_t kept = 0;
    std::uint64_t count = 0;
    for (const IMAPUIDRange run : runs) {
        if (kept > 0 && run.first <= std::uint64_t { runs[kept - 1].last } + 1) {
            count += run.last > runs[kept - 1].last ? run.last - runs[kept - 1].last : 0;
            runs[kept - 1].last = std::max(runs[kept - 1].last, run.last);
        } else {
            runs[kept++] = run;
            count += std::uint64_t { run.last } - run.first + 1;
        }
        // Every later run starts at or above this one: any UID it adds is higher than these.
        if (count > most)
            break;
    }
    runs.resize(kept);
}

// The UIDs that "UID SEARCH UID first:last" (or "first:*" with `openEnd`) names within
// first…last (first…4294967295), ascending, at most `mostMessages` of them. Kept as runs while
// read, never more than about twice the runs of `mostMessages` UIDs, so that memory follows the
// messages the range may hold, not how many UIDs it spans (a sparse folder's range may span
// millions) nor what a server sends. A range that names more is refused, except the open one: it
// may hold mail that came since the folder was opened, of which the lowest UIDs are taken and the
// next sync brings the rest.
// `wholeThrough` becomes the highest UID the open range took when it was cut short.
std::vector<std::uint32_t> searchCountedRange(IMAPSession& session, IMAPUIDRange range, bool openEnd,
    std::uint64_t mostMessages, bool esearch, bool answerRequired, std::uint32_t& wholeThrough)
{
    const std::uint32_t last = openEnd ? kLargestUID : range.last;
    std::vector<IMAPUIDRange> runs;
    readRangeAnswer(
        searchUIDChunk(session, range, esearch, openEnd), answerRequired, [&](std::uint32_t from, std::uint32_t to) {
            if (from > to)
                std::swap(from, to); // "9:7" names 7…9 (RFC 3501, section 9, seq-range)
            // "n:*" names the highest UID even when it lies below n.
            from = std::max(from, range.first);
            to = std::min(to, last);
            if (from <= to)
                runs.push_back({ from, to });
            if (runs.size() >= 2 * (mostMessages + 1))
                keepLowestRuns(runs, mostMessages);
        });
    keepLowestRuns(runs, mostMessages);
    std::vector<std::uint32_t> uids;
    for (const IMAPUIDRange run : runs) {
        for (std::uint64_t uid = run.first; uid <= run.last; ++uid) {
            if (uids.size() == mostMessages) {
                if (openEnd) {
                    wholeThrough = uids.empty() ? range.first - 1 : uids.back();
                    return uids;
                }
                throw MailNetworkError::protocolError("IMAP UID SEARCH " + std::to_string(range.first) + ":"
                    + std::to_string(range.last) + " named more messages than the folder holds there ("
                    + std::to_string(mostMessages) + ")");
            }
            uids.push_back(static_cast<std::uint32_t>(uid));
        }
    }
    return uids;
}

// The ranges sized by message count: the UIDs at every kIMAPFlagsChunkUIDs-th message mark
// where each range ends, so that each holds that many messages however thinly its UIDs are
// spread. The ranges join without a gap in UID space, so that a message expunged or added
// meanwhile, which moves the positions, can never fall between two of them: the boundaries only
// size the searches, the answers' whole is what one search would name. None when a boundary
// search was refused or answered oddly.
std::optional<std::vector<std::uint32_t>> searchByPositions(IMAPSession& session, std::uint32_t from,
    std::uint32_t uidNext, std::uint32_t messageCount, bool esearch, bool answerRequired, std::uint32_t& wholeThrough)
{
    std::vector<std::uint32_t> positions;
    for (std::uint64_t position = kIMAPFlagsChunkUIDs; position < messageCount; position += kIMAPFlagsChunkUIDs)
        positions.push_back(static_cast<std::uint32_t>(position));
    std::vector<std::uint32_t> ends;
    for (std::size_t at = 0; at < positions.size(); at += kPositionsPerSearch) {
        const auto batch = std::span<const std::uint32_t>(positions).subspan(at);
        const auto found
            = uidsAtPositions(session, batch.first(std::min(batch.size(), kPositionsPerSearch)), esearch, uidNext);
        if (!found || (!ends.empty() && found->front() <= ends.back()))
            return std::nullopt;
        ends.insert(ends.end(), found->begin(), found->end());
    }
    std::vector<std::uint32_t> uids;
    std::uint32_t first = from;
    std::uint32_t previousPosition = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (ends[i] >= first) {
            const auto found = searchCountedRange(session, { first, ends[i] }, false, positions[i] - previousPosition,
                esearch, answerRequired, wholeThrough);
            uids.insert(uids.end(), found.begin(), found.end());
            first = ends[i] + 1; // below UIDNEXT, so no overflow
        }
        previousPosition = positions[i];
    }
    // The rest of the folder as EXAMINE counted it, and up to a range's worth of mail since.
    const auto found = searchCountedRange(session, { first, uidNext - 1 }, true,
        std::uint64_t { messageCount } - previousPosition + kIMAPFlagsChunkUIDs, esearch, answerRequired, wholeThrough);
    uids.insert(uids.end(), found.begin(), found.end());
    return uids;
}

// Whether sizing the ranges by message count takes fewer searches than cutting the UIDs above
// `from` into spans: for a folder whose UIDs are spread thinly (Gmail's: tens of thousands of
// messages over millions of UIDs), hundreds fewer; for a dense one, the spans take one search
// less.
bool positionsTakeFewerSearches(IMAPUIDRange above, std::uint32_t messageCount)
{
    const std::uint64_t spanSearches = (std::uint64_t { above.last } - above.first) / kIMAPFlagsChunkUIDs + 1;
    const std::uint64_t rangeSearches
        = (std::uint64_t { messageCount } + kIMAPFlagsChunkUIDs - 1) / kIMAPFlagsChunkUIDs;
    const std::uint64_t boundarySearches = (rangeSearches - 1 + kPositionsPerSearch - 1) / kPositionsPerSearch;
    return spanSearches > rangeSearches + boundarySearches;
}

// searchUIDsAbove; with `answerRequired` as for searchUIDsAboveWhole. `wholeThrough` becomes
// the highest UID up to which every UID the server named was taken.
std::vector<std::uint32_t> searchAbove(IMAPSession& session, std::optional<std::uint32_t> sinceUID,
    const IMAPSelectedFolder& folder, const std::function<bool()>& offersESearch, bool answerRequired,
    std::uint32_t& wholeThrough)
{
    wholeThrough = kLargestUID;
    const std::uint32_t from = !sinceUID || *sinceUID == 0 ? 1 : std::max(*sinceUID, *sinceUID + 1);
    // Without UIDNEXT (every server should send it, RFC 3501, section 6.3.1) the UIDs cannot be
    // cut into ranges; a folder of few messages, or few UIDs above `from`, cannot fill a line.
    const bool fitsOneLine = !folder.uidNext || *folder.uidNext <= from || *folder.uidNext - from <= kIMAPFlagsChunkUIDs
        || (folder.messageCount && *folder.messageCount <= kIMAPFlagsChunkUIDs);
    if (fitsOneLine && !answerRequired)
        return session.uidSearch(sinceUID);
    const bool esearch = offersESearch();
    // The one search read as a range is, so that an answer without a SEARCH response, or one
    // naming more than the folder was said to hold, is told apart.
    if (fitsOneLine) {
        return searchCountedRange(session, { from, kLargestUID }, true,
            std::uint64_t { folder.messageCount.value_or(0) } + kIMAPFlagsChunkUIDs, esearch, true, wholeThrough);
    }
    const IMAPUIDRange above { from, *folder.uidNext - 1 };
    if (folder.messageCount && positionsTakeFewerSearches(above, *folder.messageCount)) {
        if (auto uids = searchByPositions(
                session, from, *folder.uidNext, *folder.messageCount, esearch, answerRequired, wholeThrough))
            return std::move(*uids);
    }
    return searchByUIDSpan(session, above, esearch, answerRequired, wholeThrough);
}

} // namespace

std::vector<std::uint32_t> searchUIDsAbove(IMAPSession& session, std::optional<std::uint32_t> sinceUID,
    const IMAPSelectedFolder& folder, const std::function<bool()>& offersESearch)
{
    std::uint32_t wholeThrough = 0;
    return searchAbove(session, sinceUID, folder, offersESearch, false, wholeThrough);
}

IMAPUIDsNamed searchUIDsAboveWhole(IMAPSession& session, std::optional<std::uint32_t> sinceUID,
    const IMAPSelectedFolder& folder, const std::function<bool()>& offersESearch)
{
    IMAPUIDsNamed named;
    named.uids = searchAbove(session, sinceUID, folder, offersESearch, true, named.wholeThrough);
    return named;
}

} // namespace zevezazi
