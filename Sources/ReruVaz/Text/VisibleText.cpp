#include "ReruVaz/Text/VisibleText.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "ReruVaz/Text/IcuSupport.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::text {

namespace {

// The full stops UTS #46 maps to "." in a host name, the small full stop (which only
// compatibility mapping reads as one), and ICU's confusables of "." and of the middle dot U+00B7
// that are no digits: the Arabic-Indic zeros read as "." too, but between digits they are digits.
// A table test holds this list to ICU's data.
constexpr std::string_view fullStopLookAlikes[] = {
    "\u3002", "\uFF0E", "\uFF61", "\uFE52", // ideographic, full-width, half-width, small
    "\u0701", "\u0702", "\u2024", "\uA4F8", "\uA60E", "\U00010A50", "\U0001D16D", // skeleton "."
    "\u00B7", "\u0387", "\u1427", "\u16EB", "\u2022", "\u2027", "\u2219", "\u22C5", "\u2E31", "\u30FB", "\uA78F",
    "\uFF65", "\U00010101", // skeleton U+00B7
};

// Calls visit(start, end, codePoint) for each code point from the front, an ill-formed sequence
// as a negative one; visit returns where to go on from (its end, further to pass bytes over, the
// text's size to stop).
template <class Visit> void walkCodePoints(std::string_view text, Visit&& visit)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, text.size(), c);
        at = visit(start, at, c);
    }
}

// A character of any script takes a few code points at most (a conjunct, a flag, an emoji with
// its skin tone); the budget stops a "character" of thousands of stacked combining marks from
// making a short line of megabytes.
constexpr std::size_t plainLineBytesPerCharacter = 16;

// What draws nothing or steers the terminal or the text's direction: controls, format
// characters and the other default-ignorable code points.
bool isLeftOutOfPlainLine(UChar32 c)
{
    const auto kind = static_cast<UCharCategory>(u_charType(c));
    return kind == U_CONTROL_CHAR || kind == U_FORMAT_CHAR
        || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Where a terminal's control sequence that begins at `at` (just past ESC "[" or CSI, or ESC "]"
// or OSC) ends (ECMA-48, sections 5.4 and 5.6): a control sequence runs over parameter and
// intermediate bytes to one final byte, an operating system command to BEL or ESC "\". Its
// bytes draw nothing either, and left in they read as "[2J". None for an operating system
// command never ended, whose words stay.
std::optional<std::size_t> afterControlSequence(std::string_view text, std::size_t at, bool command)
{
    if (!command) {
        while (at < text.size() && text[at] >= 0x20 && text[at] <= 0x3F)
            ++at;
        return at < text.size() && text[at] >= 0x40 && text[at] <= 0x7E ? at + 1 : at;
    }
    for (; at < text.size(); ++at) {
        if (text[at] == '\a')
            return at + 1;
        if (text[at] == '\x1B' && at + 1 < text.size() && text[at + 1] == '\\')
            return at + 2;
    }
    return std::nullopt;
}

struct BidiCloser {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

} // namespace

std::string withoutInvisibleCharacters(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    std::string kept;
    kept.reserve(text.size());
    walkCodePoints(text, [&](std::size_t start, std::size_t end, UChar32 c) {
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            kept.append(text.substr(start, end - start));
        return end;
    });
    return kept;
}

std::string asPlainLine(std::string_view text, std::size_t maxCharacters)
{
    if (maxCharacters == 0)
        return {};
    const std::size_t byteBudget = maxCharacters * plainLineBytesPerCharacter;
    std::string line;
    line.reserve(std::min(text.size(), byteBudget) + 4);
    bool blankWaits = false;
    bool cutByBytes = false;
    walkCodePoints(text, [&](std::size_t start, std::size_t end, UChar32 c) {
        const bool escape = c == 0x1B && end < text.size() && (text[end] == '[' || text[end] == ']');
        if (escape || c == 0x9B || c == 0x9D) {
            const bool command = escape ? text[end] == ']' : c == 0x9D;
            if (const auto after = afterControlSequence(text, escape ? end + 1 : end, command))
                return *after;
        }
        if (c >= 0 && u_isUWhiteSpace(c)) {
            blankWaits = !line.empty();
            return end;
        }
        if (c >= 0 && isLeftOutOfPlainLine(c))
            return end;
        if (blankWaits)
            line.push_back(' ');
        blankWaits = false;
        if (c < 0)
            line.append("\xEF\xBF\xBD");
        else
            line.append(text.substr(start, end - start));
        cutByBytes = line.size() > byteBudget;
        return cutByBytes ? text.size() : end;
    });
    if (!cutByBytes && graphemePrefixLength(line, maxCharacters) == line.size())
        return line;
    // The last character of a line cut by its bytes may lack marks that followed it.
    std::size_t kept = maxCharacters - 1;
    if (cutByBytes)
        kept = std::min(kept, graphemeCount(line) - 1);
    line.resize(graphemePrefixLength(line, kept));
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\u2026";
}

std::string withPlainFullStops(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    return replacingAll(text, fullStopLookAlikes, ".");
}

std::string inDrawnOrder(std::string_view text)
{
    // Left-to-right text without controls draws in the order it is stored.
    if (isAscii(text))
        return std::string(text);
    icusupport::requireIndexable(text);
    const icu::UnicodeString logical
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
    if (!bidi)
        return std::string(text);
    ubidi_setPara(bidi.get(), logical.getBuffer(), logical.length(), UBIDI_DEFAULT_LTR, nullptr, &status);
    // Mirroring keeps the length and leaving controls out shortens it.
    icu::UnicodeString drawn;
    UChar* buffer = drawn.getBuffer(logical.length() + 1);
    const std::int32_t length = ubidi_writeReordered(
        bidi.get(), buffer, logical.length() + 1, UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &status);
    drawn.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    drawn.toUTF8String(out);
    return out;
}

} // namespace reruvaz::text
