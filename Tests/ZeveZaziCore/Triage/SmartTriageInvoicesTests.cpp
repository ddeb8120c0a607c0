#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "ReruVaz/Text/Iso8601.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Triage/SmartTriageClassification.h"

using namespace zevezazi;
using reruvaz::test::readAll;

namespace {

const reruvaz::TimePoint messageDate = reruvaz::parseIso8601("2026-03-14T09:27:00Z").value();

struct AmountCase {
    const char* name;
    const char* text;
    std::optional<double> expected;
};

struct InvoiceCase {
    const char* name;
    const char* subject;
    const char* body;
    double amount;
    const char* currency;
    const char* formatted;
};

struct FixtureMail {
    MailAddress from;
    std::string subject;
    std::string body;
};

// "From:" and "Subject:" lines, a blank line, then the body: just enough to feed the extraction.
FixtureMail readFixtureMail(const std::string& name)
{
    const std::string text = readAll(std::string(ZEVEZAZI_TEST_DATA_DIR) + "/Triage/" + name);
    FixtureMail mail;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto end = text.find('\n', position);
        const std::string line = text.substr(position, end - position);
        position = end + 1;
        if (line.empty())
            break;
        if (line.starts_with("Subject: "))
            mail.subject = line.substr(9);
        if (line.starts_with("From: ")) {
            const auto open = line.rfind('<');
            mail.from = MailAddress(line.substr(6, open - 6), line.substr(open + 1, line.rfind('>') - open - 1));
        }
    }
    mail.body = text.substr(position);
    return mail;
}

} // namespace

TEST(SmartTriageInvoices, ParsesLocalizedAmounts)
{
    const AmountCase cases[] = {
        { "comma-decimals-dot-groups", "1.234,56", 1234.56 },
        { "dot-decimals-comma-groups", "1,234.56", 1234.56 },
        { "comma-thousands", "1,234", 1234 },
        { "comma-millions", "1,234,567", 1234567 },
        { "comma-two-decimals", "12,50", 12.5 },
        // A single decimal digit after a comma is a decimal, not a thousands group.
        { "comma-one-decimal", "12,5", 12.5 },
        { "dot-thousands", "1.234", 1234 },
        { "dot-decimals", "1234.567", 1234.567 },
        { "dot-one-decimal", "12.5", 12.5 },
        { "blanks-and-line-breaks-trimmed", " \t49.90\n", 49.9 },
        { "whole-number", "49", 49 },
        { "empty", "", std::nullopt },
        { "blank", "  \n", std::nullopt },
        { "two-dots-no-comma", "1.234.567", std::nullopt },
        { "letters", "12 TL", std::nullopt },
        { "no-hex", "0x1p3", std::nullopt },
        { "no-infinity", "inf", std::nullopt },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SmartTriageEngine::parseLocalizedAmount(row.text), row.expected);
    }
}

TEST(SmartTriageInvoices, FormatsCurrencies)
{
    EXPECT_EQ(SmartTriageEngine::formatCurrency(1234.5, "TRY"), "₺1234.50");
    EXPECT_EQ(SmartTriageEngine::formatCurrency(1234.5, "USD"), "$1234.50");
    EXPECT_EQ(SmartTriageEngine::formatCurrency(49.9, "EUR"), "€49.90");
    EXPECT_EQ(SmartTriageEngine::formatCurrency(1234567.891, "GBP"), "£1234567.89");
    EXPECT_EQ(SmartTriageEngine::formatCurrency(12, "CHF"), "CHF 12.00");
}

