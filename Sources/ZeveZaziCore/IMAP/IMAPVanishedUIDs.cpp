#include "ZeveZaziCore/IMAP/IMAPVanishedUIDs.h"

#include <algorithm>

#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/IMAP/IMAPUIDSearch.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

namespace {

std::vector<IMAPUIDRange> searchedChunks(const IMAPStoredFlagsRequest& request)
{
    return uidChunks(newestStoredUIDs(request, kIMAPFlagsChangedReadUIDs));
}

} // namespace

std::vector<std::string> existingUIDsCommands(const IMAPStoredFlagsRequest& request, bool esearch)
{
    std::vector<std::string> commands;
    for (const IMAPUIDRange chunk : searchedChunks(request))
        commands.push_back(uidRangeSearchCommand(chunk, esearch));
    return commands;
}

reruvaz::Result<std::vector<IMAPUIDRange>, IMAPSearchParseError> absentUIDs(
    const IMAPResponsePacket& packet, std::string_view tag, std::uint32_t first, std::uint32_t last)
{
    if (first == 0 || first > last)
        return std::vector<IMAPUIDRange> {};
    IMAPNamedUIDs named(first, last);
    // Without an answer nothing is known: never "the folder is empty".
    if (const auto read = readSearchAnswer(packet, tag, named); !read)
        return reruvaz::fail(read.error());
    return named.unnamed();
}

namespace {

// The UIDs of `range` that `present` (ascending) does not name, merged.
std::vector<IMAPUIDRange> gapsIn(IMAPUIDRange range, const std::vector<std::uint32_t>& present)
{
    std::vector<IMAPUIDRange> gaps;
    std::uint64_t next = range.first;
    for (auto uid = std::lower_bound(present.begin(), present.end(), range.first);
         uid != present.end() && *uid <= range.last; ++uid) {
        if (*uid > next)
            gaps.push_back({ static_cast<std::uint32_t>(next), *uid - 1 });
        next = std::max<std::uint64_t>(next, std::uint64_t { *uid } + 1);
    }
    if (next <= range.last)
        gaps.push_back({ static_cast<std::uint32_t>(next), range.last });
    return gaps;
}

// The searches the folder's UIDs above `first` take when sized by message count (see
// searchUIDsAbove): one, or the boundary search and a range per kIMAPFlagsChunkUIDs messages.
std::size_t searchesByCount(std::uint32_t messageCount)
{
    return messageCount <= kIMAPFlagsChunkUIDs ? 1 : 2 + (messageCount - 1) / kIMAPFlagsChunkUIDs;
}

// Appends `range` to the ascending `ranges`, joined with the last one where they meet.
void appendMerged(std::vector<IMAPUIDRange>& ranges, IMAPUIDRange range)
{
    if (!ranges.empty() && ranges.back().last + 1 == range.first)
        ranges.back().last = range.last;
    else
        ranges.push_back(range);
}

} // namespace

std::optional<std::vector<IMAPUIDRange>> readVanishedUIDs(
    IMAPSession& session, const IMAPStoredFlagsRequest& request, bool esearch)
{
    std::vector<IMAPUIDRange> chunks = searchedChunks(request);
    std::vector<IMAPUIDRange> vanished;
    // A folder whose UIDs are spread thinly (Gmail's, whose UIDs run into the millions) would
    // take a search per 25,000 UID values on every sync: its UIDs are asked by message count
    // instead, as a first sync asks them.
    if (const auto& folder = session.lastSelected();
        chunks.size() > 1 && folder && folder->messageCount && searchesByCount(*folder->messageCount) < chunks.size()) {
        const IMAPUIDRange stored { chunks.front().first, chunks.back().last };
        try {
            const auto [present, wholeThrough]
                = searchUIDsAboveWhole(session, stored.first - 1, *folder, [esearch] { return esearch; });
            if (wholeThrough >= stored.last)
                return gapsIn(stored, present);
            // EXAMINE counted fewer messages than the server named, or reported a UIDNEXT below
            // stored mail: the answer was cut to its lowest UIDs, and the stored mail above the
            // cut is still there for all it says. Those stored UIDs are asked range by range.
            if (wholeThrough >= stored.first)
                vanished = gapsIn({ stored.first, wholeThrough }, present);
            chunks = uidChunks({ std::max(stored.first, wholeThrough + 1), stored.last });
        } catch (const MailNetworkError& error) {
            // Refused, out of grammar or unanswered, its reply read whole: not known, as below.
            if (error.errorCase() != MailNetworkError::Case::protocolError || !session.isInStep())
                throw;
            return std::nullopt;
        }
    }
    for (const IMAPUIDRange chunk : chunks) {
        const IMAPResponsePacket reply = searchUIDChunk(session, chunk, esearch);
        if (!IMAPSession::isOK(reply.statusLine))
            return std::nullopt;
        const auto absent = absentUIDs(reply, reply.tag, chunk.first, chunk.last);
        if (!absent)
            return std::nullopt;
        for (const IMAPUIDRange range : *absent)
            appendMerged(vanished, range);
    }
    return vanished;
}

} // namespace zevezazi
