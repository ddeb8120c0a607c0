#include "ZeveZaziCore/Privacy/MailLinkTextCheck.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/VisibleText.h"
#include "ZeveZaziCore/Privacy/TopLevelDomains.h"

namespace zevezazi::MailLinkTextCheck {

namespace {

// No link text names an address longer than this; a longer one is read as prose.
constexpr std::size_t kMaxAddressTextBytes = 2048;
// A host name has at most 253 characters in its ASCII form (RFC 1035, section 2.3.4); written in
// Unicode, each of its characters stands for one of those at least and takes four bytes at most.
constexpr std::size_t kMaxHostBytes = 253 * 4;
// The same for a label, of 63 characters at most.
constexpr std::size_t kMaxLabelBytes = 63 * 4;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Dot-separated labels of letters, digits, hyphens or non-ASCII letters, ending in a label of two
// letters or more or in a top-level domain of another script ("\u0440\u0444"), or four decimal
// labels (an IPv4 address). A label of another script that is no top-level domain ends prose
// ("paypal.\u0441\u043E\u043C" is read by its look-alikes, if at all).
bool looksLikeHost(std::string_view host)
{
    std::size_t labels = 0;
    std::size_t digitLabels = 0;
    std::string_view last;
    for (std::size_t start = 0; start <= host.size();) {
        const auto end = std::min(host.find('.', start), host.size());
        const auto label = host.substr(start, end - start);
        if (label.empty())
            return false;
        const bool valid = std::all_of(label.begin(), label.end(), [](char c) {
            return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80;
        });
        if (!valid)
            return false;
        ++labels;
        digitLabels += std::all_of(label.begin(), label.end(), isAsciiDigit) ? 1 : 0;
        last = label;
        start = end + 1;
    }
    if (labels == 4 && digitLabels == 4)
        return true;
    if (labels < 2)
        return false;
    if (!reruvaz::text::isAscii(last))
        return TopLevelDomains::mayBeTopLevelDomain(last);
    return last.size() >= 2 && std::all_of(last.begin(), last.end(), isAsciiLetter);
}

struct UIDNACloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Non-transitional UTS #46 processing, as browsers apply it to the host of an address they open.
// No STD3 rules and no bidi or joiner checks: only the mapping is wanted here, not a verdict.
const UIDNA* browserIDNA()
{
    static const std::unique_ptr<UIDNA, UIDNACloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return std::unique_ptr<UIDNA, UIDNACloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return idna.get();
}

// A host name as the browser maps it before it looks the name up: U+3002, U+FF0E and U+FF61
// separate labels as "." does, and each label is case-folded, width-folded and normalised, with
// the characters UTS #46 ignores dropped. A label already in punycode ("xn--…") stays as written:
// the reader cannot tell which name it spells, so it never matches a name shown in letters.
// None when a label holds a character no host name may have.
std::optional<std::string> browserMappedHost(std::string_view host)
{
    static constexpr std::string_view separators[] = { "\u3002", "\uFF0E", "\uFF61" };
    const std::string dotted = reruvaz::text::replacingAll(host, separators, ".");
    const auto* idna = browserIDNA();
    if (!idna)
        return std::nullopt;
    std::string mapped;
    mapped.reserve(dotted.size());
    for (std::size_t start = 0; start <= dotted.size();) {
        const auto end = std::min(dotted.find('.', start), dotted.size());
        const auto label = std::string_view(dotted).substr(start, end - start);
        if (start > 0)
            mapped += '.';
        if (reruvaz::text::isAscii(label) && reruvaz::text::lowercased(label).starts_with("xn--")) {
            mapped += reruvaz::text::lowercased(label);
        } else if (!label.empty()) {
            // UTS #46 maps a character to at most a few; this leaves room for any label.
            std::string out(label.size() * 4 + 16, '\0');
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            UErrorCode status = U_ZERO_ERROR;
            const auto length = uidna_labelToUnicodeUTF8(idna, label.data(), static_cast<std::int32_t>(label.size()),
                out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
            if (U_FAILURE(status) || (info.errors & UIDNA_ERROR_DISALLOWED) != 0)
                return std::nullopt;
            out.resize(static_cast<std::size_t>(length));
            mapped += out;
        }
        start = end + 1;
    }
    return mapped;
}

std::string_view withoutWWW(std::string_view host) { return host.starts_with("www.") ? host.substr(4) : host; }

struct SpoofCheckerCloser {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

const USpoofChecker* confusableChecker()
{
    static const std::unique_ptr<USpoofChecker, SpoofCheckerCloser> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        return std::unique_ptr<USpoofChecker, SpoofCheckerCloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return checker.get();
}

// Where the first character of `text` for which `found(character, codePoint)` holds starts (an
// ill-formed byte comes as a negative code point), or the text's size.
template <class Found> std::size_t findCharacter(std::string_view text, Found&& found)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const auto start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (found(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)), c))
            return static_cast<std::size_t>(start);
    }
    return text.size();
}

