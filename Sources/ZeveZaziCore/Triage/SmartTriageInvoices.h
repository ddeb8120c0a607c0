#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailInvoiceInfo.h"

namespace zevezazi::SmartTriageEngine {

// Vendor, amount, currency and invoice number of a receipt, or none. Looks at the subject and
// the first 4,000 characters of the body, and only when they hold an invoice word ("invoice",
// "fatura", "total", …); the amount is the first one written next to a currency sign or code.
// `date` is the message's date and becomes `detectedAt`.
std::optional<MailInvoiceInfo> extractInvoice(
    std::string_view subject, std::string_view body, const MailAddress& from, reruvaz::TimePoint date);

// An amount written with "." or "," as decimal or grouping separator: "1.234,56" and "1,234.56"
// read 1234.56, "1,234" and "1.234" read 1234, "12,50" and "12,5" read 12.5. None when the
// trimmed text is empty or does not form a number ("1.234.567").
std::optional<double> parseLocalizedAmount(std::string_view text);

// The currency's sign ("₺", "$", "€", "£") or, for other codes, the code and a blank, then the
// amount with two decimals and "." as decimal point: "₺1234.50", "CHF 12.00".
std::string formatCurrency(double amount, std::string_view currency);

} // namespace zevezazi::SmartTriageEngine
