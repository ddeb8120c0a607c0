#include "ZeveZaziCore/Store/MailStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"

namespace zevezazi {

namespace {

using reruvaz::ZirnByteFormatter::csvSafeField;

constexpr std::array<std::string_view, 7> receiptColumns { "Date", "Vendor", "Amount", "Currency", "InvoiceNumber",
    "Subject", "SenderEmail" };

// The amount is a number we write ourselves, not text from a mail, so it cannot smuggle in a
// formula: it is quoted like every cell but keeps its minus sign without the apostrophe that
// guards text cells, so that a spreadsheet still reads a refund as a number and can sum it.
// A value that is not finite is no number a spreadsheet knows; it is guarded as text.
std::string amountCell(double amount)
{
    const std::string text = reruvaz::number::formatFixed(amount, 2);
    if (!std::isfinite(amount))
        return csvSafeField(text);
    return "\"" + text + "\"";
}

void appendRow(std::string& csv, const MailMessage& message, const MailInvoiceInfo& invoice)
{
    // The calendar day in UTC: the first ten characters of the ISO 8601 form.
    csv += csvSafeField(reruvaz::formatIso8601(message.date).substr(0, 10));
    csv += ',';
    csv += csvSafeField(invoice.vendor);
    csv += ',';
    csv += amountCell(invoice.amount);
    csv += ',';
    csv += csvSafeField(invoice.currency);
    csv += ',';
    csv += csvSafeField(invoice.invoiceNumber.value_or(""));
    csv += ',';
    csv += csvSafeField(message.subject);
    csv += ',';
    csv += csvSafeField(message.from.email);
    csv += '\n';
}

} // namespace

std::string MailStore::exportReceiptsCSV(const std::vector<MailMessage>& messages)
{
    std::string csv;
    for (std::size_t column = 0; column < receiptColumns.size(); ++column) {
        if (column > 0)
            csv += ',';
        csv += csvSafeField(receiptColumns[column]);
    }
    csv += '\n';

    std::vector<const MailMessage*> receipts;
    for (const auto& message : messages) {
        if (message.extractedInvoice)
            receipts.push_back(&message);
    }
    // Newest first; equal dates keep the order they were given in.
    std::stable_sort(
        receipts.begin(), receipts.end(), [](const MailMessage* a, const MailMessage* b) { return a->date > b->date; });
    for (const auto* message : receipts)
        appendRow(csv, *message, *message->extractedInvoice);
    return csv;
}

} // namespace zevezazi
