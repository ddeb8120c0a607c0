#include "ZeveZaziCore/IMAP/IMAPRenumberedHeaders.h"

#include <algorithm>
#include <unordered_map>

#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

std::string renumberedHeadersCommand(std::uint32_t first, std::uint32_t last)
{
    const std::string set = first == last ? std::to_string(first) : std::to_string(first) + ":" + std::to_string(last);
    return "UID FETCH " + set + " (UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID FROM SUBJECT DATE RECEIVED)])";
}

std::vector<MailMessage> parseRenumberedHeaders(
    IMAPResponsePacket packet, std::uint32_t first, std::uint32_t last, reruvaz::TimePoint now)
{
    std::vector<MailMessage> records;
    // UID -> its place in `records`; none once the UID came twice.
    std::unordered_map<std::uint32_t, std::optional<std::size_t>> seen;
    for (std::size_t line = 0; line < packet.untaggedLines.size(); ++line) {
        const auto attributes = imapGrammar::readFetchResponse(packet, line);
        if (!attributes || !attributes->uid || *attributes->uid < first || *attributes->uid > last)
            continue;
        const auto [at, added] = seen.emplace(*attributes->uid, std::nullopt);
        if (!added) {
            at->second.reset();
            continue;
        }
        if (!attributes->headerFieldsLiteral)
            continue;
        const IMAPLiteral& literal = packet.literals[*attributes->headerFieldsLiteral];
        if (literal.isTruncated || literal.data.empty())
            continue;
        ParsedMIMEMessage parsed = MIMEParserEngine::parse(literal.data, now);
        if (parsed.messageIDHeader.empty())
            continue;
        MailMessage record;
        record.uid = *attributes->uid;
        record.messageIDHeader = std::move(parsed.messageIDHeader);
        record.from = std::move(parsed.from);
        record.subject = std::move(parsed.subject);
        record.date = parsed.date;
        at->second = records.size();
        records.push_back(std::move(record));
    }
    std::vector<MailMessage> kept;
    kept.reserve(records.size());
    for (MailMessage& record : records) {
        if (seen.at(record.uid))
            kept.push_back(std::move(record));
    }
    return kept;
}

void readRenumberedHeaders(IMAPSession& session, std::span<const std::uint32_t> uids, reruvaz::TimePoint now,
    const std::function<void(std::vector<MailMessage>&&)>& onRecords)
{
    for (std::size_t at = 0; at < uids.size(); at += kIMAPRenumberedHeadersPerFetch) {
        const std::size_t end = std::min(uids.size(), at + kIMAPRenumberedHeadersPerFetch);
        // As a range: one short command however scattered the UIDs, and a UID of the range that
        // the search did not name (mail added since) is only one more message looked at.
        const std::uint32_t first = uids[at];
        const std::uint32_t last = uids[end - 1];
        IMAPResponsePacket reply;
        try {
            reply = session.runCommand(renumberedHeadersCommand(first, last));
        } catch (const MailNetworkError& error) {
            // A reply past a bound, read whole: the walk ends here, like after a refusal.
            if (error.errorCase() == MailNetworkError::Case::protocolError && session.isInStep())
                return;
            throw error.atStep(MailNetworkError::Step::downloadingMessages);
        }
        if (!IMAPSession::isOK(reply.statusLine))
            return;
        onRecords(parseRenumberedHeaders(std::move(reply), first, last, now));
    }
}

} // namespace zevezazi
