#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/RegularExpression.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

namespace zevezazi::SmartTriageEngine {

namespace {

using reruvaz::RegularExpression;

// Searched in the folded text, so the Turkish entries are in their folded form.
constexpr std::array<std::string_view, 15> invoiceKeywords {
    "invoice",
    "receipt",
    "fatura",
    "odeme",
    "payment",
    "charged",
    "tutar",
    "toplam",
    "amount due",
    "total",
    "billing",
    "abonelik",
    "subscription",
    "dekont",
    "siparis",
};

struct AmountPattern {
    std::string_view pattern;
    std::size_t currencyGroup;
    std::size_t amountGroup;
    bool needsSign; // cannot match a text without a currency sign, so such texts skip the scan
    bool currencyFirst; // the currency is written before the amount
};

// Signs have no case variants, so a byte search decides exactly whether the sign form can match.
constexpr std::array<std::string_view, 4> currencySignTexts { "₺", "$", "€", "£" };

// An amount is digits with optional groups of three and an optional decimal part of one or two
// digits, so whole amounts ("49 USD") and "12,5" are found too. The closing (?![0-9]) keeps a
// match from stopping inside a longer number: "$1,234" read as 1,23 when decimals were required.
// A sign after the amount may be followed by a blank or the end of the line ("49,90 €"), which a
// plain \b after a sign refuses; a code after it must still end at a word boundary.
// The amount before a currency starts only where a number starts, and its digits and groups are
// taken whole (possessive): a match from inside a number's digits or groups would only misread
// it, and trying each of those starts over again made a long run of digits cost the square of its
// length. Only the currency can follow the number there, so giving digits back never found one.
constexpr std::array<AmountPattern, 3> amountPatterns { {
    { R"re((₺|\$|€|£)\s*([0-9]{1,3}(?:[.,][0-9]{3})*(?:[.,][0-9]{1,2})?(?![0-9])|[0-9]+(?:[.,][0-9]{1,2})?(?![0-9])))re",
        1, 2, true, true },
    { R"re((TRY|TL|USD|EUR|GBP)\s*([0-9]{1,3}(?:[.,][0-9]{3})*(?:[.,][0-9]{1,2})?(?![0-9])|[0-9]+(?:[.,][0-9]{1,2})?(?![0-9])))re",
        1, 2, false, true },
    { R"re((?<![0-9]|[0-9][.,])([0-9]{1,3}(?:[.,][0-9]{3})*+(?:[.,][0-9]{1,2})?(?![0-9])|[0-9]++(?:[.,][0-9]{1,2})?(?![0-9]))\s*(₺|TL|TRY|USD|EUR|GBP|\$|€|£)(?:\b|(?<=[₺$€£])))re",
        2, 1, false, false },
} };

static_assert(amountPatterns[static_cast<std::size_t>(detail::AmountForm::afterSign)].needsSign);
static_assert(amountPatterns[static_cast<std::size_t>(detail::AmountForm::afterCode)].currencyFirst
    && !amountPatterns[static_cast<std::size_t>(detail::AmountForm::afterCode)].needsSign);
static_assert(!amountPatterns[static_cast<std::size_t>(detail::AmountForm::beforeCurrency)].currencyFirst);

constexpr std::string_view invoiceNumberPattern
    = R"re((?i)(?:invoice\s*(?:no|number|#)|fatura\s*(?:no|numarası)|sipariş\s*(?:no|#)|order\s*(?:no|#)|#)\s*[:#-]?\s*([A-Z0-9][A-Z0-9\-_]{3,24}))re";

struct CurrencyName {
    std::string_view found;
    std::string_view code;
};
constexpr std::array<CurrencyName, 9> currencyNames { {
    { "₺", "TRY" },
    { "TL", "TRY" },
    { "TRY", "TRY" },
    { "$", "USD" },
    { "USD", "USD" },
    { "€", "EUR" },
    { "EUR", "EUR" },
    { "£", "GBP" },
    { "GBP", "GBP" },
} };

struct CurrencySign {
    std::string_view code;
    std::string_view prefix;
};
constexpr std::array<CurrencySign, 4> currencySigns { {
    { "TRY", "₺" },
    { "USD", "$" },
    { "EUR", "€" },
    { "GBP", "£" },
} };

// The codes as the amount patterns name them, lower case.
constexpr std::array<std::string_view, 5> currencyCodes { "try", "tl", "usd", "eur", "gbp" };

bool isAscii(char c) { return (static_cast<unsigned char>(c) & 0x80U) == 0; }

using detail::isAsciiBlank;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the character that holds the byte at `at`, which is outside ASCII, may be what an
// amount pattern wants beside an amount under case-insensitive matching: a blank \s accepts (the
// White_Space property; any separator is counted too), a currency sign, or a letter whose case
// folding holds something in ASCII and so may match a code letter (the long s folds to "s").
// Letters of Cyrillic, Greek, CJK and most other scripts are none of these, so a number written
// beside them ("#12" ending a subject before a Russian body) leaves the patterns' scans out.
// Bytes that are not UTF-8 may be anything.
bool mayMatchBesideAmount(std::string_view text, std::size_t at)
{
    std::size_t start = at;
    while (start > 0 && at - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U)
        --start;
    std::size_t end = start;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), end, text.size(), c);
    if (c < 0 || end <= at)
        return true;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0)
        return true;
    if (c == U'\u20BA' || c == U'\u20AC' || c == U'\u00A3')
        return true;
    UChar source[U16_MAX_LENGTH];
    std::int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, c);
    // A full case folding is at most three code points.
    UChar folded[3 * U16_MAX_LENGTH];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t foldedLength
        = u_strFoldCase(folded, std::size(folded), source, length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return true;
    return std::any_of(folded, folded + foldedLength, [](UChar unit) { return unit < 0x80; });
}

