#include "ZeveZaziCore/IMAP/IMAPStoredFlags.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

namespace {

std::string describe(const IMAPFlagsParseError& error, const IMAPResponsePacket& packet)
{
    // The line as the server sent it, cut short: it ends up in a log and a person reads it.
    constexpr std::size_t shown = 200;
    const std::string& line = packet.untaggedLines.at(error.line);
    const std::string excerpt = line.size() > shown ? line.substr(0, shown) + "…" : line;
    switch (error.errorCase) {
    case IMAPFlagsParseError::Case::malformed:
        return "IMAP UID FETCH (FLAGS): malformed FETCH response: " + excerpt;
    case IMAPFlagsParseError::Case::missingUID:
        return "IMAP UID FETCH (FLAGS): FETCH response with UID 0: " + excerpt;
    case IMAPFlagsParseError::Case::missingFlags:
        return "IMAP UID FETCH (FLAGS): FETCH response without FLAGS: " + excerpt;
    }
    return "IMAP UID FETCH (FLAGS): unreadable FETCH response";
}

// The flags of a read's replies, each reply's gathered into the same list: in UID order as a
// server sends them, else ordered once the reply is in, a UID named again keeping its last
// response. Settled after each reply, the list holds at most the UIDs asked for plus one reply.
class FlagsByUID {
public:
    void add(const IMAPMessageFlags& message)
    {
        m_ordered = m_ordered && (m_flags.empty() || m_flags.back().uid < message.uid);
        m_flags.push_back(message);
    }

    void settle()
    {
        if (!m_ordered) {
            // Only the reply's own part is sorted, then merged into what earlier replies left
            // settled: sorting the whole list again after each of 40 unordered replies made a
            // read of a million UIDs cost forty sorts of up to a million. Both keep equal UIDs
            // in the order received, so the last of each run is the last response.
            const auto byUID = [](const auto& a, const auto& b) { return a.uid < b.uid; };
            const auto reply = m_flags.begin() + static_cast<std::ptrdiff_t>(m_settled);
            std::stable_sort(reply, m_flags.end(), byUID);
            std::inplace_merge(m_flags.begin(), reply, m_flags.end(), byUID);
            auto kept = m_flags.begin();
            for (auto at = m_flags.begin(); at != m_flags.end(); ++at) {
                if (std::next(at) == m_flags.end() || std::next(at)->uid != at->uid)
                    *kept++ = *at;
            }
            m_flags.erase(kept, m_flags.end());
            m_ordered = true;
        }
        m_settled = m_flags.size();
    }

    std::vector<IMAPMessageFlags> take()
    {
        settle();
        return std::move(m_flags);
    }

private:
    std::vector<IMAPMessageFlags> m_flags;
    std::size_t m_settled = 0; // the front of m_flags that is in UID order, each UID once
    bool m_ordered = true;
};

// Reads each line of the reply once: a FETCH response must carry a UID and FLAGS, and those
// of UIDs in `asked` are kept. One without a UID is not an answer to the UID FETCH (whose
// answers always carry it, RFC 3501 section 6.4.8) but the server's unasked word on a flag
// another session just changed (section 7.4.2), named by sequence number alone: passed over.
// What the change did is read by the next read, which asks from before it.
std::optional<IMAPFlagsParseError> gatherFlags(const IMAPResponsePacket& packet, IMAPUIDRange asked, FlagsByUID& into)
{
    for (std::size_t line = 0; line < packet.untaggedLines.size(); ++line) {
        const imapGrammar::FetchLine fetch = imapGrammar::readFetchLine(packet, line);
        if (!fetch.isFetch)
            continue;
        const auto& attributes = fetch.attributes;
        if (!attributes)
            return IMAPFlagsParseError { IMAPFlagsParseError::Case::malformed, line };
        if (!attributes->uid)
            continue;
        if (*attributes->uid == 0)
            return IMAPFlagsParseError { IMAPFlagsParseError::Case::missingUID, line };
        if (!attributes->hasFlags)
            return IMAPFlagsParseError { IMAPFlagsParseError::Case::missingFlags, line };
        const std::uint32_t uid = *attributes->uid;
        if (uid >= asked.first && uid <= asked.last)
            into.add({ uid, attributes->hasFlag("\\Seen"), attributes->hasFlag("\\Flagged") });
    }
    into.settle();
    return std::nullopt;
}

} // namespace

reruvaz::Result<std::vector<IMAPMessageFlags>, IMAPFlagsParseError> parseFlagsResponses(
    const IMAPResponsePacket& packet)
{
    FlagsByUID flags;
    if (const auto error = gatherFlags(packet, { 1, UINT32_MAX }, flags))
        return reruvaz::fail(*error);
    return flags.take();
}

IMAPUIDRange newestStoredUIDs(const IMAPStoredFlagsRequest& request, std::uint32_t span)
{
    const std::uint32_t highest = request.highestUID;
    std::uint32_t lowest = std::max<std::uint32_t>(request.lowestUID, 1);
    if (highest >= lowest && highest - lowest >= span)
        lowest = highest - span + 1;
    return { lowest, highest };
}

