#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zevezazi {
struct MailAddress;
}

// Building blocks that the outgoing composer and the ".eml" export share. Internal to the
// composer's sources.
namespace zevezazi::mimecomposer {

// RFC 5322 section 2.1.1: lines SHOULD stay within 78 characters; RFC 2047 section 2: an
// encoded word is at most 75 characters.
inline constexpr std::size_t foldWidth = 78;
inline constexpr std::size_t maxEncodedWordLength = 75;
// RFC 2045 section 6.8: base64 lines of at most 76 characters.
inline constexpr std::size_t base64LineWidth = 76;

inline constexpr std::string_view crlf = "\r\n";

// A header line may hold at most 998 octets (RFC 5322 section 2.1.1). A piece of text without
// blanks longer than this margin cannot be folded onto a line of its own beside a field name, so
// it is written as encoded words or, for message identifiers, left out.
inline constexpr std::size_t longestFoldableRun = 900;

bool holdsForbiddenCharacter(std::string_view value); // CR, LF or NUL
bool isPrintableASCII(std::string_view text); // every byte 32...126 (the empty text too)
// atext of RFC 5322 section 3.2.3; with `utf8`, non-ASCII bytes too (RFC 6531 section 3.3).
bool isAtext(char c, bool utf8 = false);
// Atoms separated by single `separator`s, with none at either end: a dot-atom with '.', a
// phrase that needs no quoting with ' '.
bool isAtomSequence(std::string_view text, char separator, bool utf8 = false);
// Text a reader would decode as RFC 2047 ("=?" with a later "?="): written as it is, it would
// show as something else, so it is encoded itself.
bool looksEncoded(std::string_view text);

// Every CR LF and every lone CR made LF, then every LF made CR LF.
std::string normalizedLineBreaks(std::string_view text);

// The RFC 2047 "B" words of a text, each at most `maxLength` characters and never cut inside a
// UTF-8 character; the first at most `firstMaxLength` (when that leaves room for one).
std::vector<std::string> encodedWords(std::string_view text, std::size_t firstMaxLength = maxEncodedWordLength);

// One header field, folded at white space while it is written: a line break goes in front of a
// blank whenever the next piece would carry the line past 78 characters. A piece longer than a
// whole line stays unbroken (RFC 5322 allows 998).
class HeaderField {
public:
    explicit HeaderField(std::string_view name); // the line starts "Name:"

    // One unbreakable piece, after one blank.
    void appendWord(std::string_view word);
    // Unstructured text (Subject, free header values): encoded words when it is not printable
    // ASCII, otherwise the text as it is, with its own blanks as the folding points.
    void appendUnstructured(std::string_view text);
    // The text as it is (after one blank), folded at its own blanks: message identifiers.
    void appendFoldedText(std::string_view text);
    // The address as by MIMEComposer::formatAddressHeader (names quoted or encoded as needed),
    // followed by `suffix` (", " lists are written with suffix ","). Does not check it.
    void appendAddress(const MailAddress& address, std::string_view suffix = {});

    // The folded field without a final line break.
    const std::string& text() const { return m_text; }

private:
    void appendPiece(std::string_view whiteSpace, std::string_view piece);
    void appendEncodedWords(std::string_view text);

    std::string m_text;
    std::size_t m_lineStart = 0; // offset of the current physical line
    std::size_t m_nameLength = 0; // "Name:"; no break is made before the first piece
};

// The phrase of a display name as separate pieces: atoms, one quoted-string, or encoded words.
std::vector<std::string> displayNamePieces(std::string_view name, std::size_t firstMaxLength);

// The message is built straight into its final byte buffer, so that a large attachment is not
// copied once more at the end.
using Bytes = std::vector<std::uint8_t>;
void append(Bytes& out, std::string_view text);

// Appends the base64 of `bytes` to `out` in lines of 76 characters joined by CR LF, with no
// line break after the last line. Encodes piece by piece: no whole-size temporary.
void appendWrappedBase64(Bytes& out, std::string_view bytes);
// The exact length appendWrappedBase64 adds for `byteCount` input bytes.
std::size_t wrappedBase64Length(std::size_t byteCount);

// The eleven-line text and HTML alternative under `boundary`, without a final line break.
void appendAlternative(Bytes& out, std::string_view boundary, std::string_view plainText, std::string_view html);

// "Content-Type: multipart/<subtype>; boundary=\"…\"", folded after the semicolon when long.
std::string multipartContentType(std::string_view subtype, std::string_view boundary);

// Letters A to Z lowered, nothing else (header names, domains).
std::string asciiLowercased(std::string_view text);

// The MIME type of a file by its extension; "application/octet-stream" when unknown.
std::string mimeTypeFor(const std::filesystem::path& path);

// A file-name parameter ("name", "filename") as one or more "attribute=value" pieces.
std::vector<std::string> fileNameParameter(std::string_view attribute, std::string_view value);

// "main;" then the parameters separated by ";", each a foldable piece.
void appendParameters(HeaderField& field, std::string_view mainValue, const std::vector<std::string>& parameters);

// "----=_ZeveZazi_" + kind + "_" + 32 upper-case hexadecimal digits of a fresh UUID.
std::string makeBoundary(std::string_view kind);

} // namespace zevezazi::mimecomposer
