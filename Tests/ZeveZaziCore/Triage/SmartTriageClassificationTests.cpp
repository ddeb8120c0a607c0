#include "ZeveZaziCore/Triage/SmartTriageClassification.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace zevezazi;

namespace {

using Headers = std::map<std::string, std::string>;

struct ClassifyCase {
    const char* name;
    const char* sender;
    const char* subject;
    std::string body;
    Headers headers;
    SmartSplitCategory expected;
};

MailMessage messageFrom(const ClassifyCase& row)
{
    MailMessage message;
    message.from = MailAddress("", row.sender);
    message.subject = row.subject;
    message.plainTextBody = row.body;
    return message;
}

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t index = 0; index < times; ++index)
        text += piece;
    return text;
}

const SmartSplitCategory receipts = SmartSplitCategory::receipts;
const SmartSplitCategory notifications = SmartSplitCategory::notifications;
const SmartSplitCategory newsletters = SmartSplitCategory::newsletters;
const SmartSplitCategory primary = SmartSplitCategory::primary;

} // namespace

TEST(SmartTriageClassification, KeywordsSendersAndHeaders)
{
    const ClassifyCase cases[] = {
        { "plain-personal-mail", "ayse@example.com", "Cuma akşamı yemek?", "Görüşelim mi?", {}, primary },
        { "fatura-title-case", "ayse@example.com", "Fatura", "", {}, receipts },
        { "fatura-capitals", "ayse@example.com", "FATURA HAZIR", "", {}, receipts },
        { "turkish-capitals-with-marks", "ayse@example.com", "ÖDEME MAKBUZU", "", {}, receipts },
        // The Turkish fold alone would turn each capital I into a dotless ı and miss these.
        { "english-capitals", "ayse@example.com", "YOUR INVOICE", "", {}, receipts },
        { "dotted-capital-i", "ayse@example.com", "İNVOİCE", "", {}, receipts },
        { "dotless-i-in-keyword", "shop@example.com", "Fişiniz hazır", "", {}, receipts },
        { "receipt-body-phrase", "shop@example.com", "Teşekkürler", "Toplam tutar: 120 TL, KDV dahil", {}, receipts },
        { "billing-prefix-any-case", "BILLING@shop.example", "March", "", {}, receipts },
        { "billing-only-as-prefix", "mybilling@shop.example", "March", "", {}, primary },
        { "otp-inside-a-word", "ayse@example.com", "Hotpot tonight", "", {}, notifications },
        { "turkish-one-time-password", "ayse@example.com", "Tek kullanımlık şifreniz", "", {}, notifications },
        { "security-alert-capitals", "ayse@example.com", "SECURITY ALERT", "", {}, notifications },
        { "guvenlik-uyarisi", "ayse@example.com", "Güvenlik uyarısı", "", {}, notifications },
        { "security-sender", "security@bank.example", "Hello", "", {}, notifications },
        { "github-reason", "ayse@example.com", "Re: PR", "", { { "x-github-reason", "mention" } }, notifications },
        { "gitlab-project", "ayse@example.com", "Pipeline", "", { { "x-gitlab-project", "" } }, notifications },
        { "list-id-even-empty", "ayse@example.com", "Hello", "", { { "list-id", "" } }, newsletters },
        { "list-unsubscribe-header", "ayse@example.com", "Hello", "", { { "list-unsubscribe", "<x>" } }, newsletters },
        { "precedence-bulk-any-case", "ayse@example.com", "Hello", "", { { "precedence", "Bulk" } }, newsletters },
        { "precedence-list", "ayse@example.com", "Hello", "", { { "precedence", "list" } }, newsletters },
        { "precedence-untrimmed", "ayse@example.com", "Hello", "", { { "precedence", "bulk " } }, primary },
        { "newsletter-marker-anywhere", "shop-newsletter@example.com", "Hello", "", {}, newsletters },
        { "newsletter-platform", "writer@substack.com", "Hello", "", {}, newsletters },
        { "haftalik-bulten", "ayse@example.com", "Haftalık Bülten #12", "", {}, newsletters },
        { "abonelikten-cik-in-body", "ayse@example.com", "Kampanya", "Listeden ayrılmak için abonelikten çıkın.", {},
            newsletters },
        { "unsubscribe-in-body", "ayse@example.com", "News", "Click here to Unsubscribe.", {}, newsletters },
        { "auto-submitted", "ayse@example.com", "Hello", "", { { "auto-submitted", "auto-generated" } },
            notifications },
        { "auto-submitted-no", "ayse@example.com", "Hello", "", { { "auto-submitted", "No" } }, primary },
        { "noreply-sender", "noreply@service.example", "Hello", "", {}, notifications },
        { "alerts-sender", "alerts@service.example", "Hello", "", {}, notifications },
        { "support-sender", "support@service.example", "Hello", "", {}, primary },
        // Receipt words are tested before notification and list signals.
        { "receipt-beats-list", "ayse@example.com", "Your receipt", "", { { "list-id", "x" } }, receipts },
        { "notification-beats-list", "ayse@example.com", "New sign-in", "", { { "list-id", "x" } }, notifications },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toRaw(SmartTriageEngine::classify(messageFrom(row), row.headers)), toRaw(row.expected));
    }
}

TEST(SmartTriageClassification, OnlyTheFirst2500CharactersOfTheBodyCount)
{
    // Two-byte letters: 2,400 characters are 4,800 bytes, so a byte limit would cut too early.
    const ClassifyCase cases[] = {
        { "inside-by-characters", "ayse@example.com", "Hello", repeated("ş", 2400) + " unsubscribe", {}, newsletters },
        { "at-the-limit", "ayse@example.com", "Hello", repeated("a", 2489) + "unsubscribe", {}, newsletters },
        // A letter with a combining accent and a CR LF pair are one character each.
        { "combining-accent-is-one-character", "ayse@example.com", "Hello", repeated("a", 2488) + "e\u0301unsubscribe",
            {}, newsletters },
        { "crlf-is-one-character", "ayse@example.com", "Hello", repeated("a", 2488) + "\r\nunsubscribe", {},
            newsletters },
        { "one-past-the-limit", "ayse@example.com", "Hello", repeated("a", 2490) + "unsubscribe", {}, primary },
        { "far-past-the-limit", "ayse@example.com", "Hello", repeated("a", 3000) + "toplam tutar", {}, primary },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(toRaw(SmartTriageEngine::classify(messageFrom(row), row.headers)), toRaw(row.expected));
    }
}

TEST(SmartTriageClassification, ExtractedFieldsDecideFirst)
{
    MailMessage message;
    message.from = MailAddress("", "ayse@example.com");
    message.subject = "Hello";
    const Headers listHeaders { { "list-unsubscribe", "<mailto:x@example.com>" } };

    message.extractedOTP = "123456";
    EXPECT_EQ(SmartTriageEngine::classify(message, listHeaders), notifications);

    message.extractedInvoice = MailInvoiceInfo {};
    EXPECT_EQ(SmartTriageEngine::classify(message, listHeaders), receipts);

    MailMessage listMessage;
    listMessage.from = MailAddress("", "ayse@example.com");
    listMessage.subject = "Hello";
    listMessage.listUnsubscribeMailto = "";
    EXPECT_EQ(SmartTriageEngine::classify(listMessage, {}), newsletters);
    listMessage.listUnsubscribeMailto.reset();
    listMessage.listUnsubscribeURL = "https://example.com/u";
    EXPECT_EQ(SmartTriageEngine::classify(listMessage, {}), newsletters);
}