std::vector<IMAPUIDRange> uidChunks(IMAPUIDRange range)
{
    std::vector<IMAPUIDRange> chunks;
    if (range.last == 0 || range.first > range.last)
        return chunks;
    for (std::uint64_t from = range.first; from <= range.last; from += kIMAPFlagsChunkUIDs) {
        const std::uint64_t to = std::min<std::uint64_t>(from + kIMAPFlagsChunkUIDs - 1, range.last);
        chunks.push_back({ static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to) });
    }
    return chunks;
}

IMAPUIDRange storedFlagsRange(const IMAPStoredFlagsRequest& request, bool changedSince)
{
    return newestStoredUIDs(request, changedSince ? kIMAPFlagsChangedReadUIDs : kIMAPFlagsWholeReadUIDs);
}

std::vector<std::string> storedFlagsCommands(
    const IMAPStoredFlagsRequest& request, std::optional<std::uint64_t> changedSince)
{
    std::vector<std::string> commands;
    const std::string items = changedSince ? " (UID FLAGS) (CHANGEDSINCE " + std::to_string(*changedSince) + ")"
                                           : std::string(" (UID FLAGS)");
    for (const IMAPUIDRange chunk : uidChunks(storedFlagsRange(request, changedSince.has_value())))
        commands.push_back("UID FETCH " + std::to_string(chunk.first) + ":" + std::to_string(chunk.last) + items);
    return commands;
}

IMAPStoredFlags readStoredFlags(IMAPSession& session, const IMAPStoredFlagsRequest& request, bool condStore)
{
    IMAPStoredFlags result;
    result.folder = request.folder;
    result.uidValidity = request.uidValidity;
    const IMAPSelectedFolder folder = session.select(request.folder, true, condStore);
    // The stored UIDs were read under another UIDVALIDITY: here they name other messages, or
    // none (RFC 3501, section 2.3.1.1).
    if (!folder.uidValidity || *folder.uidValidity != request.uidValidity) {
        result.uidValidityChanged = true;
        return result;
    }
    result.highestModSeq = folder.highestModSeq;
    // Only a mod-sequence that went forward tells what changed since. A folder that keeps them
    // but without one to start from (a first read) or with one that went back (the server's
    // store was rebuilt), and a folder without mod-sequences (no CONDSTORE, NOMODSEQ), has every
    // flag read, for the caller to compare with its last read: its state alone would undo what
    // was changed here only. So has a folder whose caller keeps no last read, beside its
    // changes: the last read tells which flag of a message named as changed changed.
    const bool sinceKnown
        = folder.highestModSeq && request.highestModSeq && *request.highestModSeq <= *folder.highestModSeq;
    result.onlyChanged = sinceKnown;
    // Nothing in the folder changed (RFC 7162, section 3.1.2.1).
    const bool readChanges = sinceKnown && *request.highestModSeq != *folder.highestModSeq;
    const bool readEvery = !sinceKnown || !request.lastReadKept;
    std::vector<std::string> commands;
    if (readChanges)
        commands = storedFlagsCommands(request, request.highestModSeq);
    const std::size_t changeCommands = commands.size();
    if (readEvery) {
        for (std::string& command : storedFlagsCommands(request, std::nullopt))
            commands.push_back(std::move(command));
    }
    if (commands.empty())
        return result;
    // Sent together and read in order (RFC 3501, section 5.5). Every reply is read before a
    // failure is reported, so the session stays in step for the next folder.
    std::vector<std::string> tags;
    tags.reserve(commands.size());
    for (const std::string& command : commands)
        tags.push_back(session.sendCommand(command));
    std::optional<MailNetworkError> failure;
    // Only UIDs the commands asked for are kept: a server that answers with others (each reply
    // may be large) would otherwise grow the list past any bound.
    const IMAPUIDRange changedAsked = storedFlagsRange(request, true);
    const IMAPUIDRange everyAsked = storedFlagsRange(request, false);
    FlagsByUID changed;
    FlagsByUID every;
    for (std::size_t at = 0; at < tags.size(); ++at) {
        const IMAPResponsePacket reply = session.readReply(std::move(tags[at]));
        if (failure)
            continue;
        if (!IMAPSession::isOK(reply.statusLine)) {
            failure = MailNetworkError::protocolError(
                "IMAP UID FETCH (FLAGS) failed: " + imapText::withoutTag(reply.statusLine));
            continue;
        }
        const bool ofChanges = at < changeCommands;
        if (const auto error = gatherFlags(reply, ofChanges ? changedAsked : everyAsked, ofChanges ? changed : every))
            failure = MailNetworkError::protocolError(describe(*error, reply));
    }
    if (failure)
        throw failure->atStep(MailNetworkError::Step::downloadingMessages);
    if (readEvery && commands.size() > changeCommands)
        result.readWhole = everyAsked;
    if (sinceKnown) {
        result.messages = changed.take();
        result.whole = every.take();
    } else {
        result.messages = every.take();
    }
    return result;
}

} // namespace zevezazi
