#include "ZeveZaziCore/Triage/SmartTriageCodes.h"

#include <array>
#include <cstddef>

#include "ReruVaz/Text/RegularExpression.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

namespace zevezazi::SmartTriageEngine {

namespace {

using reruvaz::RegularExpression;

constexpr std::size_t bodyCharacterLimit = 3000;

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

bool hasThreeDigitsInARow(std::string_view text)
{
    std::size_t run = 0;
    for (const char c : text) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run == 3)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> extractOTP(std::string_view subject, std::string_view body)
{
    std::string text(subject);
    text += '\n';
    text += detail::characterPrefix(body, bodyCharacterLimit);
    // Every pattern needs three digits in a row; most mail that names a code phrase without a
    // code (a "doğrulama kodu" explained, not sent) has none, and is settled without a pattern.
    if (!hasThreeDigitsInARow(text))
        return std::nullopt;
    if (!detail::containsAny(reruvaz::text::foldForSearch(text), contextWords))
        return std::nullopt;

    // Inline flags carry case-insensitivity and multi-line mode; no compile options are added.
    static const std::array<std::optional<RegularExpression>, 3> patterns {
        detail::compileOrNone(phraseThenCodePattern),
        detail::compileOrNone(codeThenPhrasePattern),
        detail::compileOrNone(codeAlonePattern),
    };
    for (const auto& pattern : patterns) {
        if (auto code = firstValidOTP(pattern, text))
            return code;
    }
    return std::nullopt;
}

} // namespace zevezazi::SmartTriageEngine
