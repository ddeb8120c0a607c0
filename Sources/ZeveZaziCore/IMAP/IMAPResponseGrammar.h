#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevezazi {

struct IMAPResponsePacket;

// Reading untagged responses by the grammar of RFC 3501, section 9, over one response line of a
// packet together with the literals it carried. No searching inside the line for words: the
// tokenizer walks it from the front, so a word inside a quoted string, a literal or a nested list
// is never taken for an item name.
namespace imapGrammar {

struct Token {
    enum class Kind { atom, quoted, literal, nil, open, close, end, invalid };
    Kind kind = Kind::end;
    // atom: its text, a section in brackets included ("BODY[HEADER]<0>"); quoted: the unescaped
    // content.
    std::string text {};
    std::size_t literalIndex = 0; // literal: index into the packet's literals
};

// Tokens of the response line `lineIndex` of `packet`. A literal's "{n}" marker reads as the
// literal itself.
class Tokenizer {
public:
    Tokenizer(const IMAPResponsePacket& packet, std::size_t lineIndex);
    // A line on its own, without literals.
    explicit Tokenizer(std::string_view line);

    Token next();
    // Skips one value that `first` begins: an atom, string, literal, NIL or a parenthesised list
    // (nested at most 32 deep). False when the response does not follow the grammar.
    bool skipValue(const Token& first, int depth = 0);

private:
    std::string_view m_line;
    std::size_t m_at = 0;
    // (offset just past the "{n}" marker in the line, index in the packet's literals)
    std::vector<std::pair<std::size_t, std::size_t>> m_literals;
    std::size_t m_nextLiteral = 0;
};

// msg-att of "* n FETCH (...)" (RFC 3501, section 7.4.2): the items the client asks for.
struct FetchAttributes {
    std::optional<std::uint32_t> uid;
    std::vector<std::string> flags;
    bool hasFlags = false; // the response carried FLAGS, empty or not
    std::optional<std::uint64_t> rfc822Size;
    // INTERNALDATE's date-time as the server wrote it (RFC 3501, section 9).
    std::optional<std::string> internalDate;
    // MODSEQ (RFC 7162, section 3.1.4.1): "MODSEQ" SP "(" mod-sequence-value ")".
    std::optional<std::uint64_t> modSeq;
    // The literal of BODY[] (or RFC822), or of BODY[]<0>, the beginning of the message only.
    std::optional<std::size_t> bodyLiteral;
    bool bodyIsPartial = false;
    // The literal of BODY[HEADER.FIELDS (...)], some of the message's header fields.
    std::optional<std::size_t> headerFieldsLiteral;

    bool hasFlag(std::string_view flag) const;
};

// The FETCH response on line `lineIndex`; none when the line is no FETCH response or does not
// follow the grammar.
std::optional<FetchAttributes> readFetchResponse(const IMAPResponsePacket& packet, std::size_t lineIndex);
std::optional<FetchAttributes> readFetchResponse(std::string_view line);

// A line of a FETCH reply read once: a FETCH response ("* n FETCH") with its attributes (none
// when the rest does not follow the grammar), or another response (isFetch false), which a
// reply may carry beside them (EXISTS, EXPUNGE, OK).
struct FetchLine {
    bool isFetch = false;
    std::optional<FetchAttributes> attributes {};
};
FetchLine readFetchLine(const IMAPResponsePacket& packet, std::size_t lineIndex);

// mailbox-list of "* LIST (attributes) delimiter mailbox" (RFC 3501, section 7.2.2).
struct ListedMailbox {
    std::vector<std::string> attributes; // as listed, e.g. "\Noselect", "\Sent"
    std::string wireName; // as sent: modified UTF-7
};
std::optional<ListedMailbox> readListResponse(const IMAPResponsePacket& packet, std::size_t lineIndex);

} // namespace imapGrammar
} // namespace zevezazi