// Whether the text read forwards from `at` (direction 1) or backwards from `at - 1` (direction
// -1) may begin with `code` under the patterns' case-insensitive matching. A character outside
// ASCII may, where it may fold into a code letter (see mayMatchBesideAmount).
bool mayHoldCode(std::string_view text, std::size_t at, std::string_view code, int direction)
{
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char expected = direction > 0 ? code[i] : code[code.size() - 1 - i];
        if (direction > 0 ? at + i >= text.size() : at < i + 1)
            return false;
        const std::size_t position = direction > 0 ? at + i : at - 1 - i;
        const char c = text[position];
        if (!isAscii(c))
            return mayMatchBesideAmount(text, position);
        if (asciiLower(c) != expected)
            return false;
    }
    return true;
}

// What the amount patterns may find: a currency sign anywhere (the sign-first pattern), a code
// before some digit (the code-first one), a code or sign after some digit (the amount-first one).
struct CurrencyNextToDigit {
    bool sign = false;
    bool before = false;
    bool after = false;
};

// A cheap, exact gate in front of the two patterns without a sign requirement: the first needs an
// ASCII digit with, across blanks only, a currency code right before it, the second one with a
// code or sign right after it. Where no digit of the text has one on a side, that side's pattern
// cannot match and its expensive case-insensitive scan is skipped; the sides are told apart
// because ordinary Turkish mail writes "1.234,50 TL", and a scan for a code before an amount over
// such a text finds nothing in 4,000 characters. Anything outside ASCII next to a digit (a sign, a
// blank \s accepts, a letter that folds into a code letter) counts as a possible match on its side.
CurrencyNextToDigit findCurrencyNextToDigit(std::string_view text)
{
    CurrencyNextToDigit found;
    found.sign = detail::containsAny(text, currencySignTexts);
    for (std::size_t i = detail::findDigit(text, 0); i < text.size() && !(found.before && found.after);
         i = detail::findDigit(text, i + 1)) {
        std::size_t before = i;
        while (before > 0 && isAsciiBlank(text[before - 1]))
            --before;
        std::size_t after = i + 1;
        while (after < text.size() && isAsciiBlank(text[after]))
            ++after;
        if (before > 0 && !isAscii(text[before - 1]))
            found.before = found.before || mayMatchBesideAmount(text, before - 1);
        if (after < text.size() && !isAscii(text[after]))
            found.after = found.after || mayMatchBesideAmount(text, after);
        if (after < text.size() && text[after] == '$')
            found.after = true;
        for (const auto code : currencyCodes) {
            found.before = found.before || mayHoldCode(text, before, code, -1);
            found.after = found.after || mayHoldCode(text, after, code, 1);
        }
    }
    return found;
}

