#include "ZeveZaziCore/IMAP/IMAPVanishedUIDs.h"

#include "ZeveZaziCore/IMAP/IMAPSession.h"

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

std::optional<std::vector<IMAPUIDRange>> readVanishedUIDs(
    IMAPSession& session, const IMAPStoredFlagsRequest& request, bool esearch)
{
    std::vector<IMAPUIDRange> vanished;
    for (const IMAPUIDRange chunk : searchedChunks(request)) {
        const IMAPResponsePacket reply = searchUIDChunk(session, chunk, esearch);
        if (!IMAPSession::isOK(reply.statusLine))
            return std::nullopt;
        const auto absent = absentUIDs(reply, reply.tag, chunk.first, chunk.last);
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
