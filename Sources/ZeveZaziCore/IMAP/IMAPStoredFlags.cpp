#include "ZeveZaziCore/IMAP/IMAPStoredFlags.h"

#include <algorithm>
#include <map>
#include <utility>

#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

namespace {

using imapGrammar::Token;

// "* " number SP "FETCH": the line is a FETCH response, whatever follows.
bool isFetchResponse(const IMAPResponsePacket& packet, std::size_t lineIndex)
{
    imapGrammar::Tokenizer tokens(packet, lineIndex);
    const Token star = tokens.next();
    const Token number = tokens.next();
    const Token name = tokens.next();
    return star.kind == Token::Kind::atom && star.text == "*" && number.kind == Token::Kind::atom
        && imapText::parseUInt32(number.text) && name.kind == Token::Kind::atom
        && imapText::equalsIgnoringAsciiCase(name.text, "FETCH");
}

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
        return "IMAP UID FETCH (FLAGS): FETCH response without UID: " + excerpt;
    case IMAPFlagsParseError::Case::missingFlags:
        return "IMAP UID FETCH (FLAGS): FETCH response without FLAGS: " + excerpt;
    }
    return "IMAP UID FETCH (FLAGS): unreadable FETCH response";
}

} // namespace

reruvaz::Result<std::vector<IMAPMessageFlags>, IMAPFlagsParseError> parseFlagsResponses(
    const IMAPResponsePacket& packet)
{
    std::map<std::uint32_t, IMAPMessageFlags> byUID;
    for (std::size_t line = 0; line < packet.untaggedLines.size(); ++line) {
        if (!isFetchResponse(packet, line))
            continue;
        const auto attributes = imapGrammar::readFetchResponse(packet, line);
        if (!attributes)
            return reruvaz::fail(IMAPFlagsParseError { IMAPFlagsParseError::Case::malformed, line });
        if (!attributes->uid || *attributes->uid == 0)
            return reruvaz::fail(IMAPFlagsParseError { IMAPFlagsParseError::Case::missingUID, line });
        if (!attributes->hasFlags)
            return reruvaz::fail(IMAPFlagsParseError { IMAPFlagsParseError::Case::missingFlags, line });
        byUID[*attributes->uid]
            = { *attributes->uid, attributes->hasFlag("\\Seen"), attributes->hasFlag("\\Flagged") };
    }
    std::vector<IMAPMessageFlags> flags;
    flags.reserve(byUID.size());
    for (const auto& [uid, message] : byUID)
        flags.push_back(message);
    return flags;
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

namespace {

// The UIDs a read asks for: the newest of the stored range, as many UID values as its kind covers.
IMAPUIDRange askedUIDs(const IMAPStoredFlagsRequest& request, bool onlyChanged)
{
    return newestStoredUIDs(request, onlyChanged ? kIMAPFlagsChangedReadUIDs : kIMAPFlagsFullReadUIDs);
}

} // namespace

std::vector<std::string> storedFlagsCommands(
    const IMAPStoredFlagsRequest& request, std::optional<std::uint64_t> changedSince)
{
    std::vector<std::string> commands;
    const std::string items = changedSince ? " (UID FLAGS) (CHANGEDSINCE " + std::to_string(*changedSince) + ")"
                                           : std::string(" (UID FLAGS)");
    for (const IMAPUIDRange chunk : uidChunks(askedUIDs(request, changedSince.has_value())))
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
    // Only a mod-sequence that went forward tells what changed since; one that went back (the
    // server's store was rebuilt) says nothing, and every message is read again.
    const bool sinceKnown = folder.highestModSeq && request.highestModSeq && *request.highestModSeq <= *folder.highestModSeq;
    result.onlyChanged = sinceKnown;
    if (sinceKnown && *request.highestModSeq == *folder.highestModSeq)
        return result; // nothing in the folder changed (RFC 7162, section 3.1.2.1)
    const auto commands = storedFlagsCommands(request, sinceKnown ? request.highestModSeq : std::nullopt);
    // Sent together and read in order (RFC 3501, section 5.5). Every reply is read before a
    // failure is reported, so the session stays in step for the next folder.
    std::vector<std::string> tags;
    tags.reserve(commands.size());
    for (const std::string& command : commands)
        tags.push_back(session.sendCommand(command));
    std::optional<MailNetworkError> failure;
    // Only UIDs the commands asked for are kept: a server that answers with others (each reply
    // may be large) would otherwise grow this map past any bound.
    const auto [askedFrom, askedTo] = askedUIDs(request, sinceKnown);
    std::map<std::uint32_t, IMAPMessageFlags> byUID;
    for (std::string& tag : tags) {
        const IMAPResponsePacket reply = session.readReply(std::move(tag));
        if (failure)
            continue;
        if (!IMAPSession::isOK(reply.statusLine)) {
            failure = MailNetworkError::protocolError(
                "IMAP UID FETCH (FLAGS) failed: " + imapText::withoutTag(reply.statusLine));
            continue;
        }
        auto flags = parseFlagsResponses(reply);
        if (!flags) {
            failure = MailNetworkError::protocolError(describe(flags.error(), reply));
            continue;
        }
        for (const IMAPMessageFlags& message : *flags) {
            if (message.uid >= askedFrom && message.uid <= askedTo)
                byUID[message.uid] = message;
        }
    }
    if (failure)
        throw failure->atStep(MailNetworkError::Step::downloadingMessages);
    result.messages.reserve(byUID.size());
    for (const auto& [uid, message] : byUID)
        result.messages.push_back(message);
    return result;
}

} // namespace zevezazi
