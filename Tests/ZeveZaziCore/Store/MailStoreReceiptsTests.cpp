#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ReruVaz/Text/Iso8601.h"
#include "ZeveZaziCore/Samples/SamplesTestSupport.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {
namespace {

constexpr const char* kHeader
    = "\"Date\",\"Vendor\",\"Amount\",\"Currency\",\"InvoiceNumber\",\"Subject\",\"SenderEmail\"\n";

reruvaz::TimePoint at(const char* iso) { return reruvaz::parseIso8601(iso).value(); }

MailMessage receipt(const char* date, std::string subject, std::string senderEmail, std::string vendor, double amount,
    std::string currency, std::optional<std::string> invoiceNumber)
{
    MailMessage message;
    message.date = at(date);
    message.subject = std::move(subject);
    message.from = MailAddress("Billing", senderEmail);
    MailInvoiceInfo invoice;
    invoice.vendor = std::move(vendor);
    invoice.amount = amount;
    invoice.currency = std::move(currency);
    invoice.formattedAmount = "not exported";
    invoice.invoiceNumber = std::move(invoiceNumber);
    invoice.detectedAt = at("2000-01-01T00:00:00Z");
    message.extractedInvoice = invoice;
    return message;
}

TEST(MailStoreReceipts, WithoutInvoicesOnlyTheHeaderIsWritten)
{
    MailMessage plain;
    plain.subject = "Lunch?";
    EXPECT_EQ(MailStore::exportReceiptsCSV({}), kHeader);
    EXPECT_EQ(MailStore::exportReceiptsCSV({ plain }), kHeader);
}

// Newest first, equal dates in input order, days taken in UTC, formula-looking text guarded,
// quotes doubled, line breaks kept inside their cell, and amounts left as numbers.
TEST(MailStoreReceipts, MatchesTheGoldenFile)
{
    MailMessage noInvoice;
    noInvoice.date = at("2026-03-20T10:00:00Z");
    noInvoice.subject = "Not a receipt";
    const std::vector<MailMessage> messages {
        receipt("2026-03-01T09:00:00Z", "Invoice #INV-2026-8841 - Cloud Infrastructure", "billing@nimbusgrid.example",
            "NimbusGrid", 42.5, "USD", "INV-2026-8841"),
        // 01:30 at UTC+3 on the 15th is still the 14th in UTC.
        receipt("2026-03-15T01:30:00+03:00", "=HYPERLINK(\"http://evil.example\")", "muhasebe@bogazici.example",
            "Boğaziçi Hosting", 1850, "TRY", std::nullopt),
        noInvoice,
        receipt("2026-03-10T12:00:00Z", "Refund: duplicate charge", "refunds@nimbusgrid.example", "NimbusGrid", -5,
            "USD", "RF-77"),
        receipt("2026-03-12T08:00:00Z", "Your \"Pro\" plan", "+billing@shop.example", "@home Store", 19.999, "EUR",
            "-ORD-1"),
        receipt("2026-03-12T08:00:00Z", "Receipt\nMarch", "receipts@cafe.example", "Cafe", 0.004, "GBP", "C-2"),
    };
    test::expectMatchesSamplesGolden(MailStore::exportReceiptsCSV(messages), "receipts.csv");
}

// Only a number we wrote keeps a leading minus unguarded; what is no number is guarded as text.
TEST(MailStoreReceipts, AmountsThatAreNoNumberAreGuardedAsText)
{
    const auto row = [](double amount) {
        const std::string csv = MailStore::exportReceiptsCSV(
            { receipt("2026-03-01T09:00:00Z", "s", "a@b.example", "V", amount, "USD", std::nullopt) });
        const auto start = csv.find("\"V\",") + 4;
        return csv.substr(start, csv.find(',', start) - start);
    };
    EXPECT_EQ(row(-0.5), "\"-0.50\"");
    EXPECT_EQ(row(-std::numeric_limits<double>::infinity()), "\"'-inf\"");
    EXPECT_EQ(row(std::numeric_limits<double>::infinity()), "\"inf\"");
}

} // namespace
} // namespace zevezazi