std::string_view slice(std::string_view text, RegularExpression::Range range)
{
    return text.substr(range.begin, range.end - range.begin);
}

std::string normalizeCurrencyCode(std::string_view found)
{
    for (const auto& name : currencyNames) {
        if (name.found == found)
            return std::string(name.code);
    }
    return std::string(found);
}

std::string deriveVendorName(const MailAddress& from)
{
    if (const std::string_view name = from.shownName(); !name.empty())
        return std::string(name);
    const std::string domain = from.domain();
    std::string vendor;
    const auto labelStart = domain.find_first_not_of('.');
    if (labelStart == std::string::npos)
        vendor = from.shortName();
    else
        vendor = domain.substr(labelStart, domain.find('.', labelStart) - labelStart);
    const std::string first = reruvaz::text::graphemePrefix(vendor, 1);
    return reruvaz::text::uppercased(first) + vendor.substr(first.size());
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

struct FoundAmount {
    double amount = 0;
    std::string currency;
};

const std::array<std::optional<RegularExpression>, 3>& compiledAmountPatterns()
{
    static const std::array<std::optional<RegularExpression>, 3> compiled {
        detail::compileOrNone(amountPatterns[0].pattern, RegularExpression::caseInsensitive),
        detail::compileOrNone(amountPatterns[1].pattern, RegularExpression::caseInsensitive),
        detail::compileOrNone(amountPatterns[2].pattern, RegularExpression::caseInsensitive),
    };
    return compiled;
}

std::optional<FoundAmount> findAmount(std::string_view text, const CurrencyNextToDigit& currency)
{
    const auto& compiled = compiledAmountPatterns();
    for (std::size_t index = 0; index < amountPatterns.size(); ++index) {
        if (!compiled[index])
            continue;
        const AmountPattern& form = amountPatterns[index];
        if (!(form.needsSign ? currency.sign : form.currencyFirst ? currency.before : currency.after))
            continue;
        // Only the first match of each form counts; a later amount of the same form is not tried.
        const auto match = compiled[index]->firstMatch(text);
        if (!match)
            continue;
        const auto& currency = match->groups[amountPatterns[index].currencyGroup - 1];
        const auto& amountText = match->groups[amountPatterns[index].amountGroup - 1];
        if (!currency || !amountText)
            continue;
        const auto amount = parseLocalizedAmount(slice(text, *amountText));
        if (!amount || !(*amount > 0))
            continue;
        return FoundAmount { *amount, reruvaz::text::uppercased(slice(text, *currency)) };
    }
    return std::nullopt;
}

std::optional<std::string> findInvoiceNumber(std::string_view text)
{
    static const auto pattern = detail::compileOrNone(invoiceNumberPattern);
    if (!pattern)
        return std::nullopt;
    const auto match = pattern->firstMatch(text);
    if (!match || !match->groups.front())
        return std::nullopt;
    return std::string(slice(text, *match->groups.front()));
}

std::optional<MailInvoiceInfo> extractInvoiceFromStart(
    std::string_view subject, std::string_view bodyStart, const MailAddress& from, reruvaz::TimePoint date)
{
    std::string text(subject);
    text += '\n';
    text += bodyStart;
    // Most mail holds no amount beside a currency; that byte scan settles it before the fold.
    const CurrencyNextToDigit currency = findCurrencyNextToDigit(text);
    if (!currency.sign && !currency.before && !currency.after)
        return std::nullopt;
    if (!detail::containsAny(reruvaz::text::foldForSearch(text), invoiceKeywords))
        return std::nullopt;

    auto found = findAmount(text, currency);
    if (!found)
        return std::nullopt;
    MailInvoiceInfo invoice;
    invoice.currency = normalizeCurrencyCode(found->currency);
    invoice.amount = found->amount;
    invoice.formattedAmount = formatCurrency(invoice.amount, invoice.currency);
    invoice.invoiceNumber = findInvoiceNumber(text);
    invoice.vendor = deriveVendorName(from);
    invoice.detectedAt = date;
    return invoice;
}

} // namespace