// The confusable skeleton of `text` (UTS #39): the text another one reads as alike, written in
// the characters each confusable set has as its prototype. None when ICU cannot give one.
std::optional<std::string> skeletonOf(std::string_view text)
{
    const auto* checker = confusableChecker();
    if (!checker)
        return std::nullopt;
    std::string skeleton(text.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const auto length = uspoof_getSkeletonUTF8(checker, 0, text.data(), static_cast<std::int32_t>(text.size()),
            skeleton.data(), static_cast<std::int32_t>(skeleton.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            skeleton.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        skeleton.resize(static_cast<std::size_t>(length));
        return skeleton;
    }
    return std::nullopt;
}

// `host` as a reader takes it in, lower-cased: each character beyond ASCII whose confusable
// skeleton is ASCII written as that ("\u0430" as "a", "\u0421" as "C", "\u0660" as "."), and the
// full stops' and middle dots' look-alikes as ".". ASCII stays as written: "paypa1" is not read as
// "paypal" here, so a text and a target that differ in ASCII still differ.
std::string readingOf(std::string_view host)
{
    const std::string dotted = reruvaz::text::withPlainFullStops(host);
    std::string reading;
    reading.reserve(dotted.size());
    findCharacter(dotted, [&](std::string_view character, UChar32 c) {
        const auto skeleton = c >= 0x80 ? skeletonOf(character) : std::nullopt;
        reading += skeleton && reruvaz::text::isAscii(*skeleton) ? *skeleton : std::string(character);
        return false;
    });
    return reruvaz::text::lowercased(reading);
}

// Whether a link to `reached` goes where a text naming `named` says: that host itself, or a host
// inside its domain ("example.com" leading to "links.example.com"), both belonging to whoever
// holds the name the reader sees. A leading "www." counts for nothing on either side.
bool reachesNamedHost(std::string_view named, std::string_view reached)
{
    named = withoutWWW(named);
    reached = withoutWWW(reached);
    return reached == named
        || (reached.size() > named.size() && reached.ends_with(named)
            && reached[reached.size() - named.size() - 1] == '.');
}

// Moves a cut in UTF-8 text back to the start of the character it falls in.
std::size_t characterStart(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// The characters that part an address's scheme, host, port and path: "\\" too, which browsers
// take for "/".
constexpr std::string_view addressDelimiters = "/?#\\:";

std::optional<char> delimiterSpelled(std::string_view text)
{
    if (text.size() == 1 && addressDelimiters.find(text[0]) != std::string_view::npos)
        return text[0];
    return std::nullopt;
}

// Characters drawn as a slash or a backslash that ICU's confusables table (ICU 72) leaves as
// themselves, so that no skeleton finds them; each is a solidus by its Unicode name or block:
// - U+0337, U+0338 COMBINING SHORT and LONG SOLIDUS OVERLAY, U+20EB COMBINING LONG DOUBLE
//   SOLIDUS OVERLAY, U+20E5 COMBINING REVERSE SOLIDUS OVERLAY: a slash struck through the
//   character before, which reads as a slash after it;
// - U+3031, U+3032 VERTICAL KANA REPEAT MARK (and its voiced form), U+3034 and U+3035 its
//   halves: one long slanting stroke, drawn as "/" above and "\\" below (ICU maps only the
//   upper half U+3033, to "/");
// - U+2572 BOX DRAWINGS LIGHT DIAGONAL UPPER LEFT TO LOWER RIGHT (ICU maps its mirror U+2571),
//   U+29F7 REVERSE SOLIDUS WITH HORIZONTAL STROKE (the one of the solidus operators U+29F5 to
//   U+29F9 that ICU maps to no slash), U+2E4A DOTTED SOLIDUS, U+1F67C and U+1F67D VERY HEAVY
//   SOLIDUS and VERY HEAVY REVERSE SOLIDUS: slashes of other weights and marks.
std::optional<char> slashBeyondConfusables(UChar32 c)
{
    switch (c) {
    case 0x0337:
    case 0x0338:
    case 0x20EB:
    case 0x2E4A:
    case 0x3031:
    case 0x3032:
    case 0x3034:
    case 0x1F67C:
        return '/';
    case 0x20E5:
    case 0x2572:
    case 0x29F7:
    case 0x3035:
    case 0x1F67D:
        return '\\';
    default:
        return std::nullopt;
    }
}

// The slashes ("/", and "\\" which browsers take for "/") the code point `c` is drawn with, in
// order, by its confusable `skeleton` whatever else that holds ("\u29F6" as "/\u0304", "\u2AFD"
// as "//", "\u2030" as "\u00BA/\u2080\u2080"), else by the slashes ICU's table misses; none
// for a character drawn without one.
std::optional<std::string> slashesDrawn(const std::optional<std::string>& skeleton, UChar32 c)
{
    std::string slashes;
    for (const char s : skeleton.value_or(std::string())) {
        if (s == '/' || s == '\\')
            slashes += s;
    }
    if (slashes.empty()) {
        if (const auto slash = slashBeyondConfusables(c))
            slashes = *slash;
    }
    return slashes.empty() ? std::nullopt : std::optional(slashes);
}

// Letters and marks belong to the word they stand in; the rest are symbols and punctuation.
bool isLetterOrMark(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; }

// The delimiters a symbol or punctuation mark `character` (the code point `c`) is drawn as, or
// none: a confusable of one ("\u2215", "\u2044"), a compatibility form of one ("\uFF0F",
// "\uFE56", "\uFF1A"), or a character drawn with slashes ("\u29F6", "\u2E4A", "\u2AFD" as
// "//"). Letters and marks drawn as one (the katakana "\u30CE", the overlay "\u0338") belong to
// names, and withPlainDelimiters reads them so only after a host.
std::optional<std::string> delimiterDrawnAs(std::string_view character, UChar32 c)
{
    if (c < 0x80 || isLetterOrMark(c))
        return std::nullopt;
    const auto skeleton = skeletonOf(character);
    if (const auto spelled = skeleton ? delimiterSpelled(*skeleton) : std::nullopt)
        return std::string(1, *spelled);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_SUCCESS(status)) {
        const icu::UnicodeString compatible = nfkc->normalize(icu::UnicodeString(c), status);
        std::string folded;
        compatible.toUTF8String(folded);
        if (const auto spelled = U_SUCCESS(status) ? delimiterSpelled(folded) : std::nullopt)
            return std::string(1, *spelled);
    }
    return slashesDrawn(skeleton, c);
}

// The delimiters a letter or mark `character` (the code point `c`, `read` as the reader takes it
// in) is drawn as, or none: "\u30CE" and "\u3033" as "/" by their skeletons, the overlay
// "\u0338" and "\u3031" as "/" though ICU's table gives them none.
std::optional<std::string> delimiterOfLetterOrMark(std::string_view character, UChar32 c, std::string_view read)
{
    if (c < 0x80 || !isLetterOrMark(c))
        return std::nullopt;
    if (const auto spelled = delimiterSpelled(read))
        return std::string(1, *spelled);
    return slashesDrawn(skeletonOf(character), c);
}

bool readsAsHostUnderTopLevelDomain(std::string_view host);
bool opensAround(UChar32 c);

// `text` with each character drawn as a delimiter of an address written as that delimiter, so
// that "paypal.com\u2215login" and "https\uFF1A\u2215\u2215paypal.com" part as the reader
// parts them. A letter or mark drawn as one ("\u30CE", "\u3033", "\u3031", "\u4E3F", "\u2CC6",
// the overlay "\u0338" as "/") parts them only where a host name under a top-level domain ends
// before it, as the reader reads it or as the browser maps it: "paypal.com\u30CElogin" leads to
// paypal.com for the reader, while "\u30CE\u30FC\u30C8.jp" is a name.
std::string withPlainDelimiters(std::string_view text)
{
    if (reruvaz::text::isAscii(text))
        return std::string(text);
    std::string plain;
    plain.reserve(text.size());
    // The text since the last delimiter (brackets and quotes before it left out) as the reader
    // reads it, one character at a time: whether a host ends at a letter is then a look at it,
    // not a new reading of all before, which made a text of such letters quadratic.
    std::string reading;
    std::size_t segmentStart = 0; // in `plain`
    std::size_t labelStart = 0; // in `plain`: where the last label begins
    std::size_t readingLabelStart = 0; // the same in `reading`; 0 while it has no dot
    const auto endsInHost = [&] {
        if (readingLabelStart == 0 || plain.size() - segmentStart > kMaxHostBytes)
            return false;
        if (readsAsHostUnderTopLevelDomain(reading))
            return true;
        // The top-level domain as the browser maps it ("\u0420\u0424" as "\u0440\u0444").
        const auto label = std::string_view(plain).substr(labelStart);
        if (label.empty() || label.size() > kMaxLabelBytes)
            return false;
        const auto mapped = browserMappedHost(label);
        return mapped && readsAsHostUnderTopLevelDomain(reading.substr(0, readingLabelStart) + *mapped);
    };
    findCharacter(text, [&](std::string_view character, UChar32 c) {
        const std::string read = c < 0x80 ? reruvaz::text::lowercased(character) : readingOf(character);
        auto delimiter = c >= 0 ? delimiterDrawnAs(character, c) : std::nullopt;
        if (!delimiter && c >= 0) {
            if (auto drawn = delimiterOfLetterOrMark(character, c, read); drawn && endsInHost())
                delimiter = std::move(drawn);
        }
        const char written = delimiter ? delimiter->front() : (character.size() == 1 ? character[0] : '\0');
        if (delimiter)
            plain += *delimiter;
        else
            plain += character;
        if (written != '\0' && std::string_view("/?#\\@").find(written) != std::string_view::npos) {
            reading.clear();
            segmentStart = labelStart = plain.size();
            readingLabelStart = 0;
        } else if (reading.empty() && c >= 0 && opensAround(c)) {
            segmentStart = labelStart = plain.size();
        } else {
            reading += read;
            if (read == ".") {
                labelStart = plain.size();
                readingLabelStart = reading.size();
            }
        }
        return false;
    });
    return plain;
}

// Whether `c` may stand before an address in prose without being part of it: opening brackets
// and quotes of any script, and "<".
bool opensAround(UChar32 c)
{
    const auto type = u_charType(c);
    return c == '"' || c == '\'' || c == '<' || type == U_START_PUNCTUATION || type == U_INITIAL_PUNCTUATION
        || type == U_FINAL_PUNCTUATION;
}

// Whether `c` may stand after an address in prose without being part of it: closing brackets
// and quotes, and the punctuation that ends a phrase (",", ".", "!", ";", "\u3001").
bool closesAround(UChar32 c)
{
    const auto type = u_charType(c);
    return c == '>' || type == U_END_PUNCTUATION || type == U_FINAL_PUNCTUATION || type == U_INITIAL_PUNCTUATION
        || type == U_OTHER_PUNCTUATION;
}

// `text` without the punctuation around it: "(paypal.com)", "\u201Cpaypal.com\u201D,"
// and "<https://paypal.com/>" name the host inside.
std::string_view withoutPunctuationAround(std::string_view text)
{
    const auto begin = static_cast<std::int32_t>(
        findCharacter(text, [](std::string_view, UChar32 c) { return c < 0 || !opensAround(c); }));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    while (length > begin) {
        std::int32_t previous = length;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !closesAround(c))
            break;
        length = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(length - begin));
}

// The host part of a link's whole text, as written but without the characters that draw
// nothing and the punctuation around it: "https://user@Bank.example:8443/login" gives
// "Bank.example". None for text with blanks inside, another scheme, or a port that is not a
// number.
std::optional<std::string> writtenHost(std::string_view raw)
{
    if (raw.size() > kMaxAddressTextBytes * 4)
        return std::nullopt;
    const auto trimmed = reruvaz::text::trimWhitespaceAndNewlines(reruvaz::text::withoutInvisibleCharacters(raw));
    if (trimmed.empty() || trimmed.size() > kMaxAddressTextBytes
        || trimmed.find_first_of(" \t\r\n\f\v") != std::string::npos)
        return std::nullopt;
    const std::string delimited = withPlainDelimiters(trimmed);
    const std::string_view text = withoutPunctuationAround(delimited);
    std::string_view rest = text;
    if (const auto separator = rest.find("://"); separator != std::string_view::npos) {
        const auto scheme = reruvaz::text::lowercased(rest.substr(0, separator));
        if (scheme != "https" && scheme != "http")
            return std::nullopt;
        rest.remove_prefix(separator + 3);
    }
    auto host = rest.substr(0, rest.find_first_of("/?#\\"));
    if (const auto at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos && !host.starts_with('[')) {
        const auto port = host.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), isAsciiDigit))
            return std::nullopt;
        host = host.substr(0, colon);
    }
    return std::string(host);
}

