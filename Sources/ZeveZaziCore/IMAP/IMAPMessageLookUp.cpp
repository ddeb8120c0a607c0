#include "ZeveZaziCore/IMAP/IMAPMessageLookUp.h"

#include <algorithm>
#include <chrono>
#include <deque>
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

// Candidates read back beyond maximumCandidates for each further message looked for.
constexpr std::size_t candidatesPerMessage = 4;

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
    // A search and the messages it looks for.
    struct Search {
        std::string criteria;
        std::vector<std::size_t> wanted;
    };
    // Message-IDs (or their parts) joined by OR a few dozen at a time, so that a command stays
    // far below a server's line limit; a message without one by its size alone.
    const auto searchOf = [&](std::span<const std::size_t> indexes) {
        Search search { range + " ", { indexes.begin(), indexes.end() } };
        for (std::size_t i = 1; i < indexes.size(); ++i)
            search.criteria += "OR ";
        for (const std::size_t index : indexes)
            search.criteria += "HEADER Message-ID "
                + imapcommand::quoteIMAPString(*searchableMessageIDPart(wanted[index].messageID)) + " ";
        search.criteria.pop_back();
        return search;
    };
    std::deque<Search> searches;
    std::vector<std::size_t> byID;
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const IMAPWantedMessage& one = wanted[index];
        if (searchableMessageIDPart(one.messageID)) {
            byID.push_back(index);
        } else if (one.fingerprint) {
            // LARGER and SMALLER are strict (RFC 3501, section 6.4.4).
            searches.push_back(
                { range + " LARGER " + std::to_string(one.fingerprint->size > 0 ? one.fingerprint->size - 1 : 0)
                        + " SMALLER " + std::to_string(one.fingerprint->size + 1),
                    { index } });
        } else {
            found[index].couldNotLook = true;
        }
    }
    for (std::size_t from = 0; from < byID.size(); from += termsPerSearch)
        searches.push_back(searchOf(std::span(byID).subspan(from, std::min(termsPerSearch, byID.size() - from))));
    // Candidates are read back for a few per message looked for, at least maximumCandidates: a
    // search that names more than that for one message (a fragment such as "@" shared by a
    // whole folder, a size shared by thousands) cannot tell it apart. A joined search that names
    // too many is split, so that one such message leaves the others found.
    const std::size_t budget = maximumCandidates + candidatesPerMessage * wanted.size();
    std::vector<std::uint32_t> candidates;
    while (!searches.empty()) {
        Search search = std::move(searches.front());
        searches.pop_front();
        std::vector<std::uint32_t> uids;
        try {
            uids = session.uidSearchCriteria(search.criteria);
        } catch (const MailNetworkError& error) {
            // Refused, its reply read whole: the conversation goes on, nothing is taken.
            if (error.errorCase() != MailNetworkError::Case::protocolError || !session.isInStep())
                throw;
            for (IMAPLookUp& lookUp : found)
                lookUp = { {}, true };
            return found;
        }
        // "n:*" always names the highest UID, also one below n (RFC 3501, section 6.4.8).
        std::erase_if(uids, [&](std::uint32_t uid) { return uid < fromUID; });
        const std::size_t allowed = std::min(maximumCandidates + candidatesPerMessage * search.wanted.size(),
            budget - std::min(budget, candidates.size()));
        if (uids.size() > allowed) {
            if (search.wanted.size() > 1) {
                for (const std::size_t index : search.wanted)
                    searches.push_back(searchOf(std::span(&index, 1)));
            } else {
                for (const std::size_t index : search.wanted)
                    found[index].couldNotLook = true;
            }
            continue;
        }
        candidates.insert(candidates.end(), uids.begin(), uids.end());
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty())
        return found;
    std::unordered_map<std::string, std::vector<IMAPMessageCopy>> copiesByID;
    for (IMAPMessageCopy& copy : readMessageCopies(session, candidates))
        copiesByID[copy.messageID].push_back(std::move(copy));
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        const auto same = copiesByID.find(wanted[index].messageID);
        if (found[index].couldNotLook || same == copiesByID.end())
            continue;
        for (const IMAPMessageCopy& copy : same->second) {
            if (!wanted[index].fingerprint || copy.fingerprint == *wanted[index].fingerprint)
                found[index].copies.push_back(copy);
        }
    }
    return found;
}

} // namespace zevezazi