std::optional<MailInvoiceInfo> extractInvoice(
    std::string_view subject, std::string_view body, const MailAddress& from, reruvaz::TimePoint date)
{
    return extractInvoiceFromStart(subject, detail::characterPrefix(body, invoiceBodyCharacters), from, date);
}

std::optional<MailInvoiceInfo> extractInvoice(
    std::string_view subject, const BodyStarts& body, const MailAddress& from, reruvaz::TimePoint date)
{
    return extractInvoiceFromStart(subject, body.forInvoice, from, date);
}

namespace detail {

bool mayHoldAmount(std::string_view text, AmountForm form)
{
    const CurrencyNextToDigit found = findCurrencyNextToDigit(text);
    switch (form) {
    case AmountForm::afterSign:
        return found.sign;
    case AmountForm::afterCode:
        return found.before;
    case AmountForm::beforeCurrency:
        return found.after;
    }
    return true;
}

bool amountPatternMatches(std::string_view text, AmountForm form)
{
    const auto& pattern = compiledAmountPatterns()[static_cast<std::size_t>(form)];
    return pattern && pattern->firstMatch(text).has_value();
}

} // namespace detail

std::optional<double> parseLocalizedAmount(std::string_view text)
{
    std::string number = reruvaz::text::trimWhitespaceAndNewlines(text);
    if (number.empty())
        return std::nullopt;
    const auto lastComma = number.rfind(',');
    const auto lastDot = number.rfind('.');
    if (lastComma != std::string::npos && lastDot != std::string::npos) {
        if (lastDot < lastComma) {
            std::erase(number, '.');
            std::replace(number.begin(), number.end(), ',', '.');
        } else {
            std::erase(number, ',');
        }
    } else if (lastComma != std::string::npos) {
        // One or two digits after a single comma are decimals ("12,5", "12,50"); three are a
        // thousands group ("1,234"). Reading "12,5" as 125 would book a price ten times too high.
        const auto pieces = nonEmptyPieces(number, ',');
        if (pieces.size() == 2 && (pieces[1].size() == 1 || pieces[1].size() == 2))
            std::replace(number.begin(), number.end(), ',', '.');
        else
            std::erase(number, ',');
    } else if (lastDot != std::string::npos) {
        const auto pieces = nonEmptyPieces(number, '.');
        if (pieces.size() == 2 && pieces[1].size() == 3 && pieces[0].size() <= 3)
            std::erase(number, '.');
    }
    return reruvaz::number::parseDouble(number);
}

std::string formatCurrency(double amount, std::string_view currency)
{
    std::string text;
    const auto sign = std::find_if(
        currencySigns.begin(), currencySigns.end(), [&](const CurrencySign& entry) { return entry.code == currency; });
    if (sign != currencySigns.end()) {
        text = sign->prefix;
    } else {
        text = currency;
        text += ' ';
    }
    return text + reruvaz::number::formatFixed(amount, 2);
}

} // namespace zevezazi::SmartTriageEngine
