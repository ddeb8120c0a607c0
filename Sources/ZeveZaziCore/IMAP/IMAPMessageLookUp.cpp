#include "ZeveZaziCore/IMAP/IMAPMessageLookUp.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "ZeveZaziCore/IMAP/IMAPCommandText.h"
#include "ZeveZaziCore/IMAP/IMAPReplyRecords.h"
#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/IMAP/IMAPWriteBackPlan.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {

namespace {

// A fetch of header fields weighs some hundred bytes a message: a reply stays far below the
// reply bounds.
constexpr std::size_t copiesPerFetch = 500;
// Candidates read back for one look-up at most: a search that names more (a size shared by
// thousands of messages) cannot tell the message apart, and reading them all would cost a large
// folder minutes.
constexpr std::size_t maximumCandidates = 2'000;

// Message-IDs joined by OR in one SEARCH: some 3 KB a command.
constexpr std::size_t termsPerSearch = 40;

bool isQuotable(char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E; }

} // namespace

std::optional<std::string> searchableMessageIDPart(std::string_view messageID)
{
    if (messageID.empty())
        return std::nullopt;
    if (std::all_of(messageID.begin(), messageID.end(), isQuotable))
        return std::string(messageID);
    std::string_view longest;
    for (std::size_t at = 0; at < messageID.size();) {
        if (!isQuotable(messageID[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < messageID.size() && isQuotable(messageID[end]))
            ++end;
        if (end - at > longest.size())
            longest = messageID.substr(at, end - at);
        at = end;
    }
    if (longest.size() < 4)
        return std::nullopt;
    return std::string(longest);
}

std::vector<IMAPMessageCopy> readMessageCopies(IMAPSession& session, std::span<const std::uint32_t> uids)
{
    std::vector<IMAPMessageCopy> copies;
    for (std::size_t from = 0; from < uids.size(); from += copiesPerFetch) {
        const auto slice = uids.subspan(from, std::min(copiesPerFetch, uids.size() - from));
        const std::string set = uidRangeSets(slice, copiesPerFetch).front();
        const auto reply = session.runCommand(
            "UID FETCH " + set + " (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
        IMAPSession::requireFetchOK(reply.statusLine);
        for (std::size_t line = 0; line < reply.untaggedLines.size(); ++line) {
            const auto attributes = imapGrammar::readFetchResponse(reply, line);
            // Another program's change of another message may come along unasked.
            if (!attributes || !attributes->uid || !attributes->rfc822Size || !attributes->internalDate
                || !std::binary_search(slice.begin(), slice.end(), *attributes->uid))
                continue;
            IMAPMessageCopy copy;
            copy.uid = *attributes->uid;
            copy.fingerprint = { *attributes->rfc822Size, *attributes->internalDate };
            if (attributes->headerFieldsLiteral) {
                const IMAPLiteral& literal = reply.literals[*attributes->headerFieldsLiteral];
                // A cut field cannot be compared: the message is passed over.
                if (literal.isTruncated)
                    continue;
                // Read as the records read it, so that the two compare byte for byte.
                copy.messageID
                    = MIMEParserEngine::parse(literal.data, std::chrono::system_clock::time_point {}).messageIDHeader;
            }
            copies.push_back(std::move(copy));
        }
    }
    std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; });
    copies.erase(std::unique(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.uid == b.uid; }),
        copies.end());
    return copies;
}

IMAPLookUp lookUpMessage(IMAPSession& session, const std::string& messageID,
    const std::optional<IMAPMessageFingerprint>& fingerprint, std::uint32_t fromUID)
{
    const IMAPWantedMessage wanted[] = { { messageID, fingerprint } };
    return std::move(lookUpMessages(session, wanted, fromUID).front());
}

std::vector<IMAPLookUp> lookUpMessages(
    IMAPSession& session, std::span<const IMAPWantedMessage> wanted, std::uint32_t fromUID)
{
    std::vector<IMAPLookUp> found(wanted.size());
    const std::string range = "UID " + std::to_string(std::max<std::uint32_t>(fromUID, 1)) + ":*";
    // The searches: Message-IDs (or their parts) joined by OR a few dozen at a time, so that a
    // command stays far below a server's line limit; a message without one by its size alone.
    std::vector<std::string> searches;
    std::vector<std::string> terms;
    const auto flushTerms = [&] {
        if (terms.empty())
            return;
        std::string criteria = range + " ";
        for (std::size_t i = 1; i < terms.size(); ++i)
            criteria += "OR ";
        for (const std::string& term : terms)
            criteria += term + " ";
        criteria.pop_back();
        searches.push_back(std::move(criteria));
        terms.clear();
    };
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const IMAPWantedMessage& one = wanted[index];
        if (const auto part = searchableMessageIDPart(one.messageID)) {
            terms.push_back("HEADER Message-ID " + imapcommand::quoteIMAPString(*part));
            if (terms.size() == termsPerSearch)
                flushTerms();
        } else if (one.fingerprint) {
            // LARGER and SMALLER are strict (RFC 3501, section 6.4.4).
            searches.push_back(range + " LARGER "
                + std::to_string(one.fingerprint->size > 0 ? one.fingerprint->size - 1 : 0) + " SMALLER "
                + std::to_string(one.fingerprint->size + 1));
        } else {
            found[index].couldNotLook = true;
        }
    }
    flushTerms();
    std::vector<std::uint32_t> candidates;
    for (const std::string& criteria : searches) {
        try {
            const auto uids = session.uidSearchCriteria(criteria);
            candidates.insert(candidates.end(), uids.begin(), uids.end());
        } catch (const MailNetworkError& error) {
            // Refused, its reply read whole: the conversation goes on, nothing is taken.
            if (error.errorCase() != MailNetworkError::Case::protocolError || !session.isInStep())
                throw;
            for (IMAPLookUp& lookUp : found)
                lookUp = { {}, true };
            return found;
        }
        if (candidates.size() > maximumCandidates)
            break;
    }
    // "n:*" always names the highest UID, also one below n (RFC 3501, section 6.4.8).
    std::erase_if(candidates, [&](std::uint32_t uid) { return uid < fromUID; });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty())
        return found;
    if (candidates.size() > maximumCandidates) {
        for (IMAPLookUp& lookUp : found)
            lookUp = { {}, true };
        return found;
    }
    std::unordered_map<std::string, std::vector<IMAPMessageCopy>> byID;
    for (IMAPMessageCopy& copy : readMessageCopies(session, candidates))
        byID[copy.messageID].push_back(std::move(copy));
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const auto same = byID.find(wanted[index].messageID);
        if (found[index].couldNotLook || same == byID.end())
            continue;
        for (const IMAPMessageCopy& copy : same->second) {
            if (!wanted[index].fingerprint || copy.fingerprint == *wanted[index].fingerprint)
                found[index].copies.push_back(copy);
        }
    }
    return found;
}

} // namespace zevezazi