// Whether `host` (lower-case, without a trailing dot) reads like a host name under a top-level
// domain: "col.legi" and "john.smith" are words parted by a middle dot, not hosts.
bool readsAsHostUnderTopLevelDomain(std::string_view host)
{
    if (!looksLikeHost(host))
        return false;
    const auto lastDot = host.rfind('.');
    return lastDot != std::string_view::npos && TopLevelDomains::mayBeTopLevelDomain(host.substr(lastDot + 1));
}

// The host names a reader may take `host` for, where they read like host names under a top-level
// domain: the name with the look-alikes of its dots made full stops, as the browser maps it
// ("\u0441\u0431\u0435\u0440\u0431\u0430\u043D\u043A\u00B7\u0440\u0444"), and its reading by
// look-alikes (readingOf: "paypal.c\u043Em"). Only for names with characters beyond ASCII: an ASCII
// name reads as the browser reads it.
std::vector<std::string> hostsAsRead(std::string_view host)
{
    std::vector<std::string> hosts;
    if (reruvaz::text::isAscii(host))
        return hosts;
    const auto add = [&](std::string name) {
        if (name.ends_with('.'))
            name.pop_back();
        if (readsAsHostUnderTopLevelDomain(name))
            hosts.push_back(std::move(name));
    };
    if (auto dotted = browserMappedHost(reruvaz::text::withPlainFullStops(host)))
        add(std::move(*dotted));
    add(readingOf(host));
    return hosts;
}

} // namespace

