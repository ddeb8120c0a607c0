// Reading the responses of the IMAP session: literal announcements, completion status, UIDs and
// the LIST, SEARCH and FETCH responses (RFC 3501, sections 4.3, 7.2 and 7.4).
#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "ReruVaz/Text/RegularExpression.h"
#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/IMAP/IMAPModifiedUTF7.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"

namespace zevezazi {

namespace {

using imapText::equalsIgnoringAsciiCase;
using imapText::splitBlanks;
using imapText::startsWithIgnoringCase;

// quoted = DQUOTE *QUOTED-CHAR DQUOTE, where "\" escapes the next character. Reads one from the
// front of `rest` and advances past it; none when `rest` does not hold a whole one.
std::optional<std::string> readQuoted(std::string_view& rest)
{
    if (rest.empty() || rest.front() != '"') {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '\\' && i + 1 < rest.size()) {
            value.push_back(rest[++i]);
        } else if (c == '"') {
            rest.remove_prefix(i + 1);
            return value;
        } else {
            value.push_back(c);
        }
    }
    return std::nullopt;
}

struct ListEntry {
    std::string wireName;
    bool selectable = true;
};

// mailbox-list = "(" [mbx-list-flags] ")" SP (DQUOTE QUOTED-CHAR DQUOTE / nil) SP mailbox, after
// "* LIST ". The mailbox is an atom, a quoted string or a literal (`literal`).
std::optional<ListEntry> readMailboxList(std::string_view rest, const IMAPLiteral* literal)
{
    if (rest.empty() || rest.front() != '(') {
        return std::nullopt;
    }
    const auto close = rest.find(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    ListEntry entry;
    for (const auto flag : splitBlanks(rest.substr(1, close - 1))) {
        if (equalsIgnoringAsciiCase(flag, "\\Noselect") || equalsIgnoringAsciiCase(flag, "\\NonExistent")) {
            entry.selectable = false;
        }
    }
    rest.remove_prefix(close + 1);
    if (!rest.starts_with(' ')) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    if (startsWithIgnoringCase(rest, "NIL")) {
        rest.remove_prefix(3);
    } else if (!readQuoted(rest)) {
        return std::nullopt;
    }
    if (!rest.starts_with(' ')) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    if (literal && rest.starts_with('{')) {
        const std::string_view bytes(reinterpret_cast<const char*>(literal->data.data()), literal->data.size());
        entry.wireName = MIMEParserEngine::decodeUnlabelledBytes(bytes);
    } else if (rest.starts_with('"')) {
        auto quoted = readQuoted(rest);
        if (!quoted) {
            return std::nullopt;
        }
        entry.wireName = std::move(*quoted);
    } else {
        entry.wireName = std::string(rest.substr(0, rest.find(' ')));
    }
    return entry;
}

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

// The members of the FETCH response's FLAGS list, e.g. "(UID 4 FLAGS (\Seen \Flagged) …".
std::vector<std::string_view> fetchFlags(std::string_view line)
{
    for (std::size_t at = 0; at + 7 <= line.size(); ++at) {
        if (!startsWithIgnoringCase(line.substr(at), "FLAGS (")) {
            continue;
        }
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '(') {
            continue;
        }
        const auto open = at + 7;
        const auto close = line.find(')', open);
        if (close == std::string_view::npos) {
            return {};
        }
        return splitBlanks(line.substr(open, close - open));
    }
    return {};
}

bool hasFlag(const std::vector<std::string_view>& flags, std::string_view flag)
{
    return std::any_of(
        flags.begin(), flags.end(), [&](std::string_view f) { return equalsIgnoringAsciiCase(f, flag); });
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
    static const auto expression
        = reruvaz::RegularExpression::compile(R"(\bUID\s+([0-9]+))", reruvaz::RegularExpression::caseInsensitive)
              .value();
    const auto match = expression.firstMatch(line);
    if (!match || !match->groups[0]) {
        return std::nullopt;
    }
    const auto& digits = *match->groups[0];
    return imapText::parseUInt32(line.substr(digits.begin, digits.end - digits.begin));
}

std::vector<std::string> IMAPSession::parseListResponses(const IMAPResponsePacket& packet)
{
    std::unordered_map<std::size_t, const IMAPLiteral*> literalOfLine;
    for (const auto& literal : packet.literals) {
        if (literal.untaggedLineIndex) {
            literalOfLine.emplace(*literal.untaggedLineIndex, &literal);
        }
    }
    std::vector<std::string> names;
    for (std::size_t index = 0; index < packet.untaggedLines.size(); ++index) {
        const std::string_view line = packet.untaggedLines[index];
        if (!startsWithIgnoringCase(line, "* LIST ")) {
            continue;
        }
        const auto found = literalOfLine.find(index);
        auto entry = readMailboxList(line.substr(7), found == literalOfLine.end() ? nullptr : found->second);
        if (!entry) {
            entry = ListEntry { lenientMailboxName(line), true };
        }
        if (!entry->selectable || entry->wireName.empty()) {
            continue;
        }
        std::string name = IMAPModifiedUTF7::decodeOrKeep(entry->wireName);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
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

std::vector<IMAPFetchedItem> IMAPSession::parseFetchResponses(const IMAPResponsePacket& packet)
{
    std::vector<IMAPFetchedItem> items;
    for (const auto& literal : packet.literals) {
        if (literal.data.empty()) {
            continue;
        }
        const std::string_view response = literal.untaggedLineIndex
            ? std::string_view(packet.untaggedLines[*literal.untaggedLineIndex])
            : std::string_view(literal.headerLine);
        const auto flags = fetchFlags(response);
        items.push_back(
            { parseUID(response).value_or(0), hasFlag(flags, "\\Seen"), hasFlag(flags, "\\Flagged"), literal.data });
    }
    return items;
}

} // namespace zevezazi
