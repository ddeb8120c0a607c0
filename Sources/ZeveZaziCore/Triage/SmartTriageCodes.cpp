#include "ZeveZaziCore/Triage/SmartTriageCodes.h"

#include <array>
#include <cstddef>

#include "ReruVaz/Text/RegularExpression.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

namespace zevezazi::SmartTriageEngine {

namespace {

using reruvaz::RegularExpression;

// Surroundings of a candidate, measured in UTF-16 units like the rest of the platform's text
// ranges: a price sign or "#" just before it, a decimal part or a currency code just after it.
constexpr std::size_t unitsBefore = 4;
constexpr std::size_t unitsAfter = 5;

constexpr std::size_t minimumDigits = 4;
constexpr std::size_t maximumDigits = 8;
constexpr int firstYear = 1990;
constexpr int lastYear = 2039;

// Searched in the folded text, so the Turkish entries are in their folded form.
constexpr std::array<std::string_view, 21> contextWords {
    "verification code",
    "security code",
    "passcode",
    "one-time",
    "otp",
    "2fa",
    "login code",
    "sign-in code",
    "signin code",
    "confirmation code",
    "auth code",
    "dogrulama kodu",
    "dogrulama kodunuz",
    "onay kodu",
    "onay kodunuz",
    "giris kodu",
    "giris kodunuz",
    "tek kullanimlik",
    "guvenlik kodu",
    "sifreniz",
    "kodunuz",
};

constexpr std::array<std::string_view, 5> markersBefore { "$", "€", "₺", "£", "#" };
constexpr std::array<std::string_view, 4> currencyCodesAfter { "TL", "TRY", "USD", "EUR" };

// The dash between "-" and \s is an EM DASH.
constexpr std::string_view phraseThenCodePattern
    = R"re((?i)(?:doğrulama\s+kod(?:u|unuz)|onay\s+kod(?:u|unuz)|giriş\s+kod(?:u|unuz)|güvenlik\s+kod(?:u|unuz)|tek\s+kullanımlık\s+(?:şifre|kod)(?:unuz)?|verification\s+code|security\s+code|login\s+code|sign[\s-]?in\s+code|passcode|otp(?:\s+code)?|confirmation\s+code|kodunuz|code\s+is)\s*(?:is|dir|dır|:|-|—|\s){0,5}\b([0-9]{3}[\s-][0-9]{3}|[0-9]{4,8})\b)re";
constexpr std::string_view codeThenPhrasePattern
    = R"re((?i)\b([0-9]{3}[\s-][0-9]{3}|[0-9]{6})\b\s*(?:is\s+your\s+(?:verification|security|login|otp)|doğrulama\s+kodunuzdur|giriş\s+kodunuzdur|onay\s+kodunuzdur))re";
constexpr std::string_view codeAlonePattern = R"re((?m)^\s*([0-9]{3}[\s-]?[0-9]{3})\s*$)re";

// UTF-16 units of the code point whose UTF-8 form starts with `lead`: four-byte forms are
// surrogate pairs, everything shorter is one unit.
std::size_t utf16Units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Whole code points only: a window edge that would split a surrogate pair cannot hold any of
// the ASCII or BMP markers looked for, so leaving the half out changes no outcome.
std::string_view windowBefore(std::string_view text, std::size_t end)
{
    std::size_t begin = end;
    std::size_t units = 0;
    while (begin > 0) {
        std::size_t start = begin - 1;
        while (start > 0 && isContinuationByte(static_cast<unsigned char>(text[start])))
            --start;
        const std::size_t cost = utf16Units(static_cast<unsigned char>(text[start]));
        if (units + cost > unitsBefore)
            break;
        units += cost;
        begin = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view windowAfter(std::string_view text, std::size_t begin)
{
    std::size_t end = begin;
    std::size_t units = 0;
    while (end < text.size()) {
        const std::size_t cost = utf16Units(static_cast<unsigned char>(text[end]));
        if (units + cost > unitsAfter)
            break;
        units += cost;
        ++end;
        while (end < text.size() && isContinuationByte(static_cast<unsigned char>(text[end])))
            ++end;
    }
    return text.substr(begin, end - begin);
}

bool looksLikeYear(std::string_view digits)
{
    if (digits.size() != 4)
        return false;
    int value = 0;
    for (const char digit : digits)
        value = value * 10 + (digit - '0');
    return value >= firstYear && value <= lastYear;
}

bool startsWithDecimalPart(std::string_view after)
{
    static const auto pattern = detail::compileOrNone(R"re(^[.,]\d)re");
    return pattern && pattern->search(after);
}

bool isRuledOutBySurroundings(std::string_view text, RegularExpression::Range range)
{
    if (detail::containsAny(windowBefore(text, range.begin), markersBefore))
        return true;
    const std::string_view after = windowAfter(text, range.end);
    return startsWithDecimalPart(after) || detail::containsAny(after, currencyCodesAfter);
}

std::optional<std::string> firstValidOTP(const std::optional<RegularExpression>& pattern, std::string_view text)
{
    if (!pattern)
        return std::nullopt;
    // Matches are taken one at a time: the first valid code is usually near the top, and listing
    // every match first would scan the whole text each time. Resuming at a match's end finds what
    // ICU's find-next finds; the one difference, "^" not matching at the resume point, only arises
    // when the last match ended on an empty line, and the same code then matches from the next one.
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto match = pattern->firstMatch(text, from);
        if (!match)
            break;
        from = match->whole.end > match->whole.begin ? match->whole.end : match->whole.end + 1;
        const auto range = match->groups.empty() ? std::optional(match->whole) : match->groups.front();
        if (!range)
            continue;
        std::string digits;
        for (const char c : text.substr(range->begin, range->end - range->begin)) {
            if (c >= '0' && c <= '9')
                digits.push_back(c);
        }
        if (digits.size() < minimumDigits || digits.size() > maximumDigits || looksLikeYear(digits))
            continue;
        if (isRuledOutBySurroundings(text, *range))
            continue;
        return digits;
    }
    return std::nullopt;
}

// ---- the exact pre-check ----
// Every valid code is a run of 4 to 8 ASCII digits that is not a year, or two runs of exactly 3
// joined by one blank or dash, and each pattern puts something definite beside it: one of its
// phrases before it (pattern 1, across blanks and at most five of ":", "-", "is", "dir"), one
// after it (pattern 2), or only blanks up to both line ends (pattern 3). Ordinary mail (years,
// amounts, phone numbers, "postcode 34710", "shipped 1200 units", and a context word met by
// chance inside "footprint") fails all three, and is settled here without running a pattern over
// its text. The checks work on bytes and take any byte outside ASCII for "could be what the pattern
// wants" (a Unicode blank, the em dash, "ı", a letter that folds to ASCII), so they may let a
// text through for nothing but never turn away one that holds a code.

bool isDigit(char c) { return c >= '0' && c <= '9'; }
using detail::isAsciiBlank;
using detail::lowerAscii;
bool isOutsideAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool maybeBlank(char c) { return isAsciiBlank(c) || isOutsideAscii(c); }
bool maybeLineEnd(char c) { return (c >= '\n' && c <= '\r') || isOutsideAscii(c); }

// The phrases of patterns 1 and 2 as far as they are ASCII, lower case, a blank standing for a run
// of blanks (the patterns' "\s+", "[\s-]?" and "\s*" between words, all read more widely here).
// Before a code: each phrase ending of pattern 1 ("kod", "kodu", "kodunuz" and "şifre" close the
// Turkish ones, whose earlier words are not compared). After a code: the start of each phrase of
// pattern 2 up to its first letter outside ASCII.
constexpr std::array<std::string_view, 16> phrasesBeforeCode { "verification code", "security code", "login code",
    "sign in code", "sign-in code", "signin code", "passcode", "otp", "otp code", "confirmation code", "code is", "kod",
    "kodu", "kodunuz", "ifre", "ifreunuz" };
constexpr std::array<std::string_view, 7> phrasesAfterCode { "is your verification", "is your security",
    "is your login", "is your otp", "do", "giri", "onay kodunuzdur" };

// Pattern 1 allows at most five separators ("is", "dir", "dır", ":", "-", the em dash, a blank)
// between its phrase and the code, after any blanks; blanks are not counted here.
constexpr std::size_t separatorsBeforeCode = 5;

// Whether `phrase` may be what ends at `end` (backward) or starts at `begin` (forward), compared
// byte by byte; a byte outside ASCII may be anything the pattern wants there.
bool mayEndWith(std::string_view text, std::size_t end, std::string_view phrase)
{
    std::size_t at = end;
    for (std::size_t p = phrase.size(); p > 0; --p) {
        if (at == 0)
            return false;
        const char c = text[at - 1];
        if (isOutsideAscii(c))
            return true;
        if (phrase[p - 1] == ' ') {
            if (!isAsciiBlank(c))
                return false;
            while (at > 0 && isAsciiBlank(text[at - 1]))
                --at;
            continue;
        }
        if (lowerAscii(c) != phrase[p - 1])
            return false;
        --at;
    }
    return true;
}

bool mayStartWith(std::string_view text, std::size_t begin, std::string_view phrase)
{
    std::size_t at = begin;
    for (const char want : phrase) {
        if (at == text.size())
            return false;
        const char c = text[at];
        if (isOutsideAscii(c))
            return true;
        if (want == ' ') {
            if (!isAsciiBlank(c))
                return false;
            while (at < text.size() && isAsciiBlank(text[at]))
                ++at;
            continue;
        }
        if (lowerAscii(c) != want)
            return false;
        ++at;
    }
    return true;
}

bool endsWithLower(std::string_view text, std::size_t end, std::string_view suffix)
{
    if (end < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (lowerAscii(text[end - suffix.size() + i]) != suffix[i])
            return false;
    }
    return true;
}

// Walks back from the code over blanks and separators, and at each place asks whether a phrase
// of pattern 1 may end there. Each separator is read from its last byte: "s" can only close
// "is", "r" only "dir" ("dır" and the em dash are outside ASCII).
bool mayFollowPhrase(std::string_view text, std::size_t codeBegin)
{
    std::size_t separators = 0;
    std::size_t at = codeBegin;
    for (;;) {
        for (const auto phrase : phrasesBeforeCode) {
            if (mayEndWith(text, at, phrase))
                return true;
        }
        if (at == 0)
            return false;
        const char c = text[at - 1];
        if (isOutsideAscii(c))
            return true;
        if (isAsciiBlank(c)) {
            --at;
            continue;
        }
        if (c == ':' || c == '-')
            at -= 1;
        else if (endsWithLower(text, at, "is"))
            at -= 2;
        else if (endsWithLower(text, at, "dir"))
            at -= 3;
        else if (lowerAscii(c) == 'r' && at >= 2 && isOutsideAscii(text[at - 2]))
            return true; // "dır"
        else
            return false;
        if (++separators > separatorsBeforeCode)
            return false;
    }
}

bool mayPrecedePhrase(std::string_view text, std::size_t codeEnd)
{
    std::size_t at = codeEnd;
    while (at < text.size() && isAsciiBlank(text[at]))
        ++at;
    for (const auto phrase : phrasesAfterCode) {
        if (mayStartWith(text, at, phrase))
            return true;
    }
    return false;
}

// Pattern 3's "^\s*" and "\s*$" in multi-line mode: the blanks before the code reach a line end or
// the start, and those after it a line end or the end.
bool mayStandAlone(std::string_view text, std::size_t codeBegin, std::size_t codeEnd)
{
    bool startOk = false;
    for (std::size_t at = codeBegin;; --at) {
        if (at == 0 || maybeLineEnd(text[at - 1])) {
            startOk = true;
            break;
        }
        if (!maybeBlank(text[at - 1]))
            break;
    }
    if (!startOk)
        return false;
    for (std::size_t at = codeEnd; at < text.size(); ++at) {
        if (maybeLineEnd(text[at]))
            return true;
        if (!maybeBlank(text[at]))
            return false;
    }
    return true;
}

} // namespace

namespace detail {

bool mayHoldCode(std::string_view text)
{
    std::size_t at = 0;
    while ((at = detail::findDigit(text, at)) < text.size()) {
        const std::size_t begin = at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        const std::size_t length = at - begin;
        std::size_t end = at;
        std::size_t digits = length;
        if (length == 3 && at < text.size() && (maybeBlank(text[at]) || text[at] == '-')) {
            // One separator code point, then exactly three digits.
            std::size_t next = at + 1;
            if (isOutsideAscii(text[at])) {
                while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                    ++next;
            }
            std::size_t run = next;
            while (run < text.size() && isDigit(text[run]))
                ++run;
            if (run - next == 3) {
                end = run;
                digits = 6;
            }
        }
        if (digits < minimumDigits || digits > maximumDigits || looksLikeYear(text.substr(begin, end - begin)))
            continue;
        if (mayFollowPhrase(text, begin))
            return true;
        if (digits == 6 && (mayPrecedePhrase(text, end) || mayStandAlone(text, begin, end)))
            return true;
    }
    return false;
}

std::optional<std::string> findOTPByPatterns(std::string_view text)
{
    // Inline flags carry case-insensitivity and multi-line mode; no compile options are added.
    static const std::array<std::optional<RegularExpression>, 3> patterns {
        compileOrNone(phraseThenCodePattern),
        compileOrNone(codeThenPhrasePattern),
        compileOrNone(codeAlonePattern),
    };
    for (const auto& pattern : patterns) {
        if (auto code = firstValidOTP(pattern, text))
            return code;
    }
    return std::nullopt;
}

} // namespace detail

namespace {

std::optional<std::string> extractOTPFromStart(std::string_view subject, std::string_view bodyStart)
{
    std::string text(subject);
    text += '\n';
    text += bodyStart;
    if (!detail::mayHoldCode(text))
        return std::nullopt;
    if (!detail::containsAny(reruvaz::text::foldForSearch(text), contextWords))
        return std::nullopt;
    return detail::findOTPByPatterns(text);
}

} // namespace

std::optional<std::string> extractOTP(std::string_view subject, std::string_view body)
{
    return extractOTPFromStart(subject, detail::characterPrefix(body, codeBodyCharacters));
}

std::optional<std::string> extractOTP(std::string_view subject, const BodyStarts& body)
{
    return extractOTPFromStart(subject, body.forCode);
}

} // namespace zevezazi::SmartTriageEngine
