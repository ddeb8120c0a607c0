#include "ZeveZaziCore/Triage/SmartTriageBodyStarts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ZeveZaziCore/Triage/SmartTriageCodes.h"
#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"
#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

using namespace zevezazi;
using namespace zevezazi::SmartTriageEngine;

namespace {

std::string bodyStartsFiller(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

struct StartsCase {
    const char* name;
    std::string body;
};

// Each start ends where the detector measuring it alone would end: in bodies whose characters
// take one, two or three bytes, and with a mark that joins the character at a cut.
TEST(SmartTriageBodyStarts, EachStartEndsWhereItsDetectorAloneEnds)
{
    const StartsCase cases[] = {
        { "empty", "" },
        { "shorter-than-every-start", "Kodunuz 482913" },
        { "ascii-past-every-start", bodyStartsFiller("word ", 1000) },
        { "turkish-two-byte-letters", bodyStartsFiller("ğüşıöç ", 800) },
        { "mark-joins-at-the-category-cut", bodyStartsFiller("a", 2499) + "e\u0301" + bodyStartsFiller("b", 3000) },
        { "mark-joins-at-the-code-cut",
            bodyStartsFiller("\u00E7", 2999) + "e\u0301\u0301" + bodyStartsFiller("c", 2000) },
        { "crlf-across-the-invoice-cut", bodyStartsFiller("x", 3999) + "\r\n" + bodyStartsFiller("y", 100) },
        { "ill-formed-bytes-before-the-cuts", "ab\xFF\xE4\xBD" + bodyStartsFiller("z", 5000) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BodyStarts starts = measureBodyStarts(c.body);
        EXPECT_EQ(starts.forCategory, detail::characterPrefix(c.body, categoryBodyCharacters));
        EXPECT_EQ(starts.forCode, detail::characterPrefix(c.body, codeBodyCharacters));
        EXPECT_EQ(starts.forInvoice, detail::characterPrefix(c.body, invoiceBodyCharacters));
    }
}

// A code past the category's start but within the code's, and an amount past the code's start but
// within the invoice's, are found through the measured starts as through the body.
TEST(SmartTriageBodyStarts, DetectorsReadTheirOwnStart)
{
    const std::string codeBody = bodyStartsFiller("ğ", 2600) + "\nDoğrulama kodunuz: 482913";
    EXPECT_EQ(extractOTP("Giriş", measureBodyStarts(codeBody)), std::optional<std::string>("482913"));
    EXPECT_EQ(extractOTP("Giriş", measureBodyStarts(codeBody)), extractOTP("Giriş", codeBody));

    const std::string invoiceBody = bodyStartsFiller("ş", 3500) + "\nFatura toplamı: 1.234,50 TL";
    const MailAddress from("Shop", "billing@shop.example.test");
    const auto viaStarts = extractInvoice("Faturanız", measureBodyStarts(invoiceBody), from, {});
    ASSERT_TRUE(viaStarts.has_value());
    EXPECT_DOUBLE_EQ(viaStarts->amount, 1234.5);
    const auto viaBody = extractInvoice("Faturanız", invoiceBody, from, {});
    ASSERT_TRUE(viaBody.has_value());
    EXPECT_EQ(viaStarts->formattedAmount, viaBody->formattedAmount);
}

} // namespace