std::optional<std::string> hostNamedByText(std::string_view raw)
{
    const auto host = writtenHost(raw);
    if (!host)
        return std::nullopt;
    auto mapped = browserMappedHost(*host);
    if (!mapped)
        return std::nullopt;
    if (mapped->ends_with('.'))
        mapped->pop_back();
    if (!looksLikeHost(*mapped))
        return std::nullopt;
    return mapped;
}

std::optional<std::string> hostOfURL(std::string_view url)
{
    const auto origin = reruvaz::ZirnURLOrigin::parse(url);
    if (!origin || !origin->isHTTP() || origin->host.empty())
        return std::nullopt;
    // Mapped as the browser maps it, so "paypal\u3002com" is the host the browser goes to; a
    // name UTS #46 refuses stays as the address wrote it (lower-cased already).
    auto host = browserMappedHost(origin->host).value_or(origin->host);
    if (host.ends_with('.'))
        host.pop_back();
    return host;
}

namespace {

std::optional<MailLinkMismatch> lineMismatch(std::string_view line, const std::string& target)
{
    if (auto shown = hostNamedByText(line)) {
        if (reachesNamedHost(*shown, target))
            return std::nullopt;
        return MailLinkMismatch { std::move(*shown), target };
    }
    // A text no browser would read as a host can still read as one to the reader: another
    // script's letters in its top-level label ("paypal.c\u043Em"), a dot-like character between
    // its labels ("paypal\u2024com"). Such a text names the host it reads as.
    const auto written = writtenHost(line);
    const auto read = written ? hostsAsRead(*written) : std::vector<std::string>();
    if (read.empty() || std::any_of(read.begin(), read.end(), [&](const std::string& host) {
            return reachesNamedHost(host, target);
        }))
        return std::nullopt;
    auto shown = reruvaz::text::lowercased(*written);
    if (shown.ends_with('.'))
        shown.pop_back();
    return MailLinkMismatch { std::move(shown), target };
}

} // namespace

