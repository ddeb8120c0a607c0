// Header text of outgoing messages: the injection guard, RFC 2047 encoded words, display names,
// folding and the date.

#include <ctime>

#include "ReruVaz/Encoding/Base64.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Composer/MIMEComposerSupport.h"
#include "ZeveZaziCore/Models/MailAddress.h"

namespace zevezazi {

namespace mimecomposer {

namespace {

constexpr std::string_view encodedWordPrefix = "=?UTF-8?B?";
constexpr std::string_view encodedWordSuffix = "?=";
// The shortest word worth starting on a partly filled line: one four-byte character.
constexpr std::size_t minEncodedWordLength = encodedWordPrefix.size() + encodedWordSuffix.size() + 8;

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The number of input bytes whose base64 fits a word of `wordLength` characters.
std::size_t payloadBytes(std::size_t wordLength)
{
    const std::size_t room = wordLength - encodedWordPrefix.size() - encodedWordSuffix.size();
    return room / 4 * 3;
}

std::string quotedString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool hasUnfoldableRun(std::string_view text)
{
    std::size_t run = 0;
    for (const char c : text) {
        run = c == ' ' ? 0 : run + 1;
        if (run > longestFoldableRun)
            return true;
    }
    return false;
}

} // namespace

bool holdsForbiddenCharacter(std::string_view value)
{
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isAtext(char c, bool utf8)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    if (static_cast<unsigned char>(c) >= 0x80)
        return utf8;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool isAtomSequence(std::string_view text, char separator, bool utf8)
{
    if (text.empty() || text.front() == separator || text.back() == separator)
        return false;
    char previous = 0;
    for (const char c : text) {
        if (c == separator ? previous == separator : !isAtext(c, utf8))
            return false;
        previous = c;
    }
    return true;
}

bool looksEncoded(std::string_view text)
{
    const std::size_t start = text.find("=?");
    return start != std::string_view::npos && text.find("?=", start + 2) != std::string_view::npos;
}

bool isPrintableASCII(std::string_view text)
{
    for (const char c : text) {
        if (c < 32 || c > 126)
            return false;
    }
    return true;
}

std::vector<std::string> encodedWords(std::string_view text, std::size_t firstMaxLength)
{
    std::vector<std::string> words;
    std::size_t maxLength = firstMaxLength >= minEncodedWordLength && firstMaxLength <= maxEncodedWordLength
        ? firstMaxLength
        : maxEncodedWordLength;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t limit = payloadBytes(maxLength);
        std::size_t end = start;
        // A word that another follows carries a multiple of three bytes where it can, so that its
        // base64 has no "=" padding: GMime (and so mu, notmuch and Geary) joins adjacent words
        // before decoding them and drops everything after a padded one.
        std::size_t unpaddedEnd = start;
        // Whole characters only: a lead byte with its continuation bytes.
        while (end < text.size()) {
            std::size_t next = end + 1;
            while (next < text.size() && isContinuationByte(static_cast<unsigned char>(text[next])))
                ++next;
            if (next - start > limit)
                break;
            end = next;
            if ((end - start) % 3 == 0)
                unpaddedEnd = end;
        }
        if (end < text.size() && unpaddedEnd > start)
            end = unpaddedEnd;
        // Ill-formed input with a continuation run longer than a word is cut where it must be.
        if (end == start)
            end = start + limit;
        std::string word(encodedWordPrefix);
        word += reruvaz::base64::encoded(text.substr(start, end - start));
        word += encodedWordSuffix;
        words.push_back(std::move(word));
        start = end;
        maxLength = maxEncodedWordLength;
    }
    if (words.empty())
        words.emplace_back(std::string(encodedWordPrefix) + std::string(encodedWordSuffix));
    return words;
}

std::vector<std::string> displayNamePieces(std::string_view name, std::size_t firstMaxLength)
{
    std::vector<std::string> pieces;
    if (name.empty())
        return pieces;
    // A name too long for one line (as one atom or one quoted-string) is split into several
    // encoded words, which fold.
    if (!isPrintableASCII(name) || looksEncoded(name) || hasUnfoldableRun(name))
        return encodedWords(name, firstMaxLength);
    if (!isAtomSequence(name, ' ')) {
        std::string quoted = quotedString(name);
        if (quoted.size() > longestFoldableRun)
            return encodedWords(name, firstMaxLength);
        return { std::move(quoted) };
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t blank = std::min(name.find(' ', start), name.size());
        pieces.emplace_back(name.substr(start, blank - start));
        start = blank + 1;
    }
    return pieces;
}

HeaderField::HeaderField(std::string_view name)
    : m_text(std::string(name) + ":")
    , m_nameLength(m_text.size())
{
}

void HeaderField::appendPiece(std::string_view whiteSpace, std::string_view piece)
{
    const std::size_t lineLength = m_text.size() - m_lineStart;
    if (m_text.size() > m_nameLength && lineLength + whiteSpace.size() + piece.size() > foldWidth) {
        m_text += crlf;
        m_lineStart = m_text.size();
    }
    m_text += whiteSpace;
    m_text += piece;
}

void HeaderField::appendWord(std::string_view word) { appendPiece(" ", word); }

void HeaderField::appendEncodedWords(std::string_view text)
{
    const std::size_t used = m_text.size() - m_lineStart + 1;
    const std::size_t room = used < foldWidth ? foldWidth - used : 0;
    for (const auto& word : encodedWords(text, room))
        appendPiece(" ", word);
}

void HeaderField::appendUnstructured(std::string_view text)
{
    if (!isPrintableASCII(text) || looksEncoded(text) || hasUnfoldableRun(text))
        appendEncodedWords(text);
    else
        appendFoldedText(text);
}

void HeaderField::appendFoldedText(std::string_view text)
{
    const std::size_t firstWord = text.find_first_not_of(' ');
    if (firstWord == std::string_view::npos) {
        m_text += ' ';
        m_text += text;
        return;
    }
    // Breaks go only in front of the last blank before a word, so that no line is blank only
    // and unfolding gives the text back exactly.
    std::string leading = " " + std::string(text.substr(0, firstWord));
    std::size_t position = firstWord;
    bool first = true;
    while (position < text.size()) {
        const std::size_t wordStart = text.find_first_not_of(' ', position);
        if (wordStart == std::string_view::npos) {
            m_text += text.substr(position);
            break;
        }
        const std::size_t wordEnd = std::min(text.find(' ', wordStart), text.size());
        const std::string_view word = text.substr(wordStart, wordEnd - wordStart);
        if (first)
            appendPiece(leading, word);
        else {
            m_text += text.substr(position, wordStart - position - 1);
            appendPiece(" ", word);
        }
        first = false;
        position = wordEnd;
    }
}

void HeaderField::appendAddress(const MailAddress& address, std::string_view suffix)
{
    const std::size_t used = m_text.size() - m_lineStart + 1;
    const std::size_t room = used < foldWidth ? foldWidth - used : 0;
    for (const auto& piece : displayNamePieces(address.name, room))
        appendPiece(" ", piece);
    appendPiece(" ", "<" + address.email + ">" + std::string(suffix));
}

} // namespace mimecomposer

using namespace mimecomposer;

void MIMEComposer::validateHeaderValue(std::string_view value, std::string_view field)
{
    if (holdsForbiddenCharacter(value))
        throw MailComposerError::headerInjectionDetected(std::string(field));
}

std::string MIMEComposer::encodeRFC2047IfNeeded(std::string_view text)
{
    if (isPrintableASCII(text) && !looksEncoded(text))
        return std::string(text);
    std::string joined;
    for (const auto& word : encodedWords(text)) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

std::string MIMEComposer::formatAddressHeader(const MailAddress& address)
{
    validateHeaderValue(address.email, "Address.email");
    validateHeaderValue(address.name, "Address.name");
    std::string formatted;
    for (const auto& piece : displayNamePieces(address.name, maxEncodedWordLength)) {
        formatted += piece;
        formatted += ' ';
    }
    return formatted + "<" + address.email + ">";
}

std::string MIMEComposer::formatRFC5322Date(reruvaz::TimePoint date)
{
    static constexpr const char* days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static constexpr const char* months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    tzset();
    std::tm local {};
    localtime_r(&seconds, &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    // Zero-padded decimal digits, independent of the locale.
    const auto padded = [](long value, int width) {
        std::string digits = std::to_string(value);
        if (digits.size() < static_cast<std::size_t>(width))
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        return digits;
    };
    return std::string(days[local.tm_wday % 7]) + ", " + padded(local.tm_mday, 2) + " " + months[local.tm_mon % 12]
        + " " + padded(local.tm_year + 1900L, 4) + " " + padded(local.tm_hour, 2) + ":" + padded(local.tm_min, 2) + ":"
        + padded(local.tm_sec, 2) + " " + (offsetMinutes < 0 ? "-" : "+") + padded(absolute / 60, 2)
        + padded(absolute % 60, 2);
}

} // namespace zevezazi