TEST(SmartTriageInvoices, FindsAmountAndCurrency)
{
    const InvoiceCase cases[] = {
        { "turkish-grouping-code-after", "Faturanız", "Toplam tutar: 1.234,56 TL", 1234.56, "TRY", "₺1234.56" },
        { "english-grouping-sign-before", "Receipt", "Total: $1,234.50", 1234.5, "USD", "$1234.50" },
        // Without the closing digit guard these stopped inside the number: 1.23 and 12.
        { "thousands-comma-no-decimals", "Invoice", "Total: $1,234", 1234, "USD", "$1234.00" },
        { "single-decimal-digit", "Fatura", "Tutar: ₺12,5", 12.5, "TRY", "₺12.50" },
        { "sign-at-end-of-line", "Sipariş özeti", "Toplam 49,90 €\nTeşekkürler", 49.9, "EUR", "€49.90" },
        { "sign-at-end-of-text", "Sipariş özeti", "Toplam 49,90 €", 49.9, "EUR", "€49.90" },
        { "whole-amount-code-after", "Payment", "We charged 49 USD today.", 49, "USD", "$49.00" },
        { "code-before", "Receipt", "Amount due: EUR 19.99", 19.99, "EUR", "€19.99" },
        { "lower-case-code", "Receipt", "Total 15.00 usd", 15, "USD", "$15.00" },
        { "tl-before", "Dekont", "TL 250,00 hesabınıza geçti", 250, "TRY", "₺250.00" },
        { "pound-sign", "Invoice", "£ 7.5", 7.5, "GBP", "£7.50" },
        // A zero amount is skipped and the next form is tried.
        { "zero-then-next-form", "Invoice", "Credit $0.00 applied, paid 5,00 €", 5, "EUR", "€5.00" },
        // "INVOICE" folds to "invoice" and opens the gate; the Turkish fold alone would not.
        { "capital-i-opens-gate", "INVOICE", "Amount 12.00 EUR", 12, "EUR", "€12.00" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto invoice
            = SmartTriageEngine::extractInvoice(row.subject, row.body, MailAddress("Shop", "a@b.c"), messageDate);
        ASSERT_TRUE(invoice.has_value());
        EXPECT_DOUBLE_EQ(invoice->amount, row.amount);
        EXPECT_EQ(invoice->currency, row.currency);
        EXPECT_EQ(invoice->formattedAmount, row.formatted);
        EXPECT_EQ(invoice->detectedAt, messageDate);
    }
}

TEST(SmartTriageInvoices, NoInvoiceWithoutKeywordOrAmount)
{
    const struct {
        const char* name;
        const char* subject;
        const char* body;
    } cases[] = {
        {
            "no-keyword",
            "Hello",
            "That lunch was $25.00, see you",
        },
        { "no-currency", "Invoice", "Total: 49,90" },
        { "unknown-currency", "Invoice", "Total: 100 CHF" },
        { "currency-code-inside-word", "Invoice", "Total: 12.00 TLX" },
        { "only-zero", "Invoice", "Total: $0.00" },
        { "beyond-4000-characters", "Hello", nullptr },
    };
    const std::string longBody = std::string(4000, 'x') + " total $12.00";
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string body = row.body ? row.body : longBody;
        EXPECT_EQ(SmartTriageEngine::extractInvoice(row.subject, body, MailAddress("Shop", "a@b.c"), messageDate),
            std::nullopt);
    }
}

TEST(SmartTriageInvoices, VendorAndInvoiceNumber)
{
    const struct {
        const char* name;
        MailAddress from;
        const char* body;
        const char* vendor;
        std::optional<std::string> number;
    } cases[] = {
        { "display-name-unchanged", MailAddress("acme store", "billing@acme.example"), "Total $5.00", "acme store",
            std::nullopt },
        { "first-domain-label", MailAddress("", "billing@mail.shop.example"), "Total $5.00", "Mail", std::nullopt },
        { "turkish-domain", MailAddress("", "fatura@örnek.com.tr"), "Toplam 5,00 TL", "Örnek", std::nullopt },
        { "no-domain-uses-short-name", MailAddress("", "kasa@"), "Toplam 5,00 TL", "Kasa", std::nullopt },
        { "invoice-number", MailAddress("Shop", "a@b.c"), "Invoice No: INV-2026-001\nTotal $5.00", "Shop",
            "INV-2026-001" },
        { "fatura-numarasi", MailAddress("Shop", "a@b.c"), "Fatura numarası: ABC12345\nToplam 5,00 TL", "Shop",
            "ABC12345" },
        { "first-hash-anywhere", MailAddress("Shop", "a@b.c"), "Re: issue #4821\nOrder no 99999\nTotal $5.00", "Shop",
            "4821" },
        { "too-short-number", MailAddress("Shop", "a@b.c"), "Invoice # 123\nTotal $5.00", "Shop", std::nullopt },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto invoice = SmartTriageEngine::extractInvoice("Receipt", row.body, row.from, messageDate);
        ASSERT_TRUE(invoice.has_value());
        EXPECT_EQ(invoice->vendor, row.vendor);
        EXPECT_EQ(invoice->invoiceNumber, row.number);
    }
}

