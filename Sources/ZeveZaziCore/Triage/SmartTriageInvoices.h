#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailInvoiceInfo.h"
#include "ZeveZaziCore/Triage/SmartTriageBodyStarts.h"

namespace zevezazi::SmartTriageEngine {

// Vendor, amount, currency and invoice number of a receipt, or none. Looks at the subject and
// the first 4,000 characters of the body, and only when they hold an invoice word ("invoice",
// "fatura", "total", …); the amount is the first one written next to a currency sign or code.
// `date` is the message's date and becomes `detectedAt`.
std::optional<MailInvoiceInfo> extractInvoice(
    std::string_view subject, std::string_view body, const MailAddress& from, reruvaz::TimePoint date);
// The same with the body's start already measured.
std::optional<MailInvoiceInfo> extractInvoice(
    std::string_view subject, const BodyStarts& body, const MailAddress& from, reruvaz::TimePoint date);

// An amount written with "." or "," as decimal or grouping separator: "1.234,56" and "1,234.56"
// read 1234.56, "1,234" and "1.234" read 1234, "12,50" and "12,5" read 12.5. None when the
// trimmed text is empty or does not form a number ("1.234.567").
std::optional<double> parseLocalizedAmount(std::string_view text);

// The currency's sign ("₺", "$", "€", "£") or, for other codes, the code and a blank, then the
// amount with two decimals and "." as decimal point: "₺1234.50", "CHF 12.00".
std::string formatCurrency(double amount, std::string_view currency);

namespace detail {

// The three ways an amount is written beside its currency: after a sign ("$12"), after a code
// ("USD 12") or before a code or sign ("12 TL", "12$").
enum class AmountForm { afterSign, afterCode, beforeCurrency };

// False only where the pattern of `form` cannot match anywhere in `text`: the cheap gate of
// extractInvoice, which skips that pattern's scan when it says so.
bool mayHoldAmount(std::string_view text, AmountForm form);

// Whether the pattern of `form` matches somewhere in `text`, without the gate.
bool amountPatternMatches(std::string_view text, AmountForm form);

} // namespace detail

} // namespace zevezazi::SmartTriageEngine
