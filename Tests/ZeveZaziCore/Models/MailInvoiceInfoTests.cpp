#include "ZeveZaziCore/Models/MailInvoiceInfo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

constexpr std::string_view kGolden = R"({
  "amount" : 49.9,
  "currency" : "EUR",
  "detectedAt" : "2026-03-14T09:27:00Z",
  "formattedAmount" : "49,90 €",
  "invoiceNumber" : "INV-2026\/0042",
  "vendor" : "Example Shop"
})";

json goldenWith(const char* key, const char* value)
{
    auto object = json::parse(kGolden);
    if (value)
        object[key] = json::parse(value);
    else
        object.erase(key);
    return object;
}

} // namespace

TEST(MailInvoiceInfo, WritesTheGoldenFormAndReadsItBack)
{
    const MailInvoiceInfo invoice { "Example Shop", 49.9, "EUR", "49,90 €", "INV-2026/0042",
        reruvaz::parseIso8601("2026-03-14T09:27:00Z").value() };
    EXPECT_EQ(reruvaz::writeJson(invoice.toJSON(), reruvaz::JsonStyle::pretty), kGolden);
    EXPECT_EQ(MailInvoiceInfo::fromJSON(json::parse(kGolden)), invoice);
}

TEST(MailInvoiceInfo, WithoutANumberTheKeyIsLeftOut)
{
    auto invoice = MailInvoiceInfo::fromJSON(goldenWith("invoiceNumber", "null"));
    EXPECT_EQ(invoice.invoiceNumber, std::nullopt);
    EXPECT_FALSE(invoice.toJSON().contains("invoiceNumber"));
    EXPECT_EQ(MailInvoiceInfo::fromJSON(goldenWith("invoiceNumber", nullptr)), invoice);
}

TEST(MailInvoiceInfo, ReadsWholeAmountsAndOffsetDates)
{
    const auto invoice = MailInvoiceInfo::fromJSON(goldenWith("amount", "1234"));
    EXPECT_EQ(invoice.amount, 1234.0);
    EXPECT_EQ(reruvaz::writeJson(invoice.toJSON()["amount"], reruvaz::JsonStyle::compact), "1234");

    const auto offset = MailInvoiceInfo::fromJSON(goldenWith("detectedAt", R"("2026-03-14T11:27:00+02:00")"));
    EXPECT_EQ(offset.detectedAt, reruvaz::parseIso8601("2026-03-14T09:27:00Z").value());
}

TEST(MailInvoiceInfo, RejectsMissingAndMistypedKeys)
{
    struct Case {
        const char* key;
        const char* value; // null: the key is removed
    };
    const Case cases[] = {
        { "vendor", nullptr },
        { "amount", nullptr },
        { "amount", R"("49.90")" },
        { "currency", "null" },
        { "formattedAmount", "49.9" },
        { "invoiceNumber", "42" },
        { "detectedAt", nullptr },
        { "detectedAt", R"("2026-03-14 09:27:00")" },
        { "detectedAt", R"("14.03.2026")" },
        { "detectedAt", "1773480420" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.value ? c.value : "(missing)"));
        EXPECT_THROW(MailInvoiceInfo::fromJSON(goldenWith(c.key, c.value)), MailDecodingError);
    }
}