TEST(SmartTriageInvoices, GoldenReceipts)
{
    for (const std::string name : { "earsiv-invoice", "card-receipt" }) {
        SCOPED_TRACE(name);
        const FixtureMail mail = readFixtureMail(name + ".txt");
        const auto invoice = SmartTriageEngine::extractInvoice(mail.subject, mail.body, mail.from, messageDate);
        ASSERT_TRUE(invoice.has_value());
        const auto expected = nlohmann::json::parse(
            readAll(std::string(ZEVEZAZI_TEST_DATA_DIR) + "/Triage/" + name + ".expected.json"));
        EXPECT_EQ(invoice->toJSON().dump(2), expected.dump(2));

        MailMessage message;
        message.from = mail.from;
        message.subject = mail.subject;
        message.plainTextBody = mail.body;
        message.extractedInvoice = invoice;
        EXPECT_EQ(SmartTriageEngine::classify(message, {}), SmartSplitCategory::receipts);
    }
}

TEST(SmartTriageInvoices, IllFormedUtf8AroundTheAmount)
{
    const auto invoice = SmartTriageEngine::extractInvoice(
        "Receipt \xC3", "\xFF Total: \xE2\x82 $1,234.50 \x80", MailAddress("", "\xC3@\xFF.example"), messageDate);
    ASSERT_TRUE(invoice.has_value());
    EXPECT_DOUBLE_EQ(invoice->amount, 1234.5);
    EXPECT_EQ(invoice->formattedAmount, "$1234.50");
}

