#include "ZeveZaziCore/IMAP/IMAPResponseGrammar.h"

#include <algorithm>

#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/IMAP/IMAPReplyRecords.h"
#include "ZeveZaziCore/IMAP/IMAPResponseText.h"

namespace zevezazi::imapGrammar {

namespace {

using imapText::equalsIgnoringAsciiCase;

constexpr int kMaxListDepth = 32;
// The item a BODY.PEEK[HEADER.FIELDS (...)] fetch comes back as, its field list following.
constexpr std::string_view headerFieldsItem = "BODY[HEADER.FIELDS";

// The characters that end an atom outside brackets: SP, "(", ")", DQUOTE, "{" and controls.
bool endsAtom(char c)
{
    return c == ' ' || c == '(' || c == ')' || c == '"' || c == '{' || static_cast<unsigned char>(c) < 0x20
        || c == 0x7F;
}

// "* " number SP "FETCH": the line is a FETCH response, whatever follows.
bool readFetchName(Tokenizer& tokens)
{
    const Token star = tokens.next();
    const Token number = tokens.next();
    const Token name = tokens.next();
    return star.kind == Token::Kind::atom && star.text == "*" && number.kind == Token::Kind::atom
        && imapText::parseUInt32(number.text) && name.kind == Token::Kind::atom
        && equalsIgnoringAsciiCase(name.text, "FETCH");
}

// msg-att = "(" ... ")", read after readFetchName.
std::optional<FetchAttributes> readMsgAtt(Tokenizer& tokens)
{
    if (tokens.next().kind != Token::Kind::open) {
        return std::nullopt;
    }
    FetchAttributes attributes;
    while (true) {
        const Token name = tokens.next();
        // A reply the server completed right after a literal, without the closing parenthesis,
        // still carries what was read so far.
        if (name.kind == Token::Kind::close || name.kind == Token::Kind::end) {
            return attributes;
        }
        if (name.kind != Token::Kind::atom) {
            return std::nullopt;
        }
        Token value = tokens.next();
        if (equalsIgnoringAsciiCase(name.text, "UID")) {
            attributes.uid = value.kind == Token::Kind::atom ? imapText::parseUInt32(value.text) : std::nullopt;
            if (!attributes.uid) {
                return std::nullopt;
            }
        } else if (equalsIgnoringAsciiCase(name.text, "RFC822.SIZE")) {
            attributes.rfc822Size = value.kind == Token::Kind::atom ? imapText::parseUInt64(value.text) : std::nullopt;
            if (!attributes.rfc822Size) {
                return std::nullopt;
            }
        } else if (equalsIgnoringAsciiCase(name.text, "INTERNALDATE")) {
            // Anything but a quoted date-time is passed over as before: the message still counts.
            if (value.kind == Token::Kind::quoted) {
                attributes.internalDate = std::move(value.text);
            } else if (!tokens.skipValue(value)) {
                return std::nullopt;
            }
        } else if (equalsIgnoringAsciiCase(name.text, "MODSEQ")) {
            if (value.kind != Token::Kind::open) {
                return std::nullopt;
            }
            const Token number = tokens.next();
            attributes.modSeq = number.kind == Token::Kind::atom ? imapText::parseUInt64(number.text) : std::nullopt;
            if (!attributes.modSeq || *attributes.modSeq > kIMAPMaxModSeq || tokens.next().kind != Token::Kind::close) {
                return std::nullopt;
            }
        } else if (equalsIgnoringAsciiCase(name.text, "FLAGS")) {
            if (value.kind != Token::Kind::open) {
                return std::nullopt;
            }
            attributes.hasFlags = true;
            for (Token flag = tokens.next(); flag.kind != Token::Kind::close; flag = tokens.next()) {
                if (flag.kind != Token::Kind::atom) {
                    return std::nullopt;
                }
                attributes.flags.push_back(std::move(flag.text));
            }
        } else if (equalsIgnoringAsciiCase(name.text, "BODY[]") || equalsIgnoringAsciiCase(name.text, "RFC822")
            || equalsIgnoringAsciiCase(name.text, "BODY[]<0>")) {
            // A body sent as a quoted string or NIL carries no message to keep.
            if (value.kind == Token::Kind::literal) {
                attributes.bodyLiteral = value.literalIndex;
                attributes.bodyIsPartial = name.text.back() == '>';
            } else if (!tokens.skipValue(value)) {
                return std::nullopt;
            }
        } else if (name.text.size() > headerFieldsItem.size()
            && equalsIgnoringAsciiCase(name.text.substr(0, headerFieldsItem.size()), headerFieldsItem)) {
            if (value.kind == Token::Kind::literal) {
                attributes.headerFieldsLiteral = value.literalIndex;
            } else if (!tokens.skipValue(value)) {
                return std::nullopt;
            }
        } else if (!tokens.skipValue(value)) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> readAString(const IMAPResponsePacket& packet, const Token& token)
{
    switch (token.kind) {
    case Token::Kind::atom:
    case Token::Kind::quoted:
        return token.text;
    case Token::Kind::literal: {
        const auto& literal = packet.literals[token.literalIndex];
        if (literal.isTruncated) {
            return std::nullopt;
        }
        return MIMEParserEngine::decodeUnlabelledBytes(literal.data);
    }
    case Token::Kind::nil:
        return std::string("NIL"); // a mailbox called NIL, as an atom
    case Token::Kind::open:
    case Token::Kind::close:
    case Token::Kind::end:
    case Token::Kind::invalid:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

Tokenizer::Tokenizer(const IMAPResponsePacket& packet, std::size_t lineIndex)
    : m_line(packet.untaggedLines.at(lineIndex))
{
    // The reader appends literals in line order, so the line's own are found by halving: a
    // scan of every literal for every line made a reply of many short lines with a literal
    // each (a hostile server's, within the reply bounds) cost time that grew with the square
    // of its lines.
    const auto& literals = packet.literals;
    const auto first = std::partition_point(literals.begin(), literals.end(),
        [&](const IMAPLiteral& literal) { return literal.untaggedLineIndex < lineIndex; });
    for (auto at = first; at != literals.end() && at->untaggedLineIndex == lineIndex; ++at) {
        m_literals.emplace_back(at->lineOffset, static_cast<std::size_t>(at - literals.begin()));
    }
}

Tokenizer::Tokenizer(std::string_view line)
    : m_line(line)
{
}

Token Tokenizer::next()
{
    while (m_at < m_line.size() && m_line[m_at] == ' ') {
        ++m_at;
    }
    if (m_at == m_line.size()) {
        return {};
    }
    const char c = m_line[m_at];
    if (c == '(') {
        ++m_at;
        return { Token::Kind::open };
    }
    if (c == ')') {
        ++m_at;
        return { Token::Kind::close };
    }
    if (c == '"') {
        // quoted = DQUOTE *QUOTED-CHAR DQUOTE, "\" escaping DQUOTE and "\"
        std::string value;
        for (std::size_t i = m_at + 1; i < m_line.size(); ++i) {
            if (m_line[i] == '\\' && i + 1 < m_line.size()) {
                value.push_back(m_line[++i]);
            } else if (m_line[i] == '"') {
                m_at = i + 1;
                return { Token::Kind::quoted, std::move(value) };
            } else {
                value.push_back(m_line[i]);
            }
        }
        m_at = m_line.size();
        return { Token::Kind::invalid };
    }
    if (c == '{') {
        // literal = "{" number "}" CRLF *CHAR8: the reader put the bytes aside and noted where
        // the marker ended, which is the only place a literal may stand.
        const auto close = m_line.find('}', m_at);
        if (close == std::string_view::npos || m_nextLiteral >= m_literals.size()
            || m_literals[m_nextLiteral].first != close + 1) {
            m_at = m_line.size();
            return { Token::Kind::invalid };
        }
        m_at = close + 1;
        return { Token::Kind::literal, {}, m_literals[m_nextLiteral++].second };
    }
    const std::size_t start = m_at;
    while (m_at < m_line.size() && !endsAtom(m_line[m_at])) {
        if (m_line[m_at] == '[') {
            // A section in brackets ("BODY[HEADER.FIELDS (TO)]"): blanks and parentheses belong to the item name.
            const auto close = m_line.find(']', m_at);
            m_at = close == std::string_view::npos ? m_line.size() : close + 1;
        } else {
            ++m_at;
        }
    }
    if (m_at == start) {
        // A control character where a token should begin.
        m_at = m_line.size();
        return { Token::Kind::invalid };
    }
    std::string text(m_line.substr(start, m_at - start));
    if (equalsIgnoringAsciiCase(text, "NIL")) {
        return { Token::Kind::nil };
    }
    return { Token::Kind::atom, std::move(text) };
}

bool Tokenizer::skipValue(const Token& first, int depth)
{
    switch (first.kind) {
    case Token::Kind::atom:
    case Token::Kind::quoted:
    case Token::Kind::literal:
    case Token::Kind::nil:
        return true;
    case Token::Kind::open:
        if (depth >= kMaxListDepth) {
            return false;
        }
        for (Token token = next(); token.kind != Token::Kind::close; token = next()) {
            if (!skipValue(token, depth + 1)) {
                return false;
            }
        }
        return true;
    case Token::Kind::close:
    case Token::Kind::end:
    case Token::Kind::invalid:
        return false;
    }
    return false;
}

bool FetchAttributes::hasFlag(std::string_view flag) const
{
    return std::any_of(
        flags.begin(), flags.end(), [&](const std::string& f) { return equalsIgnoringAsciiCase(f, flag); });
}

std::optional<FetchAttributes> readFetchResponse(const IMAPResponsePacket& packet, std::size_t lineIndex)
{
    return readFetchLine(packet, lineIndex).attributes;
}

std::optional<FetchAttributes> readFetchResponse(std::string_view line)
{
    Tokenizer tokens(line);
    if (!readFetchName(tokens)) {
        return std::nullopt;
    }
    return readMsgAtt(tokens);
}

FetchLine readFetchLine(const IMAPResponsePacket& packet, std::size_t lineIndex)
{
    Tokenizer tokens(packet, lineIndex);
    if (!readFetchName(tokens)) {
        return {};
    }
    return { true, readMsgAtt(tokens) };
}

std::optional<ListedMailbox> readListResponse(const IMAPResponsePacket& packet, std::size_t lineIndex)
{
    Tokenizer tokens(packet, lineIndex);
    const Token star = tokens.next();
    const Token name = tokens.next();
    if (star.kind != Token::Kind::atom || star.text != "*" || name.kind != Token::Kind::atom
        || !equalsIgnoringAsciiCase(name.text, "LIST") || tokens.next().kind != Token::Kind::open) {
        return std::nullopt;
    }
    ListedMailbox mailbox;
    for (Token attribute = tokens.next(); attribute.kind != Token::Kind::close; attribute = tokens.next()) {
        if (attribute.kind != Token::Kind::atom) {
            return std::nullopt;
        }
        mailbox.attributes.push_back(std::move(attribute.text));
    }
    const Token delimiter = tokens.next();
    if (delimiter.kind != Token::Kind::quoted && delimiter.kind != Token::Kind::nil) {
        return std::nullopt;
    }
    auto wireName = readAString(packet, tokens.next());
    if (!wireName) {
        return std::nullopt;
    }
    mailbox.wireName = std::move(*wireName);
    return mailbox;
}

} // namespace zevezazi::imapGrammar
