// Reading the responses of the IMAP session: literal announcements, completion status, UIDs and
// the LIST, SEARCH and FETCH responses (RFC 3501, sections 4.3, 7.2 and 7.4).
#include <algorithm>
#include <charconv>

#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/IMAP/IMAPModifiedUTF7.h"
#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"

namespace zevezazi {

namespace {

using imapText::equalsIgnoringAsciiCase;
using imapText::splitBlanks;
using imapText::startsWithIgnoringCase;

// For lines that do not follow the grammar: the text between the last two double quotes when the
// line ends with one, else its last blank-separated piece.
std::string lenientMailboxName(std::string_view line)
{
    if (line.size() >= 2 && line.back() == '"') {
        const auto open = line.rfind('"', line.size() - 2);
        if (open != std::string_view::npos) {
            return std::string(line.substr(open + 1, line.size() - open - 2));
        }
    }
    const auto pieces = splitBlanks(line);
    return pieces.empty() ? std::string() : std::string(pieces.back());
}

} // namespace

std::optional<std::int64_t> IMAPSession::extractTrailingLiteralLength(std::string_view line)
{
    if (line.empty() || line.back() != '}') {
        return std::nullopt;
    }
    const auto open = line.rfind('{');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error != std::errc {} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return count;
}

bool IMAPSession::isOK(std::string_view taggedLine)
{
    const auto pieces = splitBlanks(taggedLine);
    return pieces.size() >= 2 && equalsIgnoringAsciiCase(pieces[1], "OK");
}

std::optional<std::uint32_t> IMAPSession::parseUID(std::string_view line)
{
    const auto attributes = imapGrammar::readFetchResponse(line);
    return attributes ? attributes->uid : std::nullopt;
}

std::vector<IMAPMailbox> IMAPSession::parseListResponses(const IMAPResponsePacket& packet)
{
    // Listed names in order: the decoded name, or none when the name is not modified UTF-7.
    std::vector<std::pair<imapGrammar::ListedMailbox, std::optional<std::string>>> listedNames;
    for (std::size_t index = 0; index < packet.untaggedLines.size(); ++index) {
        const std::string_view line = packet.untaggedLines[index];
        if (!startsWithIgnoringCase(line, "* LIST ")) {
            continue;
        }
        auto listed = imapGrammar::readListResponse(packet, index);
        if (!listed) {
            listed = imapGrammar::ListedMailbox { {}, lenientMailboxName(line) };
        }
        const bool selectable = std::none_of(listed->attributes.begin(), listed->attributes.end(), [](const auto& a) {
            return equalsIgnoringAsciiCase(a, "\\Noselect") || equalsIgnoringAsciiCase(a, "\\NonExistent");
        });
        if (!selectable || listed->wireName.empty()) {
            continue;
        }
        auto decoded = IMAPModifiedUTF7::decode(listed->wireName);
        listedNames.emplace_back(std::move(*listed), std::move(decoded));
    }
    // A name that is not modified UTF-7 is shown as far as it decodes, but never takes the name
    // of a folder whose name is exact, nor of one listed before it: then it keeps its listed
    // form, and should even that be taken it is left out, as duplicates always were.
    const auto taken = [&](const std::vector<IMAPMailbox>& mailboxes, const std::string& name) {
        return std::any_of(mailboxes.begin(), mailboxes.end(), [&](const IMAPMailbox& m) { return m.name == name; })
            || std::any_of(
                listedNames.begin(), listedNames.end(), [&](const auto& listed) { return listed.second == name; });
    };
    std::vector<IMAPMailbox> mailboxes;
    for (auto& [listed, decoded] : listedNames) {
        if (decoded) {
            if (std::none_of(mailboxes.begin(), mailboxes.end(),
                    [&name = *decoded](const IMAPMailbox& m) { return m.name == name; }))
                mailboxes.push_back({ *decoded, std::move(listed.attributes) });
            continue;
        }
        std::string name = IMAPModifiedUTF7::readable(listed.wireName);
        if (taken(mailboxes, name))
            name = listed.wireName;
        if (!taken(mailboxes, name))
            mailboxes.push_back({ std::move(name), std::move(listed.attributes), std::move(listed.wireName) });
    }
    return mailboxes;
}

std::vector<std::uint32_t> IMAPSession::parseSearchResponses(const IMAPResponsePacket& packet)
{
    std::vector<std::uint32_t> uids;
    for (const auto& line : packet.untaggedLines) {
        if (!startsWithIgnoringCase(line, "* SEARCH")) {
            continue;
        }
        for (const auto piece : splitBlanks(std::string_view(line).substr(8))) {
            if (const auto uid = imapText::parseUInt32(piece)) {
                uids.push_back(*uid);
            }
        }
    }
    std::sort(uids.begin(), uids.end());
    return uids;
}

std::vector<IMAPFetchedItem> IMAPSession::parseFetchResponses(IMAPResponsePacket packet)
{
    std::vector<IMAPFetchedItem> items;
    for (std::size_t line = 0; line < packet.untaggedLines.size(); ++line) {
        const auto attributes = imapGrammar::readFetchResponse(packet, line);
        if (!attributes || !attributes->bodyLiteral) {
            continue;
        }
        auto& literal = packet.literals[*attributes->bodyLiteral];
        if (literal.data.empty()) {
            continue;
        }
        items.push_back({ attributes->uid.value_or(0), attributes->hasFlag("\\Seen"), attributes->hasFlag("\\Flagged"),
            std::move(literal.data), attributes->rfc822Size.value_or(literal.isTruncated ? literal.announcedSize : 0),
            attributes->bodyIsPartial || literal.isTruncated });
    }
    return items;
}

} // namespace zevezazi