std::optional<MailLinkMismatch> mismatch(std::string_view linkText, std::string_view targetURL)
{
    auto target = hostOfURL(targetURL);
    if (!target)
        return std::nullopt;
    // Each line on its own: a link can read as several (a button's title over its address), and
    // the view adds the words drawn where the link was clicked, one per line.
    for (std::size_t start = 0; start <= linkText.size();) {
        const auto end = std::min(linkText.find('\n', start), linkText.size());
        if (auto found = lineMismatch(linkText.substr(start, end - start), *target))
            return found;
        start = end + 1;
    }
    return std::nullopt;
}

std::string question(const MailLinkMismatch& mismatch, reruvaz::ZirnLanguage language)
{
    return reruvaz::zirnText("The link\u2019s text reads \u201c" + mismatch.shownHost + "\u201d, but it leads to "
            + mismatch.targetHost + ". Open it only if you trust " + mismatch.targetHost + ".",
        "Ba\u011flant\u0131n\u0131n metninde \u201c" + mismatch.shownHost + "\u201d yaz\u0131yor, ama "
            + mismatch.targetHost + " adresine gidiyor. Yaln\u0131zca " + mismatch.targetHost
            + " adresine g\u00fcveniyorsan\u0131z a\u00e7\u0131n.",
        language);
}

std::string hoverText(std::string_view targetURL, std::size_t maxAddressCharacters)
{
    std::string address(targetURL);
    if (address.size() > maxAddressCharacters && maxAddressCharacters >= 2) {
        const auto head = characterStart(targetURL, maxAddressCharacters / 2);
        const auto tail
            = characterStart(targetURL, targetURL.size() - (maxAddressCharacters - maxAddressCharacters / 2 - 1));
        address = std::string(targetURL.substr(0, head)) + "\u2026" + std::string(targetURL.substr(tail));
    }
    const auto host = hostOfURL(targetURL);
    return host ? *host + "\n" + address : address;
}

} // namespace zevezazi::MailLinkTextCheck