// The cheap scan that lets most texts skip the code-based amount patterns must never skip a text
// those patterns would match: every way a currency code can sit next to an amount (any case,
// every blank the patterns accept, a long s that folds to "s", a code split by other text), and
// texts that have digits and code letters but no amount.
TEST(SmartTriageInvoices, AmountScanBoundaries)
{
    struct Case {
        const char* name;
        const char* body;
        std::optional<double> amount;
        const char* currency;
    };
    const Case cases[] = {
        { "code-before-space", "Invoice total USD 12", 12, "USD" },
        { "code-before-tab-vt-ff", "Invoice total Usd\t\v\f12", 12, "USD" },
        { "code-before-nbsp", "Invoice total usd\u00A012", 12, "USD" },
        { "code-before-em-space", "Invoice total EUR\u200312,50", 12.5, "EUR" },
        { "long-s-folds-to-s", "Invoice total u\u017Fd 12", 12, "USD" },
        { "code-after-newline", "Invoice total 12\r\nGBP", 12, "GBP" },
        { "code-after-nbsp", "Invoice total 1.234,56\u00A0tl", 1234.56, "TRY" },
        { "code-after-glued", "Invoice total 7TRY", 7, "TRY" },
        { "code-before-glued", "Invoice total gbp7", 7, "GBP" },
        { "code-inside-word", "Invoice total xUSD 9 ok", 9, "USD" },
        // The code before an amount and the code after one are looked for apart: a text with both
        // must still have its code-first amount found first, and one with either side alone its own.
        { "code-after-one-before-another", "Invoice 5 TL, then USD 7", 7, "USD" },
        { "code-before-across-line-break", "Invoice 5, total TRY\n12", 12, "TRY" },
        { "code-after-only", "Fatura: 1.234,50 TL.\nİyi günler", 1234.5, "TRY" },
        { "sign-after-only", "Invoice total 12 \u20BA", 12, "TRY" },
        { "dollar-after-only", "Invoice total 12$", 12, "USD" },
        // Outside ASCII only blanks, signs and letters that fold into ASCII may stand for what a
        // pattern wants beside an amount; other letters beside a number leave the scans out.
        { "ideographic-space-after", "Invoice total 12\u3000EUR", 12, "EUR" },
        { "next-line-after", "Invoice total 12\u0085EUR", 12, "EUR" },
        { "line-separator-before", "Invoice total TRY\u202812", 12, "TRY" },
        { "cyrillic-after-number-then-code", "Invoice #12\nЗдравствуйте, total 40 EUR", 40, "EUR" },
        { "letter-with-mark-is-no-code-letter", "Invoice total 12 ÜSD", std::nullopt, "" },
        { "full-width-code-is-no-code", "Invoice total 12 \uFF35\uFF33\uFF24", std::nullopt, "" },
        { "cyrillic-beside-numbers", "Invoice #12\nИтого 40 руб., заказ 7Б", std::nullopt, "" },
        { "code-letters-not-next-to-amount", "Invoice 12 toplantı, 2026 update, try later", std::nullopt, "" },
        { "digits-without-code", "Invoice #12 for order 34, see page 5.", std::nullopt, "" },
        { "code-split-by-letter", "Invoice total U-SD 12 and 12 E-UR", std::nullopt, "" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto invoice
            = SmartTriageEngine::extractInvoice("Bill", row.body, MailAddress("Shop", "a@b.c"), messageDate);
        ASSERT_EQ(invoice.has_value(), row.amount.has_value());
        if (!invoice)
            continue;
        EXPECT_DOUBLE_EQ(invoice->amount, *row.amount);
        EXPECT_EQ(invoice->currency, row.currency);
    }
}

// The gate in front of the amount patterns may let texts through for nothing, but must never turn
// one away in which a pattern finds an amount: currencies in every case and in letters that fold
// into them, every blank the patterns accept (and some they do not), amounts of every shape, and
// letters of other scripts beside the number, on either side.
TEST(SmartTriageInvoices, TheAmountGateNeverTurnsAwayAnAmountAPatternFinds)
{
    using SmartTriageEngine::detail::AmountForm;
    const std::string_view currencies[]
        = { "", "USD", "usd", "Usd", "u\u017Fd", "\u212A", "TL", "tl", "TRY", "EUR", "GBP", "gbp", "\u20BA", "$",
              "\u20AC", "\u00A3", "\u00DCSD", "\uFF35\uFF33\uFF24", "\u0440\u0443\u0431", "U-SD", "xUSD", "USDx" };
    const std::string_view blanks[] = { "", " ", "\t", "\n", "\u00A0", "\u3000", "\u0085", "\u2028", "\u200B", " - " };
    const std::string_view amounts[]
        = { "12", "1.234,56", "1,234.56", "12,5", "7", "1234567", "0", "12.345.678,90", "#12", "12\u0411" };
    std::size_t found = 0;
    for (const auto left : currencies)
        for (const auto leftBlank : blanks)
            for (const auto amount : amounts)
                for (const auto rightBlank : blanks)
                    for (const auto right : { std::string_view(""), std::string_view("TL"), std::string_view("\u20BA"),
                             std::string_view("eur"), std::string_view("$"), std::string_view("\u0440\u0443\u0431"),
                             std::string_view("tly") }) {
                        const std::string text = "Total " + std::string(left) + std::string(leftBlank)
                            + std::string(amount) + std::string(rightBlank) + std::string(right) + ".";
                        for (const auto form :
                            { AmountForm::afterSign, AmountForm::afterCode, AmountForm::beforeCurrency }) {
                            if (!SmartTriageEngine::detail::amountPatternMatches(text, form))
                                continue;
                            ++found;
                            EXPECT_TRUE(SmartTriageEngine::detail::mayHoldAmount(text, form))
                                << text << " (form " << static_cast<int>(form) << ")";
                        }
                    }
    EXPECT_GT(found, 1000u);
    // And it does turn away what holds no currency beside a number, on the side it lacks one.
    EXPECT_FALSE(SmartTriageEngine::detail::mayHoldAmount("Fatura: 1.234,50 TL", AmountForm::afterCode));
    EXPECT_TRUE(SmartTriageEngine::detail::mayHoldAmount("Fatura: 1.234,50 TL", AmountForm::beforeCurrency));
    EXPECT_FALSE(SmartTriageEngine::detail::mayHoldAmount("Invoice #12 for order 34", AmountForm::beforeCurrency));
}
